#pragma once
// The value lists that cross-mod command calls carry as arguments and answers,
// and their encoding: each value a tag byte and its little-endian content.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"

namespace drelk {

// One value of a cross-mod argument or answer list. Tags 1, 2 and 5 carry
// numbers whose meaning the codec does not know: their bytes pass unchanged.
struct Value {
  enum class Tag : u8 { Number = 1, OtherNumber = 2, Bool = 3, Text = 4, Triple = 5 };
  Tag tag = Tag::Bool;
  u64 number = 0;
  bool flag = false;
  String text;
  u32 triple[3] = {0, 0, 0};

  static Value of_number(u64 bits);
  static Value of_other_number(u64 bits);
  static Value of_bool(bool value);
  static Value of_text(StringView text);
  static Value of_triple(u32 a, u32 b, u32 c);

  // Same tag and same content; fields the tag does not use are ignored.
  bool operator==(const Value& other) const;
};

// The longest text a value carries: its length field is a u16.
inline constexpr usize kMaxValueText = 0xFFFF;

// A list is the values one after another, each a tag and its content. Nothing
// when a tag is unknown, a value is cut short or a text is not UTF-8.
Optional<Vec<Value>> decode_values(StringView bytes);

// Texts longer than kMaxValueText are cut back to a character boundary.
String encode_values(const Vec<Value>& values);

}  // namespace drelk
