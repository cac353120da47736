#pragma once
// The simulated host: the services a host puts into the LinkTable, backed by
// state a test controls (allocation counters and failures, the clock, thread
// ids, captured debug output, the game folder on disk).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "drelk-rt/base/link.h"

namespace bench {

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The host whose services the cells currently serve.
  static Host& current();

  // Fills every service slot and value of `table` and sets `ready`.
  void fill(drelk::LinkTable& table, void* continuation);

  // Memory.
  struct MemoryCounts {
    std::int64_t live_blocks = 0;
    std::int64_t live_bytes = 0;
    std::int64_t alloc_calls = 0;
    std::int64_t free_calls = 0;
    std::int64_t realloc_calls = 0;
  };
  MemoryCounts memory() const;
  // The n-th allocation from now on (1 = the next one) returns null.
  void fail_allocation(std::int64_t nth) { fail_allocation_at_ = memory_.alloc_calls + memory_.realloc_calls + nth; }

  // Clock: the counter and frequency the performance services report.
  void set_frequency(std::int64_t counts_per_second) { frequency_ = counts_per_second; }
  void set_counter(std::int64_t counter) { counter_ = counter; }
  void set_time_ms(std::uint64_t ms);
  void advance_ms(std::uint64_t ms);
  std::int64_t counter_reads() const { return counter_reads_; }
  // Called (on the reading thread) at every counter read; lets a test hold a caller there.
  void on_counter_read(void (*hook)(void*), void* context) {
    counter_hook_ = hook;
    counter_hook_context_ = context;
  }
  // Whether sleep_ms advances the clock (the default) or really sleeps.
  void set_real_sleep(bool real) { real_sleep_ = real; }
  std::int64_t sleep_calls() const { return sleep_calls_; }

  // Thread ids: the id the calling OS thread reports; 0 gives a fixed id per OS thread.
  static void set_thread_id(std::uint32_t id);

  // Debug output, one entry per call, without the trailing line break.
  std::vector<std::string> debug_lines() const;

  std::string game_folder() const { return game_folder_; }

 private:
  friend struct Services;
  mutable std::mutex mutex_;
  MemoryCounts memory_;
  std::int64_t fail_allocation_at_ = -1;
  std::atomic<std::int64_t> frequency_{10'000'000};
  std::atomic<std::int64_t> counter_{0};
  std::atomic<std::int64_t> counter_reads_{0};
  void (*counter_hook_)(void*) = nullptr;
  void* counter_hook_context_ = nullptr;
  bool real_sleep_ = false;
  std::atomic<std::int64_t> sleep_calls_{0};
  std::vector<std::string> debug_lines_;
  std::unordered_set<void*> blocks_;  // the host's heap: freed with the host
  std::string game_folder_;
  void* cells_[32] = {};
};

}  // namespace bench
