#include "settings.h"

#include "../drelk-rt/base/link.h"
#include "../drelk-rt/base/utf8.h"
#include "../drelk-rt/sys.h"

namespace drelk {
namespace {

constexpr usize kFrameworkFileLimit = 0x10000;
constexpr usize kUnlimited = ~usize(0);
constexpr StringView kParseErrorMessage = "{} line {}: {}";  // source, line, the parser's text

constexpr StringView kFrameworkSection = "drelk";
constexpr StringView kKeysSection = "keys";
constexpr StringView kModSection = "mod";

constexpr StringView kOnWords[] = {"1", "on", "yes", "true"};
constexpr StringView kOffWords[] = {"0", "no", "off", "false"};

// Stable bottom-up merge sort: O(n log n) steps however the items are ordered.
template <class T, class Less>
void stable_sort(Vec<T>& items, Less less) {
  usize count = items.size();
  Vec<T> spare;
  spare.reserve(count);
  for (usize i = 0; i < count; ++i) spare.push(T{});
  for (usize width = 1; width < count; width *= 2) {
    const T* from = items.data();
    T* to = spare.data();
    for (usize low = 0; low < count; low += 2 * width) {
      usize middle = min(low + width, count);
      usize high = min(middle + width, count);
      usize left = low;
      usize right = middle;
      usize out = low;
      while (left < middle && right < high) to[out++] = less(from[right], from[left]) ? from[right++] : from[left++];
      while (left < middle) to[out++] = from[left++];
      while (right < high) to[out++] = from[right++];
    }
    swap(items, spare);
  }
}

u64 hash_name(StringView name) {
  u64 hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<u8>(c)) * 0x100000001B3ull;
  return hash;
}

struct HashedName {
  u64 hash = 0;
  usize index = 0;
};

// For every name, the index of the first name equal to it (byte for byte).
// Names are sorted by hash and then by their bytes, so equal names end up
// side by side, lowest index first; colliding hashes only cost comparisons.
Vec<usize> first_occurrences(const Vec<StringView>& names) {
  const StringView* name = names.data();
  Vec<HashedName> order;
  order.reserve(names.size());
  for (usize i = 0; i < names.size(); ++i) order.push({hash_name(name[i]), i});
  stable_sort(order, [name](const HashedName& a, const HashedName& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return name[a.index].compare(name[b.index]) < 0;
  });

  Vec<usize> first;
  first.reserve(names.size());
  for (usize i = 0; i < names.size(); ++i) first.push(0);
  usize group_first = 0;
  for (usize k = 0; k < order.size(); ++k) {
    const HashedName& item = order[k];
    bool same = k > 0 && item.hash == order[k - 1].hash && name[item.index] == name[order[k - 1].index];
    if (!same) group_first = item.index;
    first[item.index] = group_first;
  }
  return first;
}

// The text before the dot at `dot`; a key without a dot has no section name.
StringView section_name(StringView key, usize dot) {
  return dot == StringView::npos ? StringView() : key.substr(0, dot);
}

bool is_read_in_settings_file(StringView section) {
  return section == kKeysSection || section == kModSection || section.starts_with("mod.");
}

String ascii_lower_case(StringView text) {
  String lower;
  lower.reserve(text.size());
  for (char c : text) lower.push(ascii_lower(c));
  return lower;
}

// The value of a hexadecimal or decimal digit, 16 for anything else.
u32 digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
  char lower = ascii_lower(c);
  if (lower >= 'a' && lower <= 'f') return static_cast<u32>(lower - 'a' + 10);
  return 16;
}

// A sub-key's pair with the places, among the entries, of its first and its
// last occurrence (the one whose value counts).
struct SectionPair {
  SectionEntry entry;
  usize first = 0;
  usize last = 0;
};

Vec<SectionPair> section_pairs(const Vec<ConfigEntry>& entries, StringView section) {
  Vec<SectionPair> pairs;
  for (usize i = 0; i < entries.size(); ++i) {
    StringView key = entries[i].key;
    if (key.size() > section.size() && key.starts_with(section) && key[section.size()] == '.') {
      pairs.push({{key.substr(section.size() + 1), entries[i].value}, i, i});
    }
  }
  Vec<StringView> keys;
  keys.reserve(pairs.size());
  for (const SectionPair& pair : pairs) keys.push(pair.entry.key);
  Vec<usize> first = first_occurrences(keys);
  // Ascending order: the last occurrence is the one left at the first place.
  for (usize i = 0; i < pairs.size(); ++i) {
    pairs[first[i]].entry.value = pairs[i].entry.value;
    pairs[first[i]].last = pairs[i].first;
  }
  Vec<SectionPair> kept;
  for (usize i = 0; i < pairs.size(); ++i) {
    if (first[i] == i) kept.push(pairs[i]);
  }
  return kept;
}

MessageSource framework_source(usize entry, usize host_entries) {
  return entry < host_entries ? MessageSource::EmbeddedConfig : MessageSource::FrameworkFile;
}

