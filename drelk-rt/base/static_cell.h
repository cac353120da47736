#pragma once
// Storage for a process-wide object that has a constructor or destructor.
// Globals must be constant-initialised and trivially destructible (nothing runs
// them in a library without an entry point), so the object is built on first
// use and never destroyed. The caller serialises first use.
#include "drelk-rt/base/types.h"

namespace drelk {

template <class T>
class StaticCell {
 public:
  T& get() {
    if (!made_) {
      new (Place{}, storage_) T();
      made_ = true;
    }
    return *reinterpret_cast<T*>(storage_);
  }

 private:
  alignas(T) u8 storage_[sizeof(T)] = {};
  bool made_ = false;
};

}  // namespace drelk
