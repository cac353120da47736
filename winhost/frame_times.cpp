// The time a player's frames spend in the mod: the product DLL under wine in
// a process like a game's (user32 loaded, the game's window in front, keys on
// the system keyboard, the real clock), run under a display of its own
// (tests/e2e/run-foreground), at 144 frames a second for three minutes of
// play with full pools of 131072 pedestrians and 131072 cars.
//
// The session: start-up; at 2 s the first visit to the menu chooses
// "Ausgewogen", at 60 s "Mehr FPS", at 120 s "Alles ausschalten" and at 150 s
// "Ausgewogen" again, each by its keys (Ctrl+Shift+F9, Down, Enter,
// Ctrl+Shift+F9). While a preset is on, the removal pass runs every 1.5 s.
// Every pedestrian and car is far away: each pass removes its four
// pedestrians, and the game refills its pools once a second, far from the
// player. The game keeps its cars, so that the pass asks it about each far
// car it tries and deletes none: the bench game's own delete of a car looks
// through all its entities, a cost of the bench, not of the mod (the program
// times one such delete and prints it beside the rest).
//
// Each frame times the hook, and one GetForegroundWindow right after it, the
// one round trip to the system that a tick in front can't do without.
// Printed: the hook's time per frame (p50, p99, p99.9, max) beside that of
// the GetForegroundWindow calls, and the frames of start-up, of the menu
// visits and of the removal passes. The program stops without results when
// a visit's line is missing from the log: the keys did not reach the DLL.
//
// A benchmark, not a test: frame_times BRANTEL_DLL.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "winhost/game_process.h"

