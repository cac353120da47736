// Hostile game memory: each case bends one pointer or count that the game
// layer or the removal pass reads (null, implausible, unmapped, without
// access, cut short, too large, stale) and plays a removal pass through the
// mod's timer. Nothing may fault, no game function may be handed anything but
// a live entity of its kind, and the timer goes on. The system's memory query
// is there, so unmapped memory is seen as such.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brantel/balance.h"
#include "brantel/registration.h"
#include "drelk-rt/config.h"
#include "drelk-rt/entities.h"
#include "drelk-rt/game_layout.h"
#include "drelk-rt/movie.h"
#include "drelk-rt/notice.h"
#include "drelk-rt/system_functions.h"
#include "drelk/mod_record.h"
#include "drelk/shared_state.h"
#include "include/drelk/game.h"
#include "movie/menu_movie.h"
#include "testbench/game_ui.h"
#include "testbench/no_faults.h"
#include "testbench/process.h"
#include "testbench/simulated_game.h"
#include "tests/unit/linked.h"

using namespace drelk;
using testbench::GameModule;
namespace mem = testbench::memory;

namespace {

// Memory of every kind, at a fixed place: 64 KiB that may be read and written,
// then 64 KiB reserved and never committed, then 64 KiB committed without
// access; further on, nothing at all.
constexpr u64 kArena = 0x445400000000;
constexpr u64 kReadable = kArena;
constexpr u64 kReadableEnd = kArena + 0x10000;
constexpr u64 kReserved = kReadableEnd;
constexpr u64 kNoAccess = kArena + 0x20000;
constexpr u64 kNothing = kArena + 0x100000;
constexpr u64 kMisaligned = kReadable + 0x804;
// Four pages that a case's game may take away while the pass runs.
constexpr u64 kPulled = kArena + 0x200000;
constexpr u64 kPulledSize = 0x4000;

// Every address the library asked the system about, with the number of calls
// the game had received by then (while a game module is there).
struct Asked {
  u64 address;
  std::size_t game_calls;
};
std::vector<Asked> g_asked;
bool g_counting_game_calls = false;
DRELK_HOSTCALL std::size_t recorded_query(void* process, const void* address, void* info, std::size_t length) {
  std::size_t calls = g_counting_game_calls ? GameModule::current().calls().size() : 0;
  g_asked.push_back({reinterpret_cast<u64>(address), calls});
  return testbench::virtual_query_ex(process, address, info, length);
}

// The system functions are found once per process, so the process that offers
// them is made before any test runs and lives as long as the program. Its
// system module records the memory queries.
class HostileProcess : public testing::Environment {
 public:
  void SetUp() override {
    testbench::load_kernelbase(
        process_, {.virtual_query_ex = &recorded_query, .try_acquire_lock = nullptr, .current_process_id = nullptr});
    drelk_native_peb = process_.peb();
    ASSERT_NE(testbench::map_memory(kReadable, 0x10000, mem::kReadWrite), nullptr);
    ASSERT_NE(testbench::map_memory(kReserved, 0x10000, mem::kReadWrite, mem::kReserve), nullptr);
    ASSERT_NE(testbench::map_memory(kNoAccess, 0x10000, mem::kNoAccess), nullptr);
    ASSERT_NE(testbench::map_memory(kPulled, kPulledSize, mem::kReadWrite), nullptr);
    testbench::MemoryInfo info{};
    testbench::virtual_query_ex(testbench::get_current_process(), reinterpret_cast<const void*>(kNothing), &info,
                                sizeof info);
    ASSERT_EQ(info.state, mem::kFree);
    ASSERT_NE(memory_functions(), nullptr);
  }

