#pragma once
// Reading settings from the merged configuration: what the mods read too
// (include/drelk/settings.h), the framework's sections, and the pairs of a
// section with the places of their entries.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/config.h"
#include "include/drelk/settings.h"

namespace drelk {

// The sections the framework knows.
inline constexpr StringView kFrameworkSection = "drelk";
inline constexpr StringView kKeysSection = "keys";
inline constexpr StringView kModSection = "mod";

// A pair of section_entries with the places, among the entries, of its
// sub-key's first and last occurrence (the one whose value counts).
struct SectionPair {
  SectionEntry entry;
  usize first = 0;
  usize last = 0;
};

// section_entries with the places of each pair.
Vec<SectionPair> section_pairs(const Vec<ConfigEntry>& entries, StringView section);

}  // namespace drelk
