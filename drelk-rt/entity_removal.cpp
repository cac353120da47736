// The game's own tests and deletes that removing an entity goes through, each
// a call into the game (call_game).
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"
#include "include/drelk/game.h"

namespace drelk {
namespace {

using DeleteEntityFn = void(DRELK_HOSTCALL*)(u64 entity, u64 zero);

}  // namespace

bool mission_entity_test(u64 entity) {
  return call_game<u64(DRELK_HOSTCALL*)(u64)>(layout::entity::kMissionTest, entity) != 0;
}

bool keep_vehicle_test(u32 id_word) {
  return call_game<u8(DRELK_HOSTCALL*)(u32)>(layout::vehicles::kKeepTest, id_word) != 0;
}

bool ped_removal_test(u64 ped) {
  using RemovalTestFn = u8(DRELK_HOSTCALL*)(u64 ped, u64, u64, u64, u8, u8, u8);
  return call_game<RemovalTestFn>(layout::peds::kRemovalTest, ped, 0, 0, 0, 0, 0, 0) != 0;
}

void delete_ped(u64 ped) { call_game<DeleteEntityFn>(layout::peds::kDelete, ped, 0); }

void delete_vehicle(u64 vehicle) { call_game<DeleteEntityFn>(layout::vehicles::kDelete, vehicle, 0); }

}  // namespace drelk
