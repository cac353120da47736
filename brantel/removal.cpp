// The removal pass: a bounded slice of the game's pedestrians and cars, in a
// cyclic order that goes on from pass to pass, thinned beyond the chosen
// radius. It spares the player, the player's car, peds in cars, mission
// entities and entities the game did not spawn as ambient population, and does
// nothing while the game is in a scripted activity or the player is wanted.
#include "../drelk-rt/engine.h"
#include "balance.h"

namespace brantel {
namespace {

constexpr u32 kActivityRecords[3] = {0x98C14B0, 0x98C14B8, 0x98C14C0};
constexpr u32 kActivityTable = 0xA9ECAC8;
constexpr u32 kTableLock = 0x347FD0;
constexpr u32 kTableUnlock = 0x2C59F0;
constexpr u32 kTableLockWord = 0x8003018;
constexpr u32 kCurrentActivity = 0x4EE7630;
constexpr u32 kMissionEntityTest = 0xB82E60;
constexpr u32 kKeepVehicleTest = 0x2FAE00;
constexpr u32 kDeleteVehicle = 0x9EA7E0;
constexpr u32 kPedRemovalTest = 0x4C8910;
constexpr u32 kDeletePed = 0x124D700;

constexpr u64 kScanBudget = 160;
constexpr u64 kMostPedRemovals = 4;
constexpr u64 kMostCarRemovals = 8;

bool finite(f32 value) { return value - value == 0.0f; }
bool finite(const Position& p) { return finite(p.x) && finite(p.y) && finite(p.z); }

// The activity records and the table, as the game lays them out.
constexpr u64 kActivityState = 0x258;
constexpr u64 kActivityFlag = 0x25E;
constexpr u32 kScriptedState = 3;
constexpr u64 kTableGroupCount = 0x08;
constexpr u64 kTableGroups = 0x10;
constexpr u32 kMostGroups = 64;
constexpr u64 kGroupSize = 272;
constexpr u32 kGroupSlots = 16;
constexpr u64 kGroupEntries = 16;  // after the control bytes: {u64 key, u64 value pointer} each
constexpr u64 kEntrySize = 16;
constexpr u64 kValueFlagRecord = 0x08;
constexpr u64 kValueKind = 0x43C;
constexpr u64 kFlagRecordFlags = 0x158;
constexpr u8 kBlockingFlags = 0x44;
constexpr u32 kFirstBlockingKind = 6;
constexpr u32 kLastBlockingKind = 8;

// A record in a scripted state: its flag byte is set or its state is 3. An
// absent record does not matter.
bool activity_record_allows(u32 global) {
  u64 record = game_global(global);
  if (!readable_fields(record, kActivityState, kActivityFlag + 1)) return true;
  return game_read<u8>(record, kActivityFlag) != 0 || game_read<u32>(record, kActivityState) == kScriptedState;
}

// An occupied slot of the table whose activity keeps the world as it is.
bool blocking_entry(u64 group, u32 slot) {
  if (game_read<i8>(group, slot) < 0) return false;
  u64 value = game_read<u64>(group, kGroupEntries + u64(slot) * kEntrySize + 8);
  if (!readable_field<u64>(value, kValueFlagRecord) || !readable_field<u32>(value, kValueKind)) return false;
  u64 flag_record = game_read<u64>(value, kValueFlagRecord);
  u8 flags = readable_field<u8>(flag_record, kFlagRecordFlags) ? game_read<u8>(flag_record, kFlagRecordFlags) : 0;
  u32 kind = game_read<u32>(value, kValueKind);
  return (flags & kBlockingFlags) != 0 && kind >= kFirstBlockingKind && kind <= kLastBlockingKind;
}

bool activity_table_allows() {
  u64 table = game_global(kActivityTable);
  if (!readable_fields(table, kTableGroupCount, kTableGroups + 8)) return true;
  u64 lock_word = game_base() + kTableLockWord;
  u64 slot = 0;
  game_function<void(DRELK_HOSTCALL*)(u64*, u64)>(kTableLock)(&slot, lock_word);
  bool blocked = false;
  u32 groups = game_read<u32>(table, kTableGroupCount);
  u64 group_array = game_read<u64>(table, kTableGroups);
  if (groups <= kMostGroups && readable_fields(group_array, 0, u64(groups) * kGroupSize)) {
    for (u32 g = 0; g < groups && !blocked; ++g) {
      for (u32 i = 0; i < kGroupSlots && !blocked; ++i) blocked = blocking_entry(group_array + u64(g) * kGroupSize, i);
    }
  }
  game_function<void(DRELK_HOSTCALL*)(u64)>(kTableUnlock)(lock_word);
  return !blocked;
}

bool current_activity_allows() {
  u64 activity = game_function<u64(DRELK_HOSTCALL*)()>(kCurrentActivity)();
  return !readable_field<u32>(activity, kActivityState) || game_read<u32>(activity, kActivityState) == kScriptedState;
}

bool ambient(u64 entity) {
  u32 type = population_type(entity);
  return type >= 1 && type <= 5;
}

bool mission_entity(u64 entity) { return game_function<u64(DRELK_HOSTCALL*)(u64)>(kMissionEntityTest)(entity) != 0; }

struct Scan {
  u8 kind;
  Position centre;
  f32 radius;
  Optional<u32> excluded;
  u64 most_removals;
};

bool is_candidate(const Scan& scan, const EntityRef& entry) {
  if (scan.excluded && entry.handle == *scan.excluded) return false;
  if (!verify(entry)) return false;
  ErrorOr<Position> at = entity_position(entry);
  if (at.is_error() || !finite(at.value())) return false;
  f32 dx = at.value().x - scan.centre.x;
  f32 dy = at.value().y - scan.centre.y;
  if (!(dx * dx + dy * dy > scan.radius * scan.radius)) return false;
  if (entry.kind != kPedKind && entry.kind != kVehicleKind) return false;
  if (!ambient(entry.address) || mission_entity(entry.address)) return false;
  if (entry.kind == kPedKind) {
    ErrorOr<VehicleOfPed> vehicle = vehicle_of_ped(entry.address, entry.handle);
    if (vehicle.is_error() || vehicle.value().in_vehicle()) return false;
  }
  return true;
}

bool remove_ped(const EntityRef& ped) {
  if (!verify(ped) || ped.address == player_ped() || !ambient(ped.address) || mission_entity(ped.address)) return false;
  using RemovalTest = u8(DRELK_HOSTCALL*)(u64, u64, u64, u64, u8, u8, u8);
  if (game_function<RemovalTest>(kPedRemovalTest)(ped.address, 0, 0, 0, 0, 0, 0) == 0) return false;
  game_function<void(DRELK_HOSTCALL*)(u64, u64)>(kDeletePed)(ped.address, 0);
  return true;
}

bool remove_vehicle(const EntityRef& vehicle) {
  if (!verify(vehicle) || mission_entity(vehicle.address)) return false;
  if (game_function<u8(DRELK_HOSTCALL*)(u32)>(kKeepVehicleTest)(id_word(vehicle.address)) != 0) return false;
  game_function<void(DRELK_HOSTCALL*)(u64, u64)>(kDeleteVehicle)(vehicle.address, 0);
  return true;
}

// Examines at most 160 entries from the cursor on; at most `most_removals`
// removals and twice as many attempts. The list is read whole before the
// game is called.
u32 scan(const Scan& scan, u64& cursor, LiveEntities& list) {
  list.take(scan.kind);
  if (list.empty()) return 0;
  u64 budget = min<u64>(list.size(), kScanBudget);
  u64 removed = 0, attempts = 0;
  for (u64 examined = 0; examined < budget;) {
    u64 index = cursor % list.size();
    cursor = index + 1;
    ++examined;
    const EntityRef entry = list[index];
    if (!is_candidate(scan, entry)) continue;
    ++attempts;
    if (scan.kind == kPedKind ? remove_ped(entry) : remove_vehicle(entry)) ++removed;
    if (removed == scan.most_removals || attempts == 2 * scan.most_removals) break;
  }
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
  for (u32 record : kActivityRecords) {
    if (!activity_record_allows(record)) return;
  }
  if (!activity_table_allows() || !current_activity_allows()) return;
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