 private:
  testbench::Process process_;
};
const testing::Environment* const kProcess = testing::AddGlobalTestEnvironment(new HostileProcess);

template <class T>
void put(u64 address, T value) {
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}
template <class T>
T get(u64 address) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// An object whose field at `offset` lies just past the readable memory, while
// the bytes before it can be read: a record cut short.
u64 cut_before(u64 offset) { return kReadableEnd - (offset & ~u64(7)); }

constexpr int kFarPeds = 3;
constexpr int kFarCars = 3;

// A world of its own for each case: the player at the origin, three peds and
// three cars far away, the mod with "Ausgewogen" chosen and its timer running.
struct World {
  World() {
    game.link(DRELK_LINK);
    player = game.spawn_player({0, 0, 0});
    for (int i = 0; i < kFarPeds; ++i) peds.push_back(game.spawn_ped_near_player(300, 100.0f * i));
    for (int i = 0; i < kFarCars; ++i) cars.push_back(game.spawn_car_near_player(400, 100.0f * i + 50));
    brantel::register_mod(builder);
    TickContext c{shared, now};
    pages.push(record.registry.menu->object.build_page(c).release_value());
    MenuEvent balanced{MenuEvent::Kind::Chosen, 0, 1, 0};
    EXPECT_FALSE(record.registry.menu->object.handle_event(balanced, c, pages).is_error());
    std::memset(reinterpret_cast<void*>(kReadable), 0, 0x10000);
    std::memset(reinterpret_cast<void*>(kPulled), 0, kPulledSize);
  }
  ~World() { give_back(); }

  // At every delete of an entity of `kind`, the game takes access to the
  // pages of [address, address + size) away (`game_memory`: memory of the
  // game module's pools; else the arena); give_back() returns it.
  void pull_at_delete(u8 kind, u64 address, u64 size, bool game_memory = false) {
    auto access = [=](bool accessible) {
      return game_memory ? testbench::protect_game_memory(address, size, accessible)
                         : testbench::protect_memory(address, size, accessible ? mem::kReadWrite : mem::kNoAccess);
    };
    game.on_delete([=](const testbench::Entity& deleted) {
      if (deleted.kind == kind) EXPECT_TRUE(access(false));
    });
    give_backs.push_back([=] { EXPECT_TRUE(access(true)); });
  }
  void give_back() {
    for (const auto& undo : give_backs) undo();
  }

  u64 pool(u8 kind) { return game.pool_address(kind); }
  u64 group_array() { return get<u64>(game.activity_table_address() + 0x10); }
  // The value record of the table's first entry.
  u64 first_value() { return get<u64>(group_array() + 16 + 8); }

  void pass_time(u64 ms) {
    now += ms;
    run_due(shared, now);
  }
  const Vec<TimerEntry>& timers() { return shared.borrow()->schedule.timers(); }

