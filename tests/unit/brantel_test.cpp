// The mod driven directly: its registration, its page and events, its action
// and unload hook, the removal pass and the caps, on the bench's game.
#include <cmath>
#include <limits>
#include <set>

#include "brantel/balance.h"
#include "brantel/registration.h"
#include "drelk-rt/config.h"
#include "drelk/mod_record.h"
#include "drelk/shared_state.h"
#include "testbench/log_messages.h"
#include "testbench/no_faults.h"
#include "testbench/simulated_game.h"
#include "tests/menu_texts.h"
#include "tests/unit/linked.h"

using namespace drelk;
using namespace brantel;
using testbench::GameModule;

namespace {

// The rows of the mod's page, top to bottom.
enum Row : u64 { kBalancedRow, kMoreFramesRow, kPedRow, kCarRow, kTrafficCapRow, kAllOffRow, kCounterRow };
// Every event the fixture sends carries this tag, and the page test holds the built page to the
// same value.
constexpr u32 kPageTag = 1;
constexpr u8 kOff = 0, kOn = 1;  // a switch row's new state

// Fixture that registers the mod into a record of its own and then plays the runtime's part: it
// builds the page, passes events to the menu object, calls actions by name and runs due timers.
// Tests read the outcome from the game's call list, the host's debug lines, the schedule and the
// rows of the open page.
class Mod : public Linked {
 protected:
  Mod() {
    game.link(DRELK_LINK);
    game.set_notice_facility(true);
    player = game.spawn_player({100, 100, 10});
    register_mod(builder);
    record.registry.order_names();
    // `menu` points into `record`, which the fixture owns, so it stays valid for the whole test.
    menu = record.registry.menu->object.build_page ? &record.registry.menu->object : nullptr;
    // The host's clock and `now` have to agree, here and in pass_time.
    host.set_time_ms(now);
  }

  // Made anew for each call, so a test that has moved `now` hands the later time to the next
  // event.
  TickContext context() { return TickContext{shared, now}; }

  MenuPage page() {
    TickContext c = context();
    return menu->build_page(c).release_value();
  }

  // Opens the page (once) and sends an event for `row`.
  ErrorOr<void> send(MenuEvent event) {
    // The page is pushed only the first time. After that the handler works on the same `pages`,
    // and value_texts() reads the rows it leaves in the last one.
    if (pages.empty()) pages.push(page());
    TickContext c = context();
    return menu->handle_event(event, c, pages);
  }
  ErrorOr<void> choose(Row row) { return send({MenuEvent::Kind::Chosen, row, kPageTag, 0}); }
  ErrorOr<void> flip_cap(u8 state) { return send({MenuEvent::Kind::Switched, kTrafficCapRow, kPageTag, state}); }

  ErrorOr<void> action(StringView name) {
    TickContext c = context();
    // The result of find_action is used without a check, so `name` has to be a registered action.
    return record.registry.actions[*record.registry.find_action(name)].callback(c);
  }

  // Time passes and the tick runs the due timers.
  void pass_time(u64 ms) {
    // `now` moves before run_due, so a timer due exactly at the new time already runs: due at
    // 11500, it stays quiet at 11499 and runs at 11500.
    now += ms;
    host.set_time_ms(now);
    run_due(shared, now);
  }

  // Nothing in the fixture empties these lines. They add up over a test, and clear_calls() on the
  // game leaves them alone, hence the use of back() for the latest one.
  std::vector<std::string> messages() { return testbench::log_messages(host.debug_lines()); }
  std::vector<std::string> value_texts() {
    std::vector<std::string> out;
    for (const MenuRow& r : pages.last().rows) out.push_back(str(r.value));
    return out;
  }
  const Vec<TimerEntry>& timers() { return shared.borrow()->schedule.timers(); }
  std::vector<std::string> call_names() {
    std::vector<std::string> out;
    for (const testbench::GameCall& call : game.calls()) out.push_back(call.name);
    return out;
  }

