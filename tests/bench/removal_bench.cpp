// The removal pass against full pools of 256, 4096 and 131072 slots. Every
// slot holds a ped inside the radius, so each pass enumerates the whole pool
// and examines its 160 entries without removing any.
#include <benchmark/benchmark.h>

#include "brantel/balance.h"
#include "drelk-rt/base/link.h"
#include "game.h"
#include "host.h"

namespace {

void BM_RemovalPass(benchmark::State& state) {
  const auto slots = static_cast<std::uint32_t>(state.range(0));
  bench::Host host;
  host.fill(DRELK_LINK, nullptr);
  drelk::record_link();
  bench::WorldShape shape;
  shape.pools[bench::kPeds].slots = slots;
  bench::GameModule game(shape);
  game.link(DRELK_LINK);
  game.spawn_player({0, 0, 0});
  for (std::uint32_t i = 1; i < slots; ++i) game.spawn_ped_near_player(50, 0.01f * static_cast<float>(i));
  brantel::Balance balance;
  balance.settings = {1, 0, 0};
  for (auto _ : state) {
    game.clear_calls();
    brantel::run_removal_pass(balance);
  }
  state.counters["slots"] = slots;
  state.counters["ns_per_slot"] = benchmark::Counter(static_cast<double>(slots) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemovalPass)->Arg(256)->Arg(4096)->Arg(131072)->Unit(benchmark::kMicrosecond);

}  // namespace
