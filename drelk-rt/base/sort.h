#pragma once
// Sorting a list, and the binary search of a sorted one.
#include "drelk-rt/base/vec.h"

namespace drelk {

// Orders `items` by `before(a, b)` (a strict order); items neither before the
// other keep their order. An insertion sort: the lists sorted are short.
template <class T, class Before>
void stable_sort(Vec<T>& items, Before before) {
  for (usize i = 1; i < items.size(); ++i) {
    for (usize j = i; j > 0 && before(items[j], items[j - 1]); --j) swap(items[j], items[j - 1]);
  }
}

// Orders `items` as stable_sort does, in O(n log n) comparisons and with a
// copy of the list beside it: for lists that may be long, of items cheap to
// copy (such as indices). A run found in order already is copied as it is.
template <class T, class Before>
void merge_sort(Vec<T>& items, Before before) {
  usize count = items.size();
  if (count < 2) return;
  Vec<T> spare = items.clone();
  T* from = items.data();
  T* to = spare.data();
  for (usize width = 1; width < count; width *= 2) {
    for (usize low = 0; low < count; low += 2 * width) {
      usize middle = min(low + width, count), high = min(low + 2 * width, count);
      usize first = low, second = middle;
      bool in_order = second == high || !before(from[second], from[second - 1]);
      for (usize out = low; out < high; ++out) {
        bool take_second = !in_order && (first == middle || (second < high && before(from[second], from[first])));
        to[out] = from[take_second ? second++ : first++];
      }
    }
    swap(from, to);
  }
  if (from != items.data()) items = move(spare);
}

// The first of the places 0 to `count` - 1 where `below(place)` is false, or
// `count` when there is none; `below` must hold for a run at the start and for
// no place after it (as "is below the value sought" in a sorted list).
template <class Below>
usize lower_bound(usize count, Below below) {
  usize low = 0, high = count;
  while (low < high) {
    usize middle = low + (high - low) / 2;
    if (below(middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace drelk