  // Static, so that it can initialise `game` below and also give single cases a world of the same
  // shape. The 2048 ped slots hold the test with a thousand peds and the one that fills the whole
  // pool.
  static testbench::WorldShape world() {
    testbench::WorldShape shape;
    shape.pools[testbench::kPeds].slots = 2048;
    return shape;
  }
  GameModule game{world()};
  testbench::Entity player;
  Configuration config;
  ModRecord record{String::from(kModId), String::from(kModVersion)};
  // Declared after `record` and `config` because it is built from both, and members are
  // initialised in the order of declaration.
  ModBuilder builder{record, config};
  MenuObject* menu = nullptr;
  SharedCell shared;
  Vec<MenuPage> pages;
  u64 now = 10000;
};

TEST_F(Mod, RegistersItsMenuActionsAndHook) {
  EXPECT_EQ(str(record.description), "Abstand fuer Passanten und Autos, optional weniger neuer Verkehr");
  ASSERT_EQ(record.registry.actions.size(), 2u);
  EXPECT_EQ(str(record.registry.actions[0].name), "menu");
  EXPECT_EQ(str(format_binding(*record.registry.actions[0].default_hotkey)), "Ctrl+Shift+F9");
  EXPECT_EQ(str(record.registry.actions[1].name), "restore_defaults");
  EXPECT_EQ(str(format_binding(*record.registry.actions[1].default_hotkey)), "Ctrl+Shift+F8");
  EXPECT_EQ(record.unload_hooks.size(), 1u);
  EXPECT_TRUE(record.registry.messages.empty());
}

TEST_F(Mod, PageHasSevenRowsWithTheirTexts) {
  MenuPage p = page();
  EXPECT_EQ(str(p.title), "Brantel");
  EXPECT_EQ(p.tag, kPageTag);
  EXPECT_FALSE(p.search.has_value());
  ASSERT_EQ(p.rows.size(), 7u);
  for (usize i = 0; i < 7; ++i) {
    const menu_texts::ExpectedRow& expected = menu_texts::kBrantelPage[i];
    EXPECT_EQ(str(p.rows[i].label), expected.label);
    EXPECT_EQ(str(p.rows[i].value), expected.value);
    EXPECT_EQ(str(p.rows[i].help), expected.help);
    // Nothing has been switched on yet, so a switch row has to start as SwitchOff.
    EXPECT_EQ(p.rows[i].kind, expected.is_switch ? RowKind::SwitchOff : RowKind::Entry) << i;
  }
}

TEST_F(Mod, RadiusRowsCycleThroughTheirChoices) {
  std::vector<std::string> ped_values, car_values;
  // Four choices go once round the four settings: from off through three distances and back to
  // off. The ped row is therefore at 0 m again before the car row starts, which is why the last
  // four log lines all show peds=0m.
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(choose(kPedRow).is_error());
    ped_values.push_back(value_texts()[kPedRow]);
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(choose(kCarRow).is_error());
    car_values.push_back(value_texts()[kCarRow]);
  }
  EXPECT_EQ(ped_values, (std::vector<std::string>{"Ab 120 m", "Ab 85 m", "Ab 175 m", "Aus"}));
  EXPECT_EQ(car_values, (std::vector<std::string>{"Ab 185 m", "Ab 130 m", "Ab 260 m", "Aus"}));
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Brantel: peds=120m, cars=0m, traffic cap=false",
                            "Brantel: peds=85m, cars=0m, traffic cap=false",
                            "Brantel: peds=175m, cars=0m, traffic cap=false",
                            "Brantel: peds=0m, cars=0m, traffic cap=false",
                            "Brantel: peds=0m, cars=185m, traffic cap=false",
                            "Brantel: peds=0m, cars=130m, traffic cap=false",
                            "Brantel: peds=0m, cars=260m, traffic cap=false",
                            "Brantel: peds=0m, cars=0m, traffic cap=false",
                        }));
}

