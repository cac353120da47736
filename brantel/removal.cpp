// The removal pass: a bounded slice of the game's pedestrians and cars, in a
// cyclic order that goes on from pass to pass, thinned beyond the chosen
// radius. It spares the player, the player's car, peds in cars, mission
// entities and entities the game did not spawn as ambient population, and does
// nothing while the game is in a scripted activity or the player is wanted.
#include "brantel/balance.h"

namespace brantel {
namespace {

constexpr u32 kScanBudget = 160;
constexpr u64 kMostPedRemovals = 4;
constexpr u64 kMostCarRemovals = 8;

bool finite(f32 value) { return value - value == 0.0f; }
bool finite(const Position& p) { return finite(p.x) && finite(p.y) && finite(p.z); }

// The ambient population is the only one ever removed.
bool ambient(u64 entity) {
  u32 type = population_type(entity);
  return type >= kFirstAmbientPopulation && type <= kLastAmbientPopulation;
}

struct Scan {
  u8 kind;
  Position centre;
  f32 radius;
  Optional<u32> excluded;
  u64 most_removals;
};

// What an entry beyond the radius tells, before the game is asked anything:
// not the excluded one, a ped or a car of the ambient population.
bool worth_asking(const Scan& scan, const EntityRef& entry) {
  if (scan.excluded && entry.handle == *scan.excluded) return false;
  return (entry.kind == kPedKind || entry.kind == kVehicleKind) && ambient(entry.address);
}

// What the game tells: no mission holds it, and a ped sits in no vehicle
// (vehicle_of_ped verifies the ped afresh after the mission test's call).
bool game_lets_go(const EntityRef& entry) {
  if (mission_entity_test(entry.address)) return false;
  if (entry.kind == kPedKind) {
    ErrorOr<VehicleOfPed> vehicle = vehicle_of_ped(entry.address, entry.handle);
    if (vehicle.is_error() || vehicle.value().in_vehicle()) return false;
  }
  return true;
}

bool remove_ped(LiveEntities& window, usize index) {
  const EntityRef ped = window[index];
  if (!window.verify(index) || ped.address == player_ped() || !ambient(ped.address) || mission_entity_test(ped.address))
    return false;
  if (!ped_removal_test(ped.address)) return false;
  delete_ped(ped.address);
  return true;
}

bool remove_vehicle(LiveEntities& window, usize index) {
  const EntityRef vehicle = window[index];
  if (!window.verify(index) || mission_entity_test(vehicle.address)) return false;
  if (keep_vehicle_test(id_word(vehicle.address))) return false;
  delete_vehicle(vehicle.address);
  return true;
}

// Examines at most 160 entries from the cursor on; at most `most_removals`
// removals and twice as many attempts. The window is read whole before the
// game is called; each entry is checked against the pool as it stands after
// the game's last call (call_game), which may have freed, moved or protected it.
u32 scan(const Scan& scan, u64& cursor, LiveEntities& window) {
  window.take(scan.kind, cursor, kScanBudget);
  u64 removed = 0, attempts = 0;
  usize examined = 0;
  while (examined < window.size()) {
    // The next entry that verifies and stands, finite, beyond the radius.
    usize index = window.find_beyond(examined, scan.centre.x, scan.centre.y, scan.radius);
    examined = min(index + 1, window.size());
    if (index == window.size() || !worth_asking(scan, window[index]) || !game_lets_go(window[index])) continue;
    ++attempts;
    if (scan.kind == kPedKind ? remove_ped(window, index) : remove_vehicle(window, index)) ++removed;
    if (removed == scan.most_removals || attempts == 2 * scan.most_removals) break;
  }
  if (examined > 0) cursor = u64(window.position(examined - 1)) + 1;
  return static_cast<u32>(removed);
}

}  // namespace

void run_removal_pass(Balance& balance) {
  // The game's memory may have changed since the last pass.
  forget_game_memory();
  u64 player = player_ped();
  if (player == 0) return;
  Optional<u32> handle = handle_of(kPedKind, player);
  if (!handle) return;
  ErrorOr<Position> centre = ped_position(player, *handle);
  if (centre.is_error() || !finite(centre.value())) return;
  if (!free_roaming()) return;
  ErrorOr<u32> wanted = wanted_level(player, *handle);
  if (wanted.is_error() || wanted.value() != 0) return;
  ErrorOr<VehicleOfPed> vehicle = vehicle_of_ped(player, *handle);
  if (vehicle.is_error()) return;

  const BalanceSettings& settings = balance.settings;
  if (settings.ped_radius_index != 0) {
    Scan peds{kPedKind, centre.value(), f32(ped_radius_m(settings.ped_radius_index)), *handle, kMostPedRemovals};
    balance.peds_removed = saturating_add(balance.peds_removed, scan(peds, balance.ped_cursor, balance.live));
  }
  if (settings.car_radius_index != 0) {
    Optional<u32> own_car = vehicle.value().in_vehicle() ? Optional<u32>(vehicle.value().handle) : none;
    Scan cars{kVehicleKind, centre.value(), f32(car_radius_m(settings.car_radius_index)), own_car, kMostCarRemovals};
    balance.cars_removed = saturating_add(balance.cars_removed, scan(cars, balance.car_cursor, balance.live));
  }
}

}  // namespace brantel
