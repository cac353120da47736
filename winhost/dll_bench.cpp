// Times the real DLL under wine, linked with the bench's game: (a) the steady
// tick (the menu closed, nothing pressed, the removal timer scheduled but not
// due) and (b) the tick that runs the removal pass on a full ped pool of
// 131072 slots, and on one of 256, every ped inside the radius so that none
// goes, and (c) on the full pool where every ped is a driver beyond the
// radius: each one examined leads the pass into the game three times, and
// after each call the pass checks the game's memory afresh. After each pass
// over the pool of 131072 slots near the player, the floor loop of
// testbench/removal_floor.h over the same pools in this process: the least such
// a pass can do. The clock is the bench's own, so the timer fires only when
// the bench moves it. The program loads no user32, so the DLL finds no
// foreground check and reads the game's key buffer: the figures are the
// library's own code, where the product and the build at -O3 differ. A game's
// process, with its window in front and the real clock, is timed by keyreads
// and frame_times. A benchmark, not a test:
//   dll_bench DLL [DLL...]
// One column per DLL, and a "result:" line per DLL for `make bench`'s summary.
// The DLLs take turns, each turn a fresh copy in a fresh game, so that all of
// them see the same machine.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "testbench/removal_floor.h"
#include "winhost/game_process.h"

namespace {

using namespace winhost;

constexpr std::uint32_t kPoolSlots = 131072;
constexpr std::uint32_t kSmallPoolSlots = 256;
constexpr std::uint64_t kRemovalPeriodMs = 1500;
constexpr int kTurns = 15;
constexpr int kTickBatches = 50;
constexpr int kTicksPerBatch = 10000;
constexpr int kPassesPerTurn = 10;
// The radii of "Ausgewogen", the choice the mod runs with here.
constexpr float kPedRadiusM = 120;
constexpr float kCarRadiusM = 185;

void fail(const char* what) {
  std::printf("dll_bench: %s (error %lu)\n", what, GetLastError());
  ExitProcess(1);
}

// The bench's clock, in microseconds.
std::int64_t g_now_us = 1000000;
std::int32_t counter(std::int64_t* out) {
  *out = g_now_us;
  return 1;
}
std::int32_t frequency(std::int64_t* out) {
  *out = 1000000;
  return 1;
}
void advance_ms(std::uint64_t ms) { g_now_us += static_cast<std::int64_t>(ms) * 1000; }

// A folder of our own for the game's files and the DLL's logs.
std::wstring g_folder;
DWORD WINAPI game_exe_path(HMODULE, wchar_t* buffer, DWORD capacity) {
  std::wstring exe = g_folder + L"game.exe";
  DWORD length = static_cast<DWORD>(exe.size());
  if (length >= capacity) return capacity;
  std::wmemcpy(buffer, exe.c_str(), length + 1);
  return length;
}

void handler() {}

double seconds_between(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER ticks;
  QueryPerformanceFrequency(&ticks);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(ticks.QuadPart);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// A loaded copy of one DLL, linked with `game`, in the steady state.
class Mod {
 public:
  Mod(const std::wstring& dll, testbench::GameModule& game) : game_(game) {
    static int copies = 0;
    copy_ = g_folder + L"drelk_brantel_" + std::to_wstring(copies++) + L".dll";
    if (!CopyFileW(dll.c_str(), copy_.c_str(), FALSE)) fail("can't copy the DLL");
    module_ = LoadLibraryW(copy_.c_str());
    auto* link = module_ ? exported<drelk_link_table*>(module_, "DRELK_LINK") : nullptr;
    hook_ = module_ ? exported<void (*)()>(module_, "drelk_input_hook") : nullptr;
    unload_ = module_ ? exported<int (*)()>(module_, "drelk_unload") : nullptr;
    if (!link || !hook_ || !unload_) fail("can't load the DLL");
    game.link(*link);
    fill_link(*link, cells_, reinterpret_cast<void*>(&handler));
    link->perf_counter = cells_.add<drelk_counter_fn>(reinterpret_cast<void*>(&counter));
    link->perf_frequency = cells_.add<drelk_counter_fn>(reinterpret_cast<void*>(&frequency));
    link->module_file_name = cells_.add<drelk_module_file_name_fn>(reinterpret_cast<void*>(&game_exe_path));
    steady();
  }
  Mod(const Mod&) = delete;
  Mod& operator=(const Mod&) = delete;
  ~Mod() {
    unload_();
    FreeLibrary(module_);
    DeleteFileW(copy_.c_str());
  }

  void frame() { hook_(); }

 private:
  void tap(const std::vector<std::uint8_t>& keys) {
    for (std::uint8_t k : keys) game_.set_game_key(k, true);
    advance_ms(16);
    frame();
    for (std::uint8_t k : keys) game_.set_game_key(k, false);
    advance_ms(16);
    frame();
    advance_ms(60);
  }
  // Start-up, then "Ausgewogen" from the menu: the removal timer is scheduled.
  void steady() {
    frame();
    tap({0x11, 0x10, 0x78});  // the menu
    tap({0x0D});              // "Ausgewogen"
    tap({0x11, 0x10, 0x78});  // closed
    frame();
  }

  testbench::GameModule& game_;
  std::wstring copy_;
  HMODULE module_ = nullptr;
  void (*hook_)() = nullptr;
  int (*unload_)() = nullptr;
  Cells cells_;
};

void prepare_game(testbench::GameModule& game) {
  winhost::provide_memory_imports(game);
  game.spawn_player();
}

// Nanoseconds per steady tick in one turn: the best of its batches, the one
// that the rest of the machine disturbed least.
double steady_tick_ns(const std::wstring& dll) {
  testbench::GameModule game;
  prepare_game(game);
  Mod mod(dll, game);
  double best = 0;
  for (int batch = 0; batch < kTickBatches; ++batch) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kTicksPerBatch; ++i) mod.frame();
    QueryPerformanceCounter(&end);
    double ns = seconds_between(start, end) * 1e9 / kTicksPerBatch;
    if (batch == 0 || ns < best) best = ns;
  }
  return best;
}

