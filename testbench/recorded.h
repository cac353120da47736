#pragma once
// A list that the game's fakes add to from any thread while a test reads
// copies of it.
#include <atomic>
#include <utility>
#include <vector>

#include "testbench/spin_guard.h"

namespace testbench {

template <class T>
class Recorded {
 public:
  void add(T item) {
    SpinGuard guard(flag_);
    items_.push_back(std::move(item));
  }
  // Adds an item made in place from `args`.
  template <class... Args>
  void emplace(Args&&... args) {
    SpinGuard guard(flag_);
    items_.emplace_back(std::forward<Args>(args)...);
  }
  std::vector<T> all() const {
    SpinGuard guard(flag_);
    return items_;
  }
  // The items that `keep` holds true for, in order.
  template <class Keep>
  std::vector<T> where(Keep keep) const {
    SpinGuard guard(flag_);
    std::vector<T> kept;
    for (const T& item : items_) {
      if (keep(item)) kept.push_back(item);
    }
    return kept;
  }
  void clear() {
    SpinGuard guard(flag_);
    items_.clear();
  }

 private:
  mutable std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
  std::vector<T> items_;
};

}  // namespace testbench