TEST_F(Mod, TimerLivesWhileARadiusIsOn) {
  ASSERT_FALSE(choose(kCarRow).is_error());  // cars 185 m: the timer starts
  ASSERT_EQ(timers().size(), 1u);
  u64 first_id = timers()[0].id;
  EXPECT_EQ(timers()[0].due, now + 1500);
  // Two more choices move the cars to 130 m and 260 m. A radius that only changes must not restart
  // the timer: a new due time at each choice would keep putting the next pass off.
  ASSERT_FALSE(choose(kCarRow).is_error());
  ASSERT_FALSE(choose(kCarRow).is_error());
  ASSERT_EQ(timers().size(), 1u);
  EXPECT_EQ(timers()[0].id, first_id);       // kept unchanged
  // The fourth choice brings the cars back to 0 m. The peds are off as well, so no radius needs
  // the timer any longer.
  ASSERT_FALSE(choose(kCarRow).is_error());  // off
  EXPECT_EQ(timers().size(), 0u);

  ASSERT_FALSE(choose(kBalancedRow).is_error());
  ASSERT_FALSE(choose(kAllOffRow).is_error());
  EXPECT_EQ(timers().size(), 0u);
  // The new timer counts from the moment of switching on: `now` is 10700 here, so it is due at
  // 12200.
  now += 700;
  ASSERT_FALSE(choose(kBalancedRow).is_error());
  ASSERT_EQ(timers().size(), 1u);
  // The timer started and dropped in between used up an id of its own, so this third one lies more
  // than one above the first. Ids are not handed out again.
  EXPECT_GT(timers()[0].id, first_id + 1);
  EXPECT_EQ(timers()[0].due, now + 1500);
}

TEST_F(Mod, TimerRunsEvery1500Ms) {
  ASSERT_FALSE(choose(kBalancedRow).is_error());
  // Each pass asks for the current activity once, so counting that call counts passes. The list is
  // cleared first to leave only what the timer does.
  game.clear_calls();
  pass_time(1499);
  EXPECT_TRUE(game.calls("current activity").empty());
  pass_time(1);
  EXPECT_EQ(game.calls("current activity").size(), 1u);
  pass_time(1499);
  EXPECT_EQ(game.calls("current activity").size(), 1u);
  pass_time(1);
  EXPECT_EQ(game.calls("current activity").size(), 2u);
}

TEST_F(Mod, CapsAreSentOnceInOrderAndOnlyWhenTheyChange) {
  ASSERT_FALSE(choose(kMoreFramesRow).is_error());
  // The second choice finds both caps already set and sends nothing to the game, though the
  // settings line is logged again.
  ASSERT_FALSE(choose(kMoreFramesRow).is_error());
  EXPECT_EQ(call_names(), (std::vector<std::string>{"set traffic cap", "set parked cap"}));
  auto set_traffic = game.calls("set traffic cap");
  ASSERT_EQ(set_traffic[0].args.size(), 1u);
  float value = 0;
  // The call list keeps arguments as 64-bit values. The float's bits are in the lower half, so
  // they are copied out as bits, not converted as a number; the upper half has to be zero.
  std::uint32_t bits = static_cast<std::uint32_t>(set_traffic[0].args[0]);
  std::memcpy(&value, &bits, 4);
  EXPECT_EQ(value, 0.65f);
  EXPECT_EQ(set_traffic[0].args[0] >> 32, 0u);
  EXPECT_EQ(*game.parked_cap(), 0.5f);
  EXPECT_EQ(messages().size(), 2u);  // the settings line both times

  game.clear_calls();
  // Switching the one row off clears both caps, traffic before parked, the order in which they
  // were set.
  ASSERT_FALSE(flip_cap(kOff).is_error());
  EXPECT_EQ(call_names(), (std::vector<std::string>{"clear traffic cap", "clear parked cap"}));
  EXPECT_EQ(pages.last().rows[kTrafficCapRow].kind, RowKind::SwitchOff);
  game.clear_calls();
  ASSERT_FALSE(choose(kAllOffRow).is_error());  // all off with the cap already off
  EXPECT_TRUE(call_names().empty());
  EXPECT_EQ(messages().back(), "Brantel: peds=0m, cars=0m, traffic cap=false");
}

TEST_F(Mod, DensityMustLieFromZeroToOne) {
  struct Case {
    f32 value;
    bool accepted;
  };
  // Both ends of the range are allowed. NaN has a case of its own because every ordered comparison
  // with it is false: a check for "below 0 or above 1" would let it through.
  for (Case c : {Case{1.0f, true}, Case{0.0f, true}, Case{1.5f, false}, Case{-0.1f, false},
                 Case{std::numeric_limits<f32>::quiet_NaN(), false}}) {
    game.clear_calls();
    ErrorOr<void> result = apply_density_cap(DensityCap::Traffic, true, c.value);
    EXPECT_EQ(!result.is_error(), c.accepted) << c.value;
    // A refused value must be turned away before the game is called, so it leaves no call behind.
    EXPECT_EQ(game.calls().size(), c.accepted ? 1u : 0u) << c.value;
    if (!c.accepted) EXPECT_EQ(str(result.error().message()), "invalid argument: the density is 0 to 1");
  }
}

