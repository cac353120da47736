#include "config.h"

#include "base/utf8.h"

namespace drelk {
namespace {

// Byte length of the white-space character that starts at `at`, or 0.
usize white_space_at(StringView text, usize at) {
  u8 lead = text.byte(at);
  if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
  usize length = utf8_sequence_length(text, at);
  if (length == 0) return 0;
  usize next = at;
  return is_white_space(utf8_next(text, next)) ? length : 0;
}

// Byte length of the white-space character that ends at `end`, or 0. Every
// such character is at most three bytes long.
usize white_space_before(StringView text, usize end) {
  StringView head = text.substr(0, end);
  for (usize length = 1; length <= 3 && length <= end; ++length) {
    usize start = end - length;
    if (utf8_sequence_length(head, start) == length) return white_space_at(head, start) == length ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(u32 code_point) {
  if (code_point <= 0x20) return code_point == 0x20 || (code_point >= 0x09 && code_point <= 0x0D);
  switch (code_point) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

StringView trim_white_space(StringView text) {
  usize start = 0;
  while (start < text.size()) {
    usize length = white_space_at(text, start);
    if (length == 0) break;
    start += length;
  }
  usize end = text.size();
  while (end > start) {
    usize length = white_space_before(text, end);
    if (length == 0 || length > end - start) break;
    end -= length;
  }
  return text.substr(start, end - start);
}

}  // namespace drelk
