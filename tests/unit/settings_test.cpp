/*
 * Checks how settings text becomes settings and messages: parsing single values, joining the
 * sources, and what start-up reports about them. Entries are taken in the order host text,
 * "drelk.toml", saved settings; a key written again keeps its first place and takes its last
 * value, and that rule decides both the results and the order of the messages. Messages gather in
 * `StartupMessages`, with a budget for each source, and come out through `take_lines`. The later
 * tests make long texts with `many_keys` and compare the results with plain loops that spell out
 * the same rule.
 */
#include "drelk/settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "drelk-rt/base/link.h"
#include "drelk/framework_settings.h"
#include "drelk/mod_record.h"
#include "drelk/saved_settings.h"
#include "drelk/settings_sources.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Settings : public Linked {};

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

Lines lines(const Vec<String>& messages) {
  Lines out;
  for (const String& message : messages) out.push_back(str(message));
  return out;
}

// The settings by their full keys.
Pairs pairs(const Configuration& configuration) {
  // Joining the parts hides where the section ends: section `a.b` with key `c` and section `a`
  // with key `b.c` both give `a.b.c`.
  Pairs out;
  for (usize i = 0; i < configuration.size(); ++i) {
    Setting setting = configuration[i];
    out.emplace_back(str(setting.section) + "." + str(setting.key), str(setting.value));
  }
  return out;
}

Configuration text_configuration(const std::string& text, MessageSource source = MessageSource::EmbeddedConfig) {
  Configuration configuration;
  configuration.add_text(String::from(view(text)), source);
  return configuration;
}

// A budget of messages per source that no test reaches.
constexpr usize kEveryMessage = 100000;

// The settings of the host text followed by those of "drelk.toml", as start-up merges them.
Configuration merged(const std::string& host_text, const std::string& file_text = "") {
  Configuration sources = text_configuration(host_text);
  // The file must be added second: for a key in both texts the later value wins, so swapping the
  // two calls would let the host text override the file.
  sources.add_text(String::from(view(file_text)), MessageSource::FrameworkFile);
  return sources;
}

TEST_F(Settings, ParseBool) {
  // Case does not matter, and white space around the word is dropped, including the UTF-8 forms of
  // U+00A0 and U+3000. An empty optional means the text is no flag, which differs from false. The
  // literal before `es` is split because `e` is a hex digit and would otherwise be read as part of
  // the escape.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"1", true},
      {"on", true},
      {"yes", true},
      {"true", true},
      {"Yes", true},
      {"TRUE", true},
      {" On\t", true},
      {"\xC2\xA0yes\xE3\x80\x80", true},
      {"0", false},
      {"no", false},
      {"off", false},
      {"false", false},
      {"OFF", false},
      {"FaLsE", false},
      {"", {}},
      {"  ", {}},
      {"y", {}},
      {"n", {}},
      {"2", {}},
      {"truee", {}},
      {"t rue", {}},
      {"01", {}},
      {"\"true\"", {}},
      {"\xC3\xBF"
       "es",
       {}},
  };
  for (const auto& [text, expected] : cases) {
    Optional<bool> got = parse_bool(StringView::from_cstr(text));
    EXPECT_EQ(got.has_value(), expected.has_value()) << text;
    // Reading an empty optional is undefined, so values are compared just when both are there; the
    // line above has already reported a mismatch in presence.
    if (got && expected) EXPECT_EQ(*got, *expected) << text;
  }
}

TEST_F(Settings, ParseU64) {
  // Underscores are skipped wherever they stand, even before a sign, and one `+` may also follow
  // `0x`. So `0x1_F4` is 1 * 256 + 15 * 16 + 4 = 500. A leading zero does not mean octal. 2^64 - 1
  // is the largest value; one more is refused, not wrapped to 0. A minus sign is refused even for
  // `-0`, and digits must remain once the prefix is gone.
  const std::pair<const char*, std::optional<u64>> cases[] = {
      {"0", 0},
      {"42", 42},
      {" 42\t", 42},
      {"\xE3\x80\x80"
       "7\xC2\xA0",
       7},
      {"0x1_F4", 500},
      {"0X1f4", 500},
      {"0xAbC", 0xABC},
      {"+250", 250},
      {"1_000", 1000},
      {"_1_", 1},
      {"+_1", 1},
      {"_+1", 1},
      {"0x+1f", 31},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"0xFFFF_FFFF_FFFF_FFFF", 18446744073709551615ull},
      {"18446744073709551616", {}},
      {"99999999999999999999", {}},
      {"0x1_0000_0000_0000_0000", {}},
      {"-1", {}},
      {"-0", {}},
      {"0x", {}},
      {"0X", {}},
      {"0x_", {}},
      {"1 000", {}},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"_", {}},
      {"++1", {}},
      {"1+", {}},
      {"12a", {}},
      {"0xg", {}},
      {"0b1", {}},
      {"x10", {}},
      {"1.5", {}},
  };
  for (const auto& [text, expected] : cases) {
    Optional<u64> got = parse_u64(StringView::from_cstr(text));
    EXPECT_EQ(got.has_value(), expected.has_value()) << text;
    if (got && expected) EXPECT_EQ(*got, *expected) << text;
  }
}