// Microseconds of each tick that runs the removal pass over a full pool of
// `slots`, after the first, which grows what the pass keeps. `peds_left`
// counts the pool afterwards. With `floor_us`, the floor loop over the same
// pools after each of those ticks, in microseconds.
enum class Peds { Near, FarDrivers };

template <class Work>
double microseconds_of(Work work) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  work();
  QueryPerformanceCounter(&end);
  return seconds_between(start, end) * 1e6;
}

std::vector<double> removal_ticks_us(const std::wstring& dll, std::uint32_t slots, std::size_t& peds_left,
                                     Peds peds = Peds::Near, std::vector<double>* floor_us = nullptr) {
  testbench::WorldShape shape;
  shape.pools[testbench::kPeds].slots = slots;
  testbench::GameModule game(shape);
  prepare_game(game);
  std::optional<testbench::Entity> car;  // the one all far drivers sit in; the game keeps it
  if (peds == Peds::FarDrivers) {
    car = game.spawn_car_near_player(300);
    game.set_kept(*car, true);
  }
  for (std::uint32_t i = 1; i < slots; ++i) {
    float degrees = 0.01f * static_cast<float>(i);
    if (car) {
      game.put_in_car(game.spawn_ped_near_player(300, degrees), *car);
    } else {
      game.spawn_ped_near_player(50, degrees);
    }
  }
  Mod mod(dll, game);
  testbench::RemovalFloor ped_floor(game, testbench::kPeds, {}, kPedRadiusM);
  testbench::RemovalFloor car_floor(game, testbench::kVehicles, {}, kCarRadiusM);
  volatile std::uint32_t beyond = 0;
  std::vector<double> passes;
  for (int pass = 0; pass <= kPassesPerTurn; ++pass) {
    advance_ms(kRemovalPeriodMs);
    double us = microseconds_of([&] { mod.frame(); });
    if (pass > 0) passes.push_back(us);
    if (floor_us == nullptr) continue;
    us = microseconds_of([&] { beyond = beyond + ped_floor.pass() + car_floor.pass(); });
    if (pass > 0) floor_us->push_back(us);
  }
  peds_left = game.count(testbench::kPeds);
  return passes;
}

// The figures of one DLL over all its turns.
struct Figures {
  std::size_t size = 0;
  std::vector<double> tick_ns;
  std::vector<double> removal_us;
  std::vector<double> floor_removal_us;  // the floor loop beside removal_us
  std::vector<double> small_removal_us;
  std::vector<double> drivers_removal_us;
  std::size_t peds_left = 0;
  std::size_t small_peds_left = 0;
  std::size_t drivers_left = 0;
};

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::size_t file_size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) fail("can't read a DLL's size");
  return data.nFileSizeLow;
}

void make_folder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  g_folder = std::wstring(temp) + L"drelk_dll_bench_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(g_folder.c_str(), nullptr);
  CreateDirectoryW((g_folder + L"mods").c_str(), nullptr);
}

