#pragma once
// The home thread: actions, timers and the menu run on one thread at a time.
// Presses seen on another thread are queued for it, and a thread that keeps
// calling takes over when the home thread has been silent for 501 ms.
#include "drelk/pressed_list.h"

namespace drelk {

struct QueuedPress {
  u64 action;
  u64 press_time;
};

struct HomeThread {
  u32 thread = 0;
  u32 changes = 0;  // takeovers so far
  u64 last_call = 0;
  Vec<QueuedPress> queued_presses;  // seen on other threads, for this one
  Vec<u32> reported_threads;        // the other threads the log has named
};

// On a foreign thread, queues the presses for the home thread and answers false
// (`report_thread` set when the log is to name the thread); on the home thread,
// or one that takes over, puts the queued presses first and answers true.
bool check_thread(HomeThread& home, u32 thread, PressedList& pressed, u64 now_ms, bool& report_thread);

}  // namespace drelk
