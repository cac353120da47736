#pragma once
// The log's file state, shared by the log and the fatal-error path: both write
// the file only while holding `lock`.
#include "types.h"

namespace drelk {

struct LogState {
  u64 lock;
  usize open;
  u64 file;
  u64 start_ms;
};

extern constinit LogState g_log_state;

}  // namespace drelk