StringView source_name(MessageSource source) {
  switch (source) {
    case MessageSource::EmbeddedConfig:
      return kEmbeddedConfigSource;
    case MessageSource::FrameworkFile:
      return kFrameworkFileName;
    case MessageSource::SettingsFile:
      return kSettingsFileName;
    default:
      return "actions and hotkeys";
  }
}

bool read_flag(StringView text, u8& field) {
  Optional<bool> flag = parse_bool(text);
  if (!flag) return false;
  field = *flag ? 1 : 0;
  return true;
}

bool read_number(StringView text, u64 limit, u64& field) {
  Optional<u64> number = parse_u64(text);
  if (!number || *number > limit) return false;
  field = *number;
  return true;
}

void apply_framework_setting(const SectionPair& place, usize host_entries, FrameworkSettings& settings,
                             StartupMessages& messages) {
  const SectionEntry& pair = place.entry;
  StringView key = pair.key;
  bool good = true;
  if (key == "enabled") {
    good = read_flag(pair.value, settings.enabled);
  } else if (key == "log_file") {
    good = read_flag(pair.value, settings.log_file);
  } else if (key == "update") {
    good = read_flag(pair.value, settings.update);
  } else if (key == "profile_actions") {
    good = read_flag(pair.value, settings.profile_actions);
  } else if (key == "profile_ms") {
    good = read_number(pair.value, ~u64(0), settings.profile_ms);
  } else if (key == "model_wait_ms") {
    good = read_number(pair.value, kModelWaitLimitMs, settings.model_wait_ms);
  } else if (key != "runtime") {  // `runtime` is accepted and sets nothing
    messages.add(framework_source(place.first, host_entries), "unknown setting `drelk.{}`", key);
    return;
  }
  if (!good) messages.add(framework_source(place.last, host_entries), "bad value for `drelk.{}`: {}", key, pair.value);
}

}  // namespace

Vec<SectionEntry> section_entries(const Vec<ConfigEntry>& entries, StringView section) {
  Vec<SectionEntry> kept;
  for (const SectionPair& pair : section_pairs(entries, section)) kept.push(pair.entry);
  return kept;
}

FrameworkSettingsRead read_framework_settings(const Vec<ConfigEntry>& entries) {
  StartupMessages messages(kUnlimited);
  FrameworkSettingsRead read;
  read.settings = read_framework_settings(entries, entries.size(), messages);
  read.messages = messages.take_lines();
  return read;
}

FrameworkSettings read_framework_settings(const Vec<ConfigEntry>& entries, usize host_entries,
                                          StartupMessages& messages) {
  FrameworkSettings settings;
  for (const SectionPair& pair : section_pairs(entries, kFrameworkSection)) {
    apply_framework_setting(pair, host_entries, settings, messages);
  }
  return settings;
}

Vec<String> check_sections(const Vec<ConfigEntry>& entries) {
  StartupMessages messages(kUnlimited);
  check_sections(entries, entries.size(), messages);
  return messages.take_lines();
}

void check_sections(const Vec<ConfigEntry>& entries, usize host_entries, StartupMessages& messages) {
  Vec<StringView> sections;
  sections.reserve(entries.size());
  for (const ConfigEntry& entry : entries) sections.push(section_name(entry.key, entry.key.view().find('.')));
  Vec<usize> first = first_occurrences(sections);
  for (usize i = 0; i < sections.size(); ++i) {
    StringView section = sections[i];
    if (first[i] != i || section == kFrameworkSection || section == kKeysSection || section == kModSection) continue;
    messages.add(framework_source(i, host_entries), "unknown section `[{}]` (known: [drelk], [keys], [mod])", section);
  }
}

SavedSettings read_saved_settings(const ParsedConfig& settings_file) {
  StartupMessages messages(kUnlimited);
  SavedSettings saved;
  saved.entries = read_saved_settings(settings_file, messages);
  saved.messages = messages.take_lines();
  return saved;
}

Vec<ConfigEntry> read_saved_settings(const ParsedConfig& settings_file, StartupMessages& messages) {
  const Vec<ConfigEntry>& entries = settings_file.entries;
  usize count = entries.size();
  // Split at the last dot, a key's sub-key has no dot and equal full keys mean
  // equal (section, sub-key) pairs.
  Vec<StringView> sections;
  Vec<StringView> keys;
  sections.reserve(count);
  keys.reserve(count);
  for (const ConfigEntry& entry : entries) {
    sections.push(section_name(entry.key, entry.key.view().rfind('.')));
    keys.push(entry.key);
  }
  Vec<usize> first_of_section = first_occurrences(sections);
  Vec<usize> first_of_key = first_occurrences(keys);

  Vec<usize> kept;  // first occurrences of the keys of read sections
  for (usize i = 0; i < count; ++i) {
    bool read = is_read_in_settings_file(sections[i]);
    if (first_of_section[i] == i && !read) {
      messages.add(MessageSource::SettingsFile, "{}: section `[{}]` ignored (only [mod...] and [keys] are read there)",
                   kSettingsFileName, sections[i]);
    }
    if (read && first_of_key[i] == i) kept.push(i);
  }
  Vec<usize> last_of_key;
  last_of_key.reserve(count);
  for (usize i = 0; i < count; ++i) last_of_key.push(i);
  for (usize i = 0; i < count; ++i) last_of_key[first_of_key[i]] = i;

  // Section by section in order of first appearance; the stable sort keeps
  // each section's keys in their order.
  const usize* section_rank = first_of_section.data();
  stable_sort(kept, [section_rank](usize a, usize b) { return section_rank[a] < section_rank[b]; });
  Vec<ConfigEntry> saved;
  saved.reserve(kept.size());
  for (usize i : kept) saved.push({ascii_lower_case(entries[i].key), entries[last_of_key[i]].value});
  return saved;
}

