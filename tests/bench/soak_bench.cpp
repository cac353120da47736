// One simulated hour of play at 144 frames a second (518,400 frames) with full
// pools of 131,072 pedestrians and 131,072 cars. In every minute the menu is
// opened, a preset chosen ("Ausgewogen" and "Mehr FPS" in turn) and the menu
// closed again; the removal pass runs every 1500 ms and the game refills what
// it removed once a minute, far from the player. The pedestrians are all far
// away; of the cars only eight a minute are, the others within either preset's
// radius, since the bench's game looks through every entity for a car's
// passengers when a car goes.
//
// Counters: the host's live allocations after the first minute and at the end
// of the hour (a leak shows as a difference), the log's lines in the busiest
// minute after the first and on average, and the entities removed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "testbench/session.h"

namespace {

constexpr std::uint32_t kSlots = 131'072;
constexpr std::uint64_t kFramesPerSecond = 144;
constexpr std::uint64_t kFramesPerMinute = 60 * kFramesPerSecond;
constexpr std::uint64_t kMinutes = 60;
constexpr float kFarMetres = 1000;
// The bench host's counter runs at 10 MHz.
constexpr std::uint64_t kCountsPerSecond = 10'000'000;
constexpr std::int64_t kStartCounts = 10 * kCountsPerSecond;

constexpr std::uint8_t kCtrl = 0x11, kShift = 0x10, kF9 = 0x78, kEnter = 0x0D, kDown = 0x28;

testbench::WorldShape full_pools() {
  testbench::WorldShape shape;
  shape.pools[testbench::kPeds].slots = kSlots;
  shape.pools[testbench::kVehicles].slots = kSlots;
  return shape;
}

constexpr float kNearMetres = 50;
constexpr std::uint32_t kFarCars = 8;

// Fills the pools up to their last slot again, as the game keeps doing.
std::size_t refill(testbench::GameModule& game) {
  std::size_t spawned = 0;
  for (std::size_t n = game.count(testbench::kPeds); n < kSlots; ++n, ++spawned) {
    game.spawn_ped_near_player(kFarMetres, static_cast<float>(n % 360));
  }
  for (std::size_t n = game.count(testbench::kVehicles); n < kSlots; ++n, ++spawned) {
    game.spawn_car_near_player(kFarMetres, static_cast<float>(n % 360));
  }
  return spawned;
}

// The keys of one minute's visit to the menu, by frame within the minute:
// open, (Down,) Enter, close. Each key is held for one frame, and 20 frames
// (139 ms) pass between two, longer than the bounce time.
struct KeyEvent {
  std::uint64_t frame;
  std::vector<std::uint8_t> keys;
  bool down;
};

std::vector<KeyEvent> menu_visit(bool second_preset) {
  std::vector<std::vector<std::uint8_t>> presses = {{kCtrl, kShift, kF9}};
  if (second_preset) presses.push_back({kDown});
  presses.push_back({kEnter});
  presses.push_back({kCtrl, kShift, kF9});
  std::vector<KeyEvent> events;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    std::uint64_t at = 10 + 20 * i;
    events.push_back({at, presses[i], true});
    events.push_back({at + 1, presses[i], false});
  }
  return events;
}

void BM_SoakHour(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testbench::Session s(full_pools());
    s.game.spawn_player();
    for (std::uint32_t n = kFarCars; n < kSlots; ++n)
      s.game.spawn_car_near_player(kNearMetres, static_cast<float>(n % 360));
    refill(s.game);
    s.host.set_counter(kStartCounts);
    s.link();
    s.frame();  // start-up
    const std::int64_t start = s.host.memory().live_blocks;
    testbench::Host::MemoryCounts after_first_minute;
    std::size_t lines_before = s.log().size(), lines_after_first_minute = 0, busiest_minute = 0;
    std::size_t removed = 0;
    state.ResumeTiming();

    for (std::uint64_t minute = 0; minute < kMinutes; ++minute) {
      std::vector<KeyEvent> keys = menu_visit(minute % 2 == 1);
      std::size_t next_key = 0;
      for (std::uint64_t frame = 0; frame < kFramesPerMinute; ++frame) {
        while (next_key < keys.size() && keys[next_key].frame == frame) {
          for (std::uint8_t key : keys[next_key].keys) s.game.set_game_key(key, keys[next_key].down);
          ++next_key;
        }
        // 69,444.4 counts a frame, without drift.
        std::uint64_t total = minute * kFramesPerMinute + frame + 1;
        s.host.set_counter(kStartCounts + static_cast<std::int64_t>(total * kCountsPerSecond / kFramesPerSecond));
        s.library->frame();
      }
      state.PauseTiming();
      std::size_t lines = s.log().size();
      if (minute == 0) {
        after_first_minute = s.host.memory();
        lines_after_first_minute = lines;
      } else {
        busiest_minute = std::max(busiest_minute, lines - lines_before);
      }
      lines_before = lines;
      s.game.clear_calls();
      removed += refill(s.game);
      state.ResumeTiming();
    }

    state.PauseTiming();
    testbench::Host::MemoryCounts end = s.host.memory();
    state.counters["blocks_after_start_up"] = static_cast<double>(start);
    state.counters["blocks_after_minute_1"] = static_cast<double>(after_first_minute.live_blocks);
    state.counters["blocks_at_end"] = static_cast<double>(end.live_blocks);
    state.counters["bytes_after_minute_1"] = static_cast<double>(after_first_minute.live_bytes);
    state.counters["bytes_at_end"] = static_cast<double>(end.live_bytes);
    state.counters["log_lines_busiest_minute"] = static_cast<double>(busiest_minute);
    state.counters["log_lines_per_minute"] =
        static_cast<double>(s.log().size() - lines_after_first_minute) / static_cast<double>(kMinutes - 1);
    state.counters["removed"] = static_cast<double>(removed);
    state.counters["frames"] = static_cast<double>(kMinutes * kFramesPerMinute);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SoakHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
