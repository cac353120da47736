/*
 * Checks when the link block counts as usable and when a game table put in its slot is accepted,
 * with each refused value wrong in one field.
 */
#include <cstring>

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Link : public Linked {};

TEST_F(Link, CheckNeedsTheMagicAndReady) {
  EXPECT_TRUE(link_usable());
  DRELK_LINK.ready = 0;
  EXPECT_FALSE(link_usable());
  // A negative value counts as ready too, unlike the 0 above.
  DRELK_LINK.ready = -1;
  EXPECT_TRUE(link_usable());
  DRELK_LINK.magic[7] = '2';
  EXPECT_FALSE(link_usable());
  DRELK_LINK.magic[7] = '1';
  EXPECT_TRUE(link_usable());
}

TEST_F(Link, GameTableIsTakenOnlyWithMagicAndVersionOne) {
  GameTable wrong_magic{}, wrong_version{}, good{}, later{};
  std::memcpy(wrong_magic.magic, "DRLKGTB2", 8);
  wrong_magic.version = 1;
  std::memcpy(wrong_version.magic, "DRLKGTB1", 8);
  wrong_version.version = 2;
  std::memcpy(good.magic, "DRLKGTB1", 8);
  good.version = 1;
  // Same bytes as good, so the last check tells the two apart by address alone.
  later = good;

  DRELK_GAME_TABLE = &wrong_magic;
  accept_game_table();
  EXPECT_EQ(validated_game_table(), nullptr);
  DRELK_GAME_TABLE = &good;
  accept_game_table();
  EXPECT_EQ(validated_game_table(), &good);
  DRELK_GAME_TABLE = &wrong_version;
  accept_game_table();
  EXPECT_EQ(validated_game_table(), &good);
  DRELK_GAME_TABLE = nullptr;  // clearing the slot withdraws nothing
  accept_game_table();
  EXPECT_EQ(validated_game_table(), &good);
  DRELK_GAME_TABLE = &later;
  accept_game_table();
  EXPECT_EQ(validated_game_table(), &later);
  // The tables are locals, so the slot must not point at one after the test.
  DRELK_GAME_TABLE = nullptr;
}

}  // namespace
