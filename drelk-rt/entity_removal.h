#pragma once
// The game's own tests and deletes that removing an entity goes through. Each
// is a call into the game (call_game): what is known of game memory is
// forgotten after it. Each takes only a verified, live entity of its kind.
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"

namespace drelk {

// A mission holds the entity, a ped or a vehicle.
inline bool mission_entity_test(u64 entity) {
  return call_game<u64(DRELK_HOSTCALL*)(u64)>(layout::entity::kMissionTest, entity) != 0;
}

// The game keeps the vehicle with this id word.
inline bool keep_vehicle_test(u32 id_word) {
  return call_game<u8(DRELK_HOSTCALL*)(u32)>(layout::vehicles::kKeepTest, id_word) != 0;
}

// The game would remove the ped.
inline bool ped_removal_test(u64 ped) {
  using RemovalTestFn = u8(DRELK_HOSTCALL*)(u64 ped, u64, u64, u64, u8, u8, u8);
  return call_game<RemovalTestFn>(layout::peds::kRemovalTest, ped, 0, 0, 0, 0, 0, 0) != 0;
}

using DeleteEntityFn = void(DRELK_HOSTCALL*)(u64 entity, u64 zero);

inline void delete_ped(u64 ped) { call_game<DeleteEntityFn>(layout::peds::kDelete, ped, 0); }

inline void delete_vehicle(u64 vehicle) { call_game<DeleteEntityFn>(layout::vehicles::kDelete, vehicle, 0); }

}  // namespace drelk
