// The host's 4096-byte config_text field through start-up's reading of the
// framework sources. The first input byte fills the part of the field that
// the rest of the input leaves, so that fields with and without a NUL both
// occur. The text must run up to the first NUL (all 4096 bytes without one),
// count as empty unless it is UTF-8, give what the parser gives for it (each
// full key once, in its first place with its last value), and
// show at most 50 messages and one line counting the rest. Each input has a
// host of its own (whose records of file calls would otherwise grow from
// input to input), and every block the library takes from it must be back
// when the input is done.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drelk-rt/base/link.h"
#include "drelk/settings_sources.h"
#include "testbench/simulated_host.h"

namespace {

using drelk::kConfigTextSize;

void fail(const char* what) {
  std::fprintf(stderr, "config_text_fuzz: %s\n", what);
  std::abort();
}

// Well-formed UTF-8 by the table of the Unicode standard (3.9, table 3-7).
bool reference_utf8_valid(std::string_view text) {
  auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  std::size_t at = 0;
  while (at < text.size()) {
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    for (std::size_t i = 1; i < length; ++i) {
      unsigned char next = byte(at + i);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

std::string_view sv(drelk::StringView v) { return {v.data(), v.size()}; }

void exercise(const std::uint8_t* data, std::size_t size) {
  char field[kConfigTextSize];
  std::memset(field, size > 0 ? data[0] : 0, sizeof field);
  if (size > 1) std::memcpy(field, data + 1, std::min(size - 1, sizeof field));

  drelk::FrameworkSources sources = drelk::read_framework_sources(field);

  std::string_view taken(field, std::find(field, field + kConfigTextSize, '\0') - field);
  if (sources.embedded_size != taken.size()) fail("the text's length is not the bytes up to the first NUL");
  if (sources.framework_file_found) fail("a drelk.toml that is not there");
  bool valid = reference_utf8_valid(taken);
  drelk::ParsedConfig parsed = drelk::parse_config(valid ? drelk::StringView(taken.data(), taken.size()) : "");
  // The parser's entries, each full key once in its first place with its last value.
  std::vector<std::pair<std::string, std::string>> settings;
  std::map<std::string, std::size_t> place;
  for (const drelk::ConfigEntry& entry : parsed.entries) {
    auto [at, added] = place.emplace(std::string(sv(entry.key)), settings.size());
    if (added) settings.emplace_back(sv(entry.key), sv(entry.value));
    settings[at->second].second = sv(entry.value);
  }
  const drelk::Configuration& configuration = sources.configuration;
  if (configuration.size() != settings.size()) fail("settings other than the parser's entries");
  for (std::size_t i = 0; i < settings.size(); ++i) {
    drelk::Setting setting = configuration[i];
    std::string key = std::string(sv(setting.section)) + "." + std::string(sv(setting.key));
    if (key != settings[i].first || sv(setting.value) != settings[i].second) fail("a setting other than the parser's");
  }

  drelk::Vec<drelk::String> lines = sources.messages.take_lines();
  if (!valid && !lines.empty()) fail("messages about a text that is not UTF-8");
  if (parsed.errors.size() + parsed.errors_left_out > 0 && lines.empty()) fail("parse errors without messages");
  std::size_t left_out_lines = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = sv(lines[i]);
    bool counts_the_rest = line.rfind("embedded config: ", 0) == 0;
    if (!counts_the_rest) continue;
    ++left_out_lines;
    if (i != drelk::kMessagesPerSource || i + 1 != lines.size()) fail("the line counting the rest out of place");
  }
  if (left_out_lines > 1 || lines.size() > drelk::kMessagesPerSource + left_out_lines) fail("too many messages");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testbench::Host host;
  host.fill(DRELK_LINK, nullptr);
  drelk::record_link();
  exercise(data, size);
  if (std::int64_t live = host.memory().live_blocks; live != 0) {
    std::fprintf(stderr, "config_text_fuzz: %lld host blocks not given back\n", static_cast<long long>(live));
    std::abort();
  }
  return 0;
}