TEST_F(Settings, SectionEntriesKeepTheFirstPlaceAndTheLastValue) {
  Configuration entries =
      merged("[keys]\nmenu = F1\nb = 1\n[keysx]\nmenu = X\n[keys]\nMenu = F2\nmenu = F3\na.b = 2\nb = 4\n", "c.d = 5");
  Pairs got;
  for (const SectionEntry& pair : section_entries(entries, "keys")) got.emplace_back(str(pair.key), str(pair.value));
  // `menu` is first seen before `b`, so it stays in front although its last value, F3, comes
  // later. `Menu` is another key, since case counts here, and `[keysx]` is another section.
  EXPECT_EQ(got, (Pairs{{"menu", "F3"}, {"b", "4"}, {"Menu", "F2"}, {"a.b", "2"}}));
  // A section must match up to its dot: `key` does not find the entries of `keys`.
  EXPECT_TRUE(section_entries(entries, "key").empty());
  EXPECT_EQ(section_entries(entries, "c").size(), 1u);
}

TEST_F(Settings, FrameworkSettings) {
  struct Case {
    const char* what;
    std::string host;
    std::string file;
    FrameworkSettings expected;
    Lines messages;
  };
  // Expected values start from the defaults and change what the case names, so a case does not
  // depend on the defaults of the other fields.
  auto with = [](auto change) {
    FrameworkSettings settings;
    change(settings);
    return settings;
  };
  const FrameworkSettings defaults;
  // A refused value gives a message and leaves the default, even where the host text had a good
  // one: 7 from the host followed by `soon` from the file ends at the default, not at 7. The last
  // value is chosen first and parsed afterwards. `runtime` is accepted without a message and
  // changes nothing compared below.
  const Case cases[] = {
      {"nothing", "", "", defaults, {}},
      {"every setting",
       "",
       "model_wait_ms = 60000\nprofile_ms = 0x1_F4\nenabled = off\nlog_file = no\nupdate = 0\nprofile_actions = on\n"
       "runtime = whatever\n",
       with([](FrameworkSettings& s) {
         // 60000 is the largest wait accepted; the case with 60001 shows the refusal.
         s.model_wait_ms = 60000;
         s.profile_ms = 500;
         s.enabled = false;
         s.log_file = false;
         s.update = false;
         s.profile_actions = true;
       }),
       {}},
      {"under a [drelk] header",
       "",
       "[drelk]\nlog_file = false\n",
       with([](FrameworkSettings& s) { s.log_file = false; }),
       {}},
      {"quoted number", "", "model_wait_ms = \"2000\"", with([](FrameworkSettings& s) { s.model_wait_ms = 2000; }), {}},
      {"plus sign", "", "profile_ms = +250", with([](FrameworkSettings& s) { s.profile_ms = 250; }), {}},
      {"bad flag", "", "enabled = y", defaults, {"bad value for `drelk.enabled`: y"}},
      {"wait limit", "", "model_wait_ms = 60001", defaults, {"bad value for `drelk.model_wait_ms`: 60001"}},
      {"bad numbers",
       "",
       "profile_ms = -1\nmodel_wait_ms = '1 000'\n",
       defaults,
       {"bad value for `drelk.profile_ms`: -1", "bad value for `drelk.model_wait_ms`: 1 000"}},
      {"unknown and case",
       "",
       "Enabled = false\ndrelk.a.b = 1\nnope = 2\n",
       defaults,
       {"unknown setting `drelk.Enabled`", "unknown setting `drelk.a.b`", "unknown setting `drelk.nope`"}},
      {"second line wins",
       "",
       "profile_ms = 1\nprofile_ms = 2\n",
       with([](FrameworkSettings& s) { s.profile_ms = 2; }),
       {}},
      {"file over host",
       "enabled = false\nprofile_ms = 7",
       "enabled = true",
       with([](FrameworkSettings& s) { s.profile_ms = 7; }),
       {}},
      {"host alone", "enabled = false", "", with([](FrameworkSettings& s) { s.enabled = false; }), {}},
      {"bad file value hides the host's",
       "profile_ms = 7",
       "profile_ms = soon",
       defaults,
       {"bad value for `drelk.profile_ms`: soon"}},
      {"messages in first-place order",
       "b = 1\nupdate = x",
       "a = 2\nb = 3",
       defaults,
       {"unknown setting `drelk.b`", "bad value for `drelk.update`: x", "unknown setting `drelk.a`"}},
      {"other sections are not read", "", "[keys]\nenabled = false\n[mod]\nlog_file = 0\n", defaults, {}},
  };
  for (const Case& c : cases) {
    Configuration sources = merged(c.host, c.file);
    StartupMessages messages;
    FrameworkSettings got = read_framework_settings(sources, messages);
    const FrameworkSettings& want = c.expected;
    // Compared field by field, so a new setting needs its own line here or a wrong value goes
    // unnoticed.
    EXPECT_EQ(got.model_wait_ms, want.model_wait_ms) << c.what;
    EXPECT_EQ(got.profile_ms, want.profile_ms) << c.what;
    EXPECT_EQ(got.enabled, want.enabled) << c.what;
    EXPECT_EQ(got.log_file, want.log_file) << c.what;
    EXPECT_EQ(got.update, want.update) << c.what;
    EXPECT_EQ(got.profile_actions, want.profile_actions) << c.what;
    EXPECT_EQ(lines(messages.take_lines()), c.messages) << c.what;
  }
}

