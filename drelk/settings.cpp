#include "drelk/settings.h"

#include "drelk-rt/base/link.h"
#include "drelk-rt/base/utf8.h"
#include "drelk-rt/files.h"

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

u32 hash_name(StringView name) {
  u64 hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<u8>(c)) * 0x100000001B3ull;
  return static_cast<u32>(hash ^ (hash >> 32));
}

// A hash set of names kept elsewhere, by their index there. Each slot holds
// the hash too, so that growing never reads the names again.
class NameIndex {
 public:
  // The index of the name already in for which `same(index)` holds, or
  // `index` after putting it in.
  template <class Same>
  usize find_or_add(u32 hash, usize index, Same same) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    usize mask = slots_.size() - 1;
    for (usize at = place(hash);; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index_plus_one == 0) {
        slot = {static_cast<u32>(index + 1), hash};
        ++count_;
        return index;
      }
      if (slot.hash == hash && same(slot.index_plus_one - 1)) return slot.index_plus_one - 1;
    }
  }

 private:
  struct Slot {
    u32 index_plus_one = 0;  // 0: empty
    u32 hash = 0;
  };

  // Fibonacci hashing: the top bits of the product spread similar names.
  usize place(u32 hash) const { return static_cast<usize>((u64(hash) * 0x9E3779B97F4A7C15ull) >> shift_); }

  void grow() {
    Vec<Slot> old = move(slots_);
    usize size = old.empty() ? 16 : old.size() * 2;
    shift_ = 64;
    for (usize s = size; s > 1; s /= 2) --shift_;
    slots_.reserve(size);
    for (usize i = 0; i < size; ++i) slots_.push(Slot{});
    for (const Slot& slot : old) {
      if (slot.index_plus_one == 0) continue;
      usize at = place(slot.hash);
      while (slots_[at].index_plus_one != 0) at = (at + 1) & (size - 1);
      slots_[at] = slot;
    }
  }

  Vec<Slot> slots_;
  usize count_ = 0;
  u32 shift_ = 64;
};

// For every name, the index of the first name equal to it (byte for byte).
Vec<usize> first_occurrences(const Vec<StringView>& names) {
  const StringView* name = names.data();
  NameIndex index;
  Vec<usize> first;
  first.reserve(names.size());
  for (usize i = 0; i < names.size(); ++i) {
    first.push(index.find_or_add(hash_name(name[i]), i, [&](usize other) { return name[other] == name[i]; }));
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

bool read_flag(StringView text, bool& field) {
  Optional<bool> flag = parse_bool(text);
  if (!flag) return false;
  field = *flag;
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

// The saved settings of "settings.toml", gathered pair by pair: one entry
// per full key (compared byte for byte) of a read section, with its last value.
class SavedSettingsReader {
 public:
  // `value` may borrow from text that lives until finish().
  void add(StringView full_key, ConfigText value) {
    StringView section = section_name(full_key, full_key.rfind('.'));
    usize at = section_index_.find_or_add(hash_name(section), sections_.size(),
                                          [&](usize other) { return sections_[other].name == section; });
    if (at == sections_.size())
      sections_.push({String::from(section), is_read_in_settings_file(section), 0, NameIndex()});
    Section& own = sections_[at];
    if (!own.read) return;
    usize key = own.index.find_or_add(hash_name(full_key), keys_.size(),
                                      [&](usize other) { return keys_[other].name == full_key; });
    if (key < keys_.size()) {
      keys_[key].value = move(value);
      return;
    }
    keys_.push({String::from(full_key), move(value), at});
    ++own.keys;
  }

  // The ignored sections as messages in order of first appearance, and the
  // entries section by section in that order, each section's keys in the
  // order of their first occurrence; full keys in ASCII lower case.
  Vec<ConfigEntry> finish(StartupMessages& messages) {
    usize next = 0;
    Vec<usize> section_start;
    section_start.reserve(sections_.size());
    for (const Section& section : sections_) {
      if (!section.read) {
        messages.add(MessageSource::SettingsFile,
                     "{}: section `[{}]` ignored (only [mod...] and [keys] are read there)", kSettingsFileName,
                     section.name);
      }
      section_start.push(next);
      next += section.keys;
    }
    Vec<usize> order;  // the keys in the order of the output
    order.reserve(keys_.size());
    for (usize i = 0; i < keys_.size(); ++i) order.push(0);
    for (usize i = 0; i < keys_.size(); ++i) order[section_start[keys_[i].section]++] = i;
    Vec<ConfigEntry> saved;
    saved.reserve(keys_.size());
    for (usize i : order) {
      saved.push({ascii_lower_case(keys_[i].name), move(keys_[i].value).owned()});
      keys_[i].name = String();  // what is no longer needed goes as the entries come
    }
    return saved;
  }

 private:
  struct Key {
    String name;
    ConfigText value;
    usize section;
  };
  // Each section has an index of its own keys: the keys of one section mostly
  // come together, so their index stays in the cache.
  struct Section {
    String name;
    bool read = false;
    usize keys = 0;
    NameIndex index;
  };
  Vec<Key> keys_;
  Vec<Section> sections_;
  NameIndex section_index_;
};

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
  SavedSettingsReader saved;
  for (const ConfigEntry& entry : settings_file.entries) saved.add(entry.key, ConfigText::borrowed(entry.value));
  return saved.finish(messages);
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
  // A copy, so that the text checked is the text the entries borrow from.
  sources.host_text = String::from({host_field, size});
  if (!utf8_valid(sources.host_text)) sources.host_text.clear();
  Vec<ConfigEntry>& merged = sources.merged;
  auto keep = [&merged](ConfigPair& pair) { merged.push(move(pair).borrowed_entry()); };
  ParsedConfig host_config = parse_config_pairs(sources.host_text, keep);
  add_config_error_messages(sources.messages, MessageSource::EmbeddedConfig, host_config);
  usize host_entries = merged.size();

  Optional<String> file = read_file_limited(game_path(kFrameworkFileName), kFrameworkFileLimit);
  sources.framework_file_found = file.has_value();
  if (file) {
    sources.framework_text = move(*file);
    ParsedConfig parsed = parse_config_pairs(sources.framework_text, keep);
    add_config_error_messages(sources.messages, MessageSource::FrameworkFile, parsed);
  }
  sources.settings = read_framework_settings(sources.merged, host_entries, sources.messages);
  check_sections(sources.merged, host_entries, sources.messages);
  return sources;
}

Vec<ConfigEntry> read_settings_file(StringView mod_id, StartupMessages& messages) {
  Optional<String> file = read_mod_file(mod_id, kSettingsFileName);
  if (!file) return {};
  SavedSettingsReader saved;
  String full_key;  // reused: most pairs cost no memory of their own
  auto take = [&](ConfigPair& pair) {
    pair.write_full_key(full_key);
    saved.add(full_key, move(pair.value));
  };
  ParsedConfig parsed = parse_config_pairs(*file, take);
  add_config_error_messages(messages, MessageSource::SettingsFile, parsed);
  return saved.finish(messages);
}

}  // namespace drelk
