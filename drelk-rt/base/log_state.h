#pragma once
// The log's file state, shared by the log and the fatal-error path: both write
// the file only while holding `lock`.
#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/host_services.h"

namespace drelk {

struct LogState {
  u64 lock;
  usize open;
  u64 file;
  u64 start_ms;
  u32 lock_owner;  // the thread that holds `lock`, 0 while nobody does
  // Lines the log holds back from the file for a while (HeldLogWrites).
  const char* held;
  usize held_size;
};

extern constinit LogState g_log_state;

// Holds the log's lock for the scope and says which thread holds it, so that
// the fatal path on that same thread does not wait for itself.
class LogLock {
 public:
  LogLock() {
    host::lock(&g_log_state.lock);
    atomic::store_relaxed(&g_log_state.lock_owner, host::current_thread_id());
  }
  ~LogLock() {
    atomic::store_relaxed(&g_log_state.lock_owner, 0u);
    host::unlock(&g_log_state.lock);
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
};

}  // namespace drelk
