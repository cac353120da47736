/*
 * Checks a fixed-size bit set against plain sorted number lists, at sizes 256 and 86. Tables of
 * cases go through small helpers: one fills a set and asks it for each number in turn, another
 * collects what the visitor callback reports, and comparing the two shows that visiting runs
 * upward. Many of the numbers sit around 63 and 64, where one word ends and the next begins.
 */
#include "drelk-rt/base/bit_set.h"

#include <vector>

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

using Numbers = std::vector<int>;

// The numbers a BitSet<Count> has after `added` went in, and whether it is empty.
template <usize Count>
std::pair<Numbers, bool> after_adding(const Numbers& added) {
  BitSet<Count> set;
  for (int n : added) set.add(static_cast<u8>(n));
  Numbers members;
  // The counter is wider than u8: a u8 never reaches 256, so the loop would not end.
  for (usize n = 0; n < Count; ++n) {
    if (set.has(static_cast<u8>(n))) members.push_back(static_cast<int>(n));
  }
  return {members, set.empty()};
}

TEST(BitSets, HoldWhatWasAddedAndNothingElse) {
  struct Case {
    const char* what;
    Numbers added;
    Numbers members;  // in order, each once
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"the first", {0}, {0}},
      {"the last of the first word", {63}, {63}},
      {"the first of the second word", {64}, {64}},
      {"the last of 86", {85}, {85}},
      {"the last of 256", {255}, {255}},
      {"one in each word", {200, 5, 130, 70}, {5, 70, 130, 200}},
      {"added twice", {9, 9}, {9}},
      {"neighbours", {62, 63, 64, 65}, {62, 63, 64, 65}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after_adding<256>(c.added), std::make_pair(c.members, c.members.empty())) << c.what;
    // `members` is sorted, so back() is the largest; a case with 200 or 255 is not run at size 86.
    bool below_86 = c.members.empty() || c.members.back() < 86;
    if (below_86) EXPECT_EQ(after_adding<86>(c.added), std::make_pair(c.members, c.members.empty())) << c.what;
  }
}

// The members of a BitSet<256>, as for_each visits them.
Numbers visited(const BitSet<256>& set) {
  Numbers members;
  set.for_each([&members](u8 n) { members.push_back(n); });
  return members;
}

BitSet<256> set_of(const Numbers& numbers) {
  BitSet<256> set;
  for (int n : numbers) set.add(static_cast<u8>(n));
  return set;
}

TEST(BitSets, RemoveDifferAndVisitInOrder) {
  struct Case {
    const char* what;
    Numbers a, b;
    Numbers in_one_only;
  };
  const Case cases[] = {
      {"both empty", {}, {}, {}},
      {"the same", {3, 64, 255}, {3, 64, 255}, {}},
      {"one side empty", {0, 63, 64, 200}, {}, {0, 63, 64, 200}},
      {"across the words", {1, 70, 130}, {70, 131, 255}, {1, 130, 131, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visited(set_of(c.a)), after_adding<256>(c.a).first) << c.what << ": smallest first";
    EXPECT_EQ(visited(set_of(c.a) ^ set_of(c.b)), c.in_one_only) << c.what;
  }
  BitSet<86> keys;
  keys.add(85);
  keys.add(17);
  keys.remove(85);
  // 40 shares a word with 17. A remove that flipped the bit would set 40 here and fail the empty()
  // check below.
  keys.remove(40);  // not there
  EXPECT_TRUE(keys.has(17));
  EXPECT_FALSE(keys.has(85));
  keys.remove(17);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
