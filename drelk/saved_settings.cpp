#include "drelk/saved_settings.h"

#include "drelk-rt/base/name_index.h"
#include "drelk/settings.h"

namespace drelk {
namespace {

// The text before a key's last dot; a key without a dot has no section name.
StringView key_section(StringView full_key) {
  usize dot = full_key.rfind('.');
  return dot == StringView::npos ? StringView() : full_key.substr(0, dot);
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

// The saved settings gathered pair by pair.
class SavedSettingsReader {
 public:
  // `value` may borrow from text that lives until finish().
  void add(StringView full_key, ConfigText value) {
    StringView section = key_section(full_key);
    usize at = section_index_.find_or_add(section, sections_.size(),
                                          [this](usize other) { return sections_[other].name.view(); });
    if (at == sections_.size())
      sections_.push({String::from(section), is_read_in_settings_file(section), 0, NameIndex()});
    Section& own = sections_[at];
    if (!own.read) return;
    usize key = own.index.find_or_add(full_key, keys_.size(), [this](usize other) { return keys_[other].name.view(); });
    if (key < keys_.size()) {
      keys_[key].value = move(value);
      return;
    }
    keys_.push({String::from(full_key), move(value), at});
    ++own.keys;
  }

  // The ignored sections as messages, and the entries in their order.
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

Vec<ConfigEntry> read_saved_settings(StringView text, StartupMessages& messages) {
  SavedSettingsReader saved;
  String full_key;  // reused: most pairs cost no memory of their own
  auto take = [&](ConfigPair& pair) {
    pair.write_full_key(full_key);
    saved.add(full_key, move(pair.value));
  };
  ParsedConfig parsed = parse_config_pairs(text, take);
  add_config_error_messages(messages, MessageSource::SettingsFile, parsed);
  return saved.finish(messages);
}

}  // namespace drelk
