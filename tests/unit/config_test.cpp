#include "drelk-rt/config.h"

#include <string>
#include <utility>
#include <vector>

#include "linked.h"

using namespace drelk;

namespace {

class Config : public Linked {};

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Errors = std::vector<std::pair<usize, std::string>>;

StringView view(const std::string& s) { return {s.data(), s.size()}; }
std::string str(StringView v) { return {v.data(), v.size()}; }

struct Parsed {
  Pairs entries;
  Errors errors;
};

Parsed parse(const std::string& text) {
  ParsedConfig parsed = parse_config(view(text));
  Parsed out;
  for (const ConfigEntry& entry : parsed.entries) out.entries.emplace_back(str(entry.key), str(entry.value));
  for (const ConfigError& error : parsed.errors) out.errors.emplace_back(error.line, str(error.message));
  return out;
}

const std::string kArraysOfTables = "arrays of tables (`[[...]]`) are not supported";
const std::string kNoClose = "section header without `]`";
const std::string kTextAfterHeader = "unexpected text after the section header";
const std::string kBadSection = "bad section name";
const std::string kExpected = "expected `key = value`";
const std::string kBadKey = "bad key (use letters, digits, `_`, `-` and `.`)";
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
    std::string text = std::string(w) + w + "a" + w + "b" + w + w;
    EXPECT_EQ(str(trim_white_space(view(text))), std::string("a") + w + "b") << text;
  }
  // Not White_Space: zero-width space, byte-order mark, Mongolian vowel separator, NUL.
  const std::string kept[] = {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE1\xA0\x8E", std::string("\0", 1)};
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
  EXPECT_EQ(kEscape.size(), 32u);
}

TEST_F(Config, ValuesOfTheThreeForms) {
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
  EXPECT_EQ(parsed.entries, (Pairs{{"drelk.a", "1"}, {"drelk.b", "2"}, {"drelk.a", "3"}}));
  EXPECT_TRUE(parsed.errors.empty());
}

TEST_F(Config, TextsWithoutPairs) {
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
  EXPECT_EQ(parse("a = 1\rb = 2").entries, (Pairs{{"drelk.a", "1\rb = 2"}}));
  EXPECT_EQ(parse("a = 'x\r\n'").errors, (Errors{{1, kNoSingleQuote}, {2, kExpected}}));
  EXPECT_EQ(parse("[a]\r\nx = 1\r\n").entries, (Pairs{{"a.x", "1"}}));
}

TEST_F(Config, ErrorText) {
  ConfigError error{"missing value", 12};
  EXPECT_EQ(str(config_error_text(error)), "line 12: missing value");
}

}  // namespace