// An event that does not fit its row succeeds without effect: no log line and no game call. That
// covers the counter row, the switch row when chosen instead of switched, and a switch event sent
// to a row that is no switch.
TEST_F(Mod, RowsThatChangeNothing) {
  ASSERT_FALSE(choose(kCounterRow).is_error());
  ASSERT_FALSE(choose(kTrafficCapRow).is_error());  // the switch row chosen (not switched)
  ASSERT_FALSE(send({MenuEvent::Kind::Switched, kPedRow, kPageTag, kOn}).is_error());
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(game.calls().empty());
}

TEST_F(Mod, RestoreDefaultsSwitchesOffAndShowsItsNotice) {
  ASSERT_FALSE(choose(kMoreFramesRow).is_error());
  game.clear_calls();
  ASSERT_FALSE(action("restore_defaults").is_error());
  // The notice comes after both caps are cleared.
  EXPECT_EQ(call_names(), (std::vector<std::string>{"clear traffic cap", "clear parked cap", "show notice"}));
  EXPECT_EQ(game.notices(), std::vector<std::string>{"Brantel aus: normale Bevoelkerung"});
  EXPECT_EQ(timers().size(), 0u);

  // The player still stands in the world; taking the notice facility away is enough to bring this
  // error. It also shows that the action passes a failed notice on to its caller.
  game.set_notice_facility(false);
  ErrorOr<void> result = action("restore_defaults");
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(str(result.error().message()), "not in game (no player yet)");
}

TEST_F(Mod, UnloadHookSwitchesEverythingOffSilently) {
  ASSERT_FALSE(choose(kMoreFramesRow).is_error());
  game.clear_calls();
  TickContext c = context();
  // The hook does the same switching off as restore_defaults but shows no notice.
  ASSERT_FALSE(record.unload_hooks[0](c).is_error());
  EXPECT_EQ(call_names(), (std::vector<std::string>{"clear traffic cap", "clear parked cap"}));
  EXPECT_TRUE(game.notices().empty());
  EXPECT_EQ(timers().size(), 0u);
  EXPECT_EQ(messages().back(), "Brantel: peds=0m, cars=0m, traffic cap=false");
}

using ModDeath = Mod;

TEST_F(ModDeath, RadiusIndexAboveThreeIsFatal) {
  // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test program.
  // Valid indices are 0 to 3, and 4 is the first one past them.
  EXPECT_EXIT(ped_radius_m(4), testing::ExitedWithCode(77), "index out of bounds: the len is 4 but the index is 4");
}

// --- The removal pass -------------------------------------------------------

class Removal : public Mod {
 protected:
  // Handed straight to run_removal_pass and separate from the state behind the menu. Its cursor
  // and counters carry over from one pass to the next within a test.
  Balance balance;

  // Takes indices into the distance choices, not metres: 0 is off, and 1 means 120 m for peds and
  // 185 m for cars. The traffic cap stays off.
  void radii(u64 peds, u64 cars) { balance.settings = {peds, cars, false}; }
  // Collects the first argument of each such call, the entity's address. Being a set, it hides
  // order and repeats, so the removal counters are checked beside it.
  std::set<std::uint64_t> deleted(const std::string& call) {
    std::set<std::uint64_t> out;
    for (const testbench::GameCall& c : game.calls(call)) out.insert(c.args[0]);
    return out;
  }
};

