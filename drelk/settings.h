#pragma once
// Reading settings from the merged configuration, for the framework and for
// mods: a section's pairs with the values that count, and the readers of flag
// and number values.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/config.h"

namespace drelk {

// The sections the framework knows.
inline constexpr StringView kFrameworkSection = "drelk";
inline constexpr StringView kKeysSection = "keys";
inline constexpr StringView kModSection = "mod";

// One sub-key of a section and the value that counts for it. Both views point
// into the entries they were taken from.
struct SectionEntry {
  StringView key;
  StringView value;
};

// The entries whose full key is `section`, a dot and a sub-key: one pair per
// sub-key (compared byte for byte), in the place of its first occurrence, with
// the value of its last one.
Vec<SectionEntry> section_entries(const Vec<ConfigEntry>& entries, StringView section);

// A pair of section_entries with the places, among the entries, of its
// sub-key's first and last occurrence (the one whose value counts).
struct SectionPair {
  SectionEntry entry;
  usize first = 0;
  usize last = 0;
};

// section_entries with the places of each pair.
Vec<SectionPair> section_pairs(const Vec<ConfigEntry>& entries, StringView section);

// "1", "on", "yes", "true" and "0", "off", "no", "false", in any ASCII case
// and with white space around; none for anything else.
Optional<bool> parse_bool(StringView text);

// A decimal or "0x" hexadecimal number with `_` anywhere and one optional
// leading "+", white space around; none when it is anything else or too big.
Optional<u64> parse_u64(StringView text);

}  // namespace drelk