TEST_F(Settings, UnknownSectionsAreListedOnceInOrder) {
  struct Case {
    Configuration sources;
    Lines messages;
  };
  // A section is judged by its part before the first dot, so `[foo]` and `[foo.bar]` give one
  // message, and `[mod.presets]` passes as `mod`. The comparison is exact: `modx` and `Keys` are
  // unknown. Keys before any header need no message, as they fall under `drelk` unless they are
  // dotted, like `modx.a`.
  const Case cases[] = {
      {merged("x = 1\n[keys]\nmenu = F1\n[mod]\na = 1\n[mod.presets]\nb = 2\n[drelk]\nc = 3\na.b = 4\n"), {}},
      {merged("", "[foo]\na = 1\n[foo.bar]\nb = 2\n"), {"unknown section `[foo]` (known: [drelk], [keys], [mod])"}},
      {merged("[zed]\na = 1", "modx.a = 4\n[alpha]\na = 1\n[zed]\nb = 2\n[Keys]\nc = 3\n"),
       {"unknown section `[zed]` (known: [drelk], [keys], [mod])",
        "unknown section `[modx]` (known: [drelk], [keys], [mod])",
        "unknown section `[alpha]` (known: [drelk], [keys], [mod])",
        "unknown section `[Keys]` (known: [drelk], [keys], [mod])"}},
  };
  for (const Case& c : cases) {
    StartupMessages messages;
    check_sections(c.sources, messages);
    EXPECT_EQ(lines(messages.take_lines()), c.messages);
  }
}

TEST_F(Settings, SavedSettings) {
  auto ignored = [](const std::string& section) {
    return "settings.toml: section `[" + section + "]` ignored (only [mod...] and [keys] are read there)";
  };
  struct Case {
    const char* what;
    std::string text;
    Pairs saved;
    Lines messages;
  };
  // Whether a section is read is decided on its name as written, so `[MOD]` and `[Keys]` are
  // ignored; lower-casing comes after that. Repeats are also found before it, so `Menu` and `menu`
  // give two entries with the same final key. A dotted key moves to a deeper section: `a.b` under
  // `[keys]` is in `keys.a`, which is ignored, while `c.d` under `[mod]` is in `mod.c`, which is
  // read. Entries come out grouped by section.
  const Case cases[] = {
      {"empty", "", {}, {}},
      {"lower-cased keys", "[keys]\nMenu = F7\n", {{"keys.menu", "F7"}}, {}},
      {"long names lower-cased, all but the letters unchanged",
       "[mod.AtoZ_SectionName-09]\nabcdefghIJKLMNOPqrstuvWXYZ_-0189 = 1\nAZaz09_-AZaz09_-Z = 2\n",
       {{"mod.atoz_sectionname-09.abcdefghijklmnopqrstuvwxyz_-0189", "1"},
        {"mod.atoz_sectionname-09.azaz09_-azaz09_-z", "2"}},
       {}},
      {"section written Keys", "[Keys]\nmenu = F7\n", {}, {ignored("Keys")}},
      {"keys before any header", "enabled = false\nlog_file = 0\n", {}, {ignored("drelk")}},
      {"a [drelk] section", "[drelk]\nenabled = false\n", {}, {ignored("drelk")}},
      {"mod sections",
       "[mod]\nX = 1\n[mod.Presets]\nY = 'Two Words'\n[MOD]\nz = 3\n",
       {{"mod.x", "1"}, {"mod.presets.y", "Two Words"}},
       {ignored("MOD")}},
      {"deeper keys belong to their own section",
       "[keys]\na.b = 1\n[mod]\nc.d = 2\n",
       {{"mod.c.d", "2"}},
       {ignored("keys.a")}},
      {"sections by first appearance, keys by first place, last values",
       "[mod]\nx = 1\n[keys]\nmenu = F1\n[mod]\ny = 2\n[keys]\nrestore = F2\nmenu = F3\n[mod]\nx = 4\n",
       {{"mod.x", "4"}, {"mod.y", "2"}, {"keys.menu", "F3"}, {"keys.restore", "F2"}},
       {}},
      {"sub-keys compared as written",
       "[keys]\nMenu = F7\nmenu = F8\n",
       {{"keys.menu", "F7"}, {"keys.menu", "F8"}},
       {}},
      {"ignored sections once each",
       "[foo]\na = 1\n[bar]\nb = 2\n[foo]\nc = 3\nx.y = 4\n[modx]\nd = 5\n",
       {},
       {ignored("foo"), ignored("bar"), ignored("foo.x"), ignored("modx")}},
      {"values unchanged", "[keys]\nMENU = \"Ctrl+Shift+F9\"\n", {{"keys.menu", "Ctrl+Shift+F9"}}, {}},
      {"values that end with the text",
       "[mod]\na = 1\nb = 'two'\nc = 3",
       {{"mod.a", "1"}, {"mod.b", "two"}, {"mod.c", "3"}},
       {}},
      {"a decoded value that ends the text", "[mod]\na = 1\nb = \"x\\t\"", {{"mod.a", "1"}, {"mod.b", "x\t"}}, {}},
      {"empty values", "[mod]\na = \"\"\nb = ''\nc = \"\"", {{"mod.a", ""}, {"mod.b", ""}, {"mod.c", ""}}, {}},
      {"values decoded, shorter and longer than written, one after another",
       "[mod]\na = \"1\\t\"\nb = \"2\\t\"\nc = 3\xFF\nd = 4\xFF\nd = 5\xFF\nE = 6\n",
       {{"mod.a", "1\t"}, {"mod.b", "2\t"}, {"mod.c", "3\xEF\xBF\xBD"}, {"mod.d", "5\xEF\xBF\xBD"}, {"mod.e", "6"}},
       {}},
  };
  // The value cases also cover decoding that changes the length: `\t` shrinks from two bytes to
  // one, and a lone 0xFF grows into the three bytes of U+FFFD. Values next to each other must not
  // run into one another when that happens.
  for (const Case& c : cases) {
    StartupMessages messages;
    Configuration saved;
    read_saved_settings(String::from(view(c.text)), saved, messages);
    EXPECT_EQ(pairs(saved), c.saved) << c.what;
    EXPECT_EQ(lines(messages.take_lines()), c.messages) << c.what;
  }
}

