#pragma once
// What the game's lookups by a ped's id word tell of the ped: the vehicle it
// sits in, and the player's wanted level.
#include "drelk-rt/base/error.h"

namespace drelk {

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

}  // namespace drelk