namespace {

using namespace winhost;

constexpr std::uint32_t kSlots = 131072;
constexpr double kFrameUs = 1e6 / 144;
constexpr double kSessionSeconds = 180;
constexpr float kFarMetres = 1000;
constexpr double kTapSeconds = 0.25;   // from one key of a visit to the next
constexpr double kHoldSeconds = 0.05;  // how long a key is held

void fail(const char* what) {
  std::printf("frame_times: %s\n", what);
  ExitProcess(1);
}

void handler() {}

// One visit to the menu: opened at `at_s`, `downs` rows down, Enter, closed.
struct Visit {
  double at_s;
  int downs;
  const char* chosen;
  const char* logged;  // the line the choice writes
};

const Visit kVisits[] = {
    {2, 0, "Ausgewogen", "Brantel: peds=120m, cars=185m, traffic cap=false"},
    {60, 1, "Mehr FPS", "Brantel: peds=85m, cars=130m, traffic cap=true"},
    {120, 5, "Alles ausschalten", "Brantel: peds=0m, cars=0m, traffic cap=false"},
    {150, 0, "Ausgewogen", "Brantel: peds=120m, cars=185m, traffic cap=false"},
};

struct KeyEvent {
  double at_s;
  std::vector<BYTE> keys;
  bool down;
};

std::vector<KeyEvent> key_events() {
  std::vector<KeyEvent> events;
  for (const Visit& visit : kVisits) {
    std::vector<std::vector<BYTE>> taps = {{VK_CONTROL, VK_SHIFT, VK_F9}};
    for (int i = 0; i < visit.downs; ++i) taps.push_back({VK_DOWN});
    taps.push_back({VK_RETURN});
    taps.push_back({VK_CONTROL, VK_SHIFT, VK_F9});
    for (std::size_t i = 0; i < taps.size(); ++i) {
      double at = visit.at_s + kTapSeconds * static_cast<double>(i);
      events.push_back({at, taps[i], true});
      events.push_back({at + kHoldSeconds, taps[i], false});
    }
  }
  return events;
}

// The index of the visit under way at `t` seconds (from its first key to a
// tap's time after its last), or -1.
int visit_at(double t) {
  for (int i = 0; i < static_cast<int>(std::size(kVisits)); ++i) {
    double end = kVisits[i].at_s + kTapSeconds * (kVisits[i].downs + 3);
    if (t >= kVisits[i].at_s && t < end) return i;
  }
  return -1;
}

// Fills the pools up to their last slot again, far from the player, as the
// game keeps doing.
void refill(testbench::GameModule& game) {
  for (std::size_t n = game.count(testbench::kPeds); n < kSlots; ++n)
    game.spawn_ped_near_player(kFarMetres, static_cast<float>(n % 360));
  for (std::size_t n = game.count(testbench::kVehicles); n < kSlots; ++n)
    game.set_kept(game.spawn_car_near_player(kFarMetres, static_cast<float>(n % 360)), true);
}

// Microseconds of the bench game's own delete of one car at full pools.
double game_car_delete_us(testbench::GameModule& game) {
  testbench::Entity car = game.entities(testbench::kVehicles).back();
  double start = now_us();
  game.remove(car);
  double spent = now_us() - start;
  refill(game);
  return spent;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

double most(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The first visit whose line the log lacks, in the visits' order; null when
// it holds them all.
const Visit* missing_visit(const std::string& log) {
  std::size_t from = 0;
  for (const Visit& visit : kVisits) {
    from = log.find(std::string("] ") + visit.logged + "\r\n", from);
    if (from == std::string::npos) return &visit;
    ++from;
  }
  return nullptr;
}

std::size_t count_lines(const std::string& log, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = log.find("] " + line + "\r\n"); at != std::string::npos;
       at = log.find("] " + line + "\r\n", at + 1))
    ++count;
  return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: frame_times BRANTEL_DLL\n");
    return 2;
  }
  HWND window = make_window();
  if (!in_front(window)) fail("the window is not in front; run under a display of its own (tests/e2e/run-foreground)");

  testbench::WorldShape shape;
  shape.pools[testbench::kPeds].slots = kSlots;
  shape.pools[testbench::kVehicles].slots = kSlots;
  testbench::GameModule game(shape);
  provide_memory_imports(game);
  game.spawn_player();
  refill(game);
  std::vector<double> car_deletes;
  for (int i = 0; i < 5; ++i) car_deletes.push_back(game_car_delete_us(game));

  Mod mod;
  if (!load(mod, argv[1], game, 0, reinterpret_cast<void*>(&handler))) fail("can't load the DLL");

  std::vector<KeyEvent> events = key_events();
  std::size_t next_event = 0;
  std::vector<double> hook_us, frame_at_s, foreground_us, pass_us, first_visit_us, later_visits_us;
  double start_up_us = 0;
  std::size_t peds_removed = 0, cars_removed = 0, behind = 0;
  bool always_in_front = true;
  double start = now_us(), deadline = start, last_refill_s = 0;
  for (;;) {
    double t = (now_us() - start) / 1e6;
    if (t >= kSessionSeconds) break;
    pump();
    for (; next_event < events.size() && events[next_event].at_s <= t; ++next_event) {
      for (BYTE key : events[next_event].keys) press(key, events[next_event].down);
      always_in_front = always_in_front && in_front(window);
    }
    std::size_t peds = game.count(testbench::kPeds), cars = game.count(testbench::kVehicles);

    double before = now_us();
    mod.hook();
    double after = now_us();
    GetForegroundWindow();
    double spent = after - before;
    foreground_us.push_back(now_us() - after);
    hook_us.push_back(spent);
    frame_at_s.push_back(t);

    std::size_t peds_gone = peds - game.count(testbench::kPeds), cars_gone = cars - game.count(testbench::kVehicles);
    peds_removed += peds_gone;
    cars_removed += cars_gone;
    if (hook_us.size() == 1) start_up_us = spent;
    if (peds_gone + cars_gone > 0) pass_us.push_back(spent);
    int visit = visit_at(t);
    if (visit == 0) first_visit_us.push_back(spent);
    if (visit > 0) later_visits_us.push_back(spent);

    // The rest of the game's frame: its own work, then waiting for the next one.
    if (t - last_refill_s >= 1) {
      refill(game);
      game.clear_calls();
      last_refill_s = t;
    }
    deadline += kFrameUs;
    double now = now_us();
    if (now > deadline + kFrameUs) {
      ++behind;
      deadline = now;
    }
    while ((now = now_us()) < deadline) Sleep(static_cast<DWORD>(std::ceil((deadline - now) / 1000)));
  }
  double seconds = (now_us() - start) / 1e6;
  int stopped = mod.unload();

  std::string log = read_file(L"drelk.log");
  if (!always_in_front || !in_front(window)) fail("the window left the front during the session");
  if (const Visit* visit = missing_visit(log)) {
    std::printf("frame_times: the log lacks the choice of \"%s\" at %.0f s\n", visit->chosen, visit->at_s);
    fail("the keys did not reach the DLL");
  }
  if (count_lines(log, "menu: shown") != std::size(kVisits)) fail("the menu was not shown once a visit");
  if (stopped != 0) fail("drelk_unload failed");
  if (peds_removed == 0) fail("the removal passes removed nothing");

  std::printf(
      "the product DLL in front, %zu frames in %.1f s (%.1f a second, %zu frames late by more than one), full pools "
      "of %u slots; %zu peds and %zu cars removed in %zu passes\n",
      hook_us.size(), seconds, static_cast<double>(hook_us.size()) / seconds, behind, kSlots, peds_removed,
      cars_removed, pass_us.size());
  std::printf("%-40s %10s %10s %10s %10s\n", "per frame (us)", "p50", "p99", "p99.9", "max");
  auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("%-40s %10.1f %10.1f %10.1f %10.1f\n", name, percentile(values, 0.5), percentile(values, 0.99),
                percentile(values, 0.999), most(values));
  };
  row("in the hook", hook_us);
  row("one GetForegroundWindow after it", foreground_us);
  row("removal pass frames", pass_us);
  row("first menu visit (Ausgewogen)", first_visit_us);
  row("later menu visits", later_visits_us);
  std::size_t slowest = static_cast<std::size_t>(std::max_element(hook_us.begin(), hook_us.end()) - hook_us.begin());
  std::printf(
      "start-up frame %.1f us; the slowest frame %.1f us at %.2f s; the bench game's own delete of a car at full "
      "pools %.1f us (median of %zu)\n",
      start_up_us, hook_us[slowest], frame_at_s[slowest], percentile(car_deletes, 0.5), car_deletes.size());
  std::printf(
      "result: frame_times frames=%zu seconds=%.1f behind=%zu p50_us=%.1f p99_us=%.1f p999_us=%.1f max_us=%.1f "
      "foreground_p50_us=%.1f foreground_p99_us=%.1f foreground_p999_us=%.1f foreground_max_us=%.1f "
      "start_up_us=%.1f first_visit_max_us=%.1f later_visits_max_us=%.1f passes=%zu pass_p50_us=%.1f "
      "pass_max_us=%.1f game_car_delete_us=%.1f peds_removed=%zu cars_removed=%zu\n",
      hook_us.size(), seconds, behind, percentile(hook_us, 0.5), percentile(hook_us, 0.99), percentile(hook_us, 0.999),
      most(hook_us), percentile(foreground_us, 0.5), percentile(foreground_us, 0.99), percentile(foreground_us, 0.999),
      most(foreground_us), start_up_us, most(first_visit_us), most(later_visits_us), pass_us.size(),
      percentile(pass_us, 0.5), most(pass_us), percentile(car_deletes, 0.5), peds_removed, cars_removed);
  DestroyWindow(window);
  return 0;
}
