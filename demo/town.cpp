/*
 * Plays a scripted session in a simulated town and prints how the population changes with the
 * mod's presets. Session owns the clock and runs each frame: it moves the player, lets Town refill
 * and clear the streets once a second, then gives the host its frame and prints the log. Key
 * presses go through the same frames, so time also passes while the menu is used. Every ten
 * seconds a row is recorded under the current mode, and the summary averages the last rows of
 * each.
 */
#include "demo/town.h"

#include <cstdio>
#include <initializer_list>
#include <random>
#include <utility>

namespace demo {
namespace {

using testbench::Entity;

// The host is given whole milliseconds, 33 a frame; the session's own clock keeps the fraction.
constexpr double kFrameMs = 1000.0 / 30;
constexpr float kDriveSpeed = 4;          // m/s along the street
constexpr float kGameClearsBeyond = 450;  // the game's own clean-up distance
constexpr std::size_t kPedsNearby = 40, kCarsNearby = 30;
// Both far limits lie inside the mod's smallest radii, 85 m for peds and 130 m for cars, so a new
// entity can be removed only after the player has driven away from it.
constexpr float kPedSpawnNear = 30, kPedSpawnFar = 80, kCarSpawnNear = 50, kCarSpawnFar = 125;

struct Key {
  const char* name;
  std::uint8_t virtual_key;
};

constexpr Key kCtrl{"Ctrl", 0x11}, kShift{"Shift", 0x10}, kF9{"F9", 0x78}, kDown{"Down", 0x28}, kEnter{"Enter", 0x0D};

// The game's side of the world: it refills the population near the player.
class Town {
 public:
  // The fixed seed gives the same sequence of random numbers in each run.
  explicit Town(testbench::GameModule& game) : game_(game), random_(20261221) {}

  void second_passed() {
    testbench::Vec3 at = player_at();
    refill(testbench::kPeds, kPedsNearby, kPedSpawnNear, kPedSpawnFar, 1.0f);
    // Without a cap the rate is 1, the full refill.
    float traffic = game_.traffic_cap().value_or(1.0f);
    refill(testbench::kVehicles, kCarsNearby, kCarSpawnNear, kCarSpawnFar, traffic);
    for (std::uint8_t kind : {testbench::kPeds, testbench::kVehicles}) {
      for (const Entity& e : game_.entities(kind)) {
        if (game_.player() && e.address == game_.player()->address) continue;
        if (!within(game_.position(e), at, kGameClearsBeyond)) game_.remove(e);
      }
    }
  }

  void drive(double ms) {
    testbench::Vec3 at = player_at();
    at.x += kDriveSpeed * static_cast<float>(ms / 1000);
    // Needs a spawned player, as player_at does; the constructor of Session spawns one before the
    // first frame.
    game_.move_to(*game_.player(), at);
  }

  // The player counts as a ped. With an empty pool the subtraction would wrap round.
  std::size_t peds() const { return game_.count(testbench::kPeds) - 1; }  // without the player
  std::size_t cars() const { return game_.count(testbench::kVehicles); }

 private:
  testbench::Vec3 player_at() const { return game_.position(*game_.player()); }
  static bool within(testbench::Vec3 a, testbench::Vec3 b, float distance) {
    float dx = a.x - b.x, dy = a.y - b.y;
    // Compares squares to avoid a root, ignores height and counts the edge as inside.
    return dx * dx + dy * dy <= distance * distance;
  }

  void refill(std::uint8_t kind, std::size_t wanted, float near, float far, float rate) {
    testbench::Vec3 at = player_at();
    std::size_t nearby = 0;
    for (const Entity& e : game_.entities(kind)) {
      if (within(game_.position(e), at, far)) ++nearby;
    }
    std::uniform_real_distribution<float> chance(0, 1);
    // Each missing entity gets one chance a second, half the rate: with 30 cars missing about 15
    // appear, and at a rate of 0.65 about 10. With enough nearby the loop does not run.
    for (std::size_t i = nearby; i < wanted; ++i) {
      if (chance(random_) > rate * 0.5f) continue;  // a few per second, fewer with the traffic cap
      testbench::Vec3 place = place_around(at, near, far);
      if (kind == testbench::kPeds) {
        game_.spawn_ped(place);
      } else {
        game_.spawn_car(place);
      }
    }
  }

  // A random place between `near` and `far` from `centre`, drawn without the
  // maths library, whose last bits differ between platforms: the session
  // plays the same on every host.
  testbench::Vec3 place_around(testbench::Vec3 centre, float near, float far) {
    std::uniform_real_distribution<float> offset(-far, far);
    // Draws from the square around the centre until a point falls in the ring, which about two in
    // three do. `near` must be smaller than `far`, or the loop would not end.
    for (;;) {
      // The braces fix the order of the draws, x before y; as function arguments they could be
      // drawn in either order.
      testbench::Vec3 place{centre.x + offset(random_), centre.y + offset(random_), centre.z};
      if (within(place, centre, far) && !within(place, centre, near)) return place;
    }
  }

  testbench::GameModule& game_;
  // Shared by the chances and the places, so one extra draw changes everything that follows.
  std::mt19937 random_;
};

class Session {
 public:
  explicit Session(Host& host) : host_(host), town_(host.game()) {
    host_.game().set_notice_facility(true);
    host_.game().spawn_player({0, 0, 0});
    // Runs before the clock has moved, with the player already in place.
    host_.frame();  // start-up
    print_log();
  }

