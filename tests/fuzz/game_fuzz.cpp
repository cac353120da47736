// Game memory of any bytes: the pools of peds and vehicles (their records,
// item sizes, slot counts, slot words and live masks), the entities' fields,
// the activity records and table, and what the game's lookups answer. The
// engine's queries and a removal pass run over it, and every game function
// they call is handed only a live entity of its kind: an item that lies whole
// in readable memory, at a whole number of items into its pool's array, whose
// slot word lies in readable memory and has every bit of the live mask.
//
// Input: a header (below), then bytes repeated over the readable memory. Every
// pointer in the header is a 16-bit word: 0 null, 0xFFFF the top of user
// space, 0xFFFE the first 64 KiB; any other names a place in the memory below,
// 8 bytes apart, 4 bytes further with the top bit set. The upper quarter of
// those places is reserved and never committed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brantel/balance.h"
#include "drelk-rt/entities.h"
#include "drelk-rt/game_layout.h"
#include "drelk-rt/notice.h"
#include "drelk-rt/system_functions.h"
#include "include/drelk/game.h"
#include "testbench/process.h"
#include "testbench/simulated_game.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;

namespace {

constexpr u64 kMemory = 0x445500000000;
constexpr u64 kReadableSize = 0x30000;
constexpr u64 kReservedSize = 0x10000;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

#pragma pack(push, 1)
struct PoolBytes {
  u16 record, items, slot_words;
  u32 item_size;
  i32 slots;
  u32 live_mask;
};
struct TableEntry {
  u8 group, slot;
  u16 value, flag_record;
};
struct Header {
  PoolBytes pools[2];  // peds, vehicles
  u16 player;          // top bit: the ped pool's slot in the low bits; else a pointer
  u16 activity_records[3];
  u16 activity_table, groups;
  u32 group_count;
  TableEntry entries[4];
  u16 current_activity, player_record, ped_record, seat, ped_state;
  u16 state_vehicle;     // top bit: the vehicle pool's slot in the low bits; else a pointer
  u16 vehicle_by_index;  // top bit: the vehicle pool's item of that index; else a pointer
  u16 notice_facility;
  u16 probes[2];  // addresses whose handles are asked for
  u8 choices;     // ped radius, car radius (2 bits each); mission, keep and removal answers
  u8 cursor;
};
#pragma pack(pop)

Header g_header;

u64 pointer(u16 word) {
  if (word == 0) return 0;
  if (word == 0xFFFF) return 0x7FFFFFFF0000;
  if (word == 0xFFFE) return 0x8000;
  return kMemory + u64(word & 0x7FFF) * 8 + ((word & 0x8000) != 0 ? 4 : 0);
}

bool readable(u64 address, u64 size) {
  return address >= kMemory && size <= kReadableSize && address - kMemory <= kReadableSize - size;
}

template <class T>
void put(u64 address, T value) {
  if (readable(address, sizeof value)) std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}
template <class T>
T get(u64 address) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// The system's memory query as the game's pointers see this process: the
// memory above is all there is, as the bench describes it; anywhere else is
// free. (Pointers made of input bytes may land anywhere, the sanitizer's own
// shadow memory too, which the process has mapped but may not be read.)
DRELK_HOSTCALL std::size_t query_memory(void* process, const void* address, void* info, std::size_t length) {
  const auto at = reinterpret_cast<u64>(address);
  if (at >= kMemory && at - kMemory < kReadableSize + kReservedSize) {
    return testbench::virtual_query_ex(process, address, info, length);
  }
  if (process != testbench::get_current_process() || length < sizeof(testbench::MemoryInfo)) return 0;
  testbench::MemoryInfo free_place{};
  free_place.base_address = at & ~u64(testbench::memory::kPage - 1);
  free_place.region_size = testbench::memory::kPage;
  free_place.state = testbench::memory::kFree;
  free_place.protect = testbench::memory::kNoAccess;
  std::memcpy(info, &free_place, sizeof free_place);
  return sizeof free_place;
}

testbench::GameModule& game() {
  static testbench::GameModule instance;
  return instance;
}
u64 global(u32 offset) { return game().read<u64>(offset); }

// The item at `index` of the pool as the header describes it, readable or not.
u64 header_item(int kind, u32 index) {
  const PoolBytes& pool = g_header.pools[kind];
  return pointer(pool.items) + u64(index) * pool.item_size;
}

// The oracle: an entity of `kind` lives at `address` in the memory as it is.
bool live_entity(int kind, u64 address) {
  u64 record = global(layout::pools::kGlobals[kind]);
  if (!readable(record, 0x34)) return false;
  u64 items = get<u64>(record + 0x00);
  u32 item_size = get<u32>(record + 0x08);
  i32 slots = get<i32>(record + 0x0C);
  u64 words = get<u64>(record + 0x28);
  u32 mask = get<u32>(record + 0x30);
  if (item_size < 0xEC || address < items || (address - items) % item_size != 0) return false;
  u64 index = (address - items) / item_size;
  if (slots <= 0 || index >= u64(slots) || index >= 0x20000) return false;
  if (!readable(address, item_size) || !readable(words + index * 4, 4)) return false;
  return (get<u32>(words + index * 4) & mask) == mask;
}

bool live_vehicle_with_id(u32 id_word) {
  u64 record = global(layout::pools::kGlobals[1]);
  if (!readable(record, 0x34)) return false;
  u64 items = get<u64>(record + 0x00);
  u32 item_size = get<u32>(record + 0x08);
  i32 slots = get<i32>(record + 0x0C);
  for (i32 i = 0; i < slots && i < 0x20000 && item_size != 0; ++i) {
    u64 item = items + u64(i) * item_size;
    if (!readable(item, 0xA0)) break;
    if (get<u32>(item + 0x9C) == id_word && live_entity(1, item)) return true;
  }
  return false;
}

// The game, answering from the header and checking what it is handed.
struct Fakes {
  static DRELK_HOSTCALL u64 ped_record(u32) { return pointer(g_header.ped_record); }
  static DRELK_HOSTCALL u64 ped_state(u32) { return pointer(g_header.ped_state); }
  static DRELK_HOSTCALL u64 player_record(u32) { return pointer(g_header.player_record); }
  static DRELK_HOSTCALL u64 current_activity() { return pointer(g_header.current_activity); }
  static DRELK_HOSTCALL u64 vehicle_by_index(u32 index) {
    u16 word = g_header.vehicle_by_index;
    return (word & 0x8000) != 0 ? header_item(1, index) : pointer(word);
  }
  static DRELK_HOSTCALL u64 mission_entity_test(u64 entity) {
    check(live_entity(0, entity) || live_entity(1, entity));
    return (g_header.choices >> 4) & 1;
  }
  static DRELK_HOSTCALL u64 keep_vehicle_test(u32 id_word) {
    check(live_vehicle_with_id(id_word));
    return 0xA5A5A500 | ((g_header.choices >> 5) & 1);
  }
  static DRELK_HOSTCALL void delete_vehicle(u64 vehicle, u64 zero) { check(live_entity(1, vehicle) && zero == 0); }
  static DRELK_HOSTCALL u64 ped_removal_test(u64 ped, u64 a, u64 b, u64 c, u8 d, u8 e, u8 f) {
    check(live_entity(0, ped) && ped != global(layout::player::kPedGlobal) && (a | b | c | d | e | f) == 0);
    return 0xA5A5A500 | ((g_header.choices >> 6) & 1);
  }
  static DRELK_HOSTCALL void delete_ped(u64 ped, u64 zero) {
    check(live_entity(0, ped) && ped != global(layout::player::kPedGlobal) && zero == 0);
  }
  static inline bool locked = false;
  static DRELK_HOSTCALL void table_lock(u64* slot, u64 address) {
    check(slot != nullptr && *slot == 0 && address == game().base() + layout::activity_table::kLockWord && !locked);
    locked = true;
  }
  static DRELK_HOSTCALL void table_unlock(u64 address) {
    check(address == game().base() + layout::activity_table::kLockWord && locked);
    locked = false;
  }
  static DRELK_HOSTCALL void show_notice(u64 facility, const char* text) {
    check(readable(facility, 8) && text != nullptr && std::strlen(text) <= 250);
  }
};

void install_fakes() {
  testbench::GameModule& g = game();
  g.install(layout::ped_record::kLookup, reinterpret_cast<const void*>(&Fakes::ped_record));
  g.install(layout::ped_state::kLookup, reinterpret_cast<const void*>(&Fakes::ped_state));
  g.install(layout::player_record::kLookup, reinterpret_cast<const void*>(&Fakes::player_record));
  g.install(layout::activity::kCurrent, reinterpret_cast<const void*>(&Fakes::current_activity));
  g.install(layout::vehicles::kByIndex, reinterpret_cast<const void*>(&Fakes::vehicle_by_index));
  g.install(layout::entity::kMissionTest, reinterpret_cast<const void*>(&Fakes::mission_entity_test));
  g.install(layout::vehicles::kKeepTest, reinterpret_cast<const void*>(&Fakes::keep_vehicle_test));
  g.install(layout::vehicles::kDelete, reinterpret_cast<const void*>(&Fakes::delete_vehicle));
  g.install(layout::peds::kRemovalTest, reinterpret_cast<const void*>(&Fakes::ped_removal_test));
  g.install(layout::peds::kDelete, reinterpret_cast<const void*>(&Fakes::delete_ped));
  g.install(layout::activity_table::kLock, reinterpret_cast<const void*>(&Fakes::table_lock));
  g.install(layout::activity_table::kUnlock, reinterpret_cast<const void*>(&Fakes::table_unlock));
  g.install(layout::notice::kShow, reinterpret_cast<const void*>(&Fakes::show_notice));
}

// Lays the input out in memory and in the game's globals.
void build_world(const std::uint8_t* data, std::size_t size) {
  std::memset(&g_header, 0, sizeof g_header);
  std::memcpy(&g_header, data, std::min(size, sizeof g_header));
  const std::uint8_t* fill = data + std::min(size, sizeof g_header);
  const std::size_t fill_size = size - std::min(size, sizeof g_header);
  auto* memory = reinterpret_cast<std::uint8_t*>(kMemory);
  if (fill_size == 0) {
    std::memset(memory, 0, kReadableSize);
  } else {
    for (std::size_t at = 0; at < kReadableSize; at += fill_size) {
      std::memcpy(memory + at, fill, std::min(fill_size, kReadableSize - at));
    }
  }
  const Header& h = g_header;
  for (int kind = 0; kind < 2; ++kind) {
    const PoolBytes& pool = h.pools[kind];
    u64 record = pointer(pool.record);
    put<u64>(record + 0x00, pointer(pool.items));
    put<u32>(record + 0x08, pool.item_size);
    put<i32>(record + 0x0C, pool.slots);
    put<u64>(record + 0x28, pointer(pool.slot_words));
    put<u32>(record + 0x30, pool.live_mask);
    game().write<u64>(layout::pools::kGlobals[kind], record);
  }
  game().write<u64>(layout::player::kPedGlobal,
                    (h.player & 0x8000) != 0 ? header_item(0, h.player & 0x7FFF) : pointer(h.player));
  for (int i = 0; i < 3; ++i) game().write<u64>(layout::activity::kRecordGlobals[i], pointer(h.activity_records[i]));
  u64 table = pointer(h.activity_table);
  put<u32>(table + 0x08, h.group_count);
  put<u64>(table + 0x10, pointer(h.groups));
  game().write<u64>(layout::activity_table::kGlobal, table);
  for (const TableEntry& entry : h.entries) {
    u64 value = pointer(entry.value);
    put<u64>(pointer(h.groups) + u64(entry.group % 64) * 272 + 16 + (entry.slot % 16) * 16 + 8, value);
    put<u64>(value + 0x08, pointer(entry.flag_record));
  }
  put<u64>(pointer(h.ped_record) + 0x1080, pointer(h.seat));
  u64 vehicle =
      (h.state_vehicle & 0x8000) != 0 ? header_item(1, h.state_vehicle & 0x7FFF) | 0x5 : pointer(h.state_vehicle);
  put<u64>(pointer(h.ped_state) + 0x898, vehicle);
  game().write<u64>(layout::notice::kFacilityGlobal, pointer(h.notice_facility));
}

void check_queries() {
  for (u8 kind = 0; kind <= kEntityKinds; ++kind) (void)pool_of(kind);
  for (u8 kind : {kPedKind, kVehicleKind}) {
    Vec<EntityRef> live = enumerate(kind);
    for (usize i = 0; i < live.size() && i < 32; ++i) {
      const EntityRef& entity = live[i];
      check(live_entity(kind, entity.address) && entity.kind == kind);
      check(verify(entity) && handle_of(kind, entity.address) == Optional<u32>(entity.handle));
      check(!entity_position(entity).is_error());
      if (kind != kPedKind) continue;
      ErrorOr<VehicleOfPed> seat = vehicle_of_ped(entity.address, entity.handle);
      check(!seat.is_error());
      if (seat.value().in_vehicle()) check(live_entity(1, seat.value().vehicle));
      check(!wanted_level(entity.address, entity.handle).is_error());
    }
  }
  for (u16 probe : g_header.probes) {
    for (u8 kind : {kPedKind, kVehicleKind}) {
      if (handle_of(kind, pointer(probe)).has_value()) check(live_entity(kind, pointer(probe)));
    }
  }
  u64 facility = pointer(g_header.notice_facility);
  check(show_notice("Brantel aus: normale Bevoelkerung") == (readable(facility, 8) && facility % 8 == 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  static testbench::Process process;
  testbench::load_kernelbase(
      process, {.virtual_query_ex = &query_memory, .try_acquire_lock = nullptr, .current_process_id = nullptr});
  drelk_native_peb = process.peb();
  check(memory_functions() != nullptr);
  check(testbench::map_memory(kMemory, kReadableSize, testbench::memory::kReadWrite) != nullptr);
  check(testbench::map_memory(kMemory + kReadableSize, kReservedSize, testbench::memory::kReadWrite,
                              testbench::memory::kReserve) != nullptr);
  game().link(DRELK_LINK);
  install_fakes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  build_world(data, size);
  forget_game_memory();
  check_queries();
  brantel::Balance balance;
  balance.settings = {u64(g_header.choices & 3), u64((g_header.choices >> 2) & 3), 0};
  balance.ped_cursor = g_header.cursor;
  balance.car_cursor = g_header.cursor;
  brantel::run_removal_pass(balance);
  check(!Fakes::locked);
  check(balance.peds_removed <= 4 && balance.cars_removed <= 8);
  return 0;
}
