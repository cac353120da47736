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
};

// The settings whose full key is `section`, a dot and a sub-key: one pair per
// sub-key (compared byte for byte), in the order of their first places, with
// the value set last. The views point into the configuration, or into the
// list for a sub-key with a dot that the configuration keeps in two parts.
class SectionEntries {
 public:
  SectionEntries(const Configuration& configuration, StringView section);

  const SectionEntry* begin() const { return entries_.begin(); }
  const SectionEntry* end() const { return entries_.end(); }
  usize size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  Vec<SectionEntry> entries_;
  Vec<String> joined_;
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
