/*
 * Ties one heap object's life to its holder: make creates it, a move hands it over and leaves null
 * behind, and the destructor destroys it.
 */
#pragma once
// An owning pointer to one object on the host's heap.
#include "drelk-rt/base/memory.h"

namespace drelk {

template <class T>
class Box {
 public:
  Box() = default;
  template <class... Args>
  static Box make(Args&&... args) {
    return Box(create<T>(forward<Args>(args)...));
  }
  Box(Box&& other) noexcept : object_(exchange(other.object_, nullptr)) {}
  Box& operator=(Box&& other) noexcept {
    // Without this test, a move onto itself would destroy the object it is meant to keep.
    if (this != &other) {
      destroy(object_);
      object_ = exchange(other.object_, nullptr);
    }
    return *this;
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() { destroy(object_); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Box(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace drelk
