/*
 * Pins down the configuration parser: which lines give pairs, which give errors, and how keys,
 * values and line numbers come out. Most tests feed text to parse(), which runs parse_config and
 * copies the result into standard containers that can be compared whole. pair_marks() and the
 * borrowing test go through parse_config_pairs instead, where a callback sees each ConfigPair
 * before it becomes an owned entry. Several tests compare two routes to the same result, such as a
 * plain line against its general reading, or raw bytes against their lossy decoding.
 */
#include "drelk-rt/config.h"

#include <string>
#include <utility>
#include <vector>

#include "drelk-rt/base/utf8.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Config : public Linked {};

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Errors = std::vector<std::pair<usize, std::string>>;

// Errors are stored with the line first and the message second, so an expected list reads like
// {{6, kBadSection}}.
struct Parsed {
  Pairs entries;
  Errors errors;
};

Parsed parse(const std::string& text) {
  // The count of left-out errors is not carried over; a test that needs errors_left_out has to
  // call parse_config itself.
  ParsedConfig parsed = parse_config(view(text));
  Parsed out;
  for (const ConfigEntry& entry : parsed.entries) out.entries.emplace_back(str(entry.key), str(entry.value));
  for (const ConfigError& error : parsed.errors) out.errors.emplace_back(error.line, str(error.message));
  return out;
}

// Each pair as the parser hands it on: its full key, and whether it says the
// key has a dot and the names a capital.
std::vector<std::string> pair_marks(const std::string& text) {
  std::vector<std::string> marks;
  // Takes the pair by reference and turns it into text at once, so nothing of the pair has to
  // outlive the callback. `[s]` with `A.b = 1` gives "s.A.b dotted capitals".
  auto take = [&](ConfigPair& pair) {
    String key;
    pair.write_full_key(key);
    marks.push_back(str(key) + (pair.dotted ? " dotted" : "") + (pair.capitals ? " capitals" : ""));
  };
  parse_config_pairs(view(text), take);
  return marks;
}

// These messages are compared whole, so a change of wording in the parser has to be made here as
// well.
const std::string kArraysOfTables = "arrays of tables (`[[...]]`) are not supported";
const std::string kNoClose = "section header without `]`";
const std::string kTextAfterHeader = "unexpected text after the section header";
const std::string kBadSection = "bad section name";
const std::string kExpected = "expected `key = value`";
const std::string kBadKey = "bad key (use letters, digits, `_`, `-` and `.`)";
// In a raw string `\n` is a backslash and an n, not a line feed, which is what the user should
// read in the message.
const std::string kEscape = R"(unknown escape (use \" \\ \n \t))";
const std::string kNoDoubleQuote = "string without a closing `\"`";
const std::string kNoSingleQuote = "string without a closing `'`";
const std::string kTextAfterQuote = "unexpected text after the closing quote";
const std::string kMissing = "missing value";
const std::string kArray = "arrays and inline tables are not supported";

TEST_F(Config, TrimsEveryUnicodeWhiteSpaceCharacter) {
  const char* white[] = {"\t",           "\n",           "\v",           "\f",           "\r",           " ",
                         "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
                         "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const char* w : white) {
    // Two characters go from each end while the one between a and b has to stay, so the trimming
    // must repeat and must stop at the first other character.
    std::string text = std::string(w) + w + "a" + w + "b" + w + w;
    EXPECT_EQ(str(trim_white_space(view(text))), std::string("a") + w + "b") << text;
  }
  // Not White_Space: zero-width space, byte-order mark, Mongolian vowel separator, NUL.
  const std::string kept[] = {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE1\xA0\x8E", std::string("\0", 1)};
  // The NUL in this list is built with an explicit length, since a plain C string would end before
  // it.
  for (const std::string& k : kept) {
    std::string text = k + "a" + k;
    EXPECT_EQ(str(trim_white_space(view(text))), text);
  }
  EXPECT_EQ(str(trim_white_space(" \xC2\xA0 ")), "");
  // Broken sequences are never taken for white space.
  EXPECT_EQ(str(trim_white_space(view(std::string("\x80 \xE3\x80")))), "\x80 \xE3\x80");
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));
  EXPECT_FALSE(is_white_space(0x1F));
}

