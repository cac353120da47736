/*
 * Walks the settings of one section together with the sections below it, and reads setting values
 * as booleans or whole numbers. The iterator and size() both step through the configuration with
 * next_in, guided by a SectionSet that keeps one bit per section number. The parsers are
 * independent of that and give none for text they cannot read.
 */
#include "drelk/settings.h"

#include "drelk/configuration.h"

namespace drelk {
namespace {

constexpr StringView kOnWords[] = {"1", "on", "yes", "true"};
constexpr StringView kOffWords[] = {"0", "no", "off", "false"};

// The value of a hexadecimal or decimal digit, 16 for anything else.
u32 digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
  char lower = ascii_lower(c);
  if (lower >= 'a' && lower <= 'f') return static_cast<u32>(lower - 'a' + 10);
  return 16;
}

}  // namespace

void SectionSet::add(usize section) {
  // Section 70 is bit 6 of word 1; missing words are added as zeros first.
  usize word = section / 64;
  while (words_.size() <= word) words_.push(0);
  words_[word] |= u64{1} << (section % 64);
}

SectionEntries::Iterator::Iterator(const SectionEntries& entries, usize place) : entries_(entries) {
  // An iterator made at the end has nothing to look for, so it skips working out the set.
  if (place < entries.configuration_.size()) sections_ = entries.configuration_.sections_in(entries.section_);
  seek(place);
}

void SectionEntries::Iterator::seek(usize place) {
  const Configuration& configuration = entries_.configuration_;
  StringView section = entries_.section_;
  place = configuration.next_in(place, sections_);
  place_ = place;
  if (place == configuration.size()) return;
  // The set holds only this section and those below it, whose names are longer, so equal length
  // means the section itself.
  if (configuration.section_size(place) == section.size()) {
    entry_ = {configuration.key(place), configuration.value(place), place};
    return;
  }
  // A section below this one: its rest, a dot and the key.
  Setting setting = configuration[place];
  // For section "mod", the key "volume" in "mod.audio" becomes "audio.volume".
  joined_.clear();
  joined_.append(setting.section.substr(section.size() + 1));
  joined_.push('.');
  joined_.append(setting.key);
  entry_ = {joined_.view(), setting.value, place};
}

SectionEntries::Iterator SectionEntries::end() const { return Iterator(*this, configuration_.size()); }

usize SectionEntries::size() const {
  SectionSet sections = configuration_.sections_in(section_);
  usize count = 0;
  for (usize i = configuration_.next_in(0, sections); i < configuration_.size();
       i = configuration_.next_in(i + 1, sections)) {
    ++count;
  }
  return count;
}

Optional<bool> parse_bool(StringView text) {
  text = trim_white_space(text);
  for (StringView word : kOnWords) {
    if (equals_ignoring_ascii_case(text, word)) return true;
  }
  for (StringView word : kOffWords) {
    if (equals_ignoring_ascii_case(text, word)) return false;
  }
  // Neither list matched, as with empty text, so a caller can tell this from a plain false.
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
    // Underscores only group digits: "1_000" is 1000.
    if (c == '_') continue;
    bool leading_plus = at_start && c == '+';
    at_start = false;
    if (leading_plus) continue;
    u64 digit = digit_value(c);
    // Tests before multiplying, so the value cannot wrap: after 1844674407370955161 a decimal 5
    // still fits and a 6 gives none. A digit too large for the base, such as "f" in decimal, fails
    // here too.
    if (digit >= base || value > (~u64(0) - digit) / base) return none;
    value = value * base + digit;
    ++digits;
  }
  // Without a digit, as in "0x" or "_", there is no number.
  if (digits == 0) return none;
  return value;
}

}  // namespace drelk
