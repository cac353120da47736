#pragma once
// A mod's settings: the pairs of a section as the merged configuration of
// every settings source gives them, and the readers of flag and number values
// with the framework's own rules.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"

namespace drelk {

// One `key = value` line of a settings source, with its section applied to the key.
struct ConfigEntry;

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

// "1", "on", "yes", "true" and "0", "off", "no", "false", in any ASCII case
// and with white space around; none for anything else.
Optional<bool> parse_bool(StringView text);

// A decimal or "0x" hexadecimal number with `_` anywhere and one optional
// leading "+", white space around; none when it is anything else or too big.
Optional<u64> parse_u64(StringView text);

}  // namespace drelk