TEST_F(Removal, SparesWhatMustStay) {
  radii(1, 1);  // 120 m and 185 m
  testbench::Entity far_ped = game.spawn_ped_near_player(300);
  // The radius itself still belongs to the kept area: a ped at exactly 120 m stays, one at 120.01
  // m goes.
  testbench::Entity at_radius = game.spawn_ped_near_player(120);
  testbench::Entity just_beyond = game.spawn_ped_near_player(120.01f);
  testbench::Entity near_ped = game.spawn_ped_near_player(50);
  testbench::Entity mission_ped = game.spawn_ped_near_player(300, 90);
  game.set_mission(mission_ped, true);
  testbench::Entity far_car = game.spawn_car_near_player(400);
  // A ped sitting in a vehicle is spared at any distance, while the far car is removed although
  // somebody sits in it.
  testbench::Entity passenger = game.spawn_ped_near_player(400, 180);
  game.put_in_car(passenger, far_car);
  testbench::Entity own_car = game.spawn_car_near_player(0);
  game.put_in_car(player, own_car);
  game.move_to(own_car, {1000, 1000, 0});  // the player's car counts wherever it stands
  testbench::Entity kept_car = game.spawn_car_near_player(500);
  game.set_kept(kept_car, true);
  // A position that is not finite is no ground for removal: the ped with an infinite value and the
  // car with a NaN both stay.
  testbench::Entity broken = game.spawn_ped_near_player(300, 45);
  game.set_position_fields(broken, 0, std::numeric_limits<float>::infinity(), 0, 0, 0);
  testbench::Entity nan_car = game.spawn_car_near_player(300, 45);
  game.set_position_fields(nan_car, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN());

  run_removal_pass(balance);
  EXPECT_EQ(deleted("delete ped"), (std::set<std::uint64_t>{far_ped.address, just_beyond.address}));
  EXPECT_EQ(deleted("delete vehicle"), (std::set<std::uint64_t>{far_car.address}));
  EXPECT_TRUE(game.alive(at_radius) && game.alive(near_ped) && game.alive(mission_ped) && game.alive(own_car));
  EXPECT_TRUE(game.alive(passenger) && game.alive(player) && game.alive(kept_car) && game.alive(broken));
  EXPECT_EQ(balance.peds_removed, 2u);
  EXPECT_EQ(balance.cars_removed, 1u);
  EXPECT_TRUE(testbench::no_faults(game));
}

TEST_F(Removal, OnlyAmbientPopulationIsRemoved) {
  radii(1, 0);
  std::vector<testbench::Entity> peds;
  for (unsigned type = 0; type < 8; ++type) {
    peds.push_back(game.spawn_ped_near_player(300, 40.0f * type));
    game.set_population(peds.back(), type);
  }
  game.set_population(player, 0);
  // Types 1 to 5 are removable, but one pass removes at most four peds: types 1 to 4 go in the
  // first pass and type 5 needs a second.
  for (int pass = 0; pass < 3; ++pass) run_removal_pass(balance);
  for (unsigned type = 0; type < 8; ++type) {
    EXPECT_EQ(game.alive(peds[type]), type < 1 || type > 5) << "population type " << type;
  }
}

TEST_F(Removal, BudgetsPerPass) {
  radii(1, 1);
  for (int i = 0; i < 20; ++i) game.spawn_ped_near_player(300, 10.0f * i);
  for (int i = 0; i < 20; ++i) game.spawn_car_near_player(300, 10.0f * i);
  run_removal_pass(balance);
  // The kinds have budgets of their own, 4 peds and 8 cars, so a crowd of one does not use up the
  // share of the other.
  EXPECT_EQ(game.calls("delete ped").size(), 4u);
  EXPECT_EQ(game.calls("delete vehicle").size(), 8u);

  // Peds the game will not let go of: eight attempts, then the scan stops.
  game.clear_calls();
  // A refused ped counts as an attempt but not as a removal. With no removals the limit of four is
  // never reached, and the limit of eight attempts has to end the scan.
  for (const testbench::Entity& ped : game.entities(testbench::kPeds)) game.set_removable(ped, false);
  run_removal_pass(balance);
  EXPECT_EQ(game.calls("ped removal test").size(), 8u);
  EXPECT_TRUE(game.calls("delete ped").empty());
}

TEST_F(Removal, ScanExaminesAtMost160AndGoesOnFromTheCursor) {
  radii(1, 0);
  // Far away but mission entities: every examined ped reaches the mission test, none is removed.
  std::vector<testbench::Entity> peds;
  for (int i = 0; i < 10; ++i) peds.push_back(game.spawn_ped_near_player(300, 30.0f * i));
  for (const auto& ped : peds) game.set_mission(ped, true);
  run_removal_pass(balance);
  // With the player the list has 11 entries, fewer than the 160 a pass may examine. The window
  // then ends after one round, so no ped is tested twice in a pass.
  EXPECT_EQ(game.calls("mission-entity test").size(), 10u);  // a list of 10 is examined whole
  game.clear_calls();
  run_removal_pass(balance);
  EXPECT_EQ(game.calls("mission-entity test").size(), 10u);
  EXPECT_EQ(balance.peds_removed, 0u);
}

