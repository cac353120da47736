// Reads the embedded menu movie the way a Flash runtime would and checks its
// header, its tags in order and the contents of each tag. The reader here is
// written for the test alone, so a fault in the packer cannot hide in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brantel/texts.h"
#include "movie/menu_movie.h"

namespace {

// A cursor over the block; reading past its end fails the test.
struct Cursor {
  // Both pointers borrow from a block that must outlive the cursor. A copy costs two pointers and
  // then moves on its own.
  const unsigned char* at;
  const unsigned char* end;

  size_t left() const { return static_cast<size_t>(end - at); }
  // Compares with the bytes left instead of forming `at + n`, so a huge length from a damaged file
  // can't push the pointer out of range before the check.
  void need(size_t n) const {
    if (left() < n) throw std::out_of_range("read past the end");
  }
  unsigned byte() {
    need(1);
    return *at++;
  }
  unsigned u16() {
    // The low byte gets its own statement because C++ doesn't fix which operand of `|` is
    // evaluated first. The bytes 0A 01 give 0x010A.
    unsigned lo = byte();
    return lo | byte() << 8;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
  }
  int s16() { return static_cast<int16_t>(u16()); }
  // Takes the closing zero byte off the cursor but leaves it out of the result. Text without one
  // runs into the end and throws.
  std::string zstring() {
    std::string s;
    while (unsigned c = byte()) s += static_cast<char>(c);
    return s;
  }
  std::string chars(size_t n) {
    need(n);
    std::string s(reinterpret_cast<const char*>(at), n);
    at += n;
    return s;
  }
  // Cuts off the next `n` bytes as a cursor of their own and steps past them, so a reader of one
  // tag can't stray into the next.
  Cursor sub(size_t n) {
    need(n);
    Cursor c{at, at + n};
    at += n;
    return c;
  }
};

struct Bounds {
  long x_min, x_max, y_min, y_max;
};

// RECT: five bits of field width, then four signed fields, byte aligned.
Bounds read_bounds(Cursor& c) {
  // Counts bits from `c.at`, which stays put until all the fields are read. The highest bit of a
  // byte comes first.
  unsigned bit = 0;
  auto take = [&](unsigned width) {
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) {
      if (bit % 8 == 0) c.need(1);
      v = v << 1 | ((c.at[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
  };
  unsigned width = take(5);
  auto field = [&]() -> long {
    uint32_t v = take(width);
    // Two's complement of `width` bits: with width 5, 31 becomes 31 - 32 = -1. A width of 0 has no
    // sign bit to shift to, and the field is 0.
    if (width > 0 && (v >> (width - 1)) & 1) return static_cast<long>(v) - (1L << width);
    return static_cast<long>(v);
  };
  Bounds b{};
  b.x_min = field();
  b.x_max = field();
  b.y_min = field();
  b.y_max = field();
  // Rounds up to whole bytes. A right edge of 38400 needs 17 bits with its sign, so fields of that
  // width take 5 + 4 * 17 = 73 bits, which is 10 bytes.
  c.at += (bit + 7) / 8;
  return b;
}

struct Tag {
  unsigned code;
  Cursor body;
};

struct Movie {
  std::string signature;
  unsigned version;
  uint32_t stated_length;
  Bounds stage;
  unsigned frame_rate;
  unsigned frames;
  std::vector<Tag> tags;
  // Bytes left after the End tag.
  size_t trailing;
};

Movie read_movie() {
  Cursor c{drelk::movie::menu_bytes, drelk::movie::menu_bytes + drelk::movie::menu_length};
  Movie m{};
  m.signature = c.chars(3);
  m.version = c.byte();
  m.stated_length = c.u32();
  m.stage = read_bounds(c);
  m.frame_rate = c.u16();
  m.frames = c.u16();
  for (;;) {
    // The upper ten bits are the tag's code, the lower six its length. The value 0x3F means that
    // the real length follows in 32 bits, so a body of 63 bytes or more needs the long form.
    unsigned head = c.u16();
    size_t length = head & 0x3F;
    if (length == 0x3F) length = c.u32();
    // The braces evaluate from left to right, and `sub` moves `c` to the next header. The End tag
    // is stored before the loop breaks, so it shows up in the list of codes as well.
    m.tags.push_back({head >> 6, c.sub(length)});
    if (head >> 6 == 0) break;
  }
  m.trailing = c.left();
  return m;
}

// Parsed on first use and then shared by the tests. If parsing throws, the static stays unset, so
// the next test that asks parses again and fails too.
const Movie& movie() {
  static const Movie m = read_movie();
  return m;
}

// Returns a copy, so each caller starts at the beginning of the body whatever another test has
// read. A bad index is reported first, then `at` throws.
Cursor body_of(size_t index) {
  EXPECT_LT(index, movie().tags.size());
  return movie().tags.at(index).body;
}

// In ascending order, as the fonts' code tables are expected to be: 3 + 95 + 96 + 2 = 196 codes.
std::vector<unsigned> menu_characters() {
  std::vector<unsigned> codes{0, 1, 2};
  for (unsigned c = ' '; c <= '~'; ++c) codes.push_back(c);
  for (unsigned c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
  codes.push_back(0x2026);  // …
  codes.push_back(0x203A);  // ›
  return codes;
}

TEST(MovieStructure, HeaderDescribesAnUncompressedGfxOfOneFrame) {
  const Movie& m = movie();
  EXPECT_EQ(m.signature, "GFX");
  EXPECT_EQ(m.version, 10u);
  EXPECT_EQ(m.stated_length, drelk::movie::menu_length);
  // The stage is measured in twips, 20 to a pixel: 38400 by 21600 is 1920 by 1080 pixels.
  EXPECT_EQ(m.stage.x_min, 0);
  EXPECT_EQ(m.stage.x_max, 38400);
  EXPECT_EQ(m.stage.y_min, 0);
  EXPECT_EQ(m.stage.y_max, 21600);
  // The rate is 8.8 fixed point, so 30 frames a second is stored as 30 * 256.
  EXPECT_EQ(m.frame_rate, 30u * 256);
  EXPECT_EQ(m.frames, 1u);
}

TEST(MovieStructure, TagsComeInTheirOrderAndFillTheBlock) {
  // The other tests pick tags by their position here: 4 and 5 are the fonts, 6 the code, 7 the
  // symbol names. A tag added or moved shifts those indices too.
  const std::vector<unsigned> expected{1000, 69, 86, 65, 75, 75, 82, 76, 1, 0};
  std::vector<unsigned> found;
  for (const Tag& t : movie().tags) found.push_back(t.code);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(movie().trailing, 0u);
}

TEST(MovieStructure, ExporterInfoHasVersion010AAndNothingElse) {
  Cursor c = body_of(0);
  EXPECT_EQ(c.u16(), 0x010Au);
  EXPECT_EQ(c.u32(), 0u) << "flags";
  c.u16();  // bitmap format
  EXPECT_EQ(c.byte(), 0u) << "prefix length";
  EXPECT_EQ(c.byte(), 0u) << "name length";
  EXPECT_EQ(c.left(), 0u);
}

TEST(MovieStructure, ControlTagsDeclareActionScript3OneSceneAndLimits) {
  Cursor attributes = body_of(1);
  EXPECT_EQ(attributes.u32(), 0x08u) << "ActionScript 3 and nothing else";

  Cursor scenes = body_of(2);
  EXPECT_EQ(scenes.byte(), 1u) << "scene count";
  EXPECT_EQ(scenes.byte(), 0u) << "first frame";
  EXPECT_EQ(scenes.zstring(), "Scene1");
  EXPECT_EQ(scenes.byte(), 0u) << "frame labels";
  EXPECT_EQ(scenes.left(), 0u);

  Cursor limits = body_of(3);
  // The recursion depth comes first, then the script timeout in seconds.
  EXPECT_EQ(limits.u16(), 256u);
  EXPECT_EQ(limits.u16(), 5u);
}

// DefineFont3: id, flags, language, name, glyph offsets, shapes, code table,
// then the layout block (ascent, descent, leading, advances, bounds, kerning).
struct Font {
  unsigned id = 0;
  unsigned flags = 0;
  std::string name;
  std::vector<unsigned> codes;
  int ascent = 0, descent = 0;
  std::vector<int> advances;
  size_t left_after_layout = 0;

  // `codes` and `advances` run in parallel, so this needs a font that was read with its layout. A
  // missing code gives -1, which fails the tests' checks for a positive width.
  int advance(unsigned code) const {
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == code) return advances[i];
    return -1;
  }
};

Font read_font(Cursor c) {
  Font f;
  f.id = c.u16();
  f.flags = c.byte();
  const bool wide_offsets = f.flags & 0x08;
  if (!(f.flags & 0x04)) throw std::runtime_error("narrow codes can't hold U+2026");
  c.byte();  // language
  f.name = c.chars(c.byte());
  // The stated name length may count a closing zero byte; it is dropped so that the name compares
  // equal to a plain literal.
  if (!f.name.empty() && f.name.back() == '\0') f.name.pop_back();
  const unsigned glyphs = c.u16();

  // Glyph offsets count from the start of this table, not from the first shape, so that position
  // is kept for the jump below.
  const Cursor offset_table = c;
  std::vector<uint32_t> starts;
  // One entry more than there are glyphs: the last is the offset of the code table. With 196
  // glyphs and 16-bit offsets the table itself takes 197 * 2 = 394 bytes.
  for (unsigned i = 0; i <= glyphs; ++i) starts.push_back(wide_offsets ? c.u32() : c.u16());
  for (unsigned i = 0; i < glyphs; ++i)
    if (starts[i] >= starts[i + 1]) throw std::runtime_error("glyph " + std::to_string(i) + " has no shape");

  c = offset_table;
  c.sub(starts.back());  // the code table follows the last shape
  for (unsigned i = 0; i < glyphs; ++i) f.codes.push_back(c.u16());
  // Without the layout flag the tag ends with the codes; the metrics stay 0 and `advances` stays
  // empty.
  if (!(f.flags & 0x80)) return f;
  f.ascent = c.s16();
  f.descent = c.s16();
  c.s16();  // leading
  for (unsigned i = 0; i < glyphs; ++i) f.advances.push_back(c.s16());
  // The bounds vary in length, so they must be parsed to get past them, though their values aren't
  // used.
  for (unsigned i = 0; i < glyphs; ++i) read_bounds(c);
  const unsigned kernings = c.u16();
  c.sub(4 * size_t{kernings});
  f.left_after_layout = c.left();
  return f;
}

struct FontCase {
  size_t tag;
  unsigned id;
  const char* name;
};

void PrintTo(const FontCase& f, std::ostream* out) { *out << "font " << f.id << " \"" << f.name << "\""; }

class FontTag : public testing::TestWithParam<FontCase> {};

TEST_P(FontTag, HoldsTheMenuCharactersWithLayout) {
  const FontCase& expected = GetParam();
  const Font f = read_font(body_of(expected.tag));
  EXPECT_EQ(f.id, expected.id);
  EXPECT_EQ(f.name, expected.name);
  EXPECT_TRUE(f.flags & 0x80) << "has layout";
  EXPECT_FALSE(f.flags & 0x08) << "16-bit glyph offsets, 2 bytes a glyph less than 32-bit ones";
  EXPECT_EQ(f.codes.size(), 196u);
  EXPECT_EQ(f.codes, menu_characters());

  EXPECT_GT(f.ascent, 0);
  EXPECT_GT(f.descent, 0);
  // Stops the test on a mismatch, because `advance` below indexes this vector by a glyph's place
  // in `codes`.
  ASSERT_EQ(f.advances.size(), 196u);
  EXPECT_EQ(f.left_after_layout, 0u) << "the layout block ends the tag";
  EXPECT_GT(f.advance(' '), 0);
  EXPECT_GT(f.advance('W'), f.advance('i'));
  EXPECT_GT(f.advance(0x2026), f.advance('.'));
}

INSTANTIATE_TEST_SUITE_P(MovieStructure, FontTag,
                         testing::Values(FontCase{4, 2, "DejaVu Sans Bold"}, FontCase{5, 1, "DejaVu Sans"}),
                         [](const testing::TestParamInfo<FontCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so the
                           // font's name with its spaces won't do.
                           return info.param.id == 2 ? "Bold" : "Regular";
                         });

// The code points of UTF-8 text; a broken sequence fails the test.
std::vector<unsigned> code_points(drelk::StringView text) {
  std::vector<unsigned> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 110 is two bytes, 1110 three, 11110 four. A
    // continuation byte in this place matches none and gets 0.
    const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) throw std::runtime_error("broken UTF-8");
    // The mask strips the length bits and each further byte adds six. For C3 A4, 0xC3 & 0x1F is 3,
    // and 3 << 6 | 0x24 is 0xE4, the letter ä.
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(code);
    i += length;
  }
  return out;
}

// Everything of a language's table that the menu movie draws: the rows'
// labels and help texts, and their values as templates (their `{}` become digits).
std::vector<drelk::StringView> drawn_texts(const brantel::Texts& texts) {
  // The digits are listed on their own because the counts that replace `{}` appear in no template.
  std::vector<drelk::StringView> drawn{"Brantel", "0123456789", texts.radius_off(), texts.radius_from(),
                                       texts.removed()};
  for (unsigned row = 0; row < brantel::kRowCount; ++row) {
    drawn.push_back(texts.label(row));
    drawn.push_back(texts.help(row));
  }
  return drawn;
}

class MenuLanguage : public testing::TestWithParam<const brantel::Texts*> {};

TEST_P(MenuLanguage, EveryCharacterHasAGlyphInBothFonts) {
  for (size_t tag : {4u, 5u}) {
    const std::vector<unsigned> codes = read_font(body_of(tag)).codes;
    for (drelk::StringView text : drawn_texts(*GetParam())) {
      for (unsigned code : code_points(text)) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end())
            << "U+" << std::hex << code << " of \"" << std::string(text.data(), text.size()) << "\", font tag " << tag;
      }
    }
  }
}

