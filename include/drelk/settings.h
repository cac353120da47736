#pragma once
// A mod's settings: the pairs of a section as the merged configuration of
// every settings source gives them, and the readers of flag and number values
// with the framework's own rules.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"

namespace drelk {

// The settings of every source, each full key once (drelk/configuration.h).
class Configuration;

// One sub-key of a section and the value that counts for it.
struct SectionEntry {
  StringView key;
  StringView value;
  usize place = 0;  // the setting's place in the configuration, which the reports of ModBuilder read
};

// Some of a configuration's sections, by their places: a loop over the
// settings asks it of each one in a few steps.
class SectionSet {
 public:
  bool has(usize section) const {
    usize word = section / 64;
    return word < words_.size() && (words_[word] >> (section % 64) & 1) != 0;
  }
  void add(usize section);
  bool empty() const { return words_.empty(); }

 private:
  Vec<u64> words_;
};

// The settings whose full key is `section`, a dot and a sub-key: one pair per
// sub-key (compared byte for byte), in the order of their first places, with
// the value set last. The pairs are read from the configuration as the loop
// goes, so a section of any size costs no memory; the views point into the
// configuration, but for a sub-key with a dot that the configuration keeps in
// two parts: that one is valid until the loop moves on. `section` must
// outlive the pairs.
class SectionEntries {
 public:
  SectionEntries(const Configuration& configuration, StringView section)
      : configuration_(configuration), section_(section) {}

  class Iterator {
   public:
    const SectionEntry& operator*() const { return entry_; }
    const SectionEntry* operator->() const { return &entry_; }
    Iterator& operator++() {
      seek(place_ + 1);
      return *this;
    }
    bool operator!=(const Iterator& other) const { return place_ != other.place_; }

   private:
    friend class SectionEntries;
    Iterator(const SectionEntries& entries, usize place);
    // Moves to the first pair of the section at `place` or after it.
    void seek(usize place);

    const SectionEntries& entries_;
    usize place_ = 0;
    SectionSet sections_;  // the configuration's sections that are this one or below it
    SectionEntry entry_;
    String joined_;  // a sub-key made of the rest of a deeper section, a dot and its key
  };

  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const;
  usize size() const;
  bool empty() const { return !(begin() != end()); }

 private:
  const Configuration& configuration_;
  StringView section_;
};

inline SectionEntries section_entries(const Configuration& configuration, StringView section) {
  return SectionEntries(configuration, section);
}

// "1", "on", "yes", "true" and "0", "off", "no", "false", in any ASCII case
// and with white space around; none for anything else.
Optional<bool> parse_bool(StringView text);

// A decimal or "0x" hexadecimal number with `_` anywhere and one optional
// leading "+", white space around; none when it is anything else or too big.
Optional<u64> parse_u64(StringView text);

}  // namespace drelk