TEST_F(Removal, ThousandPedsAreCoveredInSevenPasses) {
  radii(1, 0);
  std::set<std::uint64_t> all;
  for (int i = 0; i < 999; ++i) {
    testbench::Entity ped = game.spawn_ped_near_player(300, 0.36f * i);
    // A mission ped is tested and then spared, so each examined ped leaves a call behind and the
    // list keeps its length from pass to pass.
    game.set_mission(ped, true);
    all.insert(ped.address);
  }
  all.insert(player.address);  // the player is the 1000th entry; it is excluded first, but still examined
  std::set<std::uint64_t> tested;
  for (int pass = 1; pass <= 7; ++pass) {
    run_removal_pass(balance);
    for (const testbench::GameCall& call : game.calls("mission-entity test")) tested.insert(call.args[0]);
    // Six passes examine 6 * 160 = 960 of the 1000 entries. The seventh takes entries 960 to 999
    // and goes on with 0 to 119, which leaves the cursor at 120.
    if (pass == 6) EXPECT_LT(tested.size(), 999u);
  }
  EXPECT_EQ(tested.size(), 999u);
  EXPECT_EQ(balance.ped_cursor, 7u * 160 - 1000);  // the cursor wrapped once and carries on
}

TEST_F(Removal, TheWindowRunsOverLiveEntriesInSlotOrderFromTheCursor) {
  radii(1, 0);
  std::vector<testbench::Entity> peds;
  for (int i = 0; i < 299; ++i) peds.push_back(game.spawn_ped_near_player(300, 1.2f * i));
  // Removes 100 of the 299 peds; the 199 left and the player make the 200 live entries checked
  // below. The cursor counts live entries, not slots, so these gaps must not shift the window.
  for (usize i = 0; i < peds.size(); i += 3) game.remove(peds[i]);  // free slots between live ones
  std::vector<std::uint64_t> list;  // the live list in slot order; the player comes first
  for (const testbench::Entity& ped : game.entities(testbench::kPeds)) {
    list.push_back(ped.address);
    if (ped.address != player.address) game.set_mission(ped, true);
  }
  ASSERT_EQ(list.size(), 200u);
  ASSERT_EQ(list[0], player.address);
  std::vector<std::uint64_t> window;  // from 1050 mod 200: entries 50 to 199, then 1 to 9 (0 is the player)
  for (usize i = 50; i < 200; ++i) window.push_back(list[i]);
  for (usize i = 1; i < 10; ++i) window.push_back(list[i]);
  balance.ped_cursor = 1050;
  run_removal_pass(balance);
  std::vector<std::uint64_t> examined;
  for (const testbench::GameCall& call : game.calls("mission-entity test")) examined.push_back(call.args[0]);
  // Compared as lists, because the order counts here. 160 entries are examined but only 159 tests
  // are logged, since the player drops out before the mission test.
  EXPECT_EQ(examined, window);
  EXPECT_EQ(balance.ped_cursor, 10u);
  EXPECT_EQ(balance.peds_removed, 0u);
}

// Live peds far apart in the pool, whole stretches of free slots between
// them: the window still runs over the live entries in slot order from the
// cursor, round past the last to the first.
TEST_F(Removal, TheWindowPassesStretchesOfFreeSlots) {
  radii(1, 0);
  // With the player, the 2047 spawned peds fill the pool, so each of these slots is taken before
  // the others are freed. The set has neighbours (70 and 71), long gaps and the last slot, 2047.
  constexpr std::uint32_t kLiveSlots[] = {3, 70, 71, 500, 1300, 2000, 2047};
  std::vector<testbench::Entity> peds;
  for (int i = 1; i < 2048; ++i) peds.push_back(game.spawn_ped_near_player(300, 0.17f * i));
  std::vector<std::uint64_t> list{player.address};  // the live list in slot order
  for (const testbench::Entity& ped : peds) {
    if (std::find(std::begin(kLiveSlots), std::end(kLiveSlots), ped.slot) == std::end(kLiveSlots)) {
      game.remove(ped);
    } else {
      game.set_mission(ped, true);
      list.push_back(ped.address);
    }
  }
  ASSERT_EQ(list.size(), 8u);
  struct Case {
    u64 cursor;
    std::vector<usize> examined;  // the entries that reach the mission test, in order (entry 0 is the player)
    u64 cursor_after;
  };
  // The start is the cursor modulo the 8 live entries: 1003 starts at 3, runs to 7, then takes 0
  // to 2 and leaves 3. A pass that ends on the last entry leaves 8, not 0, and the next pass reads
  // 8 as the start of the list.
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7}, 8},
      {5, {5, 6, 7, 1, 2, 3, 4}, 5},
      {8, {1, 2, 3, 4, 5, 6, 7}, 8},
      {1003, {3, 4, 5, 6, 7, 1, 2}, 3},
  };
  for (const Case& c : cases) {
    game.clear_calls();
    balance.ped_cursor = c.cursor;
    run_removal_pass(balance);
    std::vector<std::uint64_t> expected;
    for (usize entry : c.examined) expected.push_back(list[entry]);
    std::vector<std::uint64_t> examined;
    for (const testbench::GameCall& call : game.calls("mission-entity test")) examined.push_back(call.args[0]);
    EXPECT_EQ(examined, expected) << "cursor " << c.cursor;
    EXPECT_EQ(balance.ped_cursor, c.cursor_after) << "cursor " << c.cursor;
  }
}