TEST_F(Settings, ParseErrorMessagesNameTheirSource) {
  ParsedConfig parsed = parse_config("a = 1\n\r\n=x\nb\n");
  StartupMessages messages;
  for (MessageSource source :
       {MessageSource::EmbeddedConfig, MessageSource::FrameworkFile, MessageSource::SettingsFile})
    add_config_error_messages(messages, source, parsed);
  EXPECT_EQ(lines(messages.take_lines()),
            (Lines{"embedded config line 3: bad key (use letters, digits, `_`, `-` and `.`)",
                   "embedded config line 4: expected `key = value`",
                   "drelk.toml line 3: bad key (use letters, digits, `_`, `-` and `.`)",
                   "drelk.toml line 4: expected `key = value`",
                   "settings.toml line 3: bad key (use letters, digits, `_`, `-` and `.`)",
                   "settings.toml line 4: expected `key = value`"}));
}

}  // namespace

namespace {

// `count` lines made by `line(i)`, each ended by a line feed.
template <class Line>
std::string lines_of(int count, Line line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(line(i)) + "\n";
  return text;
}

TEST_F(Settings, StartupMessagesKeepTheFirstOfEachSourceAndCountTheRest) {
  using S = MessageSource;
  // Two messages for each source. A source's summary stands where its first message was left out,
  // not at the end: e3 is dropped before s1 arrives, so the embedded config's line comes before
  // s1, and its count still rises when e4 follows.
  StartupMessages messages(2);
  messages.add(S::EmbeddedConfig, "e{}", 1);
  messages.add(S::FrameworkFile, "f{}", 1);
  messages.add(S::EmbeddedConfig, "e{}", 2);
  messages.add(S::EmbeddedConfig, "e{}", 3);
  messages.add(S::SettingsFile, String::from("s1"));
  messages.add(S::EmbeddedConfig, "e{}", 4);
  // Leaving out zero messages must not close the source: f2 is still kept after this.
  messages.leave_out(S::FrameworkFile, 0);
  messages.add(S::FrameworkFile, "f{}", 2);
  // Closes the settings file's list after one text although its budget is two, so that nothing
  // appears behind the summary. The count becomes 7 + 1 = 8 with s2.
  messages.leave_out(S::SettingsFile, 7);
  messages.add(S::SettingsFile, String::from("s2"));  // after messages left out: left out too
  messages.add(S::Registration, String::from("r1"));
  messages.add(S::Registration, String::from("r2"));
  messages.add(S::Registration, String::from("r3"));
  EXPECT_EQ(lines(messages.take_lines()), (Lines{
                                              "e1",
                                              "f1",
                                              "e2",
                                              "embedded config: 2 more message(s) left out",
                                              "s1",
                                              "f2",
                                              "settings.toml: 8 more message(s) left out",
                                              "r1",
                                              "r2",
                                              "actions and hotkeys: 1 more message(s) left out",
                                          }));
}

// Signed copy of the budget, for loops and sums with `int`. The tests below need it to be smaller
// than their numbers of messages, 60 and 70.
constexpr int kShown = static_cast<int>(kMessagesPerSource);

TEST_F(Settings, ParseErrorsOfOneSourceShowTheFirstAndCountTheRest) {
  // Every other line bad, 70 bad lines; the parser keeps no more than are shown.
  ParsedConfig parsed = parse_config(view(lines_of(140, [](int i) { return i % 2 ? "a = 1" : "x"; })));
  StartupMessages messages;
  add_config_error_messages(messages, MessageSource::FrameworkFile, parsed);
  // Another source has its own budget, so this error is shown although the first source has used
  // up its share.
  add_config_error_messages(messages, MessageSource::SettingsFile, parse_config("[a\n"));
  Lines expected;
  // `i` counts from 0 and lines from 1, so the bad lines are 1, 3, 5 and so on. Stopping below 2 *
  // kShown gives exactly `kShown` of them.
  for (int line = 1; line < 2 * kShown; line += 2) {
    expected.push_back("drelk.toml line " + std::to_string(line) + ": expected `key = value`");
  }
  // The count must come from all 70 errors, not from the ones the parser kept; otherwise nothing
  // would seem left out.
  expected.push_back("drelk.toml: " + std::to_string(70 - kShown) + " more message(s) left out");
  expected.push_back("settings.toml line 1: section header without `]`");
  EXPECT_EQ(lines(messages.take_lines()), expected);
}

TEST_F(Settings, FrameworkMessagesCountForTheSourceOfTheirEntry) {
  // The bad value comes from "drelk.toml", where the key's last line is;
  // the unknown settings from the source of their first line.
  std::string host =
      "enabled = on\nz = 1\n" + lines_of(kShown + 5, [](int i) { return "h" + std::to_string(i) + " = 1"; });
  // `z` is in both texts and is counted for the host, where it first stands. `enabled` also starts
  // in the host text, but its bad value is the file's.
  std::string file = "enabled = maybe\nz = 2\ny = 1\n[foo]\na = 1\n";
  Configuration sources = merged(host, file);
  StartupMessages messages;
  FrameworkSettings settings = read_framework_settings(sources, messages);
  check_sections(sources, messages);
  Lines expected = {"bad value for `drelk.enabled`: maybe", "unknown setting `drelk.z`"};
  // `z` takes one place of the host's budget, so h0 up to h(kShown - 2) fill the rest.
  for (int i = 0; i < kShown - 1; ++i) expected.push_back("unknown setting `drelk.h" + std::to_string(i) + "`");
  // The host has kShown + 5 keys beginning with `h` plus `z`, which is kShown + 6 unknown
  // settings; less the kShown shown, 6 remain.
  expected.push_back("embedded config: 6 more message(s) left out");
  // The host's budget is spent by now, but the file has used one message of its own, so `y` and
  // `[foo]` still appear.
  expected.push_back("unknown setting `drelk.y`");
  expected.push_back("unknown section `[foo]` (known: [drelk], [keys], [mod])");
  EXPECT_EQ(lines(messages.take_lines()), expected);
  // `maybe` is refused, and the result is the default, true.
  EXPECT_TRUE(settings.enabled);
}

TEST_F(Settings, AModsReportsCountForTheSourceOfTheirSetting) {
  // One message a source: an unknown key counts for its first line's source,
  // a bad value for its last line's, by entry or by key; a key that no
  // setting has, or an entry made up, counts for registration.
  Configuration sources = merged("[mod.m]\na = 1\nb = 1\n", "[mod.m]\nb = 2\nc = 1\n");
  // With a budget of one, the second message of a source becomes a count, which shows to which
  // source each report went.
  StartupMessages messages(1);
  ModRecord record{String::from("m"), String::from("1")};
  // The record keeps a pointer to the messages, so they must outlive it.
  record.settings_messages = &messages;
  ModBuilder builder{record, sources};
  // The entries are a = 1, b = 2 and c = 1. `a` is first in the host text and uses up that budget;
  // the last line of `b` is in the file and uses up the file's.
  for (const SectionEntry& entry : section_entries(sources, "mod.m")) {
    if (entry.key == "a") builder.report_unknown_setting(entry);
    if (entry.key == "b") builder.report_bad_value(entry);
  }
  // `c` stands in the file alone, whose one message went to `b`, so it is counted.
  builder.report_unknown_setting("c");
  builder.report_unknown_setting("nope");
  // The index lies past the last setting, so it leads to no source. The report must not read
  // beyond the end, and counts for registration, where `nope` has already taken the one place.
  builder.report_unknown_setting(SectionEntry{"made_up", "", sources.size() + 5});
  // The last line of `a` is in the host text, whose budget is spent. This is the host's first
  // message left out, which puts its summary at the end.
  builder.report_bad_value("a", "1");
  EXPECT_EQ(lines(messages.take_lines()), (Lines{
                                              "unknown setting `mod.m.a`",
                                              "bad value for `mod.m.b`: 2",
                                              "drelk.toml: 1 more message(s) left out",
                                              "unknown setting `mod.m.nope`",
                                              "actions and hotkeys: 1 more message(s) left out",
                                              "embedded config: 1 more message(s) left out",
                                          }));
}

TEST_F(Settings, IgnoredSectionsOfTheSettingsFileShowTheFirst) {
  // The sections s0 to s59 are ignored, one message each. The key before them shows that a flood
  // of messages does not keep a good setting from being read.
  std::string text = "[keys]\nMenu = F7\n" + lines_of(60, [](int i) { return "[s" + std::to_string(i) + "]\nk = 1"; });
  StartupMessages messages;
  Configuration saved;
  read_saved_settings(String::from(view(text)), saved, messages);
  EXPECT_EQ(pairs(saved), (Pairs{{"keys.menu", "F7"}}));
  Lines got = lines(messages.take_lines());
  // An assertion and not an expectation, since the lines below index into `got`.
  ASSERT_EQ(got.size(), kMessagesPerSource + 1);
  std::string last = std::to_string(kShown - 1);
  EXPECT_EQ(got[kShown - 1],
            "settings.toml: section `[s" + last + "]` ignored (only [mod...] and [keys] are read there)");
  EXPECT_EQ(got[kShown], "settings.toml: " + std::to_string(60 - kShown) + " more message(s) left out");
}

TEST_F(Settings, HostTextRunsToItsFirstNulAndMustBeUtf8) {
  struct Case {
    const char* what;
    std::string field;  // the rest of the 4096 bytes are NUL
    usize size;
    Pairs entries;
    Lines messages;
  };
  // Both texts fill the field to its last byte, so no NUL ends them and the reader must stop at
  // the size of the field. The second ends in 0xC3, which opens a two-byte character whose other
  // half would lie outside.
  std::string full = std::string(kConfigTextSize - 10, '\n') + "update = 1";
  std::string invalid_full = std::string(kConfigTextSize - 11, '\n') + "update = 1\xC3";
  // `size` is the length up to the first NUL, or the whole field without one. It is 11 for `update
  // = 1` and its line feed, and the bytes behind the NUL are neither parsed nor checked. Text that
  // is not UTF-8 gives no entries and no message, but its length still counts: 12 in the case with
  // 0xC3 0x28.
  const Case cases[] = {
      {"empty", "", 0, {}, {}},
      {"up to the NUL", std::string("update = 1\n\0b = 2", 17), 11, {{"drelk.update", "1"}}, {}},
      {"bytes after the NUL need not be UTF-8",
       std::string("x\0\xFF", 3),
       1,
       {},
       {"embedded config line 1: expected `key = value`"}},
      {"all 4096 bytes without a NUL", full, kConfigTextSize, {{"drelk.update", "1"}}, {}},
      {"not UTF-8: empty, its length still counted", "a = 1\nb = \xC3\x28", 12, {}, {}},
      {"a character cut by the end of the field", invalid_full, kConfigTextSize, {}, {}},
  };
  for (const Case& c : cases) {
    // Zeroed for each case, so the bytes behind a short text are NUL and nothing stays from the
    // case before.
    char field[kConfigTextSize] = {};
    // The source is a `std::string` copied by length, because some cases hold a NUL; the minimum
    // keeps the copy inside the field.
    std::memcpy(field, c.field.data(), std::min(c.field.size(), sizeof field));
    FrameworkSources sources = read_framework_sources(field);
    EXPECT_EQ(sources.embedded_size, c.size) << c.what;
    EXPECT_EQ(pairs(sources.configuration), c.entries) << c.what;
    EXPECT_EQ(lines(sources.messages.take_lines()), c.messages) << c.what;
    // No "drelk.toml" is written in this test, so none may be reported as found.
    EXPECT_FALSE(sources.framework_file_found) << c.what;
  }
}

TEST_F(Settings, FrameworkFileFollowsTheHostText) {
  // Unlike the host text, a file with bytes that are not UTF-8 is still read: the lone 0xFF is a
  // bad line, and 0xC3 as a value becomes U+FFFD.
  host.write_game_file("drelk.toml", "model_wait_ms = 7\n\xFF\nb = \xC3\n");
  char field[kConfigTextSize] = "model_wait_ms = 6\na = 1\n";
  FrameworkSources sources = read_framework_sources(field);
  EXPECT_TRUE(sources.framework_file_found);
  // `model_wait_ms = 6` and its line feed are 18 bytes and `a = 1` with its own is 6, together 24;
  // the file adds nothing to this.
  EXPECT_EQ(sources.embedded_size, 24u);
  // Each key once: in the place of its first line, the host's, with the value of its last, the file's.
  EXPECT_EQ(pairs(sources.configuration),
            (Pairs{{"drelk.model_wait_ms", "7"}, {"drelk.a", "1"}, {"drelk.b", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(sources.settings.model_wait_ms, 7u);
  // The parse error comes before the unknown settings, although `a` stands in the earlier text:
  // settings are checked after both texts have been parsed.
  EXPECT_EQ(lines(sources.messages.take_lines()), (Lines{"drelk.toml line 2: expected `key = value`",
                                                         "unknown setting `drelk.a`", "unknown setting `drelk.b`"}));
}

// A settings text of many sections and keys from a fixed seed, with
// repeats, keys differing only in case, ignored sections and bad lines.
struct ManyKeys {
  std::string text;
  std::vector<std::tuple<std::string, std::string, std::string>> pairs;  // section, key, value
  std::vector<int> bad_lines;
};

ManyKeys many_keys(int lines, unsigned seed = 12345) {
  const std::vector<std::string> sections = {"mod", "keys", "mod.p1", "Keys", "foo", "mod.p2", "modx", "mod.p3"};
  ManyKeys out;
  unsigned state = seed;
  auto next = [&state](unsigned limit) {
    // Unsigned arithmetic wraps, so overflow is well defined. The low bits of such a generator
    // repeat after few steps, and the shift drops them.
    state = state * 1103515245u + 12345u;
    return (state >> 8) % limit;
  };
  std::string section;
  // `line` is the number of the line about to be written, so each branch must write exactly one
  // line for each number it uses; otherwise `bad_lines` would be wrong.
  for (int line = 1; line <= lines; ++line) {
    unsigned pick = next(100);
    if ((pick < 10 || section.empty()) && line % 400 != 0) {
      // Below 5 the section is one of s0 to s49, which are unknown; otherwise it is drawn from the
      // list, which has good names and near misses such as `Keys` and `modx`.
      section = pick < 5 ? "s" + std::to_string(next(50)) : sections[next(sections.size())];
      out.text += "[" + section + "]\n";
    } else if (line % 400 == 0) {  // fewer than the parser keeps
      out.text += "bad line\n";
      out.bad_lines.push_back(line);
    } else {
      // Some keys are dotted, some written again on the next line; some values
      // are decoded shorter than written (an escape), some longer (a byte that
      // is not UTF-8).
      bool dotted = next(8) == 0;
      // 400 numbers under two cases are few enough for keys to come up again in the same section.
      std::string key = (next(2) ? "K" : "k") + std::to_string(next(400));
      int times = next(6) == 0 ? 2 : 1;
      for (int time = 0; time < times; ++time) {
        // The repeated key takes a line of its own. This can step over a multiple of 400, so there
        // may be fewer bad lines than `lines` / 400.
        if (time > 0) ++line;
        // The line number makes each value different, so a mismatch shows which line was taken.
        std::string value = "v" + std::to_string(line);
        unsigned form = next(6);
        // Forms 0 to 2 are bare, 3 and 4 are quoted, and 5 is bare with a 0xFF at the end.
        // `written` is what goes into the text, `value` what must be read back.
        std::string written = form < 3 ? value : form < 5 ? "\"" + value + "\"" : value + "\xFF";
        if (form == 4) written.insert(written.size() - 1, "\\t");
        if (form == 4) value += "\t";
        if (form == 5) value += "\xEF\xBF\xBD";
        out.text += (dotted ? "a." : "") + key + " = " + written + "\n";
        // A dotted key is recorded in the deeper section, as the parser sees it: `a.k7` under
        // `[keys]` is key `k7` of `keys.a`.
        out.pairs.emplace_back(dotted ? section + ".a" : section, key, value);
      }
    }
  }
  return out;
}

// The saved settings and the ignored sections by their rule, kept simple.
std::pair<Pairs, Lines> saved_by_rule(const ManyKeys& file) {
  std::vector<std::string> sections;
  std::vector<std::vector<std::string>> keys;  // by section, in order of first appearance
  std::map<std::string, std::string> last;
  for (const auto& [section, key, value] : file.pairs) {
    auto at = std::find(sections.begin(), sections.end(), section);
    if (at == sections.end()) {
      sections.push_back(section);
      keys.emplace_back();
      // `push_back` may move the elements, so the old iterator cannot be used and is taken again.
      at = sections.end() - 1;
    }
    std::string full = section + "." + key;
    // `sections` and `keys` grow together, so one index serves both.
    auto& own = keys[at - sections.begin()];
    if (std::find(own.begin(), own.end(), full) == own.end()) own.push_back(full);
    // Overwritten at each repeat, so the last value stays, while the list above keeps the first
    // place.
    last[full] = value;
  }
  Pairs saved;
  Lines ignored;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string& s = sections[i];
    // `rfind` from position 0 tests for the start of the text, so `mod.p1` is read while `modx`,
    // `Keys` and `keys.a` are ignored.
    if (s != "keys" && s != "mod" && s.rfind("mod.", 0) != 0) {
      ignored.push_back("settings.toml: section `[" + s + "]` ignored (only [mod...] and [keys] are read there)");
      continue;
    }
    for (const std::string& full : keys[i]) {
      // Lower-casing comes last, and the value is looked up under the key as written. `K7` and
      // `k7` thus stay two entries with one final key, each with its own value.
      std::string lower = full;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      saved.emplace_back(lower, last[full]);
    }
  }
  return {saved, ignored};
}

TEST_F(Settings, SavedSettingsOfManyKeysFollowTheirRule) {
  ManyKeys file = many_keys(6000);
  auto [saved, ignored] = saved_by_rule(file);
  // Guards against a weak text: if the generator made few keys, sections or bad lines, the
  // comparisons below would pass and prove little.
  ASSERT_GT(saved.size(), 1000u);
  ASSERT_GT(ignored.size(), 20u);
  ASSERT_GT(file.bad_lines.size(), 10u);

  // Read from the file, pair by pair while parsing: the errors come first.
  host.write_game_file("mods/drelk_brantel/settings.toml", file.text);
  // Too large a budget to be reached, so each message appears as text and no summary line disturbs
  // the comparison.
  StartupMessages messages(kEveryMessage);
  Configuration read;
  read_settings_file("drelk_brantel", read, messages);
  Lines expected;
  for (int line : file.bad_lines)
    expected.push_back("settings.toml line " + std::to_string(line) + ": expected `key = value`");
  expected.insert(expected.end(), ignored.begin(), ignored.end());
  EXPECT_EQ(pairs(read), saved);
  EXPECT_EQ(lines(messages.take_lines()), expected);
}

TEST_F(Settings, SectionsOfManyKeysFollowTheirRule) {
  ManyKeys file = many_keys(8000);
  Configuration entries = text_configuration(file.text);
  Pairs keys;  // the sub-keys of [keys]: first place, last value
  Lines unknown;
  std::vector<std::string> seen;
  for (const auto& pair : file.pairs) {
    const auto& [section, key, value] = pair;
    if (section == "keys" || section.rfind("keys.", 0) == 0) {
      // Cuts off the five characters of `keys.`: section `keys.a` with key `k7` gives `a.k7`.
      std::string sub = section == "keys" ? key : section.substr(5) + "." + key;
      auto at = std::find_if(keys.begin(), keys.end(), [&](const auto& kept) { return kept.first == sub; });
      // A new sub-key is added at the end; a known one changes its value and keeps its place.
      if (at == keys.end())
        keys.emplace_back(sub, value);
      else
        at->second = value;
    }
    // Without a dot `find` gives `npos`, and `substr` then returns the whole name.
    std::string first = section.substr(0, section.find('.'));
    if (std::find(seen.begin(), seen.end(), first) != seen.end()) continue;
    seen.push_back(first);
    // `drelk` is a known section too, but the generated text never uses it, so it needs no test
    // here.
    if (first != "keys" && first != "mod")
      unknown.push_back("unknown section `[" + first + "]` (known: [drelk], [keys], [mod])");
  }
  ASSERT_GT(keys.size(), 200u);
  Pairs got;
  for (const SectionEntry& pair : section_entries(entries, "keys")) got.emplace_back(str(pair.key), str(pair.value));
  EXPECT_EQ(got, keys);
  StartupMessages messages(kEveryMessage);
  check_sections(entries, messages);
  EXPECT_EQ(lines(messages.take_lines()), unknown);
}

// The three sources as start-up takes them, by the rule of one list of every
// source's entries in order, the saved settings as their own rule gives them:
// each full key once, in the place of its first entry, with its last value.
TEST_F(Settings, MergedSourcesFollowTheRuleOfOneList) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // The three texts of a round get seeds that follow one another, and no seed comes back: 3, 4,
    // 5, then 6, 7, 8, then 9, 10, 11.
    ManyKeys host_text = many_keys(300, 3 * seed);
    ManyKeys framework_file = many_keys(2000, 3 * seed + 1);
    ManyKeys saved_file = many_keys(6000, 3 * seed + 2);
    Pairs list;
    for (const ManyKeys* source : {&host_text, &framework_file}) {
      for (const ConfigEntry& entry : parse_config(view(source->text)).entries) {
        list.emplace_back(str(entry.key), str(entry.value));
      }
    }
    Pairs saved = saved_by_rule(saved_file).first;
    // Saved settings go last and so win over both texts. They are already lower-cased, so they
    // replace a key of the other sources just where that one is written in lower case.
    list.insert(list.end(), saved.begin(), saved.end());
    Pairs expected;
    std::map<std::string, std::size_t> place;
    for (const auto& [key, value] : list) {
      // `emplace` leaves a known key alone, so `at->second` is the index of its first entry. For
      // k1 = a, k2 = b, k1 = c the list becomes k1 = c, k2 = b.
      auto [at, added] = place.emplace(key, expected.size());
      if (added) expected.emplace_back(key, value);
      expected[at->second].second = value;
    }
    // Without at least one repeated key there would be nothing to merge, and the test would pass
    // for nothing.
    ASSERT_LT(expected.size(), list.size()) << seed;

    Configuration configuration = text_configuration(host_text.text);
    configuration.add_text(String::from(view(framework_file.text)), MessageSource::FrameworkFile);
    StartupMessages messages(kEveryMessage);
    // The return value is the number of entries added, taken before the merge, so `K7` and `k7` of
    // one section count as two.
    EXPECT_EQ(read_saved_settings(String::from(view(saved_file.text)), configuration, messages), saved.size()) << seed;
    // The entries of all three sources must be in before this step, which folds repeated keys into
    // one.
    configuration.merge();
    EXPECT_EQ(pairs(configuration), expected) << seed;
  }
}

TEST_F(Settings, FrameworkSourcesKeepTheTextsTheirEntriesComeFrom) {
  host.write_game_file("drelk.toml", "b = \"two\"\nx.y = 'z'\n");
  char field[kConfigTextSize] = "a = 1\n[keys]\nmenu = F7\n";
  FrameworkSources read = read_framework_sources(field);
  // Overwrites the field and then the file, and moves the result. The entries must still show the
  // old texts, so they may not point into the caller's buffer or be read again from disk, and the
  // move must keep them valid.
  std::memset(field, 'x', sizeof field);
  host.write_game_file("drelk.toml", "b = 3\n");
  FrameworkSources sources = move(read);
  EXPECT_EQ(pairs(sources.configuration),
            (Pairs{{"drelk.a", "1"}, {"keys.menu", "F7"}, {"drelk.b", "two"}, {"x.y", "z"}}));
}

}  // namespace
