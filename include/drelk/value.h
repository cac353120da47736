#pragma once
// The values that calls across the bus carry, as arguments and as answers.
// drelk/bus.h gives their tags and their encoding.
#include "drelk-rt/base/string.h"
#include "include/drelk/bus.h"

namespace drelk {

// One value of an argument or answer list; its tag says which field holds it.
// Numbers of either kind are 8 bytes that pass unchanged.
struct Value {
  enum class Tag : u8 {
    Number = DRELK_VALUE_NUMBER,
    OtherNumber = DRELK_VALUE_OTHER_NUMBER,
    Bool = DRELK_VALUE_BOOL,
    Text = DRELK_VALUE_TEXT,
    Triple = DRELK_VALUE_TRIPLE,
  };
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

// The longest text a value carries: its length field is a u16. Longer texts
// are cut back to a character boundary when they are sent.
inline constexpr usize kMaxValueText = DRELK_VALUE_TEXT_MAX;

}  // namespace drelk
