// The removal pass against full pools of 256, 4096 and 131072 slots, beside
// two floors: a plain loop that reads every slot word once and counts the live
// ones, and that loop with the reads of where the 160 entities a pass examines
// stand (testbench/removal_floor.h). Every slot holds a ped inside the radius,
// so each pass reads the whole pool and examines its 160 entries without
// removing any.
//
// Hot runs pass after pass. Cold hands freed blocks back to the system and
// pushes the pool and everything else out of the caches before each pass, as
// 1.5 s of the game's own work would.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <utility>
#include <vector>

#include "brantel/balance.h"
#include "drelk-rt/base/link.h"
#include "testbench/removal_floor.h"
#include "testbench/simulated_game.h"
#include "testbench/simulated_host.h"

namespace {

struct LinkedHost {
  LinkedHost() {
    host.fill(DRELK_LINK, nullptr);
    drelk::record_link();
  }
  testbench::Host host;
};

struct FullPool : LinkedHost {
  explicit FullPool(std::uint32_t slots) : game(shape_of(slots)) {
    game.link(DRELK_LINK);
    game.spawn_player({0, 0, 0});
    for (std::uint32_t i = 1; i < slots; ++i) game.spawn_ped_near_player(50, 0.01f * static_cast<float>(i));
    balance.settings = {1, 0, 0};
  }
  static testbench::WorldShape shape_of(std::uint32_t slots) {
    testbench::WorldShape shape;
    shape.pools[testbench::kPeds].slots = slots;
    return shape;
  }

  testbench::GameModule game;
  brantel::Balance balance;
};

// Larger than the last-level cache.
void evict_caches() {
  static std::vector<unsigned char> sweep(64u << 20);
  for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
  benchmark::ClobberMemory();
  malloc_trim(0);
}

bool is_cold(const benchmark::State& state) { return state.range(1) != 0; }

void prepare(benchmark::State& state) {
  if (!is_cold(state)) return;
  state.PauseTiming();
  evict_caches();
  state.ResumeTiming();
}

void count_slots(benchmark::State& state, std::uint32_t slots) {
  state.counters["slots"] = slots;
  state.counters["ns_per_slot"] =
      benchmark::Counter(static_cast<double>(slots) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RemovalPass(benchmark::State& state) {
  const auto slots = static_cast<std::uint32_t>(state.range(0));
  FullPool world(slots);
  brantel::run_removal_pass(world.balance);  // grows what the pass keeps
  std::int64_t allocations = world.host.memory().alloc_calls + world.host.memory().realloc_calls;
  for (auto _ : state) {
    prepare(state);
    world.game.clear_calls();
    brantel::run_removal_pass(world.balance);
  }
  allocations = world.host.memory().alloc_calls + world.host.memory().realloc_calls - allocations;
  count_slots(state, slots);
  state.counters["allocs_per_pass"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// The least a pass can do: read each slot word once.
void BM_SlotWordFloor(benchmark::State& state) {
  const auto slots = static_cast<std::uint32_t>(state.range(0));
  FullPool world(slots);
  const testbench::RemovalFloor floor(world.game, testbench::kPeds, {0, 0, 0}, brantel::ped_radius_m(1));
  for (auto _ : state) {
    prepare(state);
    benchmark::DoNotOptimize(floor.count_live());
  }
  count_slots(state, slots);
}

// The least a pass can do, with what it must examine: the slot words, and
// where the 160 entities from the cursor on stand beside the radius.
void BM_FairFloor(benchmark::State& state) {
  const auto slots = static_cast<std::uint32_t>(state.range(0));
  FullPool world(slots);
  testbench::RemovalFloor floor(world.game, testbench::kPeds, {0, 0, 0}, brantel::ped_radius_m(1));
  for (auto _ : state) {
    prepare(state);
    benchmark::DoNotOptimize(floor.pass());
  }
  count_slots(state, slots);
}

// Each pass beside its floors, hot and then cold. Each cold pass first sweeps
// 64 MiB: a fixed count keeps the run short.
int register_pairs() {
  for (std::int64_t cold : {0, 1}) {
    for (std::int64_t slots : {256, 4096, 131072}) {
      for (auto [name, run] : {std::pair{"BM_RemovalPass", &BM_RemovalPass},
                               {"BM_SlotWordFloor", &BM_SlotWordFloor},
                               {"BM_FairFloor", &BM_FairFloor}}) {
        auto* b = benchmark::RegisterBenchmark(name, run)->Args({slots, cold})->ArgNames({"slots", "cold"});
        b->Unit(benchmark::kMicrosecond);
        if (cold != 0) b->Iterations(400);
      }
    }
  }
  return 0;
}
const int kRegistered = register_pairs();

}  // namespace
