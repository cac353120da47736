#include "drelk-rt/base/sort.h"

#include <string>
#include <utility>
#include <vector>

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Sorting : public Linked {};

struct Item {
  int key;
  char tag;
};

TEST_F(Sorting, StableSortOrdersByKeyAndKeepsTheOrderOfEqualKeys) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::string tags;  // in the order sorted
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"one", {{1, 'a'}}, "a"},
      {"sorted already", {{1, 'a'}, {2, 'b'}, {3, 'c'}}, "abc"},
      {"reversed", {{3, 'a'}, {2, 'b'}, {1, 'c'}}, "cba"},
      {"equal keys keep their order", {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}}, "ebdac"},
      {"all equal", {{5, 'a'}, {5, 'b'}, {5, 'c'}}, "abc"},
  };
  for (const Case& c : cases) {
    Vec<Item> items;
    for (const Item& item : c.items) items.push(item);
    stable_sort(items, [](const Item& a, const Item& b) { return a.key < b.key; });
    std::string tags;
    for (const Item& item : items) tags += item.tag;
    EXPECT_EQ(tags, c.tags) << c.what;
  }
}

TEST_F(Sorting, LowerBoundIsTheFirstPlaceNotBelowTheValue) {
  struct Case {
    const char* what;
    std::vector<int> sorted;
    int sought;
    usize place;
  };
  const Case cases[] = {
      {"empty", {}, 5, 0},
      {"below all", {2, 4, 6}, 1, 0},
      {"the first", {2, 4, 6}, 2, 0},
      {"between two", {2, 4, 6}, 5, 2},
      {"the last", {2, 4, 6}, 6, 2},
      {"the first of equal ones", {1, 3, 3, 3, 7}, 3, 1},
      {"above all", {2, 4, 6}, 9, 3},
      {"above the only one", {2}, 3, 1},
  };
  for (const Case& c : cases) {
    usize place = lower_bound(c.sorted.size(), [&c](usize at) { return c.sorted[at] < c.sought; });
    EXPECT_EQ(place, c.place) << c.what;
  }
}

}  // namespace
