// Any bytes, decoded as the settings files are (lossy UTF-8), through the
// parser and all three operations of the settings reader. Every block the
// library takes from the host must be back when one input is done.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "drelk-rt/base/link.h"
#include "drelk-rt/base/utf8.h"
#include "drelk/framework_settings.h"
#include "drelk/saved_settings.h"
#include "drelk/settings.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

// The settings' full keys, each of which must be there once.
bool keys_are_unique(const drelk::Configuration& configuration) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < configuration.size(); ++i) {
    drelk::Setting setting = configuration[i];
    std::string key(setting.section.data(), setting.section.size());
    key += "." + std::string(setting.key.data(), setting.key.size());
    if (!seen.insert(key).second) return false;
  }
  return true;
}

// A vertical tab at the end of every line changes nothing any line means, but
// takes each one past the parser's own way for plain pairs.
bool same_by_the_general_way(drelk::StringView text, const drelk::ParsedConfig& parsed) {
  std::string tabbed;
  for (char c : std::string(text.data(), text.size())) tabbed += c == '\n' ? std::string("\v\n") : std::string(1, c);
  tabbed += '\v';
  drelk::ParsedConfig general = drelk::parse_config(drelk::StringView(tabbed.data(), tabbed.size()));
  if (general.entries.size() != parsed.entries.size() || general.errors.size() != parsed.errors.size() ||
      general.errors_left_out != parsed.errors_left_out) {
    return false;
  }
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    if (!(general.entries[i].key == parsed.entries[i].key) || !(general.entries[i].value == parsed.entries[i].value)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < parsed.errors.size(); ++i) {
    if (general.errors[i].line != parsed.errors[i].line || !(general.errors[i].message == parsed.errors[i].message)) {
      return false;
    }
  }
  return true;
}

void exercise(drelk::StringView bytes) {
  using namespace drelk;
  String text = utf8_decode_lossy(bytes);
  ParsedConfig parsed = parse_config(text);
  if (!same_by_the_general_way(text, parsed)) std::abort();
  StartupMessages messages;
  add_config_error_messages(messages, MessageSource::FrameworkFile, parsed);
  Configuration configuration;
  configuration.add_text(String::from(text), MessageSource::FrameworkFile);
  FrameworkSettings framework = read_framework_settings(configuration, messages);
  check_sections(configuration, messages);
  Configuration saved;
  usize saved_settings = read_saved_settings(String::from(text), saved, messages);
  SectionEntries keys = section_entries(configuration, "keys");
  // Every value the settings reader could see, through both value readers.
  for (const ConfigEntry& entry : parsed.entries) {
    (void)parse_bool(entry.value);
    (void)parse_u64(entry.value);
  }
  // Three sources, each with its budget of messages and one line counting the rest.
  if (messages.take_lines().size() > 3 * (kMessagesPerSource + 1)) std::abort();
  if (framework.model_wait_ms > kModelWaitLimitMs) std::abort();
  if (keys.size() > parsed.entries.size() || saved_settings != saved.size() || saved.size() > parsed.entries.size()) {
    std::abort();
  }
  if (!keys_are_unique(configuration)) std::abort();
  // The saved settings after the others, as start-up takes them.
  usize before = configuration.size();
  usize saved_here = read_saved_settings(String::from(text), configuration, messages);
  configuration.merge();
  if (saved_here != saved.size() || configuration.size() > before + saved_here || !keys_are_unique(configuration)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t live_before = fuzz_host().memory().live_blocks;
  exercise(drelk::StringView::from_bytes(data, size));
  std::int64_t live_after = fuzz_host().memory().live_blocks;
  if (live_after != live_before) {
    std::fprintf(stderr, "config_fuzz: %lld host blocks not given back\n",
                 static_cast<long long>(live_after - live_before));
    std::abort();
  }
  return 0;
}
