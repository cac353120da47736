#pragma once
// A hash set of names that a list of the caller's holds, found by their places
// in that list. Names are hashed here and nowhere else.
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/base/vec.h"

namespace drelk {

class NameIndex {
 public:
  // The place of the name in the index that equals `name` byte for byte, or
  // `place` after putting `name` in there. `name_at(p)` is the name at place p
  // of the caller's list, for every place already in.
  template <class NameAt>
  usize find_or_add(StringView name, usize place, NameAt name_at) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    u32 hash = hash_name(name);
    usize mask = slots_.size() - 1;
    for (usize at = first_slot(hash);; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.place_plus_one == 0) {
        slot = {static_cast<u32>(place + 1), hash};
        ++count_;
        return place;
      }
      if (slot.hash == hash && name_at(slot.place_plus_one - 1) == name) return slot.place_plus_one - 1;
    }
  }

 private:
  // Each slot holds the hash too, so that growing never reads the names again.
  struct Slot {
    u32 place_plus_one = 0;  // 0: empty
    u32 hash = 0;
  };

  static u32 hash_name(StringView name);
  usize first_slot(u32 hash) const;
  void grow();

  Vec<Slot> slots_;
  usize count_ = 0;
  u32 shift_ = 64;
};

// For every name, the place of the first name equal to it (byte for byte).
Vec<usize> first_occurrences(const Vec<StringView>& names);

}  // namespace drelk