TEST_F(Config, KeyRule) {
  const std::pair<const char*, bool> cases[] = {
      {"a", true},         {"Az09_-", true}, {"a.b.c", true}, {"-._", true},  {"_-", true},   {"", false},
      {".a", false},       {"a.", false},    {"a..b", false}, {".", false},   {"a b", false}, {"\"a\"", false},
      {"\xC3\xA4", false}, {"a=b", false},   {"a#", false},   {"[a]", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_key(StringView::from_cstr(name)), valid) << name;
}

TEST_F(Config, EveryRejectedLineGivesItsMessage) {
  // The cases also fix which rule wins when several could apply. `[a b` lacks its bracket and has
  // a bad name, and the bracket is reported. In `[a]b]` the first `]` closes the header, so `b]`
  // is extra text. `"""x"""` reads as an empty string followed by more text. A backslash as the
  // last character is an unknown escape, while an escaped backslash there leaves the string
  // unclosed.
  const std::pair<const char*, std::string> cases[] = {
      {"[[a]]", kArraysOfTables},
      {"[[", kArraysOfTables},
      {"[", kNoClose},
      {"[a", kNoClose},
      {"[a] x", kTextAfterHeader},
      {"[a]b]", kTextAfterHeader},
      {"[]", kBadSection},
      {"[.a]", kBadSection},
      {"[a..b]", kBadSection},
      {"[a b]", kBadSection},
      {"[a b", kNoClose},
      {"just words", kExpected},
      {"\xEF\xBB\xBF  [a]", kExpected},
      {"\"a\" = 1", kBadKey},
      {"a..b = 1", kBadKey},
      {".a = 1", kBadKey},
      {"a. = 1", kBadKey},
      {"= 1", kBadKey},
      {"\xC3\xA4 = 1", kBadKey},
      {"a b = 1", kBadKey},
      {"a = \"x\\y\"", kEscape},
      {"a = \"x\\", kEscape},
      {"a = \"x\\ \"", kEscape},
      {"a = \"x", kNoDoubleQuote},
      {"a = \"", kNoDoubleQuote},
      {"a = \"x\\\"", kNoDoubleQuote},
      {"a = \"x\\\\", kNoDoubleQuote},
      {"a = 'x", kNoSingleQuote},
      {"a = '", kNoSingleQuote},
      {"a = \"\"\"x\"\"\"", kTextAfterQuote},
      {"a = \"x\" y", kTextAfterQuote},
      {"a = 'x' y", kTextAfterQuote},
      {"a = 'x''", kTextAfterQuote},
      {"a =", kMissing},
      {"a = # only a comment", kMissing},
      {"a = [1, 2]", kArray},
      {"a = {x = 1}", kArray},
  };
  for (const auto& [line, message] : cases) {
    Parsed parsed = parse(line);
    EXPECT_EQ(parsed.errors, (Errors{{1, message}})) << line;
    EXPECT_TRUE(parsed.entries.empty()) << line;
  }
  // Counts each escape in the message as two characters, which holds only if the backslashes are
  // really in the text.
  EXPECT_EQ(kEscape.size(), 32u);
}

TEST_F(Config, ValuesOfTheThreeForms) {
  // The first `=` splits the line, so `a = b = x` has the value `b = x`. In a bare value `#`
  // starts a comment even without a blank before it, while inside quotes it is text. Only double
  // quotes know escapes: `\\n` there gives a backslash and an n, because the first backslash uses
  // up the second, and `'x\y'` keeps its backslash.
  const std::pair<const char*, std::string> cases[] = {
      {"a = x", "x"},
      {"a=x", "x"},
      {"a = x # y", "x"},
      {"a = x#y", "x"},
      {"a = x [1]", "x [1]"},
      {"a = b = x", "b = x"},
      {"a = in\tner  blanks ", "in\tner  blanks"},
      {"a = \"x # y\"", "x # y"},
      {"a = \"\"", ""},
      {"a = \"\" # note", ""},
      {"a = \"tab\\there\"", "tab\there"},
      {"a = \"q\\\"b\\\\n\\n\"", "q\"b\\n\n"},
      {"a = \"  x  \"", "  x  "},
      {"a = \"[1]\"", "[1]"},
      {"a = \"'\"", "'"},
      {"a = '  x  '", "  x  "},
      {"a = 'x\\y'", "x\\y"},
      {"a = 'x # y' # z", "x # y"},
      {"a = ''", ""},
      {"a = '\"'", "\""},
      {"a = \xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"},
      {"a = 2000", "2000"},
      {"a = \"2000\"", "2000"},
      {"a\xE3\x80\x80=\xE3\x80\x80x\xE3\x80\x80", "x"},
  };
  for (const auto& [line, value] : cases) {
    Parsed parsed = parse(line);
    // A key without a dot that stands before any section header gets the prefix `drelk.`.
    EXPECT_EQ(parsed.entries, (Pairs{{"drelk.a", value}})) << line;
    EXPECT_TRUE(parsed.errors.empty()) << line;
  }
}

TEST_F(Config, SectionsAndFullKeys) {
  Parsed parsed = parse(
      "x = 1\n"
      "a.x = 2\n"
      "[ keys ] # note\n"
      "a.x = 3\n"
      "m = 4\n"
      "[bad name]\n"
      "n = 5\n"
      "[ a.b ]\n"
      "c.d = 6\n"
      "[mod]\n"
      "x = 7\n");
  EXPECT_EQ(parsed.entries, (Pairs{{"drelk.x", "1"},
                                   {"a.x", "2"},
                                   {"keys.a.x", "3"},
                                   {"keys.m", "4"},
                                   {"keys.n", "5"},
                                   {"a.b.c.d", "6"},
                                   {"mod.x", "7"}}));
  EXPECT_EQ(parsed.errors, (Errors{{6, kBadSection}}));
}

TEST_F(Config, DuplicatesAreKeptInTextOrder) {
  Parsed parsed = parse("a = 1\nb = 2\na = 3\n");
  // The parser does not choose between two values of one key; both reach the caller, the earlier
  // first.
  EXPECT_EQ(parsed.entries, (Pairs{{"drelk.a", "1"}, {"drelk.b", "2"}, {"drelk.a", "3"}}));
  EXPECT_TRUE(parsed.errors.empty());
}

TEST_F(Config, TextsWithoutPairs) {
  // Byte-order marks are skipped at the start of a later line too, and two in a row count as
  // nothing.
  const char* texts[] = {"",
                         "\n\n\n",
                         "  \t\r\n",
                         "# comment\n  # indented\n",
                         "\xEF\xBB\xBF",
                         "\xEF\xBB\xBF\xEF\xBB\xBF\n\xEF\xBB\xBF# c\n",
                         "\r\n\r\n"};
  for (const char* text : texts) {
    Parsed parsed = parse(text);
    EXPECT_TRUE(parsed.entries.empty()) << text;
    EXPECT_TRUE(parsed.errors.empty()) << text;
  }
  // The mark must not hide the header: otherwise `x` would come out as `drelk.x`.
  EXPECT_EQ(parse("\xEF\xBB\xBF[a]\nx = 1").entries, (Pairs{{"a.x", "1"}}));
}

TEST_F(Config, LineNumbersCountEveryLine) {
  const std::string lines[] = {"# comment", "", "a = 1", "oops", "   ", "[[t]]", "b = 'x", "", "c = 2", "[a"};
  for (const char* ending : {"\n", "\r\n"}) {
    std::string text;
    for (const std::string& line : lines) text += line + ending;
    Parsed parsed = parse(text);
    EXPECT_EQ(parsed.entries, (Pairs{{"drelk.a", "1"}, {"drelk.c", "2"}})) << ending;
    EXPECT_EQ(parsed.errors, (Errors{{4, kExpected}, {6, kArraysOfTables}, {7, kNoSingleQuote}, {10, kNoClose}}))
        << ending;
  }
  // The last line needs no line feed.
  EXPECT_EQ(parse("\n\nbad").errors, (Errors{{3, kExpected}}));
}

TEST_F(Config, CarriageReturns) {
  // A carriage return goes only with the line feed right after it.
  EXPECT_EQ(parse("a = \"x\ry\"\r\n").entries, (Pairs{{"drelk.a", "x\ry"}}));
  // A carriage return alone does not end a line, so the second `=` is part of the first value.
  EXPECT_EQ(parse("a = 1\rb = 2").entries, (Pairs{{"drelk.a", "1\rb = 2"}}));
  EXPECT_EQ(parse("a = 'x\r\n'").errors, (Errors{{1, kNoSingleQuote}, {2, kExpected}}));
  EXPECT_EQ(parse("[a]\r\nx = 1\r\n").entries, (Pairs{{"a.x", "1"}}));
}

TEST_F(Config, PlainLinesReadAsEveryOtherLineIs) {
  // The parser reads the common lines (a key, `=` and a bare ASCII value, or
  // a key alone) in one pass of its own. A vertical tab at the end changes
  // nothing a line means but sends it the general way: both must agree.
  const std::string lines[] = {
      "a=1",
      "  a = 1  ",
      "a.b.c=x y",
      "a\t=\tx",
      "a = x\r",
      "a = x\r\r",
      "x",
      " x ",
      "x.",
      "x..y",
      "a..b=1",
      "a.=1",
      ".a=1",
      "a = ",
      "a =",
      "a = #c",
      "a = x#c",
      "a = x # c",
      "a = \x7F",
      "a = x\x7Fy",
      "a = \x01",
      "a = \xC3\xA4",
      "a = [1]",
      "a = {",
      "a = 'q'",
      "a = \"q\"",
      "a = b = c",
      "[s]",
      "-=-",
      "a-b_c.D9=~!@$%^&*()",
      "a = x]",
      "a b = 1",
      "a = \"x",
      "\ta\t=\t1\t",
      "a=1 2 3 ",
      "A=B",
      "a=1\x0B2",
      "9=9",
      "_=_",
      "a.b-c.d=e",
      // Longer keys: dots in every place, capitals, and the bytes next to
      // the name characters in ASCII.
      "abcdefgh.ijklmnop = 1",
      "abcdefg.hijklmno=1",
      "abcdefg..hijk=1",
      "abcdefgh..ijk=1",
      "abcdefghijklmno.=1",
      "abcdefghijklmnop.=1",
      "abcdefghijklmnop",
      "abcdefghijklmnop = ",
      "abcdefghIJKLMNOP.Q-R_S = x",
      "mod.s0000000.key = 1",
      "setting_0000000 = on",
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ=1",
      ".abcdefghijk=1",
      "abcdefg\xC3\xA4hij = 1",
      "abcdefg\x7Fhij=1",
      "abcdefg@hij=1",
      "abcdefg`hij=1",
      "abcdefg{hij=1",
      "abcdefg[hij=1",
      "abcdefg/hij=1",
      "abcdefg,hij=1",
      "abcdefg^hij=1",
      "abcdefg:hij=1",
      "abcdefgZ=1",
      "abcdefghijklmnoZ=1",
      "ABCDEFG.HIJKLMNOPQ = 1",
      "abcdefg\x01hij=1",
      "abcdefg hij=1",
  };
  for (const std::string& line : lines) {
    // The line is tried at the end of the text, before both line endings and before another pair,
    // so a pass that reads too far or leaves the wrong rest for the next line shows up.
    for (const char* next : {"", "\n", "\r\n", "\nb = 2\n"}) {
      Parsed plain = parse(line + next);
      Parsed general = parse(line + "\v" + next);
      EXPECT_EQ(plain.entries, general.entries) << line << next;
      EXPECT_EQ(plain.errors, general.errors) << line << next;
      // parse() drops the dotted and capitals marks, so they need a comparison of their own.
      EXPECT_EQ(pair_marks(line + next), pair_marks(line + "\v" + next)) << line << next;
    }
  }
}

TEST_F(Config, PairsSayWhetherTheirNamesHoldACapital) {
  // A capital in the section header or in the key, each way a line is read.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a.b = 1\nA.b = 1\na.B = 'x'", {"a.b dotted", "A.b dotted capitals", "a.B dotted capitals"}},
      {"[Mod.X]\nk = 1\nk = 'q'\na.b = 2", {"Mod.X.k capitals", "Mod.X.k capitals", "Mod.X.a.b dotted capitals"}},
      {"[Mod]\n[mod]\nk = 1\nK = \"q\"", {"mod.k", "mod.K capitals"}},
      {"Z = 1\nz = 1", {"drelk.Z capitals", "drelk.z"}},
  };
  for (const auto& [text, marks] : cases) EXPECT_EQ(pair_marks(text), marks) << text;
}