// A language added to `kLanguages` is tested without a change here. Its name becomes part of the
// test's name, so it must be made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(MovieStructure, MenuLanguage, testing::ValuesIn(brantel::kLanguages),
                         [](const testing::TestParamInfo<const brantel::Texts*>& info) {
                           return std::string(info.param->language().data(), info.param->language().size());
                         });

// Same characters in two faces: the bold one sets the same word wider.
TEST(MovieStructure, BoldFontIsWiderThanTheRegularOne) {
  const Font bold = read_font(body_of(4)), regular = read_font(body_of(5));
  int bold_width = 0, regular_width = 0;
  for (char ch : std::string("Brantel")) {
    bold_width += bold.advance(static_cast<unsigned char>(ch));
    regular_width += regular.advance(static_cast<unsigned char>(ch));
  }
  EXPECT_GT(bold_width, regular_width);
}

TEST(MovieStructure, DoAbcIsLazyAndNamedAfterTheBootClass) {
  Cursor c = body_of(6);
  EXPECT_EQ(c.u32(), 1u) << "lazy initialisation";
  EXPECT_EQ(c.zstring(), "boot_639d");
  // The ABC block starts right after the name, with its minor version before the major one.
  EXPECT_EQ(c.u16(), 16u) << "ABC minor version";
  EXPECT_EQ(c.u16(), 46u) << "ABC major version";
  EXPECT_GT(c.left(), 1000u) << "all of the code";
}

TEST(MovieStructure, SymbolClassNamesDocumentClassAndBothFonts) {
  Cursor c = body_of(7);
  ASSERT_EQ(c.u16(), 3u);
  // Id 0 stands for the movie's document class; 1 and 2 are the ids the two font tags define.
  const std::pair<unsigned, std::string> expected[] = {{0, "boot_639d"}, {1, "MenuFont"}, {2, "MenuFontBold"}};
  for (const auto& [id, name] : expected) {
    EXPECT_EQ(c.u16(), id);
    EXPECT_EQ(c.zstring(), name);
  }
  EXPECT_EQ(c.left(), 0u);
}

TEST(MovieStructure, FrameEndsWithEmptyShowFrameAndEnd) {
  EXPECT_EQ(body_of(8).left(), 0u);
  EXPECT_EQ(body_of(9).left(), 0u);
}

}  // namespace
