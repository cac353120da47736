// Reading the settings sources the way start-up reads them (the file, the
// parser, the settings, the mod's registration with its hotkeys bound and the
// start-up messages) at their size limits: good lines in a 64 KiB
// "drelk.toml" and a 16 MiB "settings.toml", each of the three sources full
// of garbage, and the table of shapes that cost the most (BM_Shape), each
// beside a plain scan of the same file (BM_ShapeScan).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "drelk-rt/base/link.h"
#include "drelk-rt/files.h"
#include "drelk/saved_settings.h"
#include "drelk/settings_sources.h"
#include "drelk/startup.h"
#include "testbench/settings_shapes.h"
#include "testbench/simulated_host.h"

namespace {

constexpr std::size_t kHostTextSize = drelk::kConfigTextSize;
constexpr std::size_t kFrameworkFileLimit = 65536;
constexpr std::size_t kSettingsFileLimit = 16777216;
constexpr const char* kSettingsPath = "mods/drelk_brantel/settings.toml";
constexpr drelk::StringView kModId = "drelk_brantel";

testbench::Host& linked_host() {
  static testbench::Host* host = [] {
    auto* h = new testbench::Host;
    h->fill(DRELK_LINK, nullptr);
    drelk::record_link();
    return h;
  }();
  return *host;
}

// The bytes the library holds, and the most it held since the last reset.
struct Footprint {
  std::int64_t live = 0;
  std::int64_t peak = 0;
  void add(std::int64_t bytes) {
    live += bytes;
    peak = std::max(peak, live);
  }
};
Footprint footprint;

// The C library's allocator in the memory cells, as a real host gives it,
// for comparison with the bench host's counting allocator.
DRELK_HOSTCALL void* plain_alloc(std::size_t size) {
  void* block = std::malloc(size);
  if (block) footprint.add(static_cast<std::int64_t>(malloc_usable_size(block)));
  return block;
}
DRELK_HOSTCALL void plain_free(void* block) {
  footprint.add(-static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}
DRELK_HOSTCALL void* plain_realloc(void* block, std::size_t size) {
  std::int64_t before = block ? static_cast<std::int64_t>(malloc_usable_size(block)) : 0;
  void* moved = std::realloc(block, size);
  if (moved) footprint.add(static_cast<std::int64_t>(malloc_usable_size(moved)) - before);
  return moved;
}
drelk::AllocFn plain_alloc_cell = plain_alloc;
drelk::FreeFn plain_free_cell = plain_free;
drelk::ReallocFn plain_realloc_cell = plain_realloc;

// The bench host's allocator, watched the same way through its counts.
drelk::AllocFn host_alloc;
drelk::FreeFn host_free;
drelk::ReallocFn host_realloc;
void watch_host() {
  std::int64_t live = linked_host().memory().live_bytes;
  footprint.add(live - footprint.live);
}
DRELK_HOSTCALL void* watched_alloc(std::size_t size) {
  void* block = host_alloc(size);
  watch_host();
  return block;
}
DRELK_HOSTCALL void watched_free(void* block) {
  host_free(block);
  watch_host();
}
DRELK_HOSTCALL void* watched_realloc(void* block, std::size_t size) {
  void* moved = host_realloc(block, size);
  watch_host();
  return moved;
}
drelk::AllocFn watched_alloc_cell = watched_alloc;
drelk::FreeFn watched_free_cell = watched_free;
drelk::ReallocFn watched_realloc_cell = watched_realloc;

// Range 0 of a benchmark: 0 runs on the bench host's allocator, 1 on malloc.
// Everything the library allocates inside a run is freed inside it.
class Allocator {
 public:
  explicit Allocator(const benchmark::State& state) : Allocator(state.range(0) == 1) {}
  explicit Allocator(bool plain) {
    linked_host();
    saved_ = {DRELK_LINK.alloc, DRELK_LINK.free, DRELK_LINK.realloc};
    if (plain) {
      DRELK_LINK.alloc = &plain_alloc_cell;
      DRELK_LINK.free = &plain_free_cell;
      DRELK_LINK.realloc = &plain_realloc_cell;
    } else {
      host_alloc = *saved_.alloc;
      host_free = *saved_.free;
      host_realloc = *saved_.realloc;
      DRELK_LINK.alloc = &watched_alloc_cell;
      DRELK_LINK.free = &watched_free_cell;
      DRELK_LINK.realloc = &watched_realloc_cell;
      footprint.live = linked_host().memory().live_bytes;
    }
  }
  ~Allocator() {
    DRELK_LINK.alloc = saved_.alloc;
    DRELK_LINK.free = saved_.free;
    DRELK_LINK.realloc = saved_.realloc;
  }
  static const char* name(const benchmark::State& state) { return state.range(0) == 1 ? "malloc" : "bench host"; }

 private:
  struct {
    drelk::AllocFn* alloc;
    drelk::FreeFn* free;
    drelk::ReallocFn* realloc;
  } saved_;
};

// The sources of one start-up: the host's field and the two files in the
// bench host's game folder (an empty string: no file).
class Sources {
 public:
  Sources(const std::string& host_text, const std::string& framework_file, const std::string& settings_file) {
    std::memset(field_, 0, sizeof field_);
    std::memcpy(field_, host_text.data(), std::min(host_text.size(), sizeof field_));
    place("drelk.toml", framework_file);
    place(kSettingsPath, settings_file);
  }
  ~Sources() {
    std::filesystem::remove(linked_host().game_folder() + "drelk.toml");
    std::filesystem::remove(linked_host().game_folder() + kSettingsPath);
  }

  // Start-up's reading of all three, in the calls start_up() makes: the
  // framework sources, then the saved settings taken in, the mod registered
  // with its hotkeys bound, and the messages of all of them.
  std::size_t read() const {
    drelk::FrameworkSources sources = drelk::read_framework_sources(field_);
    drelk::ModRecord record;
    drelk::register_on_settings(drelk::kModDefinition, 1, sources, record);
    return sources.configuration.size() + sources.messages.take_lines().size();
  }

 private:
  static void place(const char* path, const std::string& bytes) {
    if (!bytes.empty()) linked_host().write_game_file(path, bytes);
  }
  char field_[kHostTextSize];
};

// Lines like a hand-edited "drelk.toml": comments, the framework settings,
// hotkeys and mod sections, repeated up to the size.
std::string framework_file(std::size_t size) {
  std::string text;
  for (int round = 0; text.size() < size; ++round) {
    std::string n = std::to_string(round);
    text += "# settings of the framework, round " + n + "\n";
    text += "model_wait_ms = 5000\nprofile_ms = 0x1_F4\nenabled = yes\nlog_file = \"on\"\nupdate = 1\n\n";
    text += "[keys]\nmenu = \"Ctrl+Shift+F9\"  # opens the menu\nrestore_defaults = 'Ctrl+Shift+F8'\n";
    text += "[mod.presets]\nbalanced_" + n + " = 120\nmore_fps_" + n + " = \"80\"\n";
    text += "[drelk]\nprofile_actions = off\n";
  }
  text.resize(size);
  return text;
}

// Lines like a saved "settings.toml": many sections with many distinct keys,
// CR LF endings, quoted and bare values.
std::string settings_file(std::size_t size) {
  std::string text = "[keys]\r\nmenu = F7\r\n";
  for (int section = 0; text.size() < size; ++section) {
    text += "\r\n[mod.page_" + std::to_string(section) + "]\r\n";
    for (int key = 0; key < 16; ++key) {
      std::string k = std::to_string(key);
      text +=
          "Setting_" + k + " = " + (key % 2 ? "\"value with \\\"quotes\\\" " + k + "\"" : "bare value " + k) + "\r\n";
    }
  }
  text.resize(size);
  return text;
}

// Garbage: 0 lines of one letter, each an error of the parser; 1 random bytes
// from a fixed seed (7-bit ones without NUL for the host's field, which would
// otherwise be empty as soon as a byte is not UTF-8).
std::string garbage(std::size_t size, std::int64_t kind, bool host_field) {
  std::string text;
  if (kind == 0) {
    while (text.size() < size) text += "x\n";
    text.resize(size);
    return text;
  }
  text.resize(size);
  unsigned long long state = 0x9E3779B97F4A7C15ull;
  for (char& byte : text) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = host_field ? static_cast<char>(1 + state % 127) : static_cast<char>(state);
  }
  return text;
}

// The most the library held at once during `run`, above what it held before.
template <class Run>
std::int64_t peak_of(Run run) {
  footprint.peak = footprint.live;
  std::int64_t before = footprint.live;
  run();
  return footprint.peak - before;
}

// Runs `read` over a file of `size` bytes once per iteration and reports the
// most it held at once (`peak_bytes`, also per file byte) and the bytes read.
template <class Read>
void time_peak(benchmark::State& state, std::size_t size, Read read) {
  std::int64_t peak = 0;
  for (auto _ : state) peak = std::max(peak, peak_of(read));
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetLabel(Allocator::name(state));
}

void BM_FrameworkFile(benchmark::State& state) {
  Allocator allocator(state);
  Sources sources("", framework_file(kFrameworkFileLimit), "");
  for (auto _ : state) benchmark::DoNotOptimize(sources.read());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameworkFileLimit));
  state.SetLabel(Allocator::name(state));
}
BENCHMARK(BM_FrameworkFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SettingsFile(benchmark::State& state) {
  Allocator allocator(state);
  Sources sources("", "", settings_file(kSettingsFileLimit));
  time_peak(state, kSettingsFileLimit, [&] { benchmark::DoNotOptimize(sources.read()); });
}
BENCHMARK(BM_SettingsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// "settings.toml" of `size` bytes: `[mod]` and then whole lines "a=1", all
// of them the same saved setting.
std::string repeated_setting(std::size_t size) {
  std::string text = "[mod]\n";
  while (text.size() + 4 <= size) text += "a=1\n";
  return text;
}

// Start-up's reading of "settings.toml" of "a=1" lines (range 1: the size),
// beside the floor of reading the same file and counting its lines
// (BM_PlainScan); the counter `peak_bytes` is the most held at once.
void BM_RepeatedSetting(benchmark::State& state) {
  Allocator allocator(state);
  std::size_t size = static_cast<std::size_t>(state.range(1));
  Sources sources("", "", repeated_setting(size));
  time_peak(state, size, [&] { benchmark::DoNotOptimize(sources.read()); });
}
BENCHMARK(BM_RepeatedSetting)->ArgsProduct({{0, 1}, {65536, kSettingsFileLimit}})->Unit(benchmark::kMillisecond);

void BM_PlainScan(benchmark::State& state) {
  Allocator allocator(state);
  std::size_t size = static_cast<std::size_t>(state.range(1));
  Sources sources("", "", repeated_setting(size));
  drelk::WideString path = drelk::mod_path(kModId, drelk::kSettingsFileName);
  time_peak(state, size, [&] {
    drelk::Optional<drelk::String> text = drelk::read_file_limited(path, kSettingsFileLimit);
    benchmark::DoNotOptimize(std::count(text->data(), text->data() + text->size(), '\n'));
  });
}
BENCHMARK(BM_PlainScan)->ArgsProduct({{0, 1}, {65536, kSettingsFileLimit}})->Unit(benchmark::kMillisecond);

// The stages of the large file (range 1: 0 reading, 1 parsing into entries,
// 2 the saved settings, parsed pair by pair as start-up does).
void BM_SettingsFileStages(benchmark::State& state) {
  Allocator allocator(state);
  Sources sources("", "", settings_file(kSettingsFileLimit));
  {
    drelk::WideString path = drelk::mod_path(kModId, drelk::kSettingsFileName);
    drelk::String text = *drelk::read_file_limited(path, kSettingsFileLimit);
    for (auto _ : state) {
      switch (state.range(1)) {
        case 0:
          benchmark::DoNotOptimize(drelk::read_file_limited(path, kSettingsFileLimit)->size());
          break;
        case 1:
          benchmark::DoNotOptimize(drelk::parse_config(text).entries.size());
          break;
        default: {
          drelk::StartupMessages messages;
          drelk::Configuration saved;
          benchmark::DoNotOptimize(drelk::read_saved_settings(drelk::String::from(text), saved, messages));
        }
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSettingsFileLimit));
  const char* stage = state.range(1) == 0 ? "read" : state.range(1) == 1 ? "parse" : "saved settings";
  state.SetLabel(std::string(stage) + ", " + Allocator::name(state));
}
BENCHMARK(BM_SettingsFileStages)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// One source at its size limit of garbage, the others empty (range 1: 0 the
// host's text, 1 "drelk.toml", 2 "settings.toml"; range 2: the garbage).
void BM_JunkSource(benchmark::State& state) {
  Allocator allocator(state);
  std::int64_t source = state.range(1);
  std::int64_t kind = state.range(2);
  std::size_t size = source == 0 ? kHostTextSize : source == 1 ? kFrameworkFileLimit : kSettingsFileLimit;
  std::string junk = garbage(size, kind, source == 0);
  Sources sources(source == 0 ? junk : "", source == 1 ? junk : "", source == 2 ? junk : "");
  for (auto _ : state) benchmark::DoNotOptimize(sources.read());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  const char* names[] = {"host text", "drelk.toml", "settings.toml"};
  state.SetLabel(std::string(names[source]) + (kind == 0 ? ", bad lines" : ", random bytes") + ", " +
                 Allocator::name(state));
}
BENCHMARK(BM_JunkSource)->ArgsProduct({{1}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

using testbench::SettingsShape;

constexpr const char* kShapeSources[] = {"settings.toml", "drelk.toml"};

// The file a shape is read from (range 2: 0 "settings.toml", 1 "drelk.toml")
// and the most start-up reads of it.
std::size_t source_limit(std::int64_t source) { return source == 0 ? kSettingsFileLimit : kFrameworkFileLimit; }

void label_shape(benchmark::State& state, std::size_t size) {
  SettingsShape shape = static_cast<SettingsShape>(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetLabel(std::string(testbench::settings_shape_name(shape)) + ", " + kShapeSources[state.range(2)]);
}

// Start-up's reading of the settings with one source holding a shape (range
// 0) of `size` bytes (range 1), on the C library's allocator as a host's.
void BM_Shape(benchmark::State& state) {
  Allocator allocator(true);
  std::size_t size = static_cast<std::size_t>(state.range(1));
  std::string text = testbench::settings_shape(static_cast<SettingsShape>(state.range(0)), size);
  Sources sources("", state.range(2) == 1 ? text : "", state.range(2) == 0 ? text : "");
  time_peak(state, size, [&] { benchmark::DoNotOptimize(sources.read()); });
  label_shape(state, size);
}

// The floor beside it: reading the same file as start-up does and counting its lines.
void BM_ShapeScan(benchmark::State& state) {
  Allocator allocator(true);
  std::size_t size = static_cast<std::size_t>(state.range(1));
  std::string text = testbench::settings_shape(static_cast<SettingsShape>(state.range(0)), size);
  Sources sources("", state.range(2) == 1 ? text : "", state.range(2) == 0 ? text : "");
  drelk::WideString path = state.range(2) == 0 ? drelk::mod_path(kModId, drelk::kSettingsFileName)
                                               : drelk::game_path(drelk::kFrameworkFileName);
  time_peak(state, size, [&] {
    drelk::Optional<drelk::String> file = drelk::read_file_limited(path, source_limit(state.range(2)));
    benchmark::DoNotOptimize(std::count(file->data(), file->data() + file->size(), '\n'));
  });
  label_shape(state, size);
}

// Every shape in "settings.toml" at 64 KiB and at its limit, and in
// "drelk.toml" at its limit.
void shape_cases(benchmark::internal::Benchmark* bench) {
  for (int shape = 0; shape < static_cast<int>(SettingsShape::Count); ++shape) {
    bench->Args({shape, static_cast<std::int64_t>(kFrameworkFileLimit), 0});
    bench->Args({shape, static_cast<std::int64_t>(kSettingsFileLimit), 0});
    bench->Args({shape, static_cast<std::int64_t>(kFrameworkFileLimit), 1});
  }
}
BENCHMARK(BM_Shape)->Apply(shape_cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeScan)->Apply(shape_cases)->Unit(benchmark::kMillisecond);

}  // namespace