// A pass that stops at one of its budgets leaves the cursor just past the
// last entry it examined, and the next pass goes on from there.
TEST_F(Removal, APassStoppedByABudgetGoesOnAfterItsLastEntry) {
  radii(1, 0);
  std::vector<testbench::Entity> peds;
  for (int i = 0; i < 30; ++i) peds.push_back(game.spawn_ped_near_player(300, 10.0f * i));
  // Four removals: the player (entry 0) and four peds are examined.
  run_removal_pass(balance);
  EXPECT_EQ(deleted("delete ped"),
            (std::set<std::uint64_t>{peds[0].address, peds[1].address, peds[2].address, peds[3].address}));
  EXPECT_EQ(balance.ped_cursor, 5u);

  // Eight attempts the game refuses: the next pass starts at list entry 5,
  // which the four deletes have made the ninth ped.
  for (const testbench::Entity& ped : peds) {
    // The four peds deleted above are passed over, since only live ones can still be set.
    if (game.alive(ped)) game.set_removable(ped, false);
  }
  game.clear_calls();
  run_removal_pass(balance);
  std::vector<std::uint64_t> attempted;
  for (const testbench::GameCall& call : game.calls("ped removal test")) attempted.push_back(call.args[0]);
  std::vector<std::uint64_t> expected;
  // The cursor is not moved back for deleted entries. After four deletes the list is the player,
  // then peds[4] onwards, so entry 5 is peds[8]. Eight attempts reach peds[15], entry 12, and
  // leave the cursor at 13. peds[4] to peds[7] wait for a later round.
  for (int i = 8; i < 16; ++i) expected.push_back(peds[i].address);
  EXPECT_EQ(attempted, expected);
  EXPECT_EQ(balance.ped_cursor, 13u);
  EXPECT_TRUE(game.calls("delete ped").empty());
}

TEST_F(Removal, APassAllocatesNothingOnceItsBufferHasGrown) {
  radii(1, 1);
  for (int i = 0; i < 100; ++i) game.spawn_ped_near_player(300, 3.6f * i);
  for (int i = 0; i < 100; ++i) game.spawn_car_near_player(300, 3.6f * i);
  run_removal_pass(balance);
  // The first pass has seen the longest list, 101 peds. Each later round adds one ped and removes
  // four, so the buffer never needs more room than it already has.
  std::int64_t allocations = host.memory().alloc_calls + host.memory().realloc_calls;
  for (int pass = 0; pass < 5; ++pass) {
    game.spawn_ped_near_player(300, 7.0f * pass);
    run_removal_pass(balance);
  }
  EXPECT_EQ(host.memory().alloc_calls + host.memory().realloc_calls, allocations);
  // Six passes in all, the first included: 6 * 4 = 24 peds and 6 * 8 = 48 cars.
  EXPECT_EQ(balance.peds_removed, 6u * 4);
  EXPECT_EQ(balance.cars_removed, 6u * 8);
}