  GameModule game;
  testbench::Entity player;
  std::vector<testbench::Entity> peds, cars;
  Configuration config;
  ModRecord record{String::from(brantel::kModId), String::from(brantel::kModVersion)};
  ModBuilder builder{record, config};
  SharedCell shared;
  Vec<MenuPage> pages;
  u64 now = 10000;
  std::vector<std::function<void()>> give_backs;
};

// A record in the readable arena that seats whoever asks in `car`: a ped
// record with its seat sub-record right behind.
u64 seating_record(const testbench::Entity& car) {
  u64 record = kReadable;
  u64 seat = kReadable + 0x1100;
  put<u64>(record + 0x1080, seat);
  put<u8>(seat + 0xB4, 0x02);
  put<u32>(seat + 0xF8, car.slot);
  return record;
}

// A ped state in the readable arena that names `vehicle` (tag bits and all).
u64 seating_state(u64 vehicle) {
  u64 state = kReadable + 0x2000;
  put<u8>(state + 0x10, 0x20);
  put<u64>(state + 0x898, vehicle | 0x5);
  return state;
}

// A value record of the activity table whose flag record would stop the pass.
u64 blocking_flag_record() {
  u64 flags = kReadable + 0x3000;
  put<u8>(flags + 0x158, 0x44);
  return flags;
}

struct Case {
  const char* what;
  std::function<void(World&)> bend;
  int peds_removed;
  int cars_removed;
};

const Case kCases[] = {
    {"nothing bent", [](World&) {}, 3, 3},

    // The pools.
    {"ped pool: item size 1", [](World& w) { put<u32>(w.pool(0) + 0x08, 1); }, 0, 0},
    {"car pool: item size 1", [](World& w) { put<u32>(w.pool(1) + 0x08, 1); }, 3, 0},
    {"ped pool: items one byte short of the entity fields", [](World& w) { put<u32>(w.pool(0) + 0x08, 0xEB); }, 0, 0},
    {"ped pool: item size 0x7FFFFFFF", [](World& w) { put<u32>(w.pool(0) + 0x08, 0x7FFFFFFF); }, 0, 0},
    {"car pool: item size 0x7FFFFFFF", [](World& w) { put<u32>(w.pool(1) + 0x08, 0x7FFFFFFF); }, 3, 0},
    {"car pool: null", [](World& w) { w.game.write<u64>(layout::pools::kGlobals[1], 0); }, 3, 0},
    {"ped pool record: nothing there", [](World& w) { w.game.write<u64>(layout::pools::kGlobals[0], kNothing); }, 0, 0},
    {"ped pool record: reserved only", [](World& w) { w.game.write<u64>(layout::pools::kGlobals[0], kReserved); }, 0,
     0},
    {"car pool record: no access", [](World& w) { w.game.write<u64>(layout::pools::kGlobals[1], kNoAccess); }, 3, 0},
    {"ped pool record: cut short before its live mask",
     [](World& w) {
       u64 copy = cut_before(0x30);
       std::memcpy(reinterpret_cast<void*>(copy), reinterpret_cast<const void*>(w.pool(0)), 0x30);
       w.game.write<u64>(layout::pools::kGlobals[0], copy);
     },
     0, 0},
    {"ped items: nothing there", [](World& w) { put<u64>(w.pool(0) + 0x00, kNothing); }, 0, 0},
    {"car items: fewer than the slot count", [](World& w) { put<u64>(w.pool(1) + 0x00, kReadableEnd - 2 * 0x1A0); }, 3,
     0},
    {"ped slot words: reserved only", [](World& w) { put<u64>(w.pool(0) + 0x28, kReserved); }, 0, 0},
    {"car slot words: no access", [](World& w) { put<u64>(w.pool(1) + 0x28, kNoAccess); }, 3, 0},
    {"ped slot words: fewer than the slot count",
     [](World& w) {
       u64 words = get<u64>(w.pool(0) + 0x28);
       u64 copy = kReadableEnd - 0x3F8;  // 254 of the 256 words
       std::memcpy(reinterpret_cast<void*>(copy), reinterpret_cast<const void*>(words), 0x3F8);
       put<u64>(w.pool(0) + 0x28, copy);
     },
     0, 0},
    {"ped slot words: misaligned", [](World& w) { put<u64>(w.pool(0) + 0x28, get<u64>(w.pool(0) + 0x28) + 4); }, 0, 0},

    // The player's ped.
    {"player: a ped that is gone",
     [](World& w) {
       testbench::Entity gone = w.game.spawn_ped({0, 0, 0});
       w.game.remove(gone);
       w.game.write<u64>(layout::player::kPedGlobal, gone.address);
     },
     0, 0},
    {"player: inside a ped's item",
     [](World& w) { w.game.write<u64>(layout::player::kPedGlobal, w.player.address + 8); }, 0, 0},

    // The activity records.
    {"activity record: nothing there",
     [](World& w) { w.game.write<u64>(layout::activity::kRecordGlobals[0], kNothing); }, 3, 3},
    {"activity record: no access", [](World& w) { w.game.write<u64>(layout::activity::kRecordGlobals[1], kNoAccess); },
     3, 3},
    {"activity record: cut short before its state",
     [](World& w) { w.game.write<u64>(layout::activity::kRecordGlobals[2], cut_before(0x258)); }, 3, 3},
    {"activity record: readable, in the way",
     [](World& w) { w.game.write<u64>(layout::activity::kRecordGlobals[2], kReadable); }, 0, 0},

    // The activity table, with a scripted activity that stops the pass when it is read.
    {"activity table: a scripted activity", [](World& w) { w.game.add_activity(0x44, 7); }, 0, 0},
    {"activity table: null",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       w.game.write<u64>(layout::activity_table::kGlobal, 0);
     },
     3, 3},
    {"activity table: nothing there",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       w.game.write<u64>(layout::activity_table::kGlobal, kNothing);
     },
     3, 3},
    {"activity table: cut short before its groups",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       u64 copy = cut_before(0x10);
       put<u32>(copy + 0x08, 1);
       w.game.write<u64>(layout::activity_table::kGlobal, copy);
     },
     3, 3},
    {"activity groups: reserved only",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u64>(w.game.activity_table_address() + 0x10, kReserved);
     },
     3, 3},
    {"activity groups: 65 of them",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u32>(w.game.activity_table_address() + 0x08, 65);
     },
     3, 3},
    {"activity groups: fewer than their count",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       u64 copy = kReadableEnd - 272;
       std::memcpy(reinterpret_cast<void*>(copy), reinterpret_cast<const void*>(w.group_array()), 272);
       put<u64>(w.game.activity_table_address() + 0x10, copy);
       put<u32>(w.game.activity_table_address() + 0x08, 2);
     },
     3, 3},
    {"activity value: null",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u64>(w.group_array() + 16 + 8, 0);
     },
     3, 3},
    {"activity value: nothing there",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u64>(w.group_array() + 16 + 8, kNothing);
     },
     3, 3},
    {"activity value: cut short before its kind",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       u64 value = cut_before(0x43C);
       put<u64>(value + 0x08, blocking_flag_record());
       put<u64>(w.group_array() + 16 + 8, value);
     },
     3, 3},
    {"activity flag record: null",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u64>(w.first_value() + 0x08, 0);
     },
     3, 3},
    {"activity flag record: no access",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u64>(w.first_value() + 0x08, kNoAccess);
     },
     3, 3},
    {"activity flag record: cut short before its flags",
     [](World& w) {
       w.game.add_activity(0x44, 7);
       put<u64>(w.first_value() + 0x08, cut_before(0x158));
     },
     3, 3},
    {"activity flag record: readable, in the way",
     [](World& w) {
       w.game.add_activity(0x00, 7);
       put<u64>(w.first_value() + 0x08, blocking_flag_record());
     },
     0, 0},

    // The current activity.
    {"current activity: nothing there", [](World& w) { w.game.force_answer(layout::activity::kCurrent, kNothing); }, 3,
     3},
    {"current activity: reserved only", [](World& w) { w.game.force_answer(layout::activity::kCurrent, kReserved); }, 3,
     3},
    {"current activity: cut short before its state",
     [](World& w) { w.game.force_answer(layout::activity::kCurrent, cut_before(0x258)); }, 3, 3},
    {"current activity: misaligned", [](World& w) { w.game.force_answer(layout::activity::kCurrent, kMisaligned); }, 3,
     3},
    {"current activity: readable, in the way",
     [](World& w) { w.game.force_answer(layout::activity::kCurrent, kReadable); }, 0, 0},

    // The player record.
    {"player record: null", [](World& w) { w.game.force_answer(layout::player_record::kLookup, 0); }, 3, 3},
    {"player record: nothing there", [](World& w) { w.game.force_answer(layout::player_record::kLookup, kNothing); }, 3,
     3},
    {"player record: cut short before the wanted level",
     [](World& w) { w.game.force_answer(layout::player_record::kLookup, cut_before(0x5F2C)); }, 3, 3},
    {"player record: readable, wanted",
     [](World& w) {
       put<i32>(kReadable + 0x5F2C, 2);
       w.game.force_answer(layout::player_record::kLookup, kReadable);
     },
     0, 0},

    // The ped record and its seat.
    {"ped record: null", [](World& w) { w.game.force_answer(layout::ped_record::kLookup, 0); }, 3, 3},
    {"ped record: no access", [](World& w) { w.game.force_answer(layout::ped_record::kLookup, kNoAccess); }, 3, 3},
    {"ped record: misaligned", [](World& w) { w.game.force_answer(layout::ped_record::kLookup, kMisaligned); }, 3, 3},
    {"ped record: cut short before its seat",
     [](World& w) { w.game.force_answer(layout::ped_record::kLookup, cut_before(0x1080)); }, 3, 3},
    {"ped record: readable, everyone in the first car",
     [](World& w) { w.game.force_answer(layout::ped_record::kLookup, seating_record(w.cars[0])); }, 0, 2},
    {"seat: null",
     [](World& w) {
       u64 record = seating_record(w.cars[0]);
       put<u64>(record + 0x1080, 0);
       w.game.force_answer(layout::ped_record::kLookup, record);
     },
     3, 3},
    {"seat: nothing there",
     [](World& w) {
       u64 record = seating_record(w.cars[0]);
       put<u64>(record + 0x1080, kNothing);
       w.game.force_answer(layout::ped_record::kLookup, record);
     },
     3, 3},
    {"seat: cut short before the vehicle index",
     [](World& w) {
       u64 record = seating_record(w.cars[0]);
       u64 seat = cut_before(0xF8);
       put<u8>(seat + 0xB4, 0x02);
       put<u64>(record + 0x1080, seat);
       w.game.force_answer(layout::ped_record::kLookup, record);
     },
     3, 3},
    {"vehicle by index: inside a car's item",
     [](World& w) {
       w.game.force_answer(layout::ped_record::kLookup, seating_record(w.cars[0]));
       w.game.force_answer(layout::vehicles::kByIndex, w.cars[0].address + 0x10);
     },
     3, 3},

    // The ped state.
    {"ped state: null", [](World& w) { w.game.force_answer(layout::ped_state::kLookup, 0); }, 3, 3},
    {"ped state: misaligned", [](World& w) { w.game.force_answer(layout::ped_state::kLookup, kMisaligned); }, 3, 3},
    {"ped state: nothing there", [](World& w) { w.game.force_answer(layout::ped_state::kLookup, kNothing); }, 3, 3},
    {"ped state: cut short before its vehicle",
     [](World& w) {
       u64 state = cut_before(0x898);
       put<u8>(state + 0x10, 0x20);
       w.game.force_answer(layout::ped_state::kLookup, state);
     },
     3, 3},
    {"ped state: readable, everyone in the first car",
     [](World& w) { w.game.force_answer(layout::ped_state::kLookup, seating_state(w.cars[0].address)); }, 0, 2},
    {"ped state: a car that is gone",
     [](World& w) {
       testbench::Entity gone = w.game.spawn_car({0, 0, 0});
       w.game.remove(gone);
       w.game.force_answer(layout::ped_state::kLookup, seating_state(gone.address));
     },
     3, 3},
    {"ped state: inside a car's item",
     [](World& w) { w.game.force_answer(layout::ped_state::kLookup, seating_state(w.cars[0].address + 0x20)); }, 3, 3},

    // The game's own deletes pull memory away while the pass runs (one
    // removal, then nothing more of that pool is trusted); the memory comes
    // back before the next pass, which removes again.
    {"a delete frees the record the ped lookup answers",
     [](World& w) {
       w.game.force_answer(layout::ped_record::kLookup, kPulled);
       w.pull_at_delete(testbench::kPeds, kPulled, 0x2000);
     },
     3, 3},
    {"a delete takes the page of the next peds' items away",
     [](World& w) { w.pull_at_delete(testbench::kPeds, get<u64>(w.pool(0) + 0x00), 0x1000, true); }, 2, 3},
    {"a delete takes the car slot words away",
     [](World& w) { w.pull_at_delete(testbench::kVehicles, get<u64>(w.pool(1) + 0x28), 0x1000, true); }, 3, 2},
    {"a delete takes the ped pool record away",
     [](World& w) {
       u64 copy = kPulled + 0x3000;
       std::memcpy(reinterpret_cast<void*>(copy), reinterpret_cast<const void*>(w.pool(0)), 0x38);
       w.game.write<u64>(layout::pools::kGlobals[0], copy);
       w.pull_at_delete(testbench::kPeds, copy, 0x1000);
     },
     2, 3},
    {"every ped delete moves the ped pool",
     [](World& w) {
       w.game.on_delete([&w](const testbench::Entity& deleted) {
         if (deleted.kind == testbench::kPeds) w.game.move_pool(testbench::kPeds);
       });
     },
     2, 3},
};

