/*
 * Passes allocation requests to the host's services and turns a null result into a fatal error
 * that reports the size.
 */
#include "drelk-rt/base/memory.h"

#include "drelk-rt/base/fatal.h"
#include "drelk-rt/base/host_services.h"

namespace drelk {

void* allocate(usize size) {
  void* block = host::alloc(size);
  if (block == nullptr) [[unlikely]] {
    DRELK_FATAL("memory allocation of {} bytes failed", size);
  }
  return block;
}

void* reallocate(void* block, usize size) {
  void* moved = host::realloc(block, size);
  if (moved == nullptr) [[unlikely]] {
    DRELK_FATAL("memory allocation of {} bytes failed", size);
  }
  return moved;
}

void deallocate(void* block) {
  // Null is dropped here and never reaches the host's service.
  if (block != nullptr) host::free(block);
}

}  // namespace drelk