Optional<bool> parse_bool(StringView text) {
  text = trim_white_space(text);
  for (StringView word : kOnWords) {
    if (equals_ignoring_ascii_case(text, word)) return true;
  }
  for (StringView word : kOffWords) {
    if (equals_ignoring_ascii_case(text, word)) return false;
  }
  return none;
}

Optional<u64> parse_u64(StringView text) {
  text = trim_white_space(text);
  u64 base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text = text.substr(2);
  }
  u64 value = 0;
  usize digits = 0;
  bool at_start = true;
  for (char c : text) {
    if (c == '_') continue;
    bool leading_plus = at_start && c == '+';
    at_start = false;
    if (leading_plus) continue;
    u64 digit = digit_value(c);
    if (digit >= base || value > (~u64(0) - digit) / base) return none;
    value = value * base + digit;
    ++digits;
  }
  if (digits == 0) return none;
  return value;
}

String config_error_message(StringView source, const ConfigError& error) {
  return format(kParseErrorMessage, source, error.line, error.message);
}

void add_config_error_messages(Vec<String>& messages, StringView source, const ParsedConfig& parsed) {
  for (const ConfigError& error : parsed.errors) messages.push(config_error_message(source, error));
}

void add_config_error_messages(StartupMessages& messages, MessageSource source, const ParsedConfig& parsed) {
  for (const ConfigError& error : parsed.errors) {
    messages.add(source, kParseErrorMessage, source_name(source), error.line, error.message);
  }
  messages.leave_out(source, parsed.errors_left_out);
}

bool StartupMessages::admit(MessageSource source) {
  usize index = static_cast<usize>(source);
  if (kept_[index] < per_source_) {
    ++kept_[index];
    return true;
  }
  if (left_out_[index]++ == 0) items_.push({source, true, String()});
  return false;
}

void StartupMessages::leave_out(MessageSource source, usize count) {
  if (count == 0) return;
  usize index = static_cast<usize>(source);
  if (left_out_[index] == 0) items_.push({source, true, String()});
  left_out_[index] += count;
  kept_[index] = per_source_;  // what comes after messages left out is left out too
}

Vec<String> StartupMessages::take_lines() {
  Vec<String> lines;
  lines.reserve(items_.size());
  for (Item& item : items_) {
    if (!item.left_out) {
      lines.push(move(item.text));
      continue;
    }
    usize index = static_cast<usize>(item.source);
    lines.push(format("{}: {} more message(s) left out", source_name(item.source), left_out_[index]));
  }
  items_ = Vec<Item>();
  return lines;
}

FrameworkSources read_framework_sources(const char* host_field) {
  FrameworkSources sources;
  usize size = 0;
  while (size < kConfigTextSize && host_field[size] != '\0') ++size;
  sources.embedded_size = size;
  StringView host_text(host_field, size);
  ParsedConfig host_config = parse_config(utf8_valid(host_text) ? host_text : StringView());
  add_config_error_messages(sources.messages, MessageSource::EmbeddedConfig, host_config);
  sources.merged = move(host_config.entries);
  usize host_entries = sources.merged.size();

  Optional<String> file = read_file_limited(game_path(kFrameworkFileName), kFrameworkFileLimit);
  sources.framework_file_found = file.has_value();
  if (file) {
    ParsedConfig parsed = parse_config(*file);
    add_config_error_messages(sources.messages, MessageSource::FrameworkFile, parsed);
    sources.merged.reserve(sources.merged.size() + parsed.entries.size());
    for (ConfigEntry& entry : parsed.entries) sources.merged.push(move(entry));
  }
  sources.settings = read_framework_settings(sources.merged, host_entries, sources.messages);
  check_sections(sources.merged, host_entries, sources.messages);
  return sources;
}

Vec<ConfigEntry> read_settings_file(StringView mod_id, StartupMessages& messages) {
  Optional<String> file = read_mod_file(mod_id, kSettingsFileName);
  if (!file) return {};
  ParsedConfig parsed = parse_config(*file);
  add_config_error_messages(messages, MessageSource::SettingsFile, parsed);
  return read_saved_settings(parsed, messages);
}

}  // namespace drelk
