#include "drelk/settings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linked.h"

using namespace drelk;

namespace {

class Settings : public Linked {};

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

StringView view(const std::string& s) { return {s.data(), s.size()}; }
std::string str(StringView v) { return {v.data(), v.size()}; }

Lines lines(const Vec<String>& messages) {
  Lines out;
  for (const String& message : messages) out.push_back(str(message));
  return out;
}

Pairs pairs(const Vec<ConfigEntry>& entries) {
  Pairs out;
  for (const ConfigEntry& entry : entries) out.emplace_back(str(entry.key), str(entry.value));
  return out;
}

// The entries of the host text followed by those of "drelk.toml", as start-up merges them.
Vec<ConfigEntry> merged(const std::string& host_text, const std::string& file_text = "") {
  Vec<ConfigEntry> entries = parse_config(view(host_text)).entries;
  for (ConfigEntry& entry : parse_config(view(file_text)).entries) entries.push(move(entry));
  return entries;
}

TEST_F(Settings, ParseBool) {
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
    if (got && expected) EXPECT_EQ(*got, *expected) << text;
  }
}

TEST_F(Settings, ParseU64) {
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
  Vec<ConfigEntry> entries =
      merged("[keys]\nmenu = F1\nb = 1\n[keysx]\nmenu = X\n[keys]\nMenu = F2\nmenu = F3\na.b = 2\nb = 4\n", "c.d = 5");
  Pairs got;
  for (const SectionEntry& pair : section_entries(entries, "keys")) got.emplace_back(str(pair.key), str(pair.value));
  EXPECT_EQ(got, (Pairs{{"menu", "F3"}, {"b", "4"}, {"Menu", "F2"}, {"a.b", "2"}}));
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
  auto with = [](auto change) {
    FrameworkSettings settings;
    change(settings);
    return settings;
  };
  const FrameworkSettings defaults;
  const Case cases[] = {
      {"nothing", "", "", defaults, {}},
      {"every setting",
       "",
       "model_wait_ms = 60000\nprofile_ms = 0x1_F4\nenabled = off\nlog_file = no\nupdate = 0\nprofile_actions = on\n"
       "runtime = whatever\n",
       with([](FrameworkSettings& s) {
         s.model_wait_ms = 60000;
         s.profile_ms = 500;
         s.enabled = 0;
         s.log_file = 0;
         s.update = 0;
         s.profile_actions = 1;
       }),
       {}},
      {"under a [drelk] header",
       "",
       "[drelk]\nlog_file = false\n",
       with([](FrameworkSettings& s) { s.log_file = 0; }),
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
      {"host alone", "enabled = false", "", with([](FrameworkSettings& s) { s.enabled = 0; }), {}},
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
    FrameworkSettingsRead read = read_framework_settings(merged(c.host, c.file));
    const FrameworkSettings& got = read.settings;
    const FrameworkSettings& want = c.expected;
    EXPECT_EQ(got.model_wait_ms, want.model_wait_ms) << c.what;
    EXPECT_EQ(got.profile_ms, want.profile_ms) << c.what;
    EXPECT_EQ(got.enabled, want.enabled) << c.what;
    EXPECT_EQ(got.log_file, want.log_file) << c.what;
    EXPECT_EQ(got.update, want.update) << c.what;
    EXPECT_EQ(got.profile_actions, want.profile_actions) << c.what;
    EXPECT_EQ(lines(read.messages), c.messages) << c.what;
  }
  EXPECT_EQ(defaults.model_wait_ms, 5000u);
  EXPECT_EQ(defaults.profile_ms, 0u);
  EXPECT_EQ(defaults.enabled, 1);
  EXPECT_EQ(defaults.log_file, 1);
  EXPECT_EQ(defaults.update, 1);
  EXPECT_EQ(defaults.profile_actions, 0);
}

TEST_F(Settings, UnknownSectionsAreListedOnceInOrder) {
  struct Case {
    Vec<ConfigEntry> entries;
    Lines messages;
  };
  const Case cases[] = {
      {merged("x = 1\n[keys]\nmenu = F1\n[mod]\na = 1\n[mod.presets]\nb = 2\n[drelk]\nc = 3\na.b = 4\n"), {}},
      {merged("", "[foo]\na = 1\n[foo.bar]\nb = 2\n"), {"unknown section `[foo]` (known: [drelk], [keys], [mod])"}},
      {merged("[zed]\na = 1", "modx.a = 4\n[alpha]\na = 1\n[zed]\nb = 2\n[Keys]\nc = 3\n"),
       {"unknown section `[zed]` (known: [drelk], [keys], [mod])",
        "unknown section `[modx]` (known: [drelk], [keys], [mod])",
        "unknown section `[alpha]` (known: [drelk], [keys], [mod])",
        "unknown section `[Keys]` (known: [drelk], [keys], [mod])"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(check_sections(c.entries)), c.messages);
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
  const Case cases[] = {
      {"empty", "", {}, {}},
      {"lower-cased keys", "[keys]\nMenu = F7\n", {{"keys.menu", "F7"}}, {}},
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
  };
  for (const Case& c : cases) {
    SavedSettings saved = read_saved_settings(parse_config(view(c.text)));
    EXPECT_EQ(pairs(saved.entries), c.saved) << c.what;
    EXPECT_EQ(lines(saved.messages), c.messages) << c.what;
  }
}

TEST_F(Settings, ParseErrorMessagesNameTheirSource) {
  ParsedConfig parsed = parse_config("a = 1\n\r\n=x\nb\n");
  Vec<String> messages;
  add_config_error_messages(messages, kEmbeddedConfigSource, parsed);
  add_config_error_messages(messages, kFrameworkFileName, parsed);
  EXPECT_EQ(lines(messages), (Lines{"embedded config line 3: bad key (use letters, digits, `_`, `-` and `.`)",
                                    "embedded config line 4: expected `key = value`",
                                    "drelk.toml line 3: bad key (use letters, digits, `_`, `-` and `.`)",
                                    "drelk.toml line 4: expected `key = value`"}));
  EXPECT_EQ(str(config_error_message(kSettingsFileName, parsed.errors[0])),
            "settings.toml line 3: bad key (use letters, digits, `_`, `-` and `.`)");
}

}  // namespace
