#pragma once
// Holds a spin lock for the scope. The bench's recorders use it because
// mingw's win32 threading model has no std::mutex.
#include <atomic>

#include "testbench/non_copyable.h"

namespace testbench {

class SpinGuard : NonCopyable {
 public:
  explicit SpinGuard(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinGuard() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag& flag_;
};

}  // namespace testbench
