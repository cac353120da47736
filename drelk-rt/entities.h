#pragma once
// A safe view of the game's entities: its pools and which entities in them
// are alive, handles that stop matching when an entity's slot is reused,
// where an entity stands, the raw fields the mod reads, and the player's ped.
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/vec.h"
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"

namespace drelk {

enum EntityKind : u8 {
  kPedKind = 0,
  kVehicleKind = 1,
};
inline constexpr u8 kEntityKinds = 5;
inline constexpr u32 kMaxPoolSlots = layout::pools::kMostSlots;

struct EntityRef {
  u64 address;
  u32 handle;
  u32 kind;
};

// A pool as found in game memory, with every pointer checked: the record, the
// item array and the slot words lie in readable memory, and an item is large
// enough for the entity fields read here.
struct PoolView {
  u64 items;
  u32 item_size;
  u32 slots;       // at most kMaxPoolSlots
  u64 slot_words;  // one u32 per slot; 0 when the game has none
  u32 live_mask;

  bool operator==(const PoolView&) const = default;
};

Optional<PoolView> pool_of(u8 kind);
// The handle of the live entity at `address`, when it is one.
Optional<u32> handle_of(u8 kind, u64 address);
// The live entities of a pool as one reading of its slot words saw them, in
// slot order: each slot word is read once, and an entity's handle is the one
// that reading gave. The buffer is kept, so a snapshot taken again allocates
// only when the pool has grown.
class LiveEntities {
 public:
  LiveEntities() = default;
  LiveEntities(const LiveEntities&) = delete;
  LiveEntities& operator=(const LiveEntities&) = delete;
  ~LiveEntities();

  // Reads the kind's pool afresh; empty without a pool.
  void take(u8 kind);
  usize size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The index-th live entity of the snapshot.
  EntityRef operator[](usize index) const;

 private:
  u64 items_ = 0;
  u32 item_size_ = 0;
  u8 kind_ = 0;
  u32 count_ = 0;
  u32 capacity_ = 0;
  u32* handles_ = nullptr;
};

// Every live entity of the kind, in slot order; empty without a pool.
Vec<EntityRef> enumerate(u8 kind);
// The entity still has the handle it had when `entity` was taken.
bool verify(const EntityRef& entity);

struct Position {
  f32 x;
  f32 y;
  f32 z;
};

// Position of a still-valid entity; finiteness is the caller's concern.
ErrorOr<Position> entity_position(const EntityRef& entity);
ErrorOr<Position> ped_position(u64 ped, u32 handle);

// Raw fields; callers verify the entity first.
u32 population_type(u64 entity);
u32 id_word(u64 entity);

// The player's ped, 0 when there is no player.
u64 player_ped();

}  // namespace drelk
