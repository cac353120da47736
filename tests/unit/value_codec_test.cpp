// Value lists as cross-mod calls carry them: each tag's encoding, what decodes
// and what is refused, and long texts.
#include "drelk-rt/value_codec.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Values : public Linked {};

Vec<Value> list_of(std::initializer_list<Value> values) {
  Vec<Value> out;
  for (const Value& v : values) out.push(v);
  return out;
}

TEST_F(Values, EveryTagEncodesItsContentLittleEndian) {
  // The eight bytes of the first number all differ, so a wrong byte order can't pass unnoticed.
  Vec<Value> values =
      list_of({Value::of_number(0x0102030405060708), Value::of_other_number(~0ull), Value::of_bool(true),
               Value::of_bool(false), Value::of_text("h\xC3\xA9"), Value::of_triple(1, 0x10203040, 0xFFFFFFFF)});
  // Each value is a tag byte and its content: eight bytes for tags 1 and 2, one for 3, a two-byte
  // length and the text for 4, three four-byte fields for 5. The length counts bytes, so the two
  // characters of the text give 03 00. The explicit sizes keep the zero bytes, at which a plain
  // literal would end.
  const std::string expected = std::string("\x01\x08\x07\x06\x05\x04\x03\x02\x01", 9) +
                               std::string("\x02\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9) + std::string("\x03\x01", 2) +
                               std::string("\x03\x00", 2) + std::string("\x04\x03\x00h\xC3\xA9", 6) +
                               std::string("\x05\x01\x00\x00\x00\x40\x30\x20\x10\xFF\xFF\xFF\xFF", 13);
  EXPECT_EQ(str(encode_values(values)), expected);
  Optional<Vec<Value>> back = decode_values(StringView(expected.data(), expected.size()));
  ASSERT_TRUE(back.has_value());
  // Stops the test on a size mismatch, since the loop below indexes both lists by the size of the
  // first.
  ASSERT_EQ(back->size(), values.size());
  for (usize i = 0; i < values.size(); ++i) EXPECT_TRUE((*back)[i] == values[i]) << i;
  // A list has no header or count, so an empty one is no bytes at all, and no bytes are accepted
  // as a list.
  EXPECT_TRUE(encode_values(Vec<Value>{}).empty());
  EXPECT_TRUE(decode_values(StringView()).has_value());
}

TEST_F(Values, AnyNonZeroTruthByteIsTrueAndWrittenAsOne) {
  Optional<Vec<Value>> decoded = decode_values(StringView("\x03\x07", 2));
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_TRUE((*decoded)[0].flag);
  // Decoding and encoding again need not give the same bytes: 07 comes back as 01.
  EXPECT_EQ(str(encode_values(*decoded)), std::string("\x03\x01", 2));
}

TEST_F(Values, MalformedListsAreRejectedWhole) {
  // The sizes are part of the cases: the triple has 12 bytes where tag and content need 13. In the
  // last case the good value in front must not be returned by itself.
  const std::string cases[] = {
      std::string("\x03", 1),  // truth value without its byte
      std::string("\x04\x05\x00"
                  "abcd",
                  7),                                      // text length past the end
      std::string("\x04\x01", 2),                          // length field cut short
      std::string("\x04\x02\x00\xC3\x28", 5),              // not UTF-8
      std::string("\x01\x01\x02\x03\x04\x05\x06\x07", 8),  // number one byte short
      std::string("\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12),
      std::string("\x00", 1),  // unknown tags
      std::string("\x06", 1),
      std::string("\x03\x01\xFF", 3),  // a good value, then a bad tag
  };
  for (const std::string& c : cases) {
    EXPECT_FALSE(decode_values(StringView(c.data(), c.size())).has_value()) << testing::PrintToString(c);
  }
}

TEST_F(Values, LongTextIsCutToALengthFieldAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  // The two-byte length field holds at most 65,535. The two-byte character after 65,533 letters
  // ends exactly there and stays; the euro sign is dropped whole, which leaves the text one byte
  // below the limit.
  const Case cases[] = {
      {std::string(65'535, 'a'), 65'535},
      {std::string(65'534, 'a') + "\xE2\x82\xAC", 65'534},  // the euro sign would end at byte 65,537
      {std::string(65'533, 'a') + "\xC3\xA9", 65'535},
      {std::string(70'000, 'a'), 65'535},
  };
  for (const Case& c : cases) {
    String encoded = encode_values(list_of({Value::of_text(StringView(c.text.data(), c.text.size()))}));
    // The 3 is the tag byte and the two length bytes in front of the text.
    ASSERT_EQ(encoded.size(), 3 + c.kept) << c.text.size();
    // Puts the length together low byte first. The casts to uint8_t matter where char is signed:
    // an FF byte would otherwise widen to -1 and spoil the sum.
    EXPECT_EQ(
        static_cast<std::size_t>(static_cast<std::uint8_t>(encoded[1]) | static_cast<std::uint8_t>(encoded[2]) << 8),
        c.kept);
    EXPECT_EQ(str(encoded).substr(3), c.text.substr(0, c.kept));
    EXPECT_TRUE(decode_values(encoded).has_value());
  }
}

}  // namespace
