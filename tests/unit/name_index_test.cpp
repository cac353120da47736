#include "drelk-rt/base/name_index.h"

#include <map>
#include <string>
#include <vector>

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class NameIndexes : public Linked {};

using Places = std::vector<usize>;

Places first_places(const std::vector<std::string>& names) {
  Vec<StringView> views;
  for (const std::string& name : names) views.push(view(name));
  Places places;
  for (usize place : first_occurrences(views)) places.push_back(place);
  return places;
}

TEST_F(NameIndexes, EveryNameFindsThePlaceOfTheFirstNameEqualToIt) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    Places first;
  };
  const Case cases[] = {
      {"no names", {}, {}},
      {"all different", {"a", "b", "c"}, {0, 1, 2}},
      {"repeats", {"menu", "b", "menu", "b", "menu"}, {0, 1, 0, 1, 0}},
      {"compared byte for byte", {"Menu", "menu", "MENU", "menu"}, {0, 1, 2, 1}},
      {"the empty name", {"", "a", ""}, {0, 1, 0}},
      {"a name and its prefixes", {"mod", "mod.presets", "mo", "mod"}, {0, 1, 2, 0}},
      {"a NUL inside", {std::string("a\0b", 3), "a", std::string("a\0c", 3), std::string("a\0b", 3)}, {0, 1, 2, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(first_places(c.names), c.first) << c.what;
}

TEST_F(NameIndexes, ManyNamesKeepTheirPlacesWhileTheIndexGrows) {
  // 1500 different names, each seen several times, far past the first slots.
  std::vector<std::string> names;
  std::map<std::string, usize> first;
  Places expected;
  for (usize i = 0; i < 6000; ++i) {
    std::string name = "keys.k" + std::to_string(i * 7919 % 1500);
    names.push_back(name);
    expected.push_back(first.emplace(name, i).first->second);
  }
  ASSERT_EQ(first.size(), 1500u);
  EXPECT_EQ(first_places(names), expected);
}

TEST_F(NameIndexes, EachIndexHashesWithAKeyOfItsOwn) {
  // So that a text can't be made whose names all land in one place of
  // every index: the same name hashes apart in two indexes, and names in
  // two groups apart in one.
  NameIndex first;
  NameIndex second;
  EXPECT_NE(first.hash(0, "keys.menu"), second.hash(0, "keys.menu"));
  EXPECT_EQ(first.hash(0, "keys.menu"), first.hash(0, "keys.menu"));
  EXPECT_NE(first.hash(0, "menu"), first.hash(1, "menu"));
}

// Records whose hashes are all one (what crafted names do to an index with a
// known hash) are told apart by the caller's test alone, across the growth of
// the index, and each one seen again finds its own place.
TEST_F(NameIndexes, RecordsOfOneHashKeepTheirOwnPlaces) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("k" + std::to_string(i));
  NameIndex index;
  auto place_of = [&](const std::string& name) {
    return index.find_or_add(0x5EED000000000000ull, [&](u32 place) { return names[place] == name; });
  };
  for (u32 i = 0; i < names.size(); ++i) ASSERT_EQ(place_of(names[i]), i);
  for (u32 i = 0; i < names.size(); ++i) EXPECT_EQ(place_of(names[i]), i);
  EXPECT_EQ(index.find(0x5EED000000000000ull, [&](u32 place) { return names[place] == "k299"; }), 299u);
  EXPECT_EQ(index.find(0x5EED000000000000ull, [&](u32) { return false; }), ~u32(0));
}

// A record's slot tells most other records' hashes from its own without a
// look at the record, in a large table as in a small one: a new name is
// compared with a record about once in ninety names here (a tag whose bits
// were nearly all place bits in a table this large made it once in 23).
TEST_F(NameIndexes, NewNamesAreSeldomComparedWithRecords) {
  constexpr u32 kNames = 1000000;  // a table of 2^21 slots
  std::vector<std::string> names;
  names.reserve(kNames);
  for (u32 i = 0; i < kNames; ++i) names.push_back("mod.s" + std::to_string(i) + ".key");
  NameIndex index;
  usize compared = 0;
  for (u32 i = 0; i < kNames; ++i) {
    u32 place = index.find_or_add(index.hash(0, view(names[i])), [&](u32 other) {
      ++compared;
      return names[other] == names[i];
    });
    ASSERT_EQ(place, i);
  }
  EXPECT_LT(compared, kNames / 40) << "comparisons of new names with records";
}

}  // namespace
