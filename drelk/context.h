#pragma once
// What every callback receives: the cell of the state callbacks may touch,
// and the tick's time.
#include "drelk-rt/base/borrow_cell.h"

namespace drelk {

struct SharedState;
using SharedCell = BorrowCell<SharedState>;

struct TickContext {
  SharedCell& shared;
  u64 now_ms;
};

}  // namespace drelk
