#pragma once
// The settings of one or more texts, each full key once: in the place where it
// was first set, with the value set last. The texts stay here and a setting is
// a few numbers into them, so a setting costs the same however long its text.
#include "drelk-rt/base/block_list.h"
#include "drelk-rt/base/name_index.h"
#include "drelk-rt/base/optional.h"
#include "drelk/startup_messages.h"
#include "include/drelk/settings.h"

namespace drelk {

// A setting as the configuration hands it out: its full key is `section`, a
// dot and `key`, split at the last dot. The views point into the configuration.
struct Setting {
  StringView section;
  StringView key;
  StringView value;
  MessageSource first_source;  // the sources of its first line and of its last, whose value counts
  MessageSource last_source;
};

// A section: the text before the last dot of some full key.
struct SettingsSection {
  StringView name;
  MessageSource source;  // the source of its first pair
  bool ignored;          // its pairs were left out
};

class Configuration {
 public:
  // Whether a section's pairs are read.
  using SectionTest = bool (*)(StringView section);

  // Parses `text`, which the configuration keeps, and takes each pair as a
  // setting of `source`.
  //
  // With `read`, the text is read apart, as saved settings are: its sections,
  // and so its keys, are compared among themselves only; the pairs of the
  // sections that `read` turns down are left out and those sections marked
  // as ignored. finish_apart() and merge() follow; one text is read apart.
  ParsedConfig add_text(String text, MessageSource source, SectionTest read = nullptr);

  // The settings read apart: those of each section together, the sections in
  // the order of their first pairs and each one's settings in the order of
  // their first places, every full key in ASCII lower case (keys that become
  // equal stay apart).
  void finish_apart();
  // The settings read apart among the others: each full key (byte for byte)
  // once, in its first place with its last value. The configuration takes
  // no text after it.
  void merge();

  usize size() const { return entries_.size(); }
  Setting operator[](usize place) const;
  // Parts of the setting at `place`, as operator[] gives them.
  StringView key(usize place) const { return key_of(entries_[place]); }
  StringView value(usize place) const { return value_of(entries_[place]); }
  usize section_size(usize place) const { return sections_[entries_[place].section].name.size; }
  // The sources of the first line and of the last of the setting at `place`.
  MessageSource first_source(usize place) const { return entries_[place].first_source; }
  MessageSource last_source(usize place) const { return entries_[place].last_source; }

  // The sections in the order of their first pairs. Of a text not read
  // apart, each section's first part, up to its first dot, is one too.
  usize section_count() const { return sections_.size(); }
  SettingsSection section(usize place) const;
  // After merge(): the place of the setting whose full key is `section`, a
  // dot and `key` (which may hold dots of its own), if there is one.
  Optional<usize> find(StringView section, StringView key) const;

  // The sections that are `name` or below it: their names are `name`, or
  // begin with it and a dot.
  SectionSet sections_in(StringView name) const;
  // Whether the setting at `place` is in one of `sections`.
  bool in_section(usize place, const SectionSet& sections) const { return sections.has(entries_[place].section); }
  // The place of the first setting in one of `sections` from `place` on, or
  // size(): the loops over a section go by it.
  usize next_in(usize place, const SectionSet& sections) const {
    usize end = entries_.size();
    if (sections.empty()) return end;
    while (place < end && !sections.has(entries_[place].section)) ++place;
    return place;
  }

 private:
  // A part of one of the texts: the text's place in the top bits of `at`.
  // The texts are at most the three sources and the arena, and the arena
  // holds at most three bytes for each byte of theirs, so every offset fits.
  struct Piece {
    u32 at = 0;
    u32 size = 0;
  };
  struct Section {
    Piece name;
    u32 hash;  // of its name: its entries' hashes are of it and their keys
    MessageSource source;
    bool ignored;
    bool apart;
  };
  // A key is a part of a text that ends where its characters end; its size
  // is kept beside it unless it is kLongKey or longer.
  struct Entry {
    u32 section : 22;
    MessageSource first_source : 2;
    MessageSource last_source : 2;
    u32 key_size : 6;
    u32 key;
    u32 value;  // where its value begins: it ends at the next kValueEnd, or with its text
  };
  static constexpr u8 kValueEnd = 0xFF;  // never part of a value, which is UTF-8
  static constexpr u32 kLongKey = 63;
  // Every section holds an entry, and an entry's line takes at least six
  // bytes ("a.b=1" and its line feed): the largest file gives fewer than
  // three million sections.
  static constexpr u32 kMostSections = 1u << 22;
  static constexpr u32 kOffsetBits = 29;

  // A place in the texts: the text's number and the offset in it.
  const String& text_of(u32 at) const { return texts_.data()[at >> kOffsetBits]; }
  static u32 offset_of(u32 at) { return at & ((1u << kOffsetBits) - 1); }
  static u32 place_of(u32 text, usize offset) { return (text << kOffsetBits) | static_cast<u32>(offset); }
  StringView view(Piece piece) const;
  StringView key_of(const Entry& entry) const;
  char* bytes(u32 at);
  Piece keep(StringView part);
  u32 section_of(StringView name, u64 hash, MessageSource source, SectionTest read);
  // The place of the section or the entry equal to the one given, or the next
  // place after putting it in the index (a section's only with `add`, else ~0).
  u32 section_place(StringView name, u64 hash, bool apart, bool add);
  u32 entry_place(u32 section, u64 hash, StringView key);
  u64 entry_hash(u32 section, StringView key) const;
  // Puts a value that the parser decoded into the text, where it was
  // written, when it fits there; whether the value is now part of the text.
  bool settle_value(ConfigPair& pair);
  // `lasting`: the value is part of the text (settle_value() said so);
  // `replacing`: the entry has a value before this one.
  void set_value(Entry& entry, StringView value, bool lasting, bool replacing);
  StringView value_of(const Entry& entry) const;
  // Puts every section and setting in the indexes, for find().
  void index_settings() const;
  bool is_setting(u32 place, StringView section, StringView key) const;

  Vec<String> texts_;
  u32 current_ = 0;      // the text being read
  u32 arena_ = ~u32(0);  // the configuration's own text: parts that no text has as they are
  BlockList<Section> sections_;
  BlockList<Entry> entries_;
  u32 apart_entries_ = 0;  // where the settings read apart begin, and their sections
  u32 apart_sections_ = 0;
  // Every section and every entry at its place, while `indexed_`; else
  // filled anew by the first find().
  mutable NameIndex section_index_;
  mutable NameIndex entry_index_;
  mutable bool indexed_ = true;
  mutable u32 last_found_ = ~u32(0);  // the place find() gave last
  String composed_;                   // room for a section name made of two parts
  StringView last_section_;           // the section of the pair before, and its place
  u32 last_section_place_ = 0;
  bool capitals_ = false;       // a pair of the text read last had an ASCII capital in its names
  bool grouped_ = true;         // the entries read apart lie in the order of their sections
  u32 last_entry_section_ = 0;  // the section of the entry added last
  bool case_changed_ = false;   // a name read apart was not all in lower case
};

}  // namespace drelk
