// The on-screen notice as the bench's game receives it.
#include "drelk-rt/notice.h"

#include <string>

#include "tests/unit/linked_game.h"

using namespace drelk;

namespace {

class Notice : public LinkedGame {};

TEST_F(Notice, DropsNulBytesAndIsCutAfter250Bytes) {
  std::string text;
  // Every tenth byte is a NUL, 30 of 300, which leaves 270 to show. The limit counts what remains
  // after the NULs are dropped: cutting at 250 first would leave only 225.
  for (int i = 0; i < 300; ++i) text += (i % 10 == 3) ? '\0' : static_cast<char>('a' + i % 26);
  std::string expected;
  for (char c : text) {
    if (c != '\0' && expected.size() < 250) expected += c;
  }
  ASSERT_TRUE(show_notice(StringView(text.data(), text.size())));
  ASSERT_TRUE(show_notice("Brantel aus: normale Bevoelkerung"));
  // A text of nothing but NULs is still shown, as an empty notice.
  ASSERT_TRUE(show_notice(StringView("\0\0", 2)));
  auto notices = game.notices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0], expected);
  EXPECT_EQ(notices[0].size(), 250u);
  EXPECT_EQ(notices[1], "Brantel aus: normale Bevoelkerung");
  EXPECT_EQ(notices[2], "");
}

TEST_F(Notice, CutNeverSplitsACharacter) {
  struct Case {
    usize ascii_before;
    const char* character;
    // How many bytes of the text remain. With 249 before it, a 2-byte character would end at 251,
    // so it is left out whole and 249 remain.
    usize shown;
  };
  const Case cases[] = {
      {249, "\xC3\xA4", 249},          // a 2-byte character across the cut
      {248, "\xC3\xA4", 250},          // ends exactly at the cut
      {248, "\xE2\x80\xA6", 248},      // a 3-byte one
      {247, "\xF0\x9F\x98\x80", 247},  // a 4-byte one
      {249, "\x80\x80", 250},          // stray continuation bytes are cut as bytes
  };
  for (const Case& c : cases) {
    std::string text(c.ascii_before, 'x');
    text += c.character;
    text += "tail";
    ASSERT_TRUE(show_notice(StringView(text.data(), text.size())));
    EXPECT_EQ(game.notices().back(), text.substr(0, c.shown)) << c.ascii_before << " + " << c.character;
  }
}

TEST_F(Notice, IsNotShownWithoutTheNoticeFacility) {
  // Without the facility show_notice returns false and never calls into the game.
  game.set_notice_facility(false);
  EXPECT_FALSE(show_notice("Brantel aus: normale Bevoelkerung"));
  EXPECT_TRUE(game.notices().empty());
  EXPECT_TRUE(game.calls("show notice").empty());
  game.set_notice_facility(true);
  EXPECT_TRUE(show_notice("da"));
  ASSERT_EQ(game.calls("show notice").size(), 1u);
  // The game's function takes the facility as its first argument, read from the global.
  EXPECT_EQ(game.calls("show notice")[0].args[0], game.read<u64>(layout::notice::kFacilityGlobal));
}

}  // namespace