void remove_files(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void remove_folder() {
  remove_files(g_folder + L"mods\\");
  remove_files(g_folder);
  RemoveDirectoryW((g_folder + L"mods").c_str());
  RemoveDirectoryW(g_folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: dll_bench DLL [DLL...]\n");
    return 2;
  }
  make_folder();
  std::vector<std::wstring> dlls(argv + 1, argv + argc);
  std::vector<Figures> figures(dlls.size());
  for (std::size_t i = 0; i < dlls.size(); ++i) figures[i].size = file_size(dlls[i]);
  for (int turn = 0; turn < kTurns; ++turn) {
    for (std::size_t i = 0; i < dlls.size(); ++i) {
      figures[i].tick_ns.push_back(steady_tick_ns(dlls[i]));
      std::vector<double> passes =
          removal_ticks_us(dlls[i], kPoolSlots, figures[i].peds_left, Peds::Near, &figures[i].floor_removal_us);
      figures[i].removal_us.insert(figures[i].removal_us.end(), passes.begin(), passes.end());
      passes = removal_ticks_us(dlls[i], kSmallPoolSlots, figures[i].small_peds_left);
      figures[i].small_removal_us.insert(figures[i].small_removal_us.end(), passes.begin(), passes.end());
      passes = removal_ticks_us(dlls[i], kPoolSlots, figures[i].drivers_left, Peds::FarDrivers);
      figures[i].drivers_removal_us.insert(figures[i].drivers_removal_us.end(), passes.begin(), passes.end());
    }
  }
  remove_folder();

  std::printf(
      "the real DLL under wine, %d turns of each: the best of %d batches of %d steady ticks and %d removal passes a "
      "turn\n",
      kTurns, kTickBatches, kTicksPerBatch, kPassesPerTurn);
  for (std::size_t i = 0; i < dlls.size(); ++i) std::printf("  [%zu] %s\n", i, narrow(dlls[i]).c_str());
  std::printf("%-44s", "");
  for (std::size_t i = 0; i < dlls.size(); ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "[%zu]", i);
    std::printf(" %12s", label);
  }
  auto row = [&](const char* name, auto value) {
    std::printf("\n%-44s", name);
    for (const Figures& f : figures) value(f);
  };
  row("file size (bytes)", [](const Figures& f) { std::printf(" %12zu", f.size); });
  row("steady tick, median of the turns (ns)", [](const Figures& f) { std::printf(" %12.1f", median(f.tick_ns)); });
  row("steady tick, best turn (ns)", [](const Figures& f) { std::printf(" %12.1f", best(f.tick_ns)); });
  row("removal pass tick, 131072 slots, median (us)",
      [](const Figures& f) { std::printf(" %12.1f", median(f.removal_us)); });
  row("removal pass tick, best (us)", [](const Figures& f) { std::printf(" %12.1f", best(f.removal_us)); });
  row("floor loop beside it, median (us)",
      [](const Figures& f) { std::printf(" %12.1f", median(f.floor_removal_us)); });
  row("floor loop beside it, best (us)", [](const Figures& f) { std::printf(" %12.1f", best(f.floor_removal_us)); });
  row("removal pass tick, 256 slots, median (us)",
      [](const Figures& f) { std::printf(" %12.1f", median(f.small_removal_us)); });
  row("removal pass tick, 256 slots, best (us)",
      [](const Figures& f) { std::printf(" %12.1f", best(f.small_removal_us)); });
  row("removal pass tick, far drivers, median (us)",
      [](const Figures& f) { std::printf(" %12.1f", median(f.drivers_removal_us)); });
  row("removal pass tick, far drivers, best (us)",
      [](const Figures& f) { std::printf(" %12.1f", best(f.drivers_removal_us)); });
  row("peds left after the passes",
      [](const Figures& f) { std::printf(" %12zu", f.peds_left + f.small_peds_left + f.drivers_left); });
  std::printf("\n");
  for (std::size_t i = 0; i < dlls.size(); ++i) {
    const Figures& f = figures[i];
    std::printf(
        "result: dll_bench dll=%zu size=%zu tick_ns=%.1f best_tick_ns=%.1f removal_us=%.1f best_removal_us=%.1f "
        "small_removal_us=%.2f best_small_removal_us=%.2f drivers_removal_us=%.1f best_drivers_removal_us=%.1f "
        "floor_removal_us=%.1f best_floor_removal_us=%.1f\n",
        i, f.size, median(f.tick_ns), best(f.tick_ns), median(f.removal_us), best(f.removal_us),
        median(f.small_removal_us), best(f.small_removal_us), median(f.drivers_removal_us), best(f.drivers_removal_us),
        median(f.floor_removal_us), best(f.floor_removal_us));
  }
  return 0;
}
