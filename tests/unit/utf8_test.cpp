/*
 * Checks UTF-8 validation, lossy decoding, cutting to a byte limit, and reading and appending
 * single code points, mostly through tables of byte strings with their expected results. Results
 * are copied into a std::string by pointer and size, so a NUL inside them counts. A literal has to
 * be split where a hex digit such as "b" follows a hex escape, which would otherwise take it in.
 */
#include "drelk-rt/base/utf8.h"

#include "drelk-rt/base/string.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Utf8 : public Linked {};

TEST_F(Utf8, ValidationAndLossyDecoding) {
  // One R stands for the longest start of a well-formed sequence, or else for a single byte. E2 82
  // lacks only its last byte and gives one R; in ED A0 80 no A0 may follow ED, so each byte gives
  // its own.
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string decoded;
  };
  const Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "abc", true, "abc"},
      {"two bytes", "\xC3\xA4", true, "\xC3\xA4"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
      {"overlong slash", "\xC0\xAF", false, R + R},
      {"overlong three bytes", "\xE0\x80\xAF", false, R + R + R},
      {"surrogate", "\xED\xA0\x80", false, R + R + R},
      {"last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
      {"lone continuation",
       "a\x80"
       "b",
       false, "a" + R + "b"},
      {"truncated three bytes", "\xE2\x82", false, R},
      {"truncated then ascii",
       "\xE2\x82"
       "a",
       false, R + "a"},
      {"truncated four then valid",
       "\xF0\x9F\x98"
       "\xC3\xA4",
       false, R + "\xC3\xA4"},
      {"lead bytes F5 to FF", "\xF5\xFF", false, R + R},
      {"over-long sequence", "\xC3\xA4\xA4", false, "\xC3\xA4" + R},
      {"NUL is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_valid(view(c.bytes)), c.valid) << c.what;
    String decoded = utf8_decode_lossy(view(c.bytes));
    EXPECT_EQ(std::string(decoded.data(), decoded.size()), c.decoded) << c.what;
  }
}

TEST_F(Utf8, CutKeepsWholeCharactersAndCutsOtherBytesAsBytes) {
  const std::string euro = "\xE2\x82\xAC", grin = "\xF0\x9F\x98\x80";
  struct Case {
    std::string text;
    usize limit, kept;
  };
  // Limits count bytes. The euro sign fills bytes 2 to 4, so limits 3 and 4 fall back to 2, and 5
  // keeps it. Stepping back over every continuation byte would be wrong: ten 0x80 bytes cut at 5
  // must keep 5, not 0.
  const Case cases[] = {
      {"ab" + euro + "c", 0, 0},
      {"ab" + euro + "c", 2, 2},
      {"ab" + euro + "c", 3, 2},
      {"ab" + euro + "c", 4, 2},
      {"ab" + euro + "c", 5, 5},
      {"ab" + euro + "c", 99, 6},
      {"x" + grin, 4, 1},
      {"x" + grin, 5, 5},
      {"a\xC3\xA4", 2, 1},
      {"ab\x80\x80\x80"
       "c",
       4, 4},  // stray continuation bytes
      {std::string(10, '\x80'), 5, 5},
      {"ab\xE2\x82"
       "c",
       3, 3},  // a lead byte of no well-formed character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_cut(view(c.text), c.limit).size(), c.kept) << testing::PrintToString(c.text) << " at " << c.limit;
  }
}

TEST_F(Utf8, NextDecodesEveryLength) {
  std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  usize at = 0;
  // The loop ends only because utf8_next moves `at` past what it read: 0, 1, 3, 6, 10.
  std::vector<u32> points;
  while (at < text.size()) points.push_back(utf8_next(view(text), at));
  EXPECT_EQ(points, (std::vector<u32>{0x61, 0xE4, 0x20AC, 0x1F600}));
  String out;
  for (u32 p : points) utf8_append(out, p);
  EXPECT_EQ(std::string(out.data(), out.size()), text);
}

}  // namespace
