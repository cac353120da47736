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

// Eight bytes at a time: a word holds the byte where the word XOR the byte in
// every place has a zero byte.
const char* find_byte(const char* at, const char* end, u8 byte) {
  constexpr u64 kOnes = 0x0101010101010101ull;
  const u64 sought = kOnes * byte;
  for (u64 word; end - at >= 8; at += 8) {
    __builtin_memcpy(&word, at, 8);
    u64 zero_at_byte = word ^ sought;
    u64 found = (zero_at_byte - kOnes) & ~zero_at_byte & (kOnes << 7);
    if (found != 0) return at + __builtin_ctzll(found) / 8;
  }
  while (at < end && static_cast<u8>(*at) != byte) ++at;
  return at;
}

}  // namespace drelk