// Every entity the game is handed was a live one of the right kind before one of the passes.
void expect_only_entities(const World& w, const std::set<u64>& peds, const std::set<u64>& cars,
                          const std::set<u64>& car_ids, const char* what) {
  for (const testbench::GameCall& call : w.game.calls()) {
    const u64 argument = call.args.empty() ? 0 : call.args[0];
    if (call.name == "mission-entity test") {
      EXPECT_TRUE(peds.count(argument) || cars.count(argument)) << what << ": " << call.name;
    } else if (call.name == "ped removal test" || call.name == "delete ped") {
      EXPECT_TRUE(peds.count(argument)) << what << ": " << call.name;
      EXPECT_NE(argument, w.player.address) << what << ": " << call.name;
    } else if (call.name == "delete vehicle") {
      EXPECT_TRUE(cars.count(argument)) << what << ": " << call.name;
    } else if (call.name == "keep-vehicle test") {
      EXPECT_TRUE(car_ids.count(argument)) << what << ": " << call.name;
    }
  }
}

class HostileGame : public Linked {};

TEST_F(HostileGame, APassOverBentGameMemoryFaultsNowhereAndTheTimerGoesOn) {
  for (const Case& c : kCases) {
    World w;
    c.bend(w);
    std::set<u64> peds, cars, car_ids;  // live before one of the passes
    for (int pass = 0; pass < 2; ++pass) {
      for (const testbench::Entity& e : w.game.entities(testbench::kPeds)) peds.insert(e.address);
      for (const testbench::Entity& e : w.game.entities(testbench::kVehicles)) {
        cars.insert(e.address);
        car_ids.insert(e.id_word);
      }
      w.pass_time(brantel::kRemovalPeriodMs);
      w.give_back();
      ASSERT_EQ(w.timers().size(), 1u) << c.what;
      EXPECT_EQ(w.timers()[0].due, w.now + brantel::kRemovalPeriodMs) << c.what;
    }
    EXPECT_TRUE(testbench::no_faults(w.game)) << c.what;
    expect_only_entities(w, peds, cars, car_ids, c.what);
    EXPECT_FALSE(w.game.table_locked()) << c.what;
    EXPECT_EQ(w.game.calls("delete ped").size(), std::size_t(c.peds_removed)) << c.what;
    EXPECT_EQ(w.game.calls("delete vehicle").size(), std::size_t(c.cars_removed)) << c.what;
  }
}

