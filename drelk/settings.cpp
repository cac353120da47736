#include "drelk/settings.h"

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

SectionEntries::SectionEntries(const Configuration& configuration, StringView section) {
  for (usize i = 0; i < configuration.size(); ++i) {
    if (!configuration.in_section(i, section)) continue;
    Setting setting = configuration[i];
    if (setting.section.size() == section.size()) {
      entries_.push({setting.key, setting.value});
      continue;
    }
    // A section below this one: its rest, a dot and the key.
    String& key = joined_.emplace(String::from(setting.section.substr(section.size() + 1)));
    key.push('.');
    key.append(setting.key);
    entries_.push({key.view(), setting.value});
  }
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

}  // namespace drelk
