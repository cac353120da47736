#include "drelk-rt/base/utf8.h"

#include "drelk-rt/base/string.h"

namespace drelk {
namespace {

// Expected length for a lead byte, 0 when the byte can't start a character.
usize lead_length(u8 lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// The allowed range of the byte after the lead; it excludes overlong forms,
// surrogates and code points above U+10FFFF.
void second_byte_range(u8 lead, u8& low, u8& high) {
  low = 0x80;
  high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
}

// How many bytes from `at` form a valid prefix of a sequence (at least 1).
usize valid_prefix(StringView bytes, usize at, usize& expected) {
  u8 lead = bytes.byte(at);
  expected = lead_length(lead);
  if (expected <= 1) return 1;
  usize taken = 1;
  while (taken < expected && at + taken < bytes.size()) {
    u8 next = bytes.byte(at + taken);
    u8 low = 0x80;
    u8 high = 0xBF;
    if (taken == 1) second_byte_range(lead, low, high);
    if (next < low || next > high) break;
    ++taken;
  }
  return taken;
}

}  // namespace

usize utf8_sequence_length(StringView bytes, usize at) {
  usize expected = 0;
  usize taken = valid_prefix(bytes, at, expected);
  return taken == expected ? taken : 0;
}

bool utf8_valid(StringView bytes) {
  usize at = 0;
  while (at < bytes.size()) {
    // Plain ASCII, most of any text, eight bytes at a time.
    for (u64 word; at + 8 <= bytes.size(); at += 8) {
      __builtin_memcpy(&word, bytes.data() + at, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
    }
    if (at == bytes.size()) break;
    if (bytes.byte(at) < 0x80) {
      ++at;
      continue;
    }
    usize length = utf8_sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

String utf8_decode_lossy(StringView bytes) {
  String out;
  utf8_append_lossy(out, bytes);
  return out;
}

void utf8_append_lossy(String& out, StringView bytes) {
  if (out.empty()) out.reserve(bytes.size());
  usize at = 0;
  while (at < bytes.size()) {
    // Copy the longest valid run in one go, then replace one bad sequence.
    usize run = at;
    usize expected = 0;
    usize taken = 0;
    while (run < bytes.size()) {
      if (bytes.byte(run) < 0x80) {
        ++run;
        continue;
      }
      taken = valid_prefix(bytes, run, expected);
      if (taken != expected) break;
      run += taken;
    }
    out.append(bytes.substr(at, run - at));
    at = run;
    if (at < bytes.size()) {
      utf8_append(out, kReplacementChar);
      at += taken;
    }
  }
}

usize utf8_count_chars(StringView text) {
  usize count = 0;
  for (char c : text) {
    if ((static_cast<u8>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

StringView utf8_cut(StringView text, usize limit) {
  if (text.size() <= limit) return text;
  // Only a character that starts in the last three bytes can run past the limit.
  for (usize start = limit; start > 0 && limit - start < kLongestUtf8Char - 1;) {
    --start;
    usize length = utf8_sequence_length(text, start);
    if (length == 0) continue;
    return text.substr(0, start + length > limit ? start : limit);
  }
  return text.substr(0, limit);
}

u32 utf8_next(StringView text, usize& at) {
  u8 lead = text.byte(at);
  usize length = lead_length(lead);
  if (length == 0 || at + length > text.size()) {
    ++at;
    return kReplacementChar;
  }
  u32 code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (usize i = 1; i < length; ++i) code_point = (code_point << 6) | (text.byte(at + i) & 0x3F);
  at += length;
  return code_point;
}

void utf8_append(String& out, u32 code_point) {
  if (code_point < 0x80) {
    out.push(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace drelk
