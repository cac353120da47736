#pragma once
// The simulated host: the services a host puts into the LinkTable, backed by
// state a test controls (allocation counters and failures, the clock, thread
// ids, captured debug output, the game folder on disk).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "include/drelk/host.h"
#include "testbench/non_copyable.h"

namespace testbench {

class Host : NonCopyable {
 public:
  Host();
  ~Host();

  // The host whose services the cells currently serve.
  static Host& current();

  // Fills every service slot and value of `table` and sets `ready`.
  void fill(drelk_link_table& table, void* continuation);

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

  // The non-waiting form of the `lock` service on the same words, as the
  // system's TryAcquireSRWLockExclusive is to AcquireSRWLockExclusive: 1 when taken.
  static std::uint8_t DRELK_CALL try_lock(std::uint64_t* word);

  // Thread ids: the id the calling OS thread reports; 0 gives a fixed id per OS thread.
  static void set_thread_id(std::uint32_t id);

  // The calling OS thread's environment block, which a native library reads
  // where the DLL reads gs (drelk_native_teb), and its LastErrorValue, which
  // create_file sets as CreateFileW does.
  static void* DRELK_CALL thread_environment_block();
  static std::uint32_t last_error();

  // Debug output, one entry per call, without the trailing line break.
  std::vector<std::string> debug_lines() const;
  void clear_debug_lines();

  // Files. The game's folder is a temporary folder on disk; the executable's
  // path that module_file_name reports is `exe_path` (UTF-16), and paths the
  // library hands to create_file are mapped from that folder to the disk.
  std::string game_folder() const { return game_folder_; }
  void set_exe_path(std::u16string path) { exe_path_ = std::move(path); }
  std::u16string exe_path() const { return exe_path_; }
  // Writes or reads a file below the game folder (`/` separated).
  void write_game_file(const std::string& relative, const std::string& bytes) const;
  std::string read_game_file(const std::string& relative) const;
  bool game_file_exists(const std::string& relative) const;
  // Every path create_file received, as the raw UTF-16 it was given.
  std::vector<std::u16string> opened_paths() const;
  // From now on no file below `relative_folder` ("" for the game folder) opens
  // for writing, as in a folder without write rights: ERROR_ACCESS_DENIED.
  void deny_writes(const std::string& relative_folder);
  // Keeps a file open for reading and writing without any sharing, as another process would.
  void hold_without_sharing(const std::string& relative);
  void release_held_files();
  // The next `count` read_file calls fail.
  void fail_reads(int count) { failing_reads_ = count; }
  // write_file calls from now on write at most `bytes` bytes (negative: no limit), or fail.
  void limit_writes(std::int64_t bytes) { write_limit_ = bytes; }
  void fail_writes(bool fail) { failing_writes_ = fail; }
  std::int64_t write_calls() const { return write_calls_; }
  std::int64_t flush_calls() const { return flush_calls_; }
  std::int64_t open_handles() const;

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
  std::u16string exe_path_;
  struct OpenFile {
    int fd;
    std::string real_path;
    std::uint32_t access;
    std::uint32_t share;
  };
  std::map<std::uint64_t, OpenFile> files_;
  std::uint64_t next_handle_ = 0x100;
  std::vector<std::u16string> opened_paths_;
  std::vector<std::uint64_t> held_;
  std::vector<std::string> denied_folders_;  // real paths, each ending in `/`
  std::atomic<int> failing_reads_{0};
  std::atomic<std::int64_t> write_limit_{-1};
  std::atomic<bool> failing_writes_{false};
  std::atomic<std::int64_t> write_calls_{0};
  std::atomic<std::int64_t> flush_calls_{0};
  std::string real_path(const std::u16string& path) const;
  std::uint64_t open(const std::string& real, std::uint32_t access, std::uint32_t share, std::uint32_t disposition);
  int descriptor(std::uint64_t handle);
  bool close(std::uint64_t handle);
  void* cells_[32] = {};
};

}  // namespace testbench
