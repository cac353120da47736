// What the game's lookups by a ped's id word tell of the ped: the vehicle it
// sits in, and the player's wanted level.
#include "drelk-rt/base/format.h"
#include "drelk-rt/entities.h"

namespace drelk {
namespace {

namespace seat = layout::seat;
namespace ped_state = layout::ped_state;

// The game's lookups by a ped's id word, and its vehicle by index.
using LookupFn = u64(DRELK_HOSTCALL*)(u32 key);

bool live_ped(u64 ped, u32 handle) { return verify({ped, handle, kPedKind}); }

// The vehicle a lookup answered: present when it is a live vehicle.
VehicleOfPed found_vehicle(u64 address) {
  Optional<u32> handle = handle_of(kVehicleKind, address);
  if (!handle.has_value()) return {0, 0, kNoVehicle};
  return {address, *handle, kVehiclePresent};
}

}  // namespace

ErrorOr<VehicleOfPed> vehicle_of_ped(u64 ped, u32 handle) {
  if (!live_ped(ped, handle)) return ModError(ModErrorKind::EntityGone);
  u32 id = id_word(ped);
  u64 record = call_game<LookupFn>(layout::ped_record::kLookup, id);
  if (readable_field<u64>(record, layout::ped_record::kSeat)) {
    u64 seated = game_read<u64>(record, layout::ped_record::kSeat);
    if (readable_fields(seated, seat::kFlags, seat::kVehicleIndex + 4) &&
        (game_read<u8>(seated, seat::kFlags) & seat::kInVehicle) != 0) {
      u64 vehicle = call_game<LookupFn>(layout::vehicles::kByIndex, game_read<u32>(seated, seat::kVehicleIndex));
      if (vehicle != 0) return found_vehicle(vehicle);
    }
  }
  u64 state = call_game<LookupFn>(ped_state::kLookup, id);
  if (readable_field<u8>(state, ped_state::kFlags) &&
      (game_read<u8>(state, ped_state::kFlags) & ped_state::kInVehicle) != 0 &&
      readable_field<u64>(state, ped_state::kVehicle)) {
    u64 vehicle = game_read<u64>(state, ped_state::kVehicle) & ~ped_state::kVehicleTagBits;
    if (vehicle != 0) return found_vehicle(vehicle);
  }
  return VehicleOfPed{0, 0, kNoVehicle};
}

ErrorOr<u32> wanted_level(u64 ped, u32 handle) {
  if (!live_ped(ped, handle)) return ModError(ModErrorKind::EntityGone);
  u64 record = call_game<LookupFn>(layout::player_record::kLookup, id_word(ped));
  if (!readable_field<i32>(record, layout::player_record::kWantedLevel)) return 0u;
  i32 level = game_read<i32>(record, layout::player_record::kWantedLevel);
  return level < 0 ? 0u : static_cast<u32>(min(level, kMaxWantedLevel));
}

}  // namespace drelk