TEST_F(Config, ErrorText) {
  ConfigError error{"missing value", 12};
  EXPECT_EQ(str(config_error_text(error)), "line 12: missing value");
}

}  // namespace

namespace {

TEST_F(Config, KeepsTheFirstErrorsAndCountsTheRest) {
  struct Case {
    usize bad_lines, kept, left_out;
  };
  // The cases stand on both sides of the limit. The last one subtracts unsigned numbers, so
  // kKeptConfigErrors must not exceed 500 or left_out would wrap round.
  const Case cases[] = {{0, 0, 0},
                        {kKeptConfigErrors, kKeptConfigErrors, 0},
                        {kKeptConfigErrors + 1, kKeptConfigErrors, 1},
                        {500, kKeptConfigErrors, 500 - kKeptConfigErrors}};
  for (const Case& c : cases) {
    // Every third line is good; the good ones all count however many are bad.
    std::string text;
    usize good = 0;
    Errors first_errors;
    for (usize bad = 0, line = 1; bad < c.bad_lines; ++line) {
      if (line % 3 == 0) {
        text += "k" + std::to_string(line) + " = v\n";
        ++good;
      } else {
        text += "oops\n";
        // The test uses the count before the increment, so exactly the first kKeptConfigErrors bad
        // lines are expected with their numbers.
        if (bad++ < kKeptConfigErrors) first_errors.emplace_back(line, kExpected);
      }
    }
    // Parsed directly for the two counts; parse() below supplies the same errors as line and
    // message pairs.
    ParsedConfig parsed = parse_config(view(text));
    EXPECT_EQ(parsed.entries.size(), good) << c.bad_lines;
    EXPECT_EQ(parse(text).errors, first_errors) << c.bad_lines;
    EXPECT_EQ(parsed.errors.size(), c.kept) << c.bad_lines;
    EXPECT_EQ(parsed.errors_left_out, c.left_out) << c.bad_lines;
  }
}

// What the parser makes of any bytes equals what it makes of their lossy decoding.
void expect_parsed_as_decoded(const std::string& bytes) {
  // Broken sequences become U+FFFD here before the parser sees them. Parsing the raw bytes must
  // give the same entries and error lines, so replacing them late may not change where a line, key
  // or value ends.
  String decoded = utf8_decode_lossy(view(bytes));
  Parsed raw = parse(bytes);
  Parsed clean = parse(str(decoded));
  // PrintToString escapes the bytes, so a failing text can be read and copied from the output even
  // when it is not valid UTF-8.
  EXPECT_EQ(raw.entries, clean.entries) << testing::PrintToString(bytes);
  EXPECT_EQ(raw.errors, clean.errors) << testing::PrintToString(bytes);
  for (const auto& [key, value] : raw.entries) EXPECT_TRUE(utf8_valid(view(value))) << testing::PrintToString(bytes);
}

TEST_F(Config, AnyBytesParseAsTheirLossyDecoding) {
  const std::string cases[] = {
      "a = \xFF",
      "a = x\xC3",                   // a lead byte cut off at the end of the value
      "a = \xE2\x80\x80x\xE2\x80",   // white space, then half of it
      "a = x \xF0\xE2\x80\x80",      // a cut four-byte lead, then U+2000 at the end of the line
      "a = x\xE2\x80\x80\xBF\n",     // white space followed by a stray continuation byte
      "a = \"q\xED\xA0\x80r\"",      // a surrogate inside a basic string
      "a = \"\\\xC3\xA4\"",          // an escape of a non-ASCII character
      "a = \"x\\\xFF\"",             // an escape of an invalid byte
      "a = 'l\xC0\xAFt'",            // an overlong slash in a literal string
      "a = '\xF4\x90\x80\x80'",      // above U+10FFFF
      "a\xFF = 1",                   // in a key
      "[s\xC3\xA4]\nk = 1",          // in a section name
      "[s]\xFF\nk = 1",              // after a header
      "\xEF\xBB\xBF\xEF\xBB[a]",     // a byte-order mark and half of another
      "\xEF\xBB\xBF\xFF[a]\nk = 1",  // a byte-order mark before an invalid byte
      "\xC2\xA0\xC2[a]",             // no-break space, then a cut lead
      "a = x # \xFF\n\xFF# c\nb = \xC3\xA4\xC3\r\n",
      "a = \"x\" \xE3\x80\x80 # c",  // ideographic space after the closing quote
      "a = \"x\" \xE3\x80 # c",      // half of it
  };
  for (const std::string& bytes : cases) expect_parsed_as_decoded(bytes);

  // Random texts from pieces the rules look at, whole and cut characters among them.
  const std::string pieces[] = {"a",
                                "k",
                                ".",
                                "=",
                                " ",
                                "\t",
                                "#",
                                "[",
                                "]",
                                "\"",
                                "'",
                                "\\",
                                "n",
                                "\r",
                                "\n",
                                "{",
                                "\xC3\xA4",
                                "\xC3",
                                "\xA4",
                                "\xFF",
                                "\x80",
                                "\xE2\x80\x80",
                                "\xE2\x80",
                                "\xEF\xBB\xBF",
                                "\xF0\x9F\x98\x80",
                                "\xF0\x9F",
                                "\xED\xA0\x80",
                                "\xC2\xA0",
                                "\xC2"};
  // An xorshift generator with a fixed seed gives the same texts on each run, so a failure can be
  // repeated. The state must not be zero, since shifts and xors would keep it zero for good.
  unsigned long long state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    // Joins 0 to 23 pieces, so the empty text can come up as well.
    for (unsigned long long count = next() % 24; count > 0; --count) bytes += pieces[next() % std::size(pieces)];
    expect_parsed_as_decoded(bytes);
  }
}

