#pragma once
// Sorting a list in place, and the binary search of a sorted one.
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
