/*
 * Turns lists of tagged values into bytes and back. decode_values walks its input once with a
 * cursor that only moves forward, and gives the whole list or none, so a fault in the last value
 * discards the ones before it. encode_values writes the same layout, and both sides go through
 * load_le and store_le, so a change to a width or to the byte order has to be made in both
 * directions.
 */
#include "drelk-rt/value_codec.h"

#include "drelk-rt/base/utf8.h"

namespace drelk {
namespace {

u64 load_le(const char* at, usize size) {
  u64 value = 0;
  // Starts at the last byte and shifts each earlier one in below it: the bytes 34 12 give 0x12,
  // then 0x1234. The cast to u8 keeps a byte of 0x80 or more from sign-extending over the bits
  // already gathered.
  for (usize i = size; i > 0; --i) value = value << 8 | static_cast<u8>(at[i - 1]);
  return value;
}

void store_le(String& out, u64 value, usize size) {
  for (usize i = 0; i < size; ++i) out.push(static_cast<char>(value >> (8 * i)));
}

}  // namespace

Value Value::of_number(u64 bits) { return {.tag = Tag::Number, .number = bits}; }

Value Value::of_other_number(u64 bits) { return {.tag = Tag::OtherNumber, .number = bits}; }

Value Value::of_bool(bool flag) { return {.tag = Tag::Bool, .flag = flag}; }

Value Value::of_text(StringView text) { return {.tag = Tag::Text, .text = String::from(text)}; }

Value Value::of_triple(u32 a, u32 b, u32 c) { return {.tag = Tag::Triple, .triple = {a, b, c}}; }

bool Value::operator==(const Value& other) const {
  if (tag != other.tag) return false;
  switch (tag) {
    case Tag::Number:
    case Tag::OtherNumber:
      // Compares the stored 64 bits as they are, with no numeric reading of them.
      return number == other.number;
    case Tag::Bool:
      return flag == other.flag;
    case Tag::Text:
      return text == other.text;
    case Tag::Triple:
      return triple[0] == other.triple[0] && triple[1] == other.triple[1] && triple[2] == other.triple[2];
  }
  return false;
}

Optional<Vec<Value>> decode_values(StringView bytes) {
  Vec<Value> values;
  usize at = 0;
  auto take = [&](usize count) -> const char* {
    // The cursor never passes the end, so the subtraction cannot wrap. With 10 bytes and the
    // cursor at 3, take(8) finds 7 left and returns nullptr without moving.
    if (bytes.size() - at < count) return nullptr;
    const char* start = bytes.data() + at;
    at += count;
    return start;
  };
  while (at < bytes.size()) {
    u8 tag = bytes.byte(at++);
    switch (static_cast<Value::Tag>(tag)) {
      case Value::Tag::Number:
      case Value::Tag::OtherNumber: {
        const char* content = take(8);
        if (content == nullptr) return none;
        u64 bits = load_le(content, 8);
        values.push(tag == DRELK_VALUE_NUMBER ? Value::of_number(bits) : Value::of_other_number(bits));
        break;
      }
      case Value::Tag::Bool: {
        const char* content = take(1);
        if (content == nullptr) return none;
        // Any nonzero byte counts as true, so a content byte of 2 comes back as 1 when the value
        // is encoded again.
        values.push(Value::of_bool(*content != 0));
        break;
      }
      case Value::Tag::Text: {
        const char* length = take(2);
        if (length == nullptr) return none;
        usize size = static_cast<usize>(load_le(length, 2));
        // An empty text may end the input: take(0) then returns the end position, which is not
        // nullptr.
        const char* content = take(size);
        if (content == nullptr) return none;
        StringView text(content, size);
        if (!utf8_valid(text)) return none;
        values.push(Value::of_text(text));
        break;
      }
      case Value::Tag::Triple: {
        const char* content = take(12);
        if (content == nullptr) return none;
        values.push(Value::of_triple(static_cast<u32>(load_le(content, 4)), static_cast<u32>(load_le(content + 4, 4)),
                                     static_cast<u32>(load_le(content + 8, 4))));
        break;
      }
      default:
        return none;
    }
  }
  return values;
}

String encode_values(const Vec<Value>& values) {
  String out;
  for (const Value& value : values) {
    out.push(static_cast<char>(value.tag));
    switch (value.tag) {
      case Value::Tag::Number:
      case Value::Tag::OtherNumber:
        store_le(out, value.number, 8);
        break;
      case Value::Tag::Bool:
        out.push(value.flag ? 1 : 0);
        break;
      case Value::Tag::Text: {
        // The cut comes before the length is written, so the length counts the bytes that follow.
        // Its two bytes hold at most 65535.
        StringView text = utf8_cut(value.text, kMaxValueText);
        store_le(out, text.size(), 2);
        out.append(text);
        break;
      }
      case Value::Tag::Triple:
        for (u32 part : value.triple) store_le(out, part, 4);
        break;
    }
  }
  return out;
}

}  // namespace drelk
