#include "drelk-rt/base/string_view.h"

namespace drelk {

// Eight bytes at a time, the last word ending where the bytes end (it may
// overlap the one before); four at a time below eight.
bool equal_bytes(const char* a, const char* b, usize size) {
  if (size >= 8) {
    u64 x;
    u64 y;
    for (usize at = 0; at + 8 < size; at += 8) {
      __builtin_memcpy(&x, a + at, 8);
      __builtin_memcpy(&y, b + at, 8);
      if (x != y) return false;
    }
    __builtin_memcpy(&x, a + size - 8, 8);
    __builtin_memcpy(&y, b + size - 8, 8);
    return x == y;
  }
  if (size >= 4) {
    u32 x[2];
    u32 y[2];
    __builtin_memcpy(&x[0], a, 4);
    __builtin_memcpy(&x[1], a + size - 4, 4);
    __builtin_memcpy(&y[0], b, 4);
    __builtin_memcpy(&y[1], b + size - 4, 4);
    return x[0] == y[0] && x[1] == y[1];
  }
  for (usize i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace drelk
