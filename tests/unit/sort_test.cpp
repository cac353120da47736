/*
 * Checks the library's sorts and its lower bound against small tables of cases, then against
 * std::stable_sort. Each small item carries a tag that marks where it started, so the tags read in
 * sorted order show both the key order and whether equal keys kept their places. The two sorts go
 * through one function-pointer type and meet the same cases.
 */
#include "drelk-rt/base/sort.h"

#include <algorithm>
#include <cstdint>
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

// Both sorts, which order alike.
using SortFn = void (*)(Vec<Item>&);
// Compares keys alone; a comparison that looked at the tag would hide a sort that swaps equal
// keys.
void by_stable_sort(Vec<Item>& items) {
  stable_sort(items, [](const Item& a, const Item& b) { return a.key < b.key; });
}
void by_merge_sort(Vec<Item>& items) {
  merge_sort(items, [](const Item& a, const Item& b) { return a.key < b.key; });
}
const std::pair<const char*, SortFn> kSorts[] = {{"stable_sort", by_stable_sort}, {"merge_sort", by_merge_sort}};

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
      {"runs of odd lengths", {{4, 'a'}, {1, 'b'}, {3, 'c'}, {1, 'd'}, {2, 'e'}, {0, 'f'}, {3, 'g'}}, "fbdecga"},
      {"two sorted halves",
       {{1, 'a'}, {3, 'b'}, {5, 'c'}, {7, 'd'}, {2, 'e'}, {4, 'f'}, {6, 'g'}, {8, 'h'}},
       "aebfcgdh"},
  };
  for (const auto& [sort_name, sort] : kSorts) {
    for (const Case& c : cases) {
      Vec<Item> items;
      // Each sort gets a fresh copy, since sorting is in place and the cases are shared by both.
      for (const Item& item : c.items) items.push(item);
      sort(items);
      std::string tags;
      for (const Item& item : items) tags += item.tag;
      EXPECT_EQ(tags, c.tags) << sort_name << ": " << c.what;
    }
  }
}

// A long list of few distinct keys, from a fixed seed, sorted as
// std::stable_sort sorts it.
TEST_F(Sorting, MergeSortOrdersALongListAsAStableSortDoes) {
  struct Numbered {
    int key;
    // Unique within a list, so matching places further down mean the very same order, not just
    // equal keys.
    usize place;  // in the list before sorting
  };
  for (usize size : {usize(2), usize(31), usize(64), usize(1000), usize(4097)}) {
    std::vector<Numbered> expected;
    std::uint32_t seed = 12345;
    for (usize i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Keys run from 0 to 49, so a list longer than 50 must hold equal keys.
      expected.push_back({static_cast<int>((seed >> 16) % 50), i});
    }
    Vec<Numbered> items;
    // Copy before the next sort runs: expected is still in its unsorted order here.
    for (const Numbered& item : expected) items.push(item);
    auto before = [](const Numbered& a, const Numbered& b) { return a.key < b.key; };
    std::stable_sort(expected.begin(), expected.end(), before);
    merge_sort(items, before);
    ASSERT_EQ(items.size(), size);
    for (usize i = 0; i < size; ++i) {
      EXPECT_EQ(items[i].place, expected[i].place) << size << " items, place " << i;
    }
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
    // The callback gets an index, not a value, and must be true for a front part of the list and
    // false after it. For 3 in {1, 3, 3, 3, 7} it is true at 0 alone, which gives place 1.
    usize place = lower_bound(c.sorted.size(), [&c](usize at) { return c.sorted[at] < c.sought; });
    EXPECT_EQ(place, c.place) << c.what;
  }
}

}  // namespace