  void play(const char* mode, double seconds) {
    if (!printed_header_) {
      std::printf("\n   time  mode                  peds  cars  total  population\n");
      printed_header_ = true;
    }
    // Keeps the pointer, not a copy, so the text must outlive the mode; the callers pass literals.
    mode_ = mode;
    for (double t = 0; t < seconds * 1000; t += kFrameMs) frame();
  }

  // Holds the combination down for two frames and lets it go for two.
  void press(std::initializer_list<Key> combination, const char* what) {
    std::string names;
    for (const Key& k : combination) {
      if (!names.empty()) names += '+';
      names += k.name;
    }
    std::printf("  keys | %-15s %s\n", names.c_str(), what);
    // The keys go down before a frame runs, so that the host meets the whole combination at once.
    for (const Key& k : combination) host_.game().set_game_key(k.virtual_key, true);
    frame();
    frame();
    for (const Key& k : combination) host_.game().set_game_key(k.virtual_key, false);
    frame();
    frame();
  }

  void summary() const {
    std::printf("\n  average over the last 60 s of each mode:\n");
    for (const auto& [mode, rows] : rows_) {  // in the order the modes were played
      double peds = 0, cars = 0;
      // Six rows, ten seconds apart, make the 60 s. Of nine rows the first three are left out,
      // which keeps the change from the previous mode out of the average.
      std::size_t from = rows.size() > 6 ? rows.size() - 6 : 0;
      for (std::size_t i = from; i < rows.size(); ++i) {
        peds += static_cast<double>(rows[i].first);
        cars += static_cast<double>(rows[i].second);
      }
      // Not zero: print_row adds a mode together with its first row.
      double n = static_cast<double>(rows.size() - from);
      std::printf("    %-12s %6.1f peds  %6.1f cars\n", mode.c_str(), peds / n, cars / n);
    }
    std::fflush(stdout);
  }

 private:
  void frame() {
    // The order matters: the player moves and the town refills before the host's frame, and the
    // row below counts what that frame left.
    host_.advance_ms(static_cast<std::uint64_t>(kFrameMs));
    clock_ms_ += kFrameMs;
    town_.drive(kFrameMs);
    if (clock_ms_ >= next_second_) {
      town_.second_passed();
      // Adding to the due time, not to the clock, keeps the seconds from drifting by part of a
      // frame.
      next_second_ += 1000;
    }
    host_.frame();
    print_log();
    if (clock_ms_ >= next_row_) {
      print_row();
      next_row_ += 10'000;
    }
  }

  void print_log() {
    for (const std::string& line : host_.fresh_log()) std::printf("  log  | %s\n", line.c_str());
    std::fflush(stdout);
  }

  void print_row() {
    std::size_t peds = town_.peds(), cars = town_.cars();
    // Rows are grouped by runs of one mode; going back to an earlier name would start a second
    // group.
    if (rows_.empty() || rows_.back().first != mode_) rows_.push_back({mode_, {}});
    rows_.back().second.push_back({peds, cars});
    // One mark for four entities: 120 of them give 30 marks.
    std::string bar((peds + cars) / 4, '#');
    std::printf("  %4.0f s  %-20s  %4zu  %4zu  %5zu  %s\n", clock_ms_ / 1000, mode_, peds, cars, peds + cars,
                bar.c_str());
    std::fflush(stdout);
  }

  Host& host_;
  Town town_;
  bool printed_header_ = false;
  const char* mode_ = "";
  double clock_ms_ = 0;
  double next_second_ = 0;
  double next_row_ = 10'000;
  std::vector<std::pair<std::string, std::vector<std::pair<std::size_t, std::size_t>>>> rows_;
};

}  // namespace

testbench::WorldShape town_shape() {
  testbench::WorldShape shape;
  shape.pools[testbench::kPeds].slots = 2048;
  shape.pools[testbench::kVehicles].slots = 1024;
  return shape;
}

void play_town(Host& host, const std::string& title) {
  std::printf(
      "%s\nA player drives slowly through town (%.0f m/s); the game refills pedestrians and cars\n"
      "around them and clears only what is beyond %.0f m.\n\n",
      title.c_str(), kDriveSpeed, kGameClearsBeyond);
  Session session(host);
  session.play("off", 90);
  session.press({kCtrl, kShift, kF9}, "opens the menu");
  session.press({kEnter}, "chooses \"Ausgewogen\"");
  session.press({kCtrl, kShift, kF9}, "closes the menu");
  session.play("Ausgewogen", 90);
  session.press({kCtrl, kShift, kF9}, "opens the menu");
  session.press({kDown}, "moves to \"Mehr FPS\"");
  session.press({kEnter}, "chooses \"Mehr FPS\"");
  session.press({kCtrl, kShift, kF9}, "closes the menu");
  session.play("Mehr FPS", 90);
  session.press({kCtrl, kShift, kF9}, "opens the menu");
  // kAllOffRow is 5, so five steps reach it, provided the selection starts at the top row when the
  // menu opens.
  for (int i = 0; i < 5; ++i) session.press({kDown}, i < 4 ? "moves down" : "moves to \"Alles ausschalten\"");
  session.press({kEnter}, "chooses \"Alles ausschalten\"");
  session.press({kCtrl, kShift, kF9}, "closes the menu");
  session.play("off again", 60);
  session.summary();
}

}  // namespace demo
