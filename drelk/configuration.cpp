#include "drelk/configuration.h"

namespace drelk {
namespace {

bool inside(StringView part, StringView text) {
  return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

// Whether the two are the same part of one text.
bool same_part(StringView a, StringView b) { return a.size() == b.size() && a.data() == b.data(); }

// Whether `name` is the section name composed in `room`: a composed name is
// never empty, so an empty view, whose data may be nullptr like an unused
// room's, never is.
bool is_composed(StringView name, const String& room) { return !name.empty() && name.data() == room.data(); }

// Lowers the ASCII capitals of a name of `size` bytes, eight at a time
// (adding to a byte below 0x80 sets its top bit when it is at least what was
// added); whether there were any. Most names are in lower case already and
// are only read.
bool lower_ascii_capitals(char* at, usize size) {
  auto lower_word = [at](usize i) {
    constexpr u64 kOnes = 0x0101010101010101ull;
    u64 word;
    __builtin_memcpy(&word, at + i, 8);
    u64 capitals = (word + kOnes * (0x80 - 'A')) & ~(word + kOnes * (0x80 - 'Z' - 1)) & (kOnes * 0x80);
    if (capitals == 0) return false;
    word |= capitals >> 2;
    __builtin_memcpy(at + i, &word, 8);
    return true;
  };
  bool upper = false;
  usize i = 0;
  for (; i + 8 <= size; i += 8) upper |= lower_word(i);
  // The last word may overlap the one before: lowering twice changes nothing.
  if (size >= 8 && i < size) return lower_word(size - 8) || upper;
  for (; i < size; ++i) {
    bool capital = is_ascii_capital(at[i]);
    upper |= capital;
    at[i] = static_cast<char>(at[i] | (capital ? 0x20 : 0));
  }
  return upper;
}

}  // namespace

ParsedConfig Configuration::add_text(String text, MessageSource source, SectionTest read) {
  current_ = static_cast<u32>(texts_.size());
  // Room in the index for a setting per 32 bytes of text, a fraction of what
  // the text can hold (a setting per six bytes), so that a large text grows
  // the index only a few times and a text of few settings loses little.
  entry_index_.reserve(entries_.size() + text.size() / 32);
  texts_.push(move(text));
  last_section_ = {};
  capitals_ = false;
  bool apart = read != nullptr;
  if (apart) {
    apart_entries_ = static_cast<u32>(entries_.size());
    apart_sections_ = static_cast<u32>(sections_.size());
    grouped_ = true;
    last_entry_section_ = apart_sections_;
  }
  // Pairs wait in a ring while the parser reads the next lines, so that the
  // slots they look up in the indexes have been fetched when they are added.
  struct Pending {
    StringView pair_section;  // the pair's parts as the parser gave them
    StringView pair_key;
    StringView value;
    StringView name;  // the section, and the key after it
    StringView key;
    u64 section_hash = 0;
    u64 entry_hash = 0;
  };
  StringView hashed;  // the section whose hash was taken last, and the hash
  u64 hashed_hash = 0;
  auto prepare = [&](const ConfigPair& pair, Pending& next) {
    next.pair_section = pair.section;
    next.pair_key = pair.key;
    next.value = pair.value;
    StringView key = pair.key;
    StringView name = pair.section;
    usize dot = pair.dotted ? key.rfind('.') : StringView::npos;
    if (dot != StringView::npos && name.empty()) {
      name = key.substr(0, dot);
    } else if (dot != StringView::npos) {
      composed_.clear();
      composed_.append(name);
      composed_.push('.');
      composed_.append(key.substr(0, dot));
      name = composed_;
    }
    if (dot != StringView::npos) key = key.substr(dot + 1);
    // An entry's hash is of its section's name, not its place, so that the
    // index finds the slots of both at once.
    if (!same_part(name, hashed)) {
      hashed_hash = section_index_.hash(0, name);
      section_index_.prefetch(hashed_hash);
      // The composed name's room serves again, so only names of their own are remembered.
      hashed = is_composed(name, composed_) ? StringView() : name;
    }
    next.name = name;
    next.key = key;
    next.section_hash = hashed_hash;
    next.entry_hash = entry_index_.hash(static_cast<u32>(hashed_hash), key);
    entry_index_.prefetch(next.entry_hash);
  };
  auto add = [&](const Pending& next, bool lasting) -> u32 {
    u32 section = same_part(next.name, last_section_) ? last_section_place_
                                                      : section_of(next.name, next.section_hash, source, read);
    if (sections_[section].ignored) return ~u32(0);
    u32 place = entry_place(section, next.entry_hash, next.key);
    if (place == entries_.size()) {
      u32 key_size = next.key.size() < kLongKey ? static_cast<u32>(next.key.size()) : kLongKey;
      Entry entry{section, source, source, key_size, keep(next.key).at, 0};
      set_value(entry, next.value, lasting, false);
      grouped_ = grouped_ && section >= last_entry_section_;
      last_entry_section_ = section;
      entries_.push(entry);
    } else {
      Entry& entry = entries_[place];
      entry.last_source = source;
      set_value(entry, next.value, lasting, true);
    }
    return place;
  };
  constexpr u32 kAhead = 8;
  Pending waiting[kAhead];
  u32 oldest = 0;
  u32 waiting_count = 0;
  struct Added {  // the pair added last, and its entry (~0 when its section is ignored)
    StringView pair_section;
    StringView pair_key;
  } before;
  u32 before_entry = ~u32(0);
  auto newest = [&]() -> Pending& { return waiting[(oldest + waiting_count - 1) % kAhead]; };
  auto add_oldest = [&] {
    const Pending& next = waiting[oldest];
    before = {next.pair_section, next.pair_key};
    before_entry = add(next, true);
    oldest = (oldest + 1) % kAhead;
    --waiting_count;
  };
  auto same_pair = [](const ConfigPair& pair, const auto& other) {
    // Keys written one after another most often differ at their ends.
    StringView key = pair.key;
    return same_part(pair.section, other.pair_section) && key.size() == other.pair_key.size() &&
           key[key.size() - 1] == other.pair_key[key.size() - 1] && key == other.pair_key;
  };
  auto take = [&](ConfigPair& pair) {
    // Only a pair whose parts all stay where they are can wait; the same key
    // again takes the place of the pair before it (no pair's key is empty,
    // so nothing is the same as the empty pair before the first).
    bool lasting = settle_value(pair);
    capitals_ |= pair.capitals;
    Pending* last = waiting_count != 0 ? &newest() : nullptr;
    bool again = last != nullptr ? same_pair(pair, *last) : same_pair(pair, before);
    if (again && last != nullptr && lasting) {
      last->value = pair.value;
      return;
    }
    if (again) {
      while (waiting_count != 0) add_oldest();
      if (before_entry == ~u32(0)) return;
      Entry& entry = entries_[before_entry];
      entry.last_source = source;
      set_value(entry, pair.value, lasting, true);
      return;
    }
    // The pair is prepared in the ring's next free slot, which adding the
    // waiting pairs leaves as it is.
    if (waiting_count == kAhead) add_oldest();
    Pending& next = waiting[(oldest + waiting_count) % kAhead];
    prepare(pair, next);
    if (lasting && !is_composed(next.name, composed_)) {
      ++waiting_count;
      return;
    }
    while (waiting_count != 0) add_oldest();
    before_entry = add(next, lasting);
    before = {next.pair_section, next.pair_key};
  };
  ParsedConfig parsed = parse_config_pairs(texts_[current_].view(), take);
  while (waiting_count != 0) add_oldest();
  return parsed;
}

void Configuration::finish_apart() {
  u32 first = apart_entries_;
  u32 count = static_cast<u32>(entries_.size()) - first;
  if (!grouped_) {
    // A counting sort in place: first the number of entries of each section,
    // then where each section's begin, then where each entry goes.
    u32 sections = static_cast<u32>(sections_.size()) - apart_sections_;
    Vec<u32> place = Vec<u32>::filled(sections + count, 0);
    for (u32 i = first; i < entries_.size(); ++i) ++place[entries_[i].section - apart_sections_];
    for (u32 s = 0, start = 0; s < sections; ++s) start += exchange(place[s], start);
    for (u32 i = 0; i < count; ++i) place[sections + i] = place[entries_[first + i].section - apart_sections_]++;
    u32* goes_to = place.data() + sections;
    for (u32 i = 0; i < count; ++i) {
      while (goes_to[i] != i) {
        u32 there = goes_to[i];
        swap(entries_[first + i], entries_[first + there]);
        swap(goes_to[i], goes_to[there]);
      }
    }
    entry_index_.clear();
  }
  // Names are made of ASCII letters, digits, `_`, `-` and `.`; the parser
  // said whether any of them holds a capital.
  bool upper = false;
  for (u32 i = apart_sections_; i < sections_.size() && capitals_; ++i) {
    upper |= lower_ascii_capitals(bytes(sections_[i].name.at), sections_[i].name.size);
  }
  for (u32 i = first; i < entries_.size() && capitals_; ++i) {
    upper |= lower_ascii_capitals(bytes(entries_[i].key), key_of(entries_[i]).size());
  }
  case_changed_ = upper;
}

void Configuration::merge() {
  // Nothing to fold when no name changed its case and no section read apart
  // has the name of one here before.
  bool fold = case_changed_;
  for (u32 i = 0; i < apart_sections_ && !fold && apart_sections_ < sections_.size(); ++i) {
    StringView name = view(sections_[i].name);
    fold = section_place(name, section_index_.hash(0, name), true, false) != ~u32(0);
  }
  for (usize i = 0; i < sections_.size(); ++i) sections_[i].apart = false;
  apart_entries_ = static_cast<u32>(entries_.size());
  apart_sections_ = static_cast<u32>(sections_.size());
  case_changed_ = false;
  last_found_ = ~u32(0);
  last_section_ = {};
  section_index_.clear();
  entry_index_.clear();
  // The indexes are only made again if find() needs them: a mod that only
  // goes through its sections never does.
  indexed_ = false;
  if (!fold) return;
  // The sections and then the entries anew, each one equal to one before it
  // folded into that one.
  Vec<u32> same;
  same.reserve(sections_.size());
  u32 distinct = 0;
  for (usize i = 0; i < sections_.size(); ++i) {
    StringView name = view(sections_[i].name);
    u64 hash = section_index_.hash(0, name);
    u32 place = section_place(name, hash, false, true);
    sections_[i].hash = static_cast<u32>(hash);
    if (place == distinct) sections_[distinct++] = sections_[i];
    same.push(place);
  }
  sections_.truncate(distinct);
  u32 kept = 0;
  for (usize i = 0; i < entries_.size(); ++i) {
    Entry entry = entries_[i];
    entry.section = same[entry.section];
    StringView key = key_of(entry);
    u32 place = entry_place(entry.section, entry_hash(entry.section, key), key);
    if (place == kept) {
      entries_[kept++] = entry;
    } else {
      entries_[place].value = entry.value;
      entries_[place].last_source = entry.last_source;
    }
  }
  entries_.truncate(kept);
  apart_entries_ = kept;
  apart_sections_ = distinct;
  // The configuration takes no text after this: find() makes its indexes anew.
  section_index_.clear();
  entry_index_.clear();
}

Setting Configuration::operator[](usize place) const {
  const Entry& entry = entries_[place];
  return {view(sections_[entry.section].name), key_of(entry), value_of(entry), entry.first_source, entry.last_source};
}

SettingsSection Configuration::section(usize place) const {
  const Section& section = sections_[place];
  return {view(section.name), section.source, section.ignored};
}

Optional<usize> Configuration::find(StringView section, StringView key) const {
  String composed;
  usize dot = key.rfind('.');
  if (dot != StringView::npos) {
    composed = format("{}.{}", section, key.substr(0, dot));
    section = composed;
    key = key.substr(dot + 1);
  }
  // A mod that goes through its section in order asks for the settings in
  // order: the one after the last found, or that one again.
  const u32 guesses[] = {last_found_ + 1, last_found_};
  for (u32 place : guesses) {
    if (place < entries_.size() && is_setting(place, section, key)) return usize(last_found_ = place);
  }
  if (!indexed_) index_settings();
  u32 place = section_index_.find(section_index_.hash(0, section),
                                  [&](u32 other) { return view(sections_[other].name) == section; });
  if (place == ~u32(0)) return none;
  u32 found = entry_index_.find(entry_hash(place, key), [&](u32 other) {
    return entries_[other].section == place && key_of(entries_[other]) == key;
  });
  if (found == ~u32(0)) return none;
  return usize(last_found_ = found);
}

bool Configuration::is_setting(u32 place, StringView section, StringView key) const {
  const Entry& entry = entries_[place];
  return key_of(entry) == key && view(sections_[entry.section].name) == section;
}

void Configuration::index_settings() const {
  // Every section and every entry is there once: each one's place in its
  // index is its place in its list.
  section_index_.clear();
  entry_index_.clear();
  section_index_.reserve(sections_.size());
  entry_index_.reserve(entries_.size());
  for (usize i = 0; i < sections_.size(); ++i) {
    section_index_.find_or_add(section_index_.hash(0, view(sections_[i].name)), [](u32) { return false; });
  }
  for (usize i = 0; i < entries_.size(); ++i) {
    entry_index_.find_or_add(entry_hash(entries_[i].section, key_of(entries_[i])), [](u32) { return false; });
  }
  indexed_ = true;
}

SectionSet Configuration::sections_in(StringView name) const {
  SectionSet in;
  for (usize i = 0; i < sections_.size(); ++i) {
    StringView other = view(sections_[i].name);
    if (other.starts_with(name) && (other.size() == name.size() || other[name.size()] == '.')) in.add(i);
  }
  return in;
}

StringView Configuration::view(Piece piece) const {
  // Every piece lies inside its text: made by keep(), never past the end.
  return {text_of(piece.at).data() + offset_of(piece.at), piece.size};
}

u64 Configuration::entry_hash(u32 section, StringView key) const {
  return entry_index_.hash(sections_[section].hash, key);
}

StringView Configuration::key_of(const Entry& entry) const {
  if (entry.key_size < kLongKey) return view({entry.key, entry.key_size});
  StringView rest = text_of(entry.key).view().substr(offset_of(entry.key));
  usize size = 0;
  while (size < rest.size() && is_key_character(rest[size])) ++size;
  return rest.substr(0, size);
}

char* Configuration::bytes(u32 at) { return texts_.data()[at >> kOffsetBits].data() + offset_of(at); }

DRELK_INLINE Configuration::Piece Configuration::keep(StringView part) {
  u32 text = current_;
  usize offset = 0;
  if (inside(part, texts_[current_].view())) {
    offset = static_cast<usize>(part.data() - texts_[current_].data());
  } else {
    if (arena_ == ~u32(0)) {
      arena_ = static_cast<u32>(texts_.size());
      texts_.push(String());
    }
    text = arena_;
    offset = texts_[arena_].size();
    texts_[arena_].append(part);
  }
  return {place_of(text, offset), static_cast<u32>(part.size())};
}

u32 Configuration::section_of(StringView name, u64 hash, MessageSource source, SectionTest read) {
  usize dot = name.find('.');
  if (read == nullptr && dot != StringView::npos) {
    StringView top = name.substr(0, dot);
    section_of(top, section_index_.hash(0, top), source, read);
  }
  u32 place = section_place(name, hash, read != nullptr, true);
  if (place == sections_.size()) {
    DRELK_CHECK(place < kMostSections, "configuration: more than {} sections", kMostSections);
    sections_.push({keep(name), static_cast<u32>(hash), source, read != nullptr && !read(name), read != nullptr});
  }
  // The composed name's room serves again, so only names of their own are remembered.
  if (!is_composed(name, composed_)) {
    last_section_ = name;
    last_section_place_ = place;
  }
  return place;
}

u32 Configuration::section_place(StringView name, u64 hash, bool apart, bool add) {
  auto is_it = [&](u32 other) { return sections_[other].apart == apart && view(sections_[other].name) == name; };
  return add ? section_index_.find_or_add(hash, is_it) : section_index_.find(hash, is_it);
}

u32 Configuration::entry_place(u32 section, u64 hash, StringView key) {
  return entry_index_.find_or_add(hash, [&](u32 other) {
    const Entry& entry = entries_[other];
    return entry.section == section && key_of(entry) == key;
  });
}

bool Configuration::settle_value(ConfigPair& pair) {
  String& text = texts_[current_];
  if (inside(pair.value, text.view())) return true;
  if (pair.value.size() > pair.written.size()) return false;
  // A decoded value no longer than it is written takes the place of its text.
  char* place = text.data() + (pair.written.data() - text.data());
  for (usize i = 0; i < pair.value.size(); ++i) place[i] = pair.value[i];
  pair.value = {place, pair.value.size()};
  return true;
}

DRELK_INLINE void Configuration::set_value(Entry& entry, StringView value, bool lasting, bool replacing) {
  if (lasting) {
    // The byte after the value is the text's, and no longer read: it ends the value.
    String& text = texts_[current_];
    usize offset = static_cast<usize>(value.data() - text.data());
    if (offset + value.size() < text.size()) text.data()[offset + value.size()] = static_cast<char>(kValueEnd);
    entry.value = place_of(current_, offset);
    return;
  }
  if (arena_ == ~u32(0)) {
    arena_ = static_cast<u32>(texts_.size());
    texts_.push(String());
  }
  String& arena = texts_[arena_];
  if (replacing && entry.value >> kOffsetBits == arena_) {
    // The value this one replaces was the last in the arena: its room serves again.
    usize offset = offset_of(entry.value);
    if (offset + value_of(entry).size() + 1 == arena.size()) arena.truncate(offset);
  }
  entry.value = place_of(arena_, arena.size());
  arena.append(value);
  arena.push(static_cast<char>(kValueEnd));
}

StringView Configuration::value_of(const Entry& entry) const {
  const String& text = text_of(entry.value);
  const char* start = text.data() + offset_of(entry.value);
  const char* end = find_byte(start, text.data() + text.size(), kValueEnd);
  return {start, static_cast<usize>(end - start)};
}

}  // namespace drelk
