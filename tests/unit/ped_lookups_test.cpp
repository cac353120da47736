// What the game's lookups by a ped's id word tell, read from the bench's game:
// the vehicle a ped sits in and the player's wanted level.
#include <climits>
#include <vector>

#include "drelk-rt/entities.h"
#include "include/drelk/game.h"
#include "tests/unit/linked_game.h"

using namespace drelk;
using testbench::Entity;
using testbench::Seating;

namespace {

class PedLookups : public LinkedGame {};

TEST_F(PedLookups, VehicleOfPedThroughEitherLookup) {
  game.spawn_player({0, 0, 0});
  // Another car comes first, so a lookup that just took the first vehicle would give the wrong
  // address and handle.
  game.spawn_car({0, 0, 0});
  Entity car = game.spawn_car({10, 0, 0});
  Entity ped = game.spawn_ped({10, 0, 0});
  struct Case {
    const char* what;
    Seating seating;
    bool record_lookup;
    bool state_lookup;
    bool found;
  };
  // The ped record is asked first, then the ped state. StateOnly with both lookups working shows
  // the fallback; the same seating without the state lookup finds nothing, as the record alone
  // doesn't know the car.
  const Case cases[] = {
      {"both lookups", Seating::Both, true, true, true},
      {"ped record only", Seating::RecordOnly, true, true, true},
      {"ped state only", Seating::StateOnly, true, true, true},
      {"no ped record", Seating::Both, false, true, true},
      {"no ped state, seat only in it", Seating::StateOnly, true, false, false},
      {"no lookup at all", Seating::Both, false, false, false},
  };
  for (const Case& c : cases) {
    game.put_in_car(ped, car, c.seating);
    game.set_lookups(ped, c.record_lookup, c.state_lookup);
    VehicleOfPed seat = vehicle_of_ped(ped.address, ped.handle).value();
    EXPECT_EQ(seat.in_vehicle(), c.found) << c.what;
    // `present` is checked on its own, as it must agree with in_vehicle() in both outcomes.
    EXPECT_EQ(seat.present, c.found ? kVehiclePresent : kNoVehicle) << c.what;
    if (c.found) {
      EXPECT_EQ(seat.vehicle, car.address) << c.what;
      EXPECT_EQ(seat.handle, car.handle) << c.what;
    }
  }

  // The ped record comes first; the ped state is asked only when it finds nothing.
  game.set_lookups(ped, true, true);
  game.put_in_car(ped, car, Seating::Both);
  game.clear_calls();
  ASSERT_TRUE(vehicle_of_ped(ped.address, ped.handle).value().in_vehicle());
  auto calls = game.calls();
  // Exactly two calls: the record gives the car's slot and the slot gives the vehicle. A third
  // would mean that the state was asked needlessly.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "ped record lookup");
  EXPECT_EQ(calls[0].args[0], ped.id_word);
  EXPECT_EQ(calls[1].name, "vehicle by index");
  EXPECT_EQ(calls[1].args[0], car.slot);

  game.take_out_of_car(ped);
  game.clear_calls();
  EXPECT_FALSE(vehicle_of_ped(ped.address, ped.handle).value().in_vehicle()) << "out of the car again";
  calls = game.calls();
  // With no seat in the record there is no slot to look up, so the second call is already the
  // state lookup.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "ped record lookup");
  EXPECT_EQ(calls[1].name, "ped state lookup");
}

TEST_F(PedLookups, ACarThatIsGoneIsNoVehicle) {
  Entity ped = game.spawn_ped({0, 0, 0});
  Entity car = game.spawn_car({0, 0, 0});
  // Keeps a living car in the game, so that finding none isn't due to there being no cars at all.
  game.spawn_car({0, 0, 0});
  game.remove(car);
  // Both records still name the car: the seat its slot, the state its address.
  game.put_in_car(ped, car, Seating::Both);
  // Neither leftover may be believed: the slot leads to no vehicle, and the address in the state
  // must not be passed on as one.
  VehicleOfPed seat = vehicle_of_ped(ped.address, ped.handle).value();
  EXPECT_FALSE(seat.in_vehicle());
  EXPECT_EQ(seat.present, kNoVehicle);
  EXPECT_EQ(game.calls("ped state lookup").size(), 1u) << "the ped state is asked after the seat finds nothing";
}

TEST_F(PedLookups, WantedLevelIsClampedToZeroToSix) {
  Entity player = game.spawn_player({0, 0, 0});
  struct Case {
    i32 stored;
    u32 read;
  };
  // The stored value is signed and the result unsigned, so negatives must be clamped before the
  // conversion: -1 would otherwise become 4294967295 and end up as 6.
  const Case cases[] = {{0, 0}, {1, 1}, {5, 5}, {6, 6}, {7, 6}, {9, 6}, {INT_MAX, 6}, {-1, 0}, {INT_MIN, 0}};
  for (const Case& c : cases) {
    game.set_wanted_level(c.stored);
    EXPECT_EQ(wanted_level(player.address, player.handle).value(), c.read) << c.stored;
  }
  // A ped the game keeps no player record for.
  Entity ped = game.spawn_ped({0, 0, 0});
  // The player's level is 4 now, so the 0 below shows that the ped was not given the player's
  // level.
  game.set_wanted_level(4);
  EXPECT_EQ(wanted_level(ped.address, ped.handle).value(), 0u);
  auto lookups = game.calls("player record lookup");
  ASSERT_FALSE(lookups.empty());
  // The lookup was made with the ped's own id word and found nothing, which reads as level 0.
  EXPECT_EQ(lookups.back().args[0], ped.id_word);
}

}  // namespace
