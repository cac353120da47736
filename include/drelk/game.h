#pragma once
// The game as a mod sees it: its entities, where they stand and the fields a
// mod reads of them, the player's ped, what the game's lookups tell of a ped,
// the game's own tests and deletes for removing an entity, its caps on new
// traffic, its on-screen notice, and whether it is in a scripted activity.
// Everything is read with every pointer checked: what can't be read counts as
// absent, never as a fault. Home thread only: from the mod's callbacks.
#include "drelk-rt/base/error.h"

namespace drelk {

// --- Entities ------------------------------------------------------------------

enum EntityKind : u8 {
  kPedKind = 0,
  kVehicleKind = 1,
};

// An entity as a pool held it: its handle stops matching when its slot is reused.
struct EntityRef {
  u64 address;
  u32 handle;
  u32 kind;
};

// The handle of the live entity at `address`, when it is one.
Optional<u32> handle_of(u8 kind, u64 address);
// A pool holds at most this many slots: a handle keeps the slot's index in
// its low 17 bits.
inline constexpr u32 kMostPoolSlots = 0x20000;

// A pool's record as it was found in game memory, every pointer checked: the
// item array and the slot words lie in readable memory, and an item is large
// enough for the entity fields a mod reads.
struct PoolView {
  u64 items;
  u32 item_size;
  u32 slots;       // at most kMostPoolSlots
  u64 slot_words;  // one u32 per slot; 0 when the game has none
  u32 live_mask;

  bool operator==(const PoolView&) const = default;
};

// A window on a pool's live entities, in slot order: at most `most` of them,
// from the `cursor % count`-th on and round past the last to the first. One
// reading of every slot word counts them; the window's handles come from
// reading the words of its own slots again before anything else runs, so
// that a take writes a handle only for each entry of the window. Its entries
// are checked against one view of the pool, taken again after each call into
// the game (which may free, move or protect it). The buffer is kept, so a
// window taken again allocates only when it must hold more.
class LiveEntities {
 public:
  LiveEntities() = default;
  LiveEntities(const LiveEntities&) = delete;
  LiveEntities& operator=(const LiveEntities&) = delete;
  ~LiveEntities();

  // Reads the kind's pool afresh; empty without a pool.
  void take(u8 kind, u64 cursor, u32 most);
  // Every live entity of the kind, from the first.
  void take(u8 kind) { take(kind, 0, kMostPoolSlots); }
  // The entries of the window.
  usize size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The index-th entry of the window.
  EntityRef operator[](usize index) const;
  // Where the window's index-th entry stands among the pool's live entities.
  u32 position(usize index) const;
  // The index-th entry still has the handle it had when the window was
  // taken, in the pool as it stands.
  bool verify(usize index);
  // The first entry from `from` on that verifies and stands, at a finite x, y
  // and z, farther than `radius` from (x, y) on the ground; size() when there
  // is none.
  usize find_beyond(usize from, f32 x, f32 y, f32 radius);

  // The slots whose live entities one tally of a take counts.
  static constexpr u32 kSlotsPerTally = 64;

 private:
  void check_index(usize index) const;
  EntityRef entry(usize index) const;
  const PoolView* pool_now();

  PoolView taken_{};  // the pool as the window was taken from it
  u8 kind_ = 0;
  u32 count_ = 0;  // the pool's live entities
  u32 first_ = 0;  // the position of the window's first entry among them
  u32 size_ = 0;
  u32 capacity_ = 0;
  u32* handles_ = nullptr;
  u8 tallies_[kMostPoolSlots / kSlotsPerTally] = {};  // live entities by blocks of slots
  u64 checked_epoch_ = 0;                             // the game memory epoch `now_` was found in
  PoolView now_{};                                    // the pool as it stands
  bool has_pool_ = false;                             // `now_` holds a pool
};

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

// Population types 1 to 5 are the ambient population the game spawns itself.
inline constexpr u32 kFirstAmbientPopulation = 1;
inline constexpr u32 kLastAmbientPopulation = 5;

// The player's ped, 0 when there is no player.
u64 player_ped();

// Forgets what is known of game memory (its readable regions, and what caches
// found there), which may have changed since: at the start of work that reads
// it, such as a timer's pass over the pools.
void forget_game_memory();

// --- The game's lookups by a ped's id word -------------------------------------

inline constexpr u8 kVehiclePresent = 1;
inline constexpr u8 kNoVehicle = 0xFF;

struct VehicleOfPed {
  u64 vehicle;
  u32 handle;
  u8 present;  // kVehiclePresent or kNoVehicle

  bool in_vehicle() const { return present == kVehiclePresent; }
};

// The live vehicle the ped sits in, through its record's seat or else its state.
ErrorOr<VehicleOfPed> vehicle_of_ped(u64 ped, u32 handle);

inline constexpr i32 kMaxWantedLevel = 6;
// The player's wanted level 0 to 6 (0 when the game keeps no player record for the ped).
ErrorOr<u32> wanted_level(u64 ped, u32 handle);

// --- Removing an entity --------------------------------------------------------
// The game's own tests and deletes that removing an entity goes through. Each
// is a call into the game: what is known of game memory is forgotten after it.
// Each takes only a verified, live entity of its kind.

// A mission holds the entity, a ped or a vehicle.
bool mission_entity_test(u64 entity);
// The game keeps the vehicle with this id word.
bool keep_vehicle_test(u32 id_word);
// The game would remove the ped.
bool ped_removal_test(u64 ped);
void delete_ped(u64 ped);
void delete_vehicle(u64 vehicle);

// --- The game's caps on the density of new moving traffic and of parked cars --

enum class DensityCap : u8 { Traffic, Parked };

// Caps the density of the kind's new cars at `density`, 0 to 1.
void set_density_cap(DensityCap cap, f32 density);
// Lets the game choose the kind's density again.
void clear_density_cap(DensityCap cap);

// --- The notice and the activity -----------------------------------------------

// Shows `text` on screen, without its NUL bytes and cut after 250 bytes;
// false when the game has no notice facility yet.
bool show_notice(StringView text);

// The player roams freely: neither the game's activity records, nor the table
// of its running activities (read under the game's own lock), nor its current
// activity hold the world as it is. What can't be read holds nothing.
bool free_roaming();

}  // namespace drelk
