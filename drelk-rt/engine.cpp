#include "drelk-rt/engine.h"

#include "drelk-rt/base/utf8.h"
#include "drelk-rt/memory_map.h"

namespace drelk {
namespace {

constexpr u32 kPoolGlobals[kEntityKinds] = {0xABB6918, 0xABBE8C8, 0xABBE2E8, 0xA9EC938, 0xA4B9C40};

// The pool record.
constexpr u64 kPoolItems = 0x00;
constexpr u64 kPoolItemSize = 0x08;
constexpr u64 kPoolSlotCount = 0x0C;
constexpr u64 kPoolSlotWords = 0x28;
constexpr u64 kPoolLiveMask = 0x30;
constexpr u64 kPoolRecordSize = kPoolLiveMask + 4;
constexpr u32 kGenerationBits = 0x7FE0000;
constexpr u32 kSlotIndexBits = kMaxPoolSlots - 1;

// Fields every entity has.
constexpr u64 kPositionOffsetX = 0x70;
constexpr u64 kPositionOffsetY = 0x74;
constexpr u64 kPositionZ = 0x78;
constexpr u64 kSectorX = 0x7C;
constexpr u64 kSectorY = 0x7E;
constexpr u64 kIdWord = 0x9C;
constexpr u64 kPopulationWord = 0xE8;
constexpr f32 kSectorSize = 32.0f;
// An item holds at least the fields above; one larger than 64 KiB is no
// entity the game keeps.
constexpr u32 kSmallestItem = kPopulationWord + 4;
constexpr u32 kLargestItem = 0x10000;

// Game lookups by a ped's id word, and their records.
using LookupFn = u64(DRELK_HOSTCALL*)(u32 key);
constexpr u32 kPedRecordLookup = 0x4DA6540;
constexpr u64 kPedRecordSeat = 0x1080;
constexpr u64 kSeatFlags = 0xB4;
constexpr u8 kSeatInVehicle = 0x02;
constexpr u64 kSeatVehicleIndex = 0xF8;
constexpr u32 kVehicleByIndex = 0xBC0170;
constexpr u32 kPedStateLookup = 0x4DD7540;
constexpr u64 kPedStateFlags = 0x10;
constexpr u8 kPedStateInVehicle = 0x20;
constexpr u64 kPedStateVehicle = 0x898;
constexpr u64 kPedStateVehicleTagBits = 0xF;
constexpr u32 kPlayerRecordLookup = 0xD01E10;
constexpr u64 kPlayerWantedLevel = 0x5F2C;

// The game's activities. A record or the current activity lets the world
// change in free roaming (or, for a record, once its flag byte is set).
constexpr u32 kActivityRecordGlobals[3] = {0x98C14B0, 0x98C14B8, 0x98C14C0};
constexpr u64 kActivityState = 0x258;  // u32
constexpr u64 kActivityFlag = 0x25E;   // u8
constexpr u32 kFreeRoaming = 3;
constexpr u32 kCurrentActivity = 0x4EE7630;
using CurrentActivityFn = u64(DRELK_HOSTCALL*)();

// The table of running activities: groups of 16 slots, each group its control
// bytes (negative: the slot is empty) and then its entries {u64 key, u64 value}.
constexpr u32 kActivityTableGlobal = 0xA9ECAC8;
constexpr u32 kTableLock = 0x347FD0;
constexpr u32 kTableUnlock = 0x2C59F0;
constexpr u32 kTableLockWord = 0x8003018;
using TableLockFn = void(DRELK_HOSTCALL*)(u64* slot, u64 lock_word);
using TableUnlockFn = void(DRELK_HOSTCALL*)(u64 lock_word);
constexpr u64 kTableGroupCount = 0x08;  // u32
constexpr u64 kTableGroups = 0x10;      // pointer to the group array
constexpr u32 kMostGroups = 64;
constexpr u32 kGroupSlots = 16;
constexpr u64 kGroupEntries = kGroupSlots;
constexpr u64 kEntrySize = 16;
constexpr u64 kEntryValue = 8;
constexpr u64 kGroupSize = kGroupEntries + kGroupSlots * kEntrySize;
static_assert(kGroupSize == 272);
// An entry's value: its kind, and a record of flags; kinds 6 to 8 with one of
// the blocking flags are the scripted ones.
constexpr u64 kValueFlagRecord = 0x08;
constexpr u64 kValueKind = 0x43C;        // u32
constexpr u64 kFlagRecordFlags = 0x158;  // u8
constexpr u8 kBlockingFlags = 0x44;
constexpr u32 kFirstScriptedKind = 6;
constexpr u32 kLastScriptedKind = 8;

constexpr u32 kNoticeFacilityGlobal = 0x78AEF28;
constexpr u32 kShowNotice = 0x225CA60;
using ShowNoticeFn = void(DRELK_HOSTCALL*)(u64 facility, const char* text);

// A slot's handle: its word's generation and the slot's index.
u32 handle_from(u32 word, u32 index) { return (word & kGenerationBits) | index; }

ModError entity_gone() { return ModError(ModErrorKind::EntityGone); }

bool verify(u8 kind, u64 address, u32 handle) {
  Optional<u32> now = handle_of(kind, address);
  return now.has_value() && *now == handle;
}

// The vehicle a lookup answered: present when it is a live vehicle.
VehicleOfPed found_vehicle(u64 address) {
  Optional<u32> handle = handle_of(kVehicleKind, address);
  if (!handle.has_value()) return {0, 0, kNoVehicle};
  return {address, *handle, kVehiclePresent};
}

// The pool record as it stands: only the slot count is bounded.
PoolView read_pool(u64 pool) {
  PoolView view;
  view.items = game_read<u64>(pool, kPoolItems);
  view.item_size = game_read<u32>(pool, kPoolItemSize);
  i32 slots = game_read<i32>(pool, kPoolSlotCount);
  view.slots = slots < 0 ? 0 : min(static_cast<u32>(slots), kMaxPoolSlots);
  view.slot_words = game_read<u64>(pool, kPoolSlotWords);
  if (!is_plausible_pointer(view.slot_words)) view.slot_words = 0;
  view.live_mask = game_read<u32>(pool, kPoolLiveMask);
  return view;
}

// Items large enough for the entity fields and no larger than an entity, the
// item array and the slot words in readable memory at their counted size.
bool sound(const PoolView& view) {
  if (!is_plausible_pointer(view.items) || view.item_size < kSmallestItem || view.item_size > kLargestItem) {
    return false;
  }
  return may_read(view.items, u64(view.slots) * view.item_size) &&
         (view.slot_words == 0 || may_read(view.slot_words, u64(view.slots) * 4));
}

// The pools found sound since game memory was last forgotten, by the address
// of their record: while a record stays as it was, its geometry is not asked
// about again (the remembered regions would not hold it against a stream of
// entity records).
struct SoundPool {
  u64 record;
  PoolView view;
};
constinit SoundPool g_sound_pools[kEntityKinds] = {};

// Copies the text without its NUL bytes, at most 250 of them; a character
// that the cut would split is left out whole.
usize copy_without_nuls(StringView text, char (&out)[kNoticeLimit + 1]) {
  char kept[kNoticeLimit + kLongestUtf8Char - 1];  // enough to see a character run past the cut
  usize length = 0;
  for (usize i = 0; i < text.size() && length < sizeof kept; ++i) {
    if (text[i] != '\0') kept[length++] = text[i];
  }
  StringView shown = utf8_cut(StringView(kept, length), kNoticeLimit);
  for (usize i = 0; i < shown.size(); ++i) out[i] = shown[i];
  return shown.size();
}

// An absent record holds nothing.
bool activity_record_lets_go(u32 global) {
  u64 record = game_global(global);
  if (!readable_fields(record, kActivityState, kActivityFlag + 1)) return true;
  return game_read<u8>(record, kActivityFlag) != 0 || game_read<u32>(record, kActivityState) == kFreeRoaming;
}

// The group array is known readable; the values its entries point to are not.
bool scripted_entry(u64 group, u32 slot) {
  if (game_read<i8>(group, slot) < 0) return false;
  u64 value = game_read<u64>(group, kGroupEntries + u64(slot) * kEntrySize + kEntryValue);
  if (!readable_field<u64>(value, kValueFlagRecord) || !readable_field<u32>(value, kValueKind)) return false;
  u64 flag_record = game_read<u64>(value, kValueFlagRecord);
  u8 flags = readable_field<u8>(flag_record, kFlagRecordFlags) ? game_read<u8>(flag_record, kFlagRecordFlags) : 0;
  u32 kind = game_read<u32>(value, kValueKind);
  return (flags & kBlockingFlags) != 0 && kind >= kFirstScriptedKind && kind <= kLastScriptedKind;
}

bool scripted_group(u64 group) {
  for (u32 slot = 0; slot < kGroupSlots; ++slot) {
    if (scripted_entry(group, slot)) return true;
  }
  return false;
}

// Reads the table between the game's lock and unlock, so it can't change meanwhile.
bool activity_table_lets_go() {
  u64 table = game_global(kActivityTableGlobal);
  if (!readable_fields(table, kTableGroupCount, kTableGroups + sizeof(u64))) return true;
  u64 lock_word = game_base() + kTableLockWord;
  u64 lock_slot = 0;
  call_game<TableLockFn>(kTableLock, &lock_slot, lock_word);
  bool scripted = false;
  u32 groups = game_read<u32>(table, kTableGroupCount);
  u64 group_array = game_read<u64>(table, kTableGroups);
  if (groups <= kMostGroups && readable_fields(group_array, 0, u64(groups) * kGroupSize)) {
    for (u32 g = 0; g < groups && !scripted; ++g) scripted = scripted_group(group_array + u64(g) * kGroupSize);
  }
  call_game<TableUnlockFn>(kTableUnlock, lock_word);
  return !scripted;
}

bool current_activity_lets_go() {
  u64 activity = call_game<CurrentActivityFn>(kCurrentActivity);
  return !readable_field<u32>(activity, kActivityState) || game_read<u32>(activity, kActivityState) == kFreeRoaming;
}

}  // namespace

void forget_game_memory() {
  forget_memory_map();
  for (SoundPool& pool : g_sound_pools) pool = {};
}

Optional<PoolView> pool_of(u8 kind) {
  if (kind >= kEntityKinds) return none;
  u64 pool = game_global(kPoolGlobals[kind]);
  SoundPool& known = g_sound_pools[kind];
  bool known_record = known.record != 0 && known.record == pool;
  if (!known_record && !readable_fields(pool, 0, kPoolRecordSize)) return none;
  PoolView view = read_pool(pool);
  if (known_record && view == known.view) return view;
  if (!sound(view)) return none;
  known = {pool, view};
  return view;
}

Optional<u32> handle_of(u8 kind, u64 address) {
  Optional<PoolView> pool = pool_of(kind);
  if (!pool.has_value() || pool->slot_words == 0 || address < pool->items) return none;
  u64 distance = address - pool->items;
  if (distance % pool->item_size != 0) return none;
  u64 index = distance / pool->item_size;
  if (index >= pool->slots) return none;
  // Read once, so that the live test and the generation come from one word.
  u32 word = game_read<u32>(pool->slot_words, index * 4);
  if ((word & pool->live_mask) != pool->live_mask) return none;
  return handle_from(word, static_cast<u32>(index));
}

LiveEntities::~LiveEntities() { deallocate(handles_); }

void LiveEntities::take(u8 kind) {
  count_ = 0;
  Optional<PoolView> pool = pool_of(kind);
  if (!pool.has_value() || pool->slot_words == 0) return;
  if (capacity_ < pool->slots) {
    deallocate(exchange(handles_, nullptr));
    handles_ = static_cast<u32*>(allocate(usize(pool->slots) * sizeof(u32)));
    capacity_ = pool->slots;
  }
  items_ = pool->items;
  item_size_ = pool->item_size;
  kind_ = kind;
  // Every slot's handle is written, and kept only when the slot is live: no
  // branch on what the game left in its slot words.
  const volatile u32* words = reinterpret_cast<const volatile u32*>(pool->slot_words);
  u32 mask = pool->live_mask;
  u32 count = 0;
  for (u32 index = 0; index < pool->slots; ++index) {
    u32 word = words[index];
    handles_[count] = handle_from(word, index);
    count += (word & mask) == mask ? 1 : 0;
  }
  count_ = count;
}

EntityRef LiveEntities::operator[](usize index) const {
  if (index >= count_) [[unlikely]]
    index_out_of_bounds(DRELK_HERE, count_, index);
  u32 handle = handles_[index];
  return {items_ + u64(handle & kSlotIndexBits) * item_size_, handle, kind_};
}

Vec<EntityRef> enumerate(u8 kind) {
  LiveEntities live;
  live.take(kind);
  Vec<EntityRef> list;
  list.reserve(live.size());
  for (usize i = 0; i < live.size(); ++i) list.push(live[i]);
  return list;
}

bool verify(const EntityRef& entity) {
  return entity.kind < kEntityKinds && verify(static_cast<u8>(entity.kind), entity.address, entity.handle);
}

ErrorOr<Position> entity_position(const EntityRef& entity) {
  if (!verify(entity)) return entity_gone();
  u64 at = entity.address;
  f32 x = static_cast<f32>(game_read<i16>(at, kSectorX)) * kSectorSize + game_read<f32>(at, kPositionOffsetX);
  f32 y = static_cast<f32>(game_read<i16>(at, kSectorY)) * kSectorSize + game_read<f32>(at, kPositionOffsetY);
  return Position{x, y, game_read<f32>(at, kPositionZ)};
}

ErrorOr<Position> ped_position(u64 ped, u32 handle) { return entity_position({ped, handle, kPedKind}); }

ErrorOr<VehicleOfPed> vehicle_of_ped(u64 ped, u32 handle) {
  if (!verify(kPedKind, ped, handle)) {
    return ModError(ModErrorKind::EntityGone);
  }
  u32 id = id_word(ped);
  u64 record = call_game<LookupFn>(kPedRecordLookup, id);
  if (readable_field<u64>(record, kPedRecordSeat)) {
    u64 seat = game_read<u64>(record, kPedRecordSeat);
    if (readable_fields(seat, kSeatFlags, kSeatVehicleIndex + 4) &&
        (game_read<u8>(seat, kSeatFlags) & kSeatInVehicle) != 0) {
      u64 vehicle = call_game<LookupFn>(kVehicleByIndex, game_read<u32>(seat, kSeatVehicleIndex));
      if (vehicle != 0) return found_vehicle(vehicle);
    }
  }
  u64 state = call_game<LookupFn>(kPedStateLookup, id);
  if (readable_field<u8>(state, kPedStateFlags) && (game_read<u8>(state, kPedStateFlags) & kPedStateInVehicle) != 0 &&
      readable_field<u64>(state, kPedStateVehicle)) {
    u64 vehicle = game_read<u64>(state, kPedStateVehicle) & ~kPedStateVehicleTagBits;
    if (vehicle != 0) return found_vehicle(vehicle);
  }
  return VehicleOfPed{0, 0, kNoVehicle};
}

ErrorOr<u32> wanted_level(u64 ped, u32 handle) {
  if (!verify(kPedKind, ped, handle)) return entity_gone();
  u64 record = call_game<LookupFn>(kPlayerRecordLookup, id_word(ped));
  if (!readable_field<i32>(record, kPlayerWantedLevel)) return 0u;
  i32 level = game_read<i32>(record, kPlayerWantedLevel);
  return level < 0 ? 0u : static_cast<u32>(min(level, kMaxWantedLevel));
}

bool show_notice(StringView text) {
  u64 facility = game_global(kNoticeFacilityGlobal);
  // Notices are rare: what is known of the memory may be long out of date.
  forget_game_memory();
  if (!readable_field<u64>(facility, 0)) return false;
  char shown[kNoticeLimit + 1];
  usize length = copy_without_nuls(text, shown);
  shown[length] = '\0';
  game_function<ShowNoticeFn>(kShowNotice)(facility, shown);
  return true;
}

u32 population_type(u64 entity) { return (game_read<u32>(entity, kPopulationWord) >> 18) & 0xF; }

u32 id_word(u64 entity) { return game_read<u32>(entity, kIdWord); }

u64 player_ped() { return game_global(kPlayerPedGlobal); }

bool free_roaming() {
  for (u32 global : kActivityRecordGlobals) {
    if (!activity_record_lets_go(global)) return false;
  }
  return activity_table_lets_go() && current_activity_lets_go();
}

}  // namespace drelk
