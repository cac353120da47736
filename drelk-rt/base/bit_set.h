#pragma once
// A fixed set of small numbers, one bit each.
#include "drelk-rt/base/types.h"

namespace drelk {

// The numbers below `Count`; `has` and `add` take no larger one.
template <usize Count>
struct BitSet {
  u64 words[(Count + 63) / 64] = {};

  bool has(u8 n) const { return (words[n / 64] >> (n % 64) & 1) != 0; }
  void add(u8 n) { words[n / 64] |= u64{1} << (n % 64); }
  bool empty() const {
    u64 any = 0;
    for (u64 word : words) any |= word;
    return any == 0;
  }
};

}  // namespace drelk
