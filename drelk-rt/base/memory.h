#pragma once
// Memory from the host's alloc, free and realloc services. A null result is
// fatal: callers never see a failed allocation.
#include "drelk-rt/base/types.h"

namespace drelk {

void* allocate(usize size);
void* reallocate(void* block, usize size);
void deallocate(void* block);

template <class T, class... Args>
T* create(Args&&... args) {
  return new (Place{}, allocate(sizeof(T))) T(forward<Args>(args)...);
}

template <class T>
void destroy(T* object) {
  if (object == nullptr) return;
  object->~T();
  deallocate(object);
}

}  // namespace drelk