// A pass checks each pool's geometry once between two calls into the game
// (after a call the game may have moved or protected it), however often it
// verifies an entity: 150 peds sitting in cars lead it through a ped record,
// its seat or the ped state, and the car, for each of them, more regions of
// memory than are remembered at once.
TEST_F(HostileGame, APassChecksEachPoolOnceBetweenTwoCallsIntoTheGame) {
  constexpr int kPassengers = 150;
  GameModule game;
  game.link(DRELK_LINK);
  game.spawn_player({0, 0, 0});
  for (int i = 0; i < kPassengers; ++i) {
    testbench::Entity car = game.spawn_car_near_player(400, 2.0f * i);
    testbench::Entity ped = game.spawn_ped_near_player(300, 2.0f * i);
    game.put_in_car(ped, car, i % 2 == 0 ? testbench::Seating::RecordOnly : testbench::Seating::StateOnly);
    game.set_kept(car, true);
  }
  brantel::Balance balance;
  balance.settings = {1, 1, 0};
  g_asked.clear();
  g_counting_game_calls = true;
  brantel::run_removal_pass(balance);
  g_counting_game_calls = false;
  EXPECT_EQ(game.calls("ped record lookup").size(), std::size_t(kPassengers + 1));  // and the player's
  EXPECT_EQ(game.calls("ped state lookup").size(), std::size_t(kPassengers / 2 + 1));
  EXPECT_EQ(game.calls("vehicle by index").size(), std::size_t(kPassengers / 2));
  EXPECT_TRUE(game.calls("delete ped").empty());
  EXPECT_TRUE(game.calls("delete vehicle").empty());
  for (u8 kind : {testbench::kPeds, testbench::kVehicles}) {
    const u64 record = game.pool_address(kind);
    for (u64 place : {record, get<u64>(record + 0x00), get<u64>(record + 0x28)}) {
      std::map<std::size_t, int> asked_after;  // by the game calls made before the question
      for (const Asked& asked : g_asked) {
        if (asked.address == place) ++asked_after[asked.game_calls];
      }
      EXPECT_FALSE(asked_after.empty()) << int(kind) << " " << std::hex << place;
      for (const auto& [calls, times] : asked_after) {
        EXPECT_EQ(times, 1) << int(kind) << " " << std::hex << place << " after " << std::dec << calls << " calls";
      }
    }
  }
}

