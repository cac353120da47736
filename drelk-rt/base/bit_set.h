#pragma once
// A fixed set of small numbers, one bit each.
#include "drelk-rt/base/types.h"

namespace drelk {

// The numbers below `Count`; `has`, `add` and `remove` take no larger one.
template <usize Count>
struct BitSet {
  static constexpr usize kWords = (Count + 63) / 64;
  u64 words[kWords] = {};

  bool has(u8 n) const { return (words[n / 64] >> (n % 64) & 1) != 0; }
  void add(u8 n) { words[n / 64] |= u64{1} << (n % 64); }
  void remove(u8 n) { words[n / 64] &= ~(u64{1} << (n % 64)); }
  bool empty() const {
    u64 any = 0;
    for (u64 word : words) any |= word;
    return any == 0;
  }

  // The numbers in one of the two sets but not in both.
  BitSet operator^(const BitSet& other) const {
    BitSet out;
    for (usize i = 0; i < kWords; ++i) out.words[i] = words[i] ^ other.words[i];
    return out;
  }

  // Calls `visit` with each number of the set, smallest first.
  template <class Visit>
  void for_each(Visit visit) const {
    for (usize i = 0; i < kWords; ++i) {
      for (u64 bits = words[i]; bits != 0; bits &= bits - 1) visit(static_cast<u8>(i * 64 + __builtin_ctzll(bits)));
    }
  }
};

}  // namespace drelk
