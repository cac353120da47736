// Whether the game is in one of its scripted activities, which hold the world
// as it is.
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"
#include "include/drelk/game.h"

namespace drelk {
namespace {

namespace activity = layout::activity;
namespace table = layout::activity_table;
namespace value = layout::activity_value;

using CurrentActivityFn = u64(DRELK_HOSTCALL*)();
using TableLockFn = void(DRELK_HOSTCALL*)(u64* slot, u64 lock_word);
using TableUnlockFn = void(DRELK_HOSTCALL*)(u64 lock_word);

// The most groups a table is read to.
constexpr u32 kMostGroups = 64;

// An activity lets the world change in free roaming.
bool free_roaming_state(u64 activity_record) {
  return game_read<u32>(activity_record, activity::kState) == activity::kFreeRoaming;
}

// An absent record holds nothing; a record with its flag byte set holds nothing either.
bool activity_record_lets_go(u32 global) {
  u64 record = game_global(global);
  if (!readable_fields(record, activity::kState, activity::kFlag + 1)) return true;
  return game_read<u8>(record, activity::kFlag) != 0 || free_roaming_state(record);
}

// The group array is known readable; the values its entries point to are not.
bool scripted_entry(u64 group, u32 slot) {
  if (game_read<i8>(group, slot) < 0) return false;
  u64 entry = game_read<u64>(group, table::kGroupEntries + u64(slot) * table::kEntrySize + table::kEntryValue);
  if (!readable_field<u64>(entry, value::kFlagRecord) || !readable_field<u32>(entry, value::kKind)) return false;
  u64 flag_record = game_read<u64>(entry, value::kFlagRecord);
  u8 flags = readable_field<u8>(flag_record, value::kFlags) ? game_read<u8>(flag_record, value::kFlags) : 0;
  u32 kind = game_read<u32>(entry, value::kKind);
  return (flags & value::kBlockingFlags) != 0 && kind >= value::kFirstScriptedKind && kind <= value::kLastScriptedKind;
}

bool scripted_group(u64 group) {
  for (u32 slot = 0; slot < table::kGroupSlots; ++slot) {
    if (scripted_entry(group, slot)) return true;
  }
  return false;
}

// Reads the table between the game's lock and unlock, so it can't change meanwhile.
bool activity_table_lets_go() {
  u64 running = game_global(table::kGlobal);
  if (!readable_fields(running, table::kGroupCount, table::kGroups + sizeof(u64))) return true;
  u64 lock_word = game_base() + table::kLockWord;
  u64 lock_slot = 0;
  call_game<TableLockFn>(table::kLock, &lock_slot, lock_word);
  bool scripted = false;
  u32 groups = game_read<u32>(running, table::kGroupCount);
  u64 group_array = game_read<u64>(running, table::kGroups);
  if (groups <= kMostGroups && readable_fields(group_array, 0, u64(groups) * table::kGroupSize)) {
    for (u32 g = 0; g < groups && !scripted; ++g) scripted = scripted_group(group_array + u64(g) * table::kGroupSize);
  }
  call_game<TableUnlockFn>(table::kUnlock, lock_word);
  return !scripted;
}

bool current_activity_lets_go() {
  u64 current = call_game<CurrentActivityFn>(activity::kCurrent);
  return !readable_field<u32>(current, activity::kState) || free_roaming_state(current);
}

}  // namespace

bool free_roaming() {
  for (u32 global : activity::kRecordGlobals) {
    if (!activity_record_lets_go(global)) return false;
  }
  return activity_table_lets_go() && current_activity_lets_go();
}

}  // namespace drelk