TEST_F(HostileGame, ANoticeFacilityThatCannotBeReadIsNone) {
  GameModule game;
  game.link(DRELK_LINK);
  const u64 readable = kReadableEnd - 8;
  const std::pair<u64, bool> cases[] = {
      {kNothing, false}, {kReserved, false}, {kNoAccess, false}, {kReadableEnd - 4, false}, {readable, true},
  };
  for (const auto& [facility, shown] : cases) {
    game.write<u64>(layout::notice::kFacilityGlobal, facility);
    game.clear_calls();
    EXPECT_EQ(show_notice("Brantel aus: normale Bevoelkerung"), shown) << std::hex << facility;
    EXPECT_EQ(game.calls("show notice").size(), shown ? 1u : 0u) << std::hex << facility;
  }
  // A facility that goes away between two notices is seen to be gone.
  game.write<u64>(layout::notice::kFacilityGlobal, kReadable + 0x8000);
  EXPECT_TRUE(show_notice("da"));
  ASSERT_TRUE(testbench::protect_memory(kReadable + 0x8000, 0x1000, mem::kNoAccess));
  EXPECT_FALSE(show_notice("weg"));
  ASSERT_TRUE(testbench::protect_memory(kReadable + 0x8000, 0x1000, mem::kReadWrite));
  EXPECT_TRUE(testbench::no_faults(game));
}

