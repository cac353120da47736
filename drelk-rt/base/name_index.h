#pragma once
// A hash set of records that a list of the caller's holds, found by their
// places in that list. Every index hashes with a key of its own (words
// multiplied in under the key, as wyhash does; the key taken from the clock
// and the addresses it meets), so no text can be made whose names all land in
// one place of it.
#include "drelk-rt/base/block_list.h"
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/base/vec.h"

namespace drelk {

class NameIndex {
 public:
  // The hash of `name` in `group` (a number the caller sorts names by, such
  // as a section's place) under this index's key.
  u64 hash(u64 group, StringView name) const;

  // The place of the record with hash `hash` that `is_sought(p)` says is the
  // one sought, or, after putting it in, the next place: the number of records
  // in before it. The records are the caller's list, at those places.
  template <class IsSought>
  u32 find_or_add(u64 hash, const IsSought& is_sought) {
    // A name whose first slot is empty, which most new names find, goes in here.
    u32 high = static_cast<u32>(hash >> 32);
    if (has_room_for_one_more()) {
      u32* slot = slots_.data() + (high >> shift_);
      if (*slot == 0) return put(slot, high);
    }
    return find_or_add(hash, ask<IsSought>, &is_sought);
  }
  u32 find_or_add(u64 hash, bool (*is_sought)(const void* context, u32 place), const void* context);

  // The place of the record sought, or ~0 when it is not in.
  template <class IsSought>
  u32 find(u64 hash, const IsSought& is_sought) const {
    return find(hash, ask<IsSought>, &is_sought);
  }
  u32 find(u64 hash, bool (*is_sought)(const void* context, u32 place), const void* context) const;

  // Starts fetching the slot where the record with hash `hash` is or would
  // go, so that it is at hand when find_or_add() looks.
  void prefetch(u64 hash) const {
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (static_cast<u32>(hash >> 32) >> shift_));
  }

  // Makes room for `count` records in all.
  void reserve(usize count);

  // Empties the index; its key stays.
  void clear();

 private:
  // A slot holds the place plus one in its low 22 bits and bits 6 to 15 of
  // the record's 32-bit hash above them, so that most other records are
  // passed over unread; its place in the table comes from the hash's top
  // bits. The index keeps bits 16 to 31 of each record's hash, so that with a
  // slot's own bits it grows without the records: a table of at most 2^22
  // slots needs no more. In a table of more than 2^16 slots the lowest place
  // bits are tag bits too, but those tell apart the neighbours that a slot's
  // search passes, whose places are near its own, not the same.
  static constexpr u32 kPlaceBits = 22;
  static constexpr u32 kPlaceMask = (1u << kPlaceBits) - 1;
  static constexpr u32 kMostRecords = 7u << 19;  // seven eighths of 2^22
  static u32 slot_of(u32 place, u32 hash) { return (place + 1) | ((hash >> 6) << kPlaceBits); }
  template <class IsSought>
  static bool ask(const void* is_sought, u32 place) {
    return (*static_cast<const IsSought*>(is_sought))(place);
  }
  // Whether a record more keeps the table at most seven eighths full.
  bool has_room_for_one_more() const { return 8 * (hashes_.size() + 1) <= 7 * slots_.size(); }
  // Puts the next record into the empty `slot`; its place.
  u32 put(u32* slot, u32 hash) {
    u32 place = static_cast<u32>(hashes_.size());
    *slot = slot_of(place, hash);
    hashes_.push(static_cast<u16>(hash >> 16));
    return place;
  }
  // The slot of the record sought, or the empty one where it would go.
  usize slot_for(u32 hash, bool (*is_sought)(const void* context, u32 place), const void* context) const;
  void resize(usize size);

  Vec<u32> slots_;
  BlockList<u16> hashes_;  // by place: the top 16 bits of each record's hash
  u32 shift_ = 32;
  mutable u64 key_[2] = {0, 0};  // chosen at the first hash
};

// For every name, the place of the first name equal to it (byte for byte).
Vec<usize> first_occurrences(const Vec<StringView>& names);

}  // namespace drelk
