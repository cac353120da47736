#pragma once
// UTF-8 validation, lossy decoding and cutting at character boundaries.
#include "drelk-rt/base/string_view.h"

namespace drelk {

class String;

inline constexpr u32 kReplacementChar = 0xFFFD;
inline constexpr usize kLongestUtf8Char = 4;  // bytes

// Length of the well-formed sequence at `at`, or 0 when it is not one.
usize utf8_sequence_length(StringView bytes, usize at);

bool utf8_valid(StringView bytes);

// Each invalid sequence (a maximal subpart of one that would be valid) becomes
// one U+FFFD.
String utf8_decode_lossy(StringView bytes);
// The same, appended to `out`.
void utf8_append_lossy(String& out, StringView bytes);

// Number of characters in valid UTF-8.
usize utf8_count_chars(StringView text);

// The longest prefix of at most `limit` bytes that splits no well-formed
// character: one that would run past the limit is left out whole, and bytes
// that are no character are cut as bytes.
StringView utf8_cut(StringView text, usize limit);

// Decodes the character at `at` of valid UTF-8 and moves `at` past it.
u32 utf8_next(StringView text, usize& at);

void utf8_append(String& out, u32 code_point);

}  // namespace drelk