// The menu's movie over bent UI memory: each case bends one pointer that
// loading the movie reads through, or, once it is loaded, one that a call
// reads through. Loading fails with its text, a call is not made, and
// nothing faults.
TEST_F(HostileGame, AMovieOverBentUiMemoryFaultsNowhere) {
  constexpr u64 kViewCount = 0x1C, kViews = 0x20, kUiLock = 0x1420, kViewRecord = 0x1328;
  constexpr u64 kRootRecord = 0xC0, kRootRecordObject = 0x18;
  const char* const kNoUi = "the game's UI isn't up yet";
  const char* const kNoView = "the game has no movie view to take the UI size from yet";
  const char* const kNoLoader = "the game's movie loader isn't up yet";
  struct LoadCase {
    const char* what;
    std::function<void(GameModule&, u64 root)> bend;
    const char* failure;  // null: the movie loads
  };
  const LoadCase load_cases[] = {
      {"nothing bent", [](GameModule&, u64) {}, nullptr},
      {"UI root: nothing there", [](GameModule& g, u64) { g.write<u64>(layout::ui_root::kGlobal, kNothing); }, kNoUi},
      {"UI root: reserved only", [](GameModule& g, u64) { g.write<u64>(layout::ui_root::kGlobal, kReserved); }, kNoUi},
      {"UI root: no access", [](GameModule& g, u64) { g.write<u64>(layout::ui_root::kGlobal, kNoAccess); }, kNoUi},
      {"UI root: cut short before its lock",
       [](GameModule& g, u64 root) {
         u64 copy = cut_before(kUiLock);
         std::memcpy(reinterpret_cast<void*>(copy), reinterpret_cast<const void*>(root), kUiLock);
         g.write<u64>(layout::ui_root::kGlobal, copy);
       },
       kNoUi},
      {"views: nothing there", [](GameModule&, u64 root) { put<u64>(root + kViews, kNothing); }, kNoView},
      {"views: fewer than the count",
       [](GameModule&, u64 root) {
         u64 copy = kReadableEnd - 8;
         put<u64>(copy, get<u64>(get<u64>(root + kViews)));
         put<u64>(root + kViews, copy);
         put<u32>(root + kViewCount, 2);
       },
       kNoView},
      {"the view's record: no access",
       [](GameModule&, u64 root) { put<u64>(get<u64>(get<u64>(root + kViews)) + kViewRecord, kNoAccess); }, kNoView},
      {"the view's record: cut short before its height",
       [](GameModule&, u64 root) { put<u64>(get<u64>(get<u64>(root + kViews)) + kViewRecord, cut_before(0xA4)); },
       kNoView},
      {"movie loader: nothing there", [](GameModule& g, u64) { g.write<u64>(layout::movie_loader::kGlobal, kNothing); },
       kNoLoader},
      {"movie loader: cut short before its flags",
       [](GameModule& g, u64) { g.write<u64>(layout::movie_loader::kGlobal, cut_before(0x18)); }, kNoLoader},
  };
  const StringView movie_data = StringView::from_bytes(movie::menu_bytes, movie::menu_length);
  for (const LoadCase& c : load_cases) {
    GameModule game;
    game.link(DRELK_LINK);
    c.bend(game, game.ui().root());
    movie::MovieSlot slot = movie::load("drelk_menu", 0, movie_data);
    if (c.failure == nullptr) {
      EXPECT_TRUE(slot.loaded()) << c.what << ": " << str(slot.failure);
    } else {
      EXPECT_FALSE(slot.loaded()) << c.what;
      EXPECT_EQ(str(slot.failure), c.failure) << c.what;
    }
    EXPECT_TRUE(testbench::no_faults(game)) << c.what;
  }

  struct CallCase {
    const char* what;
    std::function<void(u64 movie_object)> bend;
    movie::CallResult result;
  };
  const CallCase call_cases[] = {
      {"nothing bent", [](u64) {}, movie::CallResult::Took},
      {"root record: nothing there", [](u64 object) { put<u64>(object + kRootRecord, kNothing); },
       movie::CallResult::NotReady},
      {"root record: cut short before its object",
       [](u64 object) { put<u64>(object + kRootRecord, cut_before(kRootRecordObject)); }, movie::CallResult::NotReady},
      {"root object: no access",
       [](u64 object) { put<u64>(get<u64>(object + kRootRecord) + kRootRecordObject, kNoAccess); },
       movie::CallResult::NotReady},
  };
  for (const CallCase& c : call_cases) {
    GameModule game;
    game.link(DRELK_LINK);
    movie::MovieSlot slot = movie::load("drelk_menu", 0, movie_data);
    ASSERT_TRUE(slot.loaded()) << c.what;
    c.bend(game.ui().movies()[0].movie_object);
    EXPECT_EQ(movie::call(slot, "root.drelk_hide", nullptr, 0), c.result) << c.what;
    EXPECT_EQ(game.ui().movie_calls().size(), c.result == movie::CallResult::Took ? 1u : 0u) << c.what;
    EXPECT_TRUE(testbench::no_faults(game)) << c.what;
  }
}

}  // namespace
