// Reading the settings sources at their size limits: lossy decoding, parsing
// and the settings reader, on a 64 KiB "drelk.toml" and a 16 MiB
// "settings.toml".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "drelk-rt/base/link.h"
#include "drelk-rt/base/utf8.h"
#include "drelk/settings.h"
#include "host.h"

namespace {

constexpr std::size_t kFrameworkFileLimit = 65536;
constexpr std::size_t kSettingsFileLimit = 16777216;

bench::Host& linked_host() {
  static bench::Host* host = [] {
    auto* h = new bench::Host;
    h->fill(DRELK_LINK, nullptr);
    drelk::record_link();
    return h;
  }();
  return *host;
}

// The C library's allocator in the memory cells, as a real host gives it,
// for comparison with the bench host's counting allocator.
DRELK_HOSTCALL void* plain_alloc(std::size_t size) { return std::malloc(size); }
DRELK_HOSTCALL void plain_free(void* block) { std::free(block); }
DRELK_HOSTCALL void* plain_realloc(void* block, std::size_t size) { return std::realloc(block, size); }
drelk::AllocFn plain_alloc_cell = plain_alloc;
drelk::FreeFn plain_free_cell = plain_free;
drelk::ReallocFn plain_realloc_cell = plain_realloc;

// Range 0 of a benchmark: 0 runs on the bench host's allocator, 1 on malloc.
// Everything the library allocates inside a run is freed inside it.
class Allocator {
 public:
  explicit Allocator(const benchmark::State& state) {
    linked_host();
    saved_ = {DRELK_LINK.alloc, DRELK_LINK.free, DRELK_LINK.realloc};
    if (state.range(0) == 1) {
      DRELK_LINK.alloc = &plain_alloc_cell;
      DRELK_LINK.free = &plain_free_cell;
      DRELK_LINK.realloc = &plain_realloc_cell;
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

drelk::StringView view(const std::string& s) { return {s.data(), s.size()}; }

void BM_FrameworkFile(benchmark::State& state) {
  Allocator allocator(state);
  std::string file = framework_file(kFrameworkFileLimit);
  for (auto _ : state) {
    drelk::String text = drelk::utf8_decode_lossy(view(file));
    drelk::ParsedConfig parsed = drelk::parse_config(text);
    drelk::FrameworkSettingsRead settings = drelk::read_framework_settings(parsed.entries);
    drelk::Vec<drelk::String> sections = drelk::check_sections(parsed.entries);
    benchmark::DoNotOptimize(settings.settings.model_wait_ms);
    benchmark::DoNotOptimize(sections.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.SetLabel(Allocator::name(state));
}
BENCHMARK(BM_FrameworkFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SettingsFile(benchmark::State& state) {
  Allocator allocator(state);
  std::string file = settings_file(kSettingsFileLimit);
  for (auto _ : state) {
    drelk::String text = drelk::utf8_decode_lossy(view(file));
    drelk::ParsedConfig parsed = drelk::parse_config(text);
    drelk::SavedSettings saved = drelk::read_saved_settings(parsed);
    benchmark::DoNotOptimize(saved.entries.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.SetLabel(Allocator::name(state));
}
BENCHMARK(BM_SettingsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The three stages of the large file on their own (range 1: 0 decoding,
// 1 parsing, 2 the saved settings).
void BM_SettingsFileStages(benchmark::State& state) {
  Allocator allocator(state);
  std::string file = settings_file(kSettingsFileLimit);
  {
    drelk::String text = drelk::utf8_decode_lossy(view(file));
    drelk::ParsedConfig parsed = drelk::parse_config(text);
    for (auto _ : state) {
      switch (state.range(1)) {
        case 0:
          benchmark::DoNotOptimize(drelk::utf8_decode_lossy(view(file)).size());
          break;
        case 1:
          benchmark::DoNotOptimize(drelk::parse_config(text).entries.size());
          break;
        default:
          benchmark::DoNotOptimize(drelk::read_saved_settings(parsed).entries.size());
          break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  const char* stage = state.range(1) == 0 ? "decode" : state.range(1) == 1 ? "parse" : "saved settings";
  state.SetLabel(std::string(stage) + ", " + Allocator::name(state));
}
BENCHMARK(BM_SettingsFileStages)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