TEST_F(Removal, NothingHappensWhileWantedButTheTimerGoesOn) {
  // This test goes through the menu and the timer, so the pass works on the mod's own state and
  // not on the fixture's `balance`.
  ASSERT_FALSE(choose(kBalancedRow).is_error());
  testbench::Entity far_ped = game.spawn_ped_near_player(300);
  game.set_wanted_level(2);
  pass_time(1500);
  pass_time(1500);
  EXPECT_TRUE(game.alive(far_ped));
  // A pass that does nothing must leave its timer in place, or removal would not resume once the
  // wanted level drops.
  EXPECT_EQ(timers().size(), 1u);
  game.set_wanted_level(0);
  pass_time(1500);
  EXPECT_FALSE(game.alive(far_ped));
  EXPECT_EQ(value_texts()[kCounterRow], "0 NPCs / 0 Autos");  // rows as they were last built
  // Choosing the counter row changes no setting, but it has the rows built again, which brings in
  // the new count.
  ASSERT_FALSE(choose(kCounterRow).is_error());
  EXPECT_EQ(value_texts()[kCounterRow], "1 NPCs / 0 Autos");
}

// Each case in a world of its own: a far ped, and one thing about the game.
TEST_F(Removal, WhenAPassStopsAndWhenItGoesOn) {
  struct Case {
    const char* what;
    std::function<void(GameModule&)> set_up;
    bool removes;
  };
  // The cases come in pairs around each condition. An activity stops the pass only with kind 7,
  // fitting flags and a flag record; kind 5, flags 0x11 or no flag record let it go on. A negative
  // wanted level counts as not wanted, so the test has to be "above zero" and not "other than
  // zero".
  const Case cases[] = {
      {"nothing in the way", [](GameModule&) {}, true},
      {"no player", [](GameModule& g) { g.remove_player(); }, false},
      {"an activity record in the way", [](GameModule& g) { g.set_activity_record(1, 2, 0); }, false},
      {"a record in state 3", [](GameModule& g) { g.set_activity_record(0, 3, 0); }, true},
      {"a record with its flag", [](GameModule& g) { g.set_activity_record(2, 0, 1); }, true},
      {"a scripted activity in the table", [](GameModule& g) { g.add_activity(0x40, 7); }, false},
      {"an activity of another kind", [](GameModule& g) { g.add_activity(0x44, 5); }, true},
      {"an activity without the flags", [](GameModule& g) { g.add_activity(0x11, 7); }, true},
      {"an activity without a flag record", [](GameModule& g) { g.add_activity(0x44, 7, false); }, true},
      {"the current activity", [](GameModule& g) { g.set_current_activity(5); }, false},
      {"no current activity", [](GameModule& g) { g.set_current_activity(std::nullopt); }, true},
      {"wanted", [](GameModule& g) { g.set_wanted_level(1); }, false},
      {"wanted level stored negative", [](GameModule& g) { g.set_wanted_level(-3); }, true},
  };
  for (const Case& c : cases) {
    GameModule world_of_case(world());
    // run_removal_pass is given no game; it reaches the world through DRELK_LINK, so each case has
    // to link its own world first.
    world_of_case.link(DRELK_LINK);
    world_of_case.spawn_player({0, 0, 0});
    testbench::Entity far_ped = world_of_case.spawn_ped_near_player(300);
    c.set_up(world_of_case);
    // A new Balance for each case, so that no cursor or counter is carried over from the one
    // before.
    Balance fresh;
    fresh.settings = {1, 0, false};
    run_removal_pass(fresh);
    EXPECT_EQ(!world_of_case.alive(far_ped), c.removes) << c.what;
    // Also holds for the cases that stop early: a pass that leaves on what it finds in the table
    // must have released the lock.
    EXPECT_FALSE(world_of_case.table_locked()) << c.what;
    EXPECT_TRUE(testbench::no_faults(world_of_case)) << c.what;
  }
}

TEST_F(Removal, CountersSaturate) {
  radii(1, 1);
  balance.peds_removed = 0xFFFFFFFE;
  balance.cars_removed = 0xFFFFFFFF;
  // Three removals on 0xFFFFFFFE: the first reaches the maximum and the other two must leave it
  // there. Plain 32-bit addition would wrap round to 1, and to 0 for the car counter, which starts
  // at the maximum.
  for (int i = 0; i < 3; ++i) game.spawn_ped_near_player(300, 20.0f * i);
  game.spawn_car_near_player(300);
  run_removal_pass(balance);
  EXPECT_EQ(balance.peds_removed, 0xFFFFFFFFu);
  EXPECT_EQ(balance.cars_removed, 0xFFFFFFFFu);
}

}  // namespace
