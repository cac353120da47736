// Entities and handles read from the bench's game: pools, handles with
// generations, positions, the raw fields and the player's ped.
#include "drelk-rt/entities.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "include/drelk/game.h"
#include "testbench/raw_memory.h"
#include "tests/unit/linked_game.h"

using namespace drelk;
using testbench::Entity;
using testbench::poke;

namespace {

// Fixture whose shape decides the pools of the bench's game. It is a constructor argument so that
// BigPool can ask for a larger vehicle pool.
class Entities : public LinkedGame {
 public:
  explicit Entities(const testbench::WorldShape& shape = {}) : LinkedGame(shape) {}

  // Carries the handle the entity had when it was spawned, so the reference goes stale once its
  // slot is freed or reused.
  EntityRef ref(const Entity& e) { return {e.address, e.handle, e.kind}; }
};

TEST_F(Entities, PlausiblePointers) {
  struct Case {
    u64 pointer;
    bool plausible;
  };
  // A pointer passes when it is a multiple of 8, at least 0x10000 and below 0x7FFFFFFF0000. The
  // cases sit on both sides of each limit: 0xFFF8 is aligned but too low, 0x10004 is high enough
  // but misaligned.
  const Case cases[] = {
      {0, false},
      {0x8, false},
      {0xFFF8, false},
      {0x10000, true},
      {0x10004, false},
      {0x10001, false},
      {0x7FFFFFFEFFF8, true},
      {0x7FFFFFFF0000, false},
      {~u64(0) & ~7, false},
      {0x00007FF612340000, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plausible_pointer(c.pointer), c.plausible) << std::hex << c.pointer;
}

TEST_F(Entities, EnumerationListsLiveEntitiesInSlotOrderWithTheGamesHandles) {
  Entity player = game.spawn_player({0, 0, 0});
  std::vector<Entity> expected = {player};
  // The player is a ped too and takes the first place, so expected[3] below is the third ped
  // spawned here, the one at x = 20.
  for (int i = 0; i < 9; ++i) expected.push_back(game.spawn_ped({10.0f * i, 0, 0}));
  Entity car = game.spawn_car({5, 5, 0});
  Entity a = expected[1];
  game.remove(expected[3]);
  expected.erase(expected.begin() + 3);

  Vec<EntityRef> peds = enumerate(kPedKind);
  ASSERT_EQ(peds.size(), expected.size());
  for (usize i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(peds[i].address, expected[i].address) << i;
    EXPECT_EQ(peds[i].handle, expected[i].handle) << i;
    EXPECT_EQ(peds[i].kind, 0u);
    EXPECT_EQ(handle_of(kPedKind, expected[i].address), Optional<u32>(expected[i].handle));
  }
  Vec<EntityRef> cars = enumerate(kVehicleKind);
  ASSERT_EQ(cars.size(), 1u);
  EXPECT_EQ(cars[0].handle, car.handle);
  EXPECT_EQ(cars[0].kind, 1u);
  // A ped is not found in the vehicle pool, nor a car among peds.
  EXPECT_FALSE(handle_of(kVehicleKind, a.address).has_value());
  EXPECT_FALSE(handle_of(kPedKind, car.address).has_value());
  for (u8 kind : {u8(2), u8(3), u8(4)}) EXPECT_TRUE(enumerate(kind).empty()) << int(kind);
  // Kinds 2 to 4 are merely empty here, while 5 is no kind at all. Both give an empty list instead
  // of an error.
  EXPECT_TRUE(enumerate(5).empty());
  EXPECT_FALSE(pool_of(5).has_value());
  EXPECT_EQ(player_ped(), player.address);
}

TEST_F(Entities, AHandleTakenBeforeTheSlotIsReusedNoLongerVerifies) {
  Entity first = game.spawn_ped({1, 2, 3});
  EntityRef taken = enumerate(kPedKind)[0];
  EXPECT_TRUE(verify(taken));
  game.remove(first);
  EXPECT_FALSE(verify(taken)) << "a free slot";
  Entity second = game.spawn_ped({4, 5, 6});
  // The next check means something only if the new ped landed in the freed slot; at another
  // address the old handle would fail for a different reason.
  ASSERT_EQ(second.address, first.address);
  EXPECT_FALSE(verify(taken)) << "the same slot, a new generation";
  EXPECT_TRUE(verify(ref(second)));
  // Each accessor checks the handle before it reads. The address alone now leads to the second
  // ped, whose values would otherwise be returned for the first.
  EXPECT_EQ(ped_position(taken.address, taken.handle).error().kind(), ModErrorKind::EntityGone);
  EXPECT_EQ(wanted_level(taken.address, taken.handle).error().kind(), ModErrorKind::EntityGone);
  EXPECT_EQ(vehicle_of_ped(taken.address, taken.handle).error().kind(), ModErrorKind::EntityGone);
  EXPECT_EQ(entity_position({second.address, second.handle, 1}).error().kind(), ModErrorKind::EntityGone)
      << "a ped's handle as a vehicle";
  // A kind outside the known range fails the check like any stale handle.
  EXPECT_FALSE(verify({second.address, second.handle, 7}));
}

TEST_F(Entities, ASnapshotKeepsWhatItsReadingSawAndReusesItsBuffer) {
  std::vector<Entity> peds;
  for (int i = 0; i < 12; ++i) peds.push_back(game.spawn_ped({float(i), 0, 0}));
  game.spawn_car({5, 5, 0});
  LiveEntities live;
  live.take(kPedKind);
  ASSERT_EQ(live.size(), 12u);
  // Counted after the first take, which had to get the buffer. From here on the count must not
  // rise.
  std::int64_t allocations = host.memory().alloc_calls + host.memory().realloc_calls;

  // The game frees a slot and reuses another after the reading: the snapshot
  // still names what it saw, and the reused slot's old handle is stale.
  game.remove(peds[4]);
  game.remove(peds[7]);
  Entity reborn = game.spawn_ped({0, 0, 0});
  // Two slots are free at this point, and the rest of the test needs the new ped to be in the one
  // of peds[4].
  ASSERT_EQ(reborn.address, peds[4].address);
  EXPECT_EQ(live[4].handle, peds[4].handle);
  EXPECT_FALSE(verify(live[4]));
  EXPECT_EQ(live[7].address, peds[7].address);

  struct Case {
    const char* what;
    u8 kind;
    std::vector<Entity> expected;
  };
  // What a fresh reading should give: entry 4 has the new generation, and the free slot 7 leaves
  // no gap, so 11 entries remain.
  std::vector<Entity> now = peds;
  now[4] = reborn;
  now.erase(now.begin() + 7);
  const Case cases[] = {
      {"the peds read again: one fewer, the new generation", kPedKind, now},
      {"a smaller pool in the same buffer", kVehicleKind, game.entities(testbench::kVehicles)},
      {"a kind without a pool", 2, {}},
      {"no such kind", 5, {}},
  };
  for (const Case& c : cases) {
    // The same object is filled again for each case, and no later reading is longer than the first
    // 12 entries. That is why the buffer never has to grow.
    live.take(c.kind);
    ASSERT_EQ(live.size(), c.expected.size()) << c.what;
    for (usize i = 0; i < live.size(); ++i) {
      EXPECT_EQ(live[i].address, c.expected[i].address) << c.what << " " << i;
      EXPECT_EQ(live[i].handle, c.expected[i].handle) << c.what << " " << i;
      EXPECT_EQ(live[i].kind, c.kind) << c.what;
      EXPECT_TRUE(verify(live[i])) << c.what << " " << i;
    }
  }
  EXPECT_EQ(host.memory().alloc_calls + host.memory().realloc_calls, allocations) << "the first buffer serves";
}

// A window starts at the cursor's place among the live entities, goes round past the last one and
// stops at the first repeat or at `most` entries.
TEST_F(Entities, AWindowHoldsTheLiveEntitiesFromTheCursorRoundToTheFirst) {
  std::vector<Entity> peds;
  for (int i = 0; i < 200; ++i) peds.push_back(game.spawn_ped({float(i), 0, 0}));
  std::vector<Entity> live;  // every third slot free, and the whole fourth block of 64
  for (const Entity& ped : peds) {
    // Below slot 192 there are 64 multiples of 3, which leaves 128 live peds. The free block makes
    // the walk cross a stretch with nothing live in it.
    if (ped.slot % 3 == 0 || (ped.slot >= 192 && ped.slot < 256)) {
      game.remove(ped);
    } else {
      live.push_back(ped);
    }
  }
  const usize count = live.size();
  struct Case {
    const char* what;
    u64 cursor;
    u32 most;
    usize first;  // the position among the live entities the window starts at
    usize size;
  };
  // With 128 live, cursor 120 and most 20 give positions 120 to 127 and then 0 to 11. Cursor 1000
  // wraps to 1000 % 128 = 104. A `most` of 160 is cut to 128, so no entity appears twice.
  const Case cases[] = {
      {"from the first", 0, 160, 0, 128},
      {"from the middle, round to the first", 50, 160, 50, 128},
      {"a part from the middle", 60, 20, 60, 20},
      {"a part round past the last", 120, 20, 120, 20},
      {"a cursor past the count", 1000, 30, 1000 % 128, 30},
      {"one", 127, 1, 127, 1},
      {"none", 5, 0, 0, 0},
  };
  ASSERT_EQ(count, 128u);
  LiveEntities window;
  for (const Case& c : cases) {
    window.take(kPedKind, c.cursor, c.most);
    ASSERT_EQ(window.size(), c.size) << c.what;
    for (usize i = 0; i < window.size(); ++i) {
      const Entity& expected = live[(c.first + i) % count];
      // The position counts live entities, not slots: slots 0 and 3 are free, so position 2 is the
      // ped in slot 4.
      EXPECT_EQ(window.position(i), (c.first + i) % count) << c.what << " " << i;
      EXPECT_EQ(window[i].address, expected.address) << c.what << " " << i;
      EXPECT_EQ(window[i].handle, expected.handle) << c.what << " " << i;
      EXPECT_TRUE(window.verify(i)) << c.what << " " << i;
    }
  }
}

// The window checks its entries against the pool as it stands: each entry's
// slot word is read again, and the pool itself once game memory has been
// forgotten (as after any call into the game). A freed or reused slot, or a
// pool that moved, no longer verifies.
TEST_F(Entities, AWindowVerifiesItsEntriesAgainstThePoolAsItStands) {
  std::vector<Entity> peds;
  for (int i = 0; i < 12; ++i) peds.push_back(game.spawn_ped({float(i), 0, 0}));
  LiveEntities window;
  // The window holds peds[2] to peds[9], so entry i is peds[i + 2] and entry 5 is peds[7].
  window.take(kPedKind, 2, 8);
  ASSERT_EQ(window.size(), 8u);
  // Gives the index of the first entry that still verifies and lies farther than 6.5 from the
  // origin. Each ped stands at x equal to its number, so the ped at 7 is the first.
  auto far_from_origin = [&window] { return window.find_beyond(0, 0, 0, 6.5f); };
  EXPECT_EQ(far_from_origin(), 5u) << "peds[7], the first beyond 6.5";

  game.remove(peds[7]);
  EXPECT_FALSE(window.verify(5)) << "a free slot";
  EXPECT_EQ(far_from_origin(), 6u) << "peds[8] now";
  // The new ped shares the address of the old entry 5, and only the generation in the slot word
  // tells them apart.
  Entity reborn = game.spawn_ped({100, 0, 0});
  ASSERT_EQ(reborn.slot, peds[7].slot);
  EXPECT_FALSE(window.verify(5)) << "the same slot, a new generation";
  EXPECT_TRUE(window.verify(6));

  game.move_pool(kPedKind);
  // The bench moves the pool directly, not through a call into the game, so the test must drop the
  // remembered pool itself.
  forget_game_memory();
  for (usize i = 0; i < window.size(); ++i) EXPECT_FALSE(window.verify(i)) << "the pool moved: " << i;
  // The window's size, one past its last index, means that no entry matched.
  EXPECT_EQ(far_from_origin(), window.size());
}

TEST_F(Entities, OnlyAddressesAtLiveItemBoundariesHaveHandles) {
  Entity ped = game.spawn_ped({0, 0, 0});
  Entity next = game.spawn_ped({0, 0, 0});
  // The two peds sit in neighbouring slots, so the distance between them is the item size. The
  // pool's own field must agree.
  u32 size = static_cast<u32>(next.address - ped.address);
  Optional<PoolView> pool = pool_of(kPedKind);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(pool->item_size, size);
  // The first ped is in slot 0, so subtracting from its address leaves the array at the front, and
  // adding size times slots lands just behind it.
  const u64 cases[] = {
      ped.address + 8,                        // inside the item
      ped.address + size / 2,                 // half way
      ped.address - size,                     // before the array
      ped.address - 8,                        // just before
      ped.address + u64(size) * pool->slots,  // one past the last slot
      next.address + size,                    // a free slot (one of the two live bits)
  };
  for (u64 address : cases) EXPECT_FALSE(handle_of(kPedKind, address).has_value()) << std::hex << address;
  EXPECT_TRUE(handle_of(kPedKind, next.address).has_value());
}

TEST_F(Entities, PoolsThatFailTheChecksAreAbsent) {
  game.spawn_ped({0, 0, 0});
  const u64 record = game.pool_address(kPedKind);
  // Read while the pool is still intact; once a case has bent the record, pool_of gives nothing to
  // read it from.
  const u64 items = pool_of(kPedKind)->items;
  struct Case {
    const char* what;
    // The lambdas capture nothing so that they fit a plain function pointer, and get the fixture
    // as an argument instead.
    void (*bend)(Entities&, u64 record, u64 items);
  };
  // Each case spoils one value. In the record, 0x00 holds the item array, 0x08 the item size, 0x0C
  // the slot count and 0x28 the slot words. Size 0xEB is one byte under the smallest accepted size
  // and 0x10008 is over the largest, 0x10000.
  const Case cases[] = {
      {"null pool", [](Entities& t, u64, u64) { t.game.write<u64>(layout::pools::kGlobals[0], 0); }},
      {"misaligned pool", [](Entities& t, u64 r, u64) { t.game.write<u64>(layout::pools::kGlobals[0], r + 4); }},
      {"pool in the first 64 KiB",
       [](Entities& t, u64, u64) { t.game.write<u64>(layout::pools::kGlobals[0], 0x8000); }},
      {"null item array", [](Entities& t, u64 r, u64) { poke<u64>(r, 0x00, 0); }},
      {"misaligned item array", [](Entities& t, u64 r, u64 i) { poke<u64>(r, 0x00, i + 2); }},
      {"item size 0", [](Entities& t, u64 r, u64) { poke<u32>(r, 0x08, 0); }},
      {"item size 1", [](Entities& t, u64 r, u64) { poke<u32>(r, 0x08, 1); }},
      {"items too small for the entity fields", [](Entities& t, u64 r, u64) { poke<u32>(r, 0x08, 0xEB); }},
      {"item size 0x7FFFFFFF", [](Entities& t, u64 r, u64) { poke<u32>(r, 0x08, 0x7FFFFFFF); }},
      {"item size past 64 KiB", [](Entities& t, u64 r, u64) { poke<u32>(r, 0x08, 0x10008); }},
      {"negative slot count", [](Entities& t, u64 r, u64) { poke<i32>(r, 0x0C, -1); }},
      {"null slot words", [](Entities& t, u64 r, u64) { poke<u64>(r, 0x28, 0); }},
  };
  for (const Case& c : cases) {
    // These 56 bytes reach past the slot word pointer at 0x28, so they hold every record field a
    // case changes.
    u64 copy[7];
    std::memcpy(copy, reinterpret_cast<const void*>(record), sizeof copy);
    // Shows that the previous case was fully undone; without it, an empty list below could be left
    // over from an earlier fault.
    ASSERT_EQ(enumerate(kPedKind).size(), 1u) << c.what;
    c.bend(*this, record, items);
    EXPECT_TRUE(enumerate(kPedKind).empty()) << c.what;
    // This is the address of the live ped in slot 0, which had a handle until the record was bent.
    EXPECT_FALSE(handle_of(kPedKind, items).has_value()) << c.what;
    std::memcpy(reinterpret_cast<void*>(record), copy, sizeof copy);
    // The global pointer lies outside the record, so copying the record back does not restore it.
    game.write<u64>(layout::pools::kGlobals[0], record);
  }
}

TEST_F(Entities, ItemsFromTheEntityFieldsTo64KiBMakeAPool) {
  const u64 record = game.pool_address(kPedKind);
  // Both ends of the accepted range, 0xEC and 0x10000, with one size between them. No entity is
  // spawned, since the changed size would move the item boundaries.
  for (u32 size : {0xECu, 0x150u, 0x10000u}) {
    poke<u32>(record, 0x08, size);
    Optional<PoolView> pool = pool_of(kPedKind);
    ASSERT_TRUE(pool.has_value()) << size;
    EXPECT_EQ(pool->item_size, size);
  }
}

// A game whose vehicle pool has 16 slots more than are looked at, so that real memory lies behind
// the cap.
class BigPool : public Entities {
 protected:
  // Static because it runs before the base class is constructed.
  static testbench::WorldShape shape() {
    testbench::WorldShape s;
    s.pools[kVehicleKind] = {0x20000 + 16, 0x100};
    return s;
  }
  BigPool() : Entities(shape()) {}
};

TEST_F(BigPool, SlotsBeyond131072AreNotLookedAt) {
  Entity car = game.spawn_car({0, 0, 0});
  Optional<PoolView> pool = pool_of(kVehicleKind);
  ASSERT_TRUE(pool.has_value());
  // The view reports the capped count, not the 0x20010 slots the game has.
  EXPECT_EQ(pool->slots, 0x20000u);
  // Make the last slot inside the cap and the first slot past it live, as copies of slot 0's word.
  u32 live_word;
  std::memcpy(&live_word, reinterpret_cast<const void*>(pool->slot_words), 4);
  // Slot words are 4 bytes each, so the word of slot n is at 4 * n.
  poke<u32>(pool->slot_words, 4 * 0x1FFFF, live_word);
  poke<u32>(pool->slot_words, 4 * 0x20000, live_word);
  Vec<EntityRef> cars = enumerate(kVehicleKind);
  ASSERT_EQ(cars.size(), 2u);
  EXPECT_EQ(cars[0].address, car.address);
  EXPECT_EQ(cars[1].address, pool->items + 0x1FFFFull * 0x100);
  // The low 17 bits of a handle are the slot index and the bits under 0x7FE0000 the generation.
  // Slot 0x1FFFF is the highest index those 17 bits can hold, which matches the cap of 0x20000
  // slots.
  EXPECT_EQ(cars[1].handle, (live_word & 0x7FE0000u) | 0x1FFFFu);
  // The word of this slot was made live too, so only the cap can refuse it.
  EXPECT_FALSE(handle_of(kVehicleKind, pool->items + 0x20000ull * 0x100).has_value());
}

TEST_F(Entities, PositionsAreSectorTimesThirtyTwoPlusOffset) {
  Entity ped = game.spawn_ped({0, 0, 0});
  struct Case {
    i16 sector_x;
    f32 offset_x;
    i16 sector_y;
    f32 offset_y;
    f32 z;
    f32 x, y;
  };
  // Second case: -4 * 32 + 27.5 = -100.5 and 1 * 32 + 8.25 = 40.25, with z stored whole. The last
  // case uses the extreme sectors. All values are exact in an f32, so they can be compared with
  // plain equality.
  const Case cases[] = {
      {0, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {-4, 27.5f, 1, 8.25f, 7.0f, -100.5f, 40.25f},
      {100, 31.75f, -100, 0.5f, -12.0f, 3231.75f, -3199.5f},
      {32767, 0.0f, -32768, 0.0f, 1.0f, 1048544.0f, -1048576.0f},
  };
  for (const Case& c : cases) {
    game.set_position_fields(ped, c.sector_x, c.offset_x, c.sector_y, c.offset_y, c.z);
    Position at = ped_position(ped.address, ped.handle).value();
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
    EXPECT_EQ(at.z, c.z);
  }
  // Values that are not finite come back as they are, without an error, so callers that calculate
  // with positions must expect them.
  game.set_position_fields(ped, 3, NAN, 0, INFINITY, -INFINITY);
  Position odd = ped_position(ped.address, ped.handle).value();
  EXPECT_TRUE(std::isnan(odd.x));
  EXPECT_TRUE(std::isinf(odd.y));
  EXPECT_TRUE(std::isinf(odd.z));

  // Goes through the bench's own spawning instead of raw fields, and through the general accessor,
  // which picks the pool by kind.
  Entity car = game.spawn_car({-250.0f, 900.5f, 3.0f});
  Position car_at = entity_position(ref(car)).value();
  EXPECT_EQ(car_at.x, -250.0f);
  EXPECT_EQ(car_at.y, 900.5f);
  EXPECT_EQ(car_at.z, 3.0f);
  EXPECT_EQ(ped_position(car.address, car.handle).error().kind(), ModErrorKind::EntityGone) << "not a ped";
}

TEST_F(Entities, PopulationTypeAndIdWord) {
  Entity ped = game.spawn_ped({0, 0, 0});
  // Every type from 0 to 15 is written to the same ped, so each step must also replace the value
  // before it.
  for (unsigned type = 0; type < 16; ++type) {
    game.set_population(ped, type);
    EXPECT_EQ(population_type(ped.address), type);
  }
  EXPECT_EQ(id_word(ped.address), ped.id_word);
}

// A missing player shows as address 0, both before the first spawn and after a removal.
TEST_F(Entities, NoPlayerNoPlayerPed) {
  EXPECT_EQ(player_ped(), 0u);
  Entity player = game.spawn_player({1, 1, 1});
  EXPECT_EQ(player_ped(), player.address);
  game.remove_player();
  EXPECT_EQ(player_ped(), 0u);
}

}  // namespace