TEST_F(Config, PairsBorrowTheirValuesFromTheTextUnlessDecoded) {
  struct Case {
    std::string text;
    std::string section;
    std::string key;
    std::string value;
    // True if the value points into the parsed text itself. Quotes around a value do not prevent
    // that, but an escape or an invalid byte does, since the decoded value differs from the bytes
    // in the text.
    bool borrowed;
  };
  const Case cases[] = {
      {"a = 1", "drelk", "a", "1", true},
      {"[s.t]\nk = bare words  # note", "s.t", "k", "bare words", true},
      {"x.y = 'single'", "", "x.y", "single", true},
      {"[s]\nk = \"double\"", "s", "k", "double", true},
      {"k = \"\"", "drelk", "k", "", true},
      {"k = \"tab\\t\"", "drelk", "k", "tab\t", false},
      {"k = caf\xC3", "drelk", "k", "caf\xEF\xBF\xBD", false},
      {"k = '\xFF'", "drelk", "k", "\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) {
    // A local struct cannot capture `c`, so it carries a pointer to the text. Strings are copied
    // inside the call, while the address of the value is compared there and then.
    struct Seen {
      const std::string* text;
      std::vector<Case> pairs;
      void operator()(ConfigPair& pair) {
        StringView value = pair.value;
        // An empty value counts as inside whatever its pointer is, because it has no bytes to
        // borrow.
        bool inside = value.empty() || (value.data() >= text->data() && value.data() < text->data() + text->size());
        pairs.push_back({"", str(pair.section), str(pair.key), str(value), inside});
      }
    } seen{&c.text, {}};
    ParsedConfig parsed = parse_config_pairs(view(c.text), seen);
    // Pairs given to a callback are not collected as entries too.
    EXPECT_TRUE(parsed.entries.empty()) << c.text;
    ASSERT_EQ(seen.pairs.size(), 1u) << c.text;
    EXPECT_EQ(seen.pairs[0].section, c.section) << c.text;
    EXPECT_EQ(seen.pairs[0].key, c.key) << c.text;
    EXPECT_EQ(seen.pairs[0].value, c.value) << c.text;
    EXPECT_EQ(seen.pairs[0].borrowed, c.borrowed) << c.text;
    // An empty section adds no dot: `x.y` before any header stays `x.y`.
    std::string full = c.section.empty() ? c.key : c.section + "." + c.key;
    EXPECT_EQ(parse(c.text).entries, (Pairs{{full, c.value}})) << c.text;
  }
}

TEST_F(Config, EntriesOwnTheirText) {
  std::string text = "x.y = 1\n[s]\nk = 'v'\n";
  ParsedConfig parsed = parse_config(view(text));
  // Same length, so the string's buffer is overwritten in place. An entry that still pointed into
  // the text would now read as `#` characters.
  text.assign(text.size(), '#');
  ASSERT_EQ(parsed.entries.size(), 2u);
  EXPECT_EQ(str(parsed.entries[0].key), "x.y");
  EXPECT_EQ(str(parsed.entries[0].value), "1");
  EXPECT_EQ(str(parsed.entries[1].key), "s.k");
  EXPECT_EQ(str(parsed.entries[1].value), "v");
}

}  // namespace
