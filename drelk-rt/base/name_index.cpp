#include "drelk-rt/base/name_index.h"

namespace drelk {

u32 NameIndex::hash_name(StringView name) {
  u64 hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<u8>(c)) * 0x100000001B3ull;
  return static_cast<u32>(hash ^ (hash >> 32));
}

// Fibonacci hashing: the top bits of the product spread similar names.
usize NameIndex::first_slot(u32 hash) const {
  return static_cast<usize>((u64(hash) * 0x9E3779B97F4A7C15ull) >> shift_);
}

void NameIndex::grow() {
  Vec<Slot> old = move(slots_);
  usize size = old.empty() ? 16 : old.size() * 2;
  shift_ = 64;
  for (usize s = size; s > 1; s /= 2) --shift_;
  slots_.reserve(size);
  for (usize i = 0; i < size; ++i) slots_.push(Slot{});
  for (const Slot& slot : old) {
    if (slot.place_plus_one == 0) continue;
    usize at = first_slot(slot.hash);
    while (slots_[at].place_plus_one != 0) at = (at + 1) & (size - 1);
    slots_[at] = slot;
  }
}

Vec<usize> first_occurrences(const Vec<StringView>& names) {
  const StringView* name = names.data();
  NameIndex index;
  Vec<usize> first;
  first.reserve(names.size());
  for (usize i = 0; i < names.size(); ++i) {
    first.push(index.find_or_add(name[i], i, [name](usize other) { return name[other]; }));
  }
  return first;
}

}  // namespace drelk
