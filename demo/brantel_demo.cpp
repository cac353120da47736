// A play session on the bench, natively, through the mod's own code: the
// player drives through a town whose game keeps spawning pedestrians and cars
// around them and clears only what is very far away. The mod is off, then
// "Ausgewogen", then "Mehr FPS" (chosen in its menu by keys), then switched
// off again with "Alles ausschalten". It prints the log as it happens and the
// population the game simulates, every 10 s of game time.
#include <cmath>
#include <cstdio>
#include <vector>
#include <random>
#include <string>

#include "session.h"

namespace {

using bench::Entity;
using bench::Session;

constexpr double kFrameMs = 1000.0 / 30;
constexpr float kDriveSpeed = 4;         // m/s along the street
constexpr float kGameClearsBeyond = 450;  // the game's own clean-up distance
constexpr std::size_t kPedsNearby = 40, kCarsNearby = 30;
constexpr float kPedSpawnNear = 30, kPedSpawnFar = 80, kCarSpawnNear = 50, kCarSpawnFar = 125;

constexpr std::uint8_t kCtrl = 0x11, kShift = 0x10, kF9 = 0x78, kDown = 0x28, kEnter = 0x0D;

// The game's side of the world: it refills the population near the player.
class Town {
 public:
  explicit Town(Session& s) : s_(s), random_(20261221) {}

  void second_passed() {
    bench::Vec3 at = player_at();
    refill(bench::kPeds, kPedsNearby, kPedSpawnNear, kPedSpawnFar, 1.0f);
    float traffic = s_.game.traffic_cap().value_or(1.0f);
    refill(bench::kVehicles, kCarsNearby, kCarSpawnNear, kCarSpawnFar, traffic);
    for (std::uint8_t kind : {bench::kPeds, bench::kVehicles}) {
      for (const Entity& e : s_.game.entities(kind)) {
        if (s_.game.player() && e.address == s_.game.player()->address) continue;
        if (distance(s_.game.position(e), at) > kGameClearsBeyond) s_.game.remove(e);
      }
    }
  }

  void drive(double ms) {
    bench::Vec3 at = player_at();
    at.x += kDriveSpeed * static_cast<float>(ms / 1000);
    s_.game.move_to(*s_.game.player(), at);
  }

  std::size_t peds() const { return s_.game.count(bench::kPeds) - 1; }  // without the player
  std::size_t cars() const { return s_.game.count(bench::kVehicles); }

 private:
  bench::Vec3 player_at() const { return s_.game.position(*s_.game.player()); }
  static float distance(bench::Vec3 a, bench::Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

  void refill(std::uint8_t kind, std::size_t wanted, float near, float far, float rate) {
    bench::Vec3 at = player_at();
    std::size_t nearby = 0;
    for (const Entity& e : s_.game.entities(kind)) {
      if (distance(s_.game.position(e), at) <= far) ++nearby;
    }
    std::uniform_real_distribution<float> angle(0, 360), radius(near, far), chance(0, 1);
    for (std::size_t i = nearby; i < wanted; ++i) {
      if (chance(random_) > rate * 0.5f) continue;  // a few per second, fewer with the traffic cap
      if (kind == bench::kPeds) {
        s_.game.spawn_ped_near_player(radius(random_), angle(random_));
      } else {
        s_.game.spawn_car_near_player(radius(random_), angle(random_));
      }
    }
  }

  Session& s_;
  std::mt19937 random_;
};

bench::WorldShape big_town() {
  bench::WorldShape shape;
  shape.pools[bench::kPeds].slots = 2048;
  shape.pools[bench::kVehicles].slots = 1024;
  return shape;
}

class Demo {
 public:
  Demo() : s_(big_town()), town_(s_) {
    s_.game.set_notice_facility(true);
    s_.game.spawn_player({0, 0, 0});
    s_.link();
    s_.frame();
    print_log();
    std::printf("\n   time  mode                  peds  cars  total  population\n");
  }

  void play(const char* mode, double seconds) {
    mode_ = mode;
    for (double t = 0; t < seconds * 1000; t += kFrameMs) frame();
  }

  void keys(std::initializer_list<std::uint8_t> combination) {
    std::vector<std::uint8_t> pressed(combination);
    for (auto k : pressed) s_.key_down(k);
    frame();
    frame();
    for (auto k : pressed) s_.key_up(k);
    frame();
    frame();
  }

  void frame() {
    s_.advance(static_cast<std::uint64_t>(kFrameMs));
    clock_ms_ += kFrameMs;
    town_.drive(kFrameMs);
    if (clock_ms_ >= next_second_) {
      town_.second_passed();
      next_second_ += 1000;
    }
    s_.frame();
    print_log();
    if (clock_ms_ >= next_row_) {
      print_row();
      next_row_ += 10'000;
    }
  }

  void print_log() {
    for (const std::string& line : s_.fresh_log()) std::printf("  log | %s\n", line.c_str());
  }

  void summary() const {
    std::printf("\n  average over the last 60 s of each mode:\n");
    for (const auto& [mode, rows] : rows_) {  // in the order the modes were played
      double peds = 0, cars = 0;
      std::size_t from = rows.size() > 6 ? rows.size() - 6 : 0;
      for (std::size_t i = from; i < rows.size(); ++i) {
        peds += rows[i].first;
        cars += rows[i].second;
      }
      double n = static_cast<double>(rows.size() - from);
      std::printf("    %-12s %6.1f peds  %6.1f cars\n", mode.c_str(), peds / n, cars / n);
    }
  }

 private:
  void print_row() {
    std::size_t peds = town_.peds(), cars = town_.cars();
    if (rows_.empty() || rows_.back().first != mode_) rows_.push_back({mode_, {}});
    rows_.back().second.push_back({peds, cars});
    std::string bar((peds + cars) / 4, '#');
    std::printf("  %4.0f s  %-20s  %4zu  %4zu  %5zu  %s\n", clock_ms_ / 1000, mode_, peds, cars, peds + cars,
                bar.c_str());
  }

  Session s_;
  Town town_;
  const char* mode_ = "";
  double clock_ms_ = 0;
  double next_second_ = 0;
  double next_row_ = 10'000;
  std::vector<std::pair<std::string, std::vector<std::pair<std::size_t, std::size_t>>>> rows_;
};

}  // namespace

int main() {
  std::printf("Brantel on the bench: a player driving slowly through town (%.0f m/s), the game refilling\n"
              "pedestrians and cars around them and clearing only what is beyond %.0f m.\n\n",
              kDriveSpeed, kGameClearsBeyond);
  Demo demo;
  demo.play("off", 90);
  demo.keys({kCtrl, kShift, kF9});  // the menu
  demo.keys({kEnter});              // "Ausgewogen"
  demo.keys({kCtrl, kShift, kF9});  // closed
  demo.play("Ausgewogen", 90);
  demo.keys({kCtrl, kShift, kF9});
  demo.keys({kDown});
  demo.keys({kEnter});  // "Mehr FPS"
  demo.keys({kCtrl, kShift, kF9});
  demo.play("Mehr FPS", 90);
  demo.keys({kCtrl, kShift, kF9});
  for (int i = 0; i < 5; ++i) demo.keys({kDown});
  demo.keys({kEnter});  // "Alles ausschalten"
  demo.keys({kCtrl, kShift, kF9});
  demo.play("off again", 60);
  demo.summary();
  return 0;
}
