#include "drelk-rt/base/name_index.h"

#include "drelk-rt/base/host_services.h"

namespace drelk {
namespace {

// SplitMix64's finaliser: every bit of the input moves every bit of the output.
u64 mix(u64 x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The full product of two words folded into one.
u64 multiply_fold(u64 a, u64 b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<u64>(product) ^ static_cast<u64>(product >> 64);
}

}  // namespace

// In the manner of wyhash: each word of the name is multiplied into the state
// under the key, which no one without the key can steer to one value for many
// names.
u64 NameIndex::hash(u64 group, StringView name) const {
  if (key_[0] == 0) {
    // What no file can know: the clock at this moment and where this index,
    // the stack and the code are in this run of the process.
    u64 here = reinterpret_cast<u64>(&here) ^ mix(reinterpret_cast<u64>(&mix));
    key_[0] = mix(static_cast<u64>(host::perf_counter()) ^ mix(reinterpret_cast<u64>(this))) | 1;
    key_[1] = mix(key_[0] ^ here) | 1;
  }
  const char* at = name.data();
  usize left = name.size();
  u64 state = multiply_fold(key_[0] ^ group, key_[1] ^ 0x9E3779B97F4A7C15ull);
  for (; left >= 8; at += 8, left -= 8) {
    u64 word;
    __builtin_memcpy(&word, at, 8);
    state = multiply_fold(state ^ word, key_[1]);
  }
  u64 last = static_cast<u64>(name.size()) << 56;
  if (left != 0 && name.size() >= 8) {
    // The last eight bytes, less those already taken: the same bytes in the same places as one by one.
    u64 word;
    __builtin_memcpy(&word, at + left - 8, 8);
    last |= word >> (8 * (8 - left));
  } else {
    for (usize i = 0; i < left; ++i) last |= static_cast<u64>(static_cast<u8>(at[i])) << (8 * i);
  }
  return multiply_fold(multiply_fold(state ^ last, key_[0]), key_[1] ^ 0xD6E8FEB86659FD93ull);
}

u32 NameIndex::find_or_add(u64 full_hash, bool (*is_sought)(const void* context, u32 place), const void* context) {
  u32 hash = static_cast<u32>(full_hash >> 32);
  if (!has_room_for_one_more()) {
    DRELK_CHECK(hashes_.size() < kMostRecords, "name index: more than {} records", kMostRecords);
    resize(slots_.empty() ? 16 : slots_.size() * 2);
  }
  u32* slot = slots_.data() + slot_for(hash, is_sought, context);
  if (*slot != 0) return (*slot & kPlaceMask) - 1;
  return put(slot, hash);
}

u32 NameIndex::find(u64 full_hash, bool (*is_sought)(const void* context, u32 place), const void* context) const {
  if (slots_.empty()) return ~u32(0);
  u32 slot = slots_[slot_for(static_cast<u32>(full_hash >> 32), is_sought, context)];
  return slot == 0 ? ~u32(0) : (slot & kPlaceMask) - 1;
}

usize NameIndex::slot_for(u32 hash, bool (*is_sought)(const void* context, u32 place), const void* context) const {
  const u32* slots = slots_.data();
  usize mask = slots_.size() - 1;
  u32 tag = slot_of(0, hash);
  for (usize at = hash >> shift_;; at = (at + 1) & mask) {
    u32 slot = slots[at];
    if (slot == 0 || ((slot ^ tag) <= kPlaceMask && is_sought(context, (slot & kPlaceMask) - 1))) return at;
  }
}

void NameIndex::reserve(usize count) {
  usize size = 16;
  while (8 * count > 7 * size) size *= 2;
  if (size > slots_.size()) resize(size);
}

void NameIndex::resize(usize size) {
  // Each record's slot moves as it is to the place its hash gives in the
  // larger table. The old slots lie in about the order of their hashes, so
  // the new ones are written in about the order of the table.
  Vec<u32> old = move(slots_);
  slots_ = Vec<u32>::filled(size, 0);
  shift_ = 32;
  for (usize s = size; s > 1; s /= 2) --shift_;
  u32* slots = slots_.data();
  for (u32 slot : old) {
    if (slot == 0) continue;
    u32 hash = (u32(hashes_[(slot & kPlaceMask) - 1]) << 16) | ((slot >> kPlaceBits) << 6);
    usize at = hash >> shift_;
    while (slots[at] != 0) at = (at + 1) & (size - 1);
    slots[at] = slot;
  }
}

void NameIndex::clear() {
  slots_ = Vec<u32>();
  hashes_.clear();
  shift_ = 32;
}

Vec<usize> first_occurrences(const Vec<StringView>& names) {
  const StringView* name = names.data();
  NameIndex index;
  Vec<usize> distinct;  // the first name of each place in the index
  Vec<usize> first;
  first.reserve(names.size());
  for (usize i = 0; i < names.size(); ++i) {
    u32 place = index.find_or_add(index.hash(0, name[i]), [&](u32 other) { return name[distinct[other]] == name[i]; });
    if (place == distinct.size()) distinct.push(i);
    first.push(distinct[place]);
  }
  return first;
}

}  // namespace drelk
