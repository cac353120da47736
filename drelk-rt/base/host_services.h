/*
 * Wraps the services of DRELK_LINK in plain inline functions. Each wrapper gets its function
 * through entry() and passes its arguments on, some of the file wrappers adding fixed ones. No
 * wrapper tests a slot or cell for null, so link_complete() must hold before the first call.
 */
#pragma once
// Calls of the host's services. Each call reads the slot and its cell afresh,
// so a host that swaps a service between calls is followed at once.
#include "drelk-rt/base/link.h"

namespace drelk::host {

template <class Fn>
inline Fn entry(Fn* const& slot) {
  // The slot holds the address of a cell and the cell holds the function, hence two loads. Both
  // are volatile, so the compiler cannot reuse what an earlier call loaded.
  Fn* cell = read_shared(slot);
  return read_shared(*cell);
}

inline void* alloc(usize size) { return entry(DRELK_LINK.alloc)(size); }
inline void free(void* block) { entry(DRELK_LINK.free)(block); }
inline void* realloc(void* block, usize size) { return entry(DRELK_LINK.realloc)(block, size); }
inline void terminate() { entry(DRELK_LINK.terminate)(); }
inline u32 current_thread_id() { return entry(DRELK_LINK.current_thread_id)(); }
inline void sleep_ms(u32 milliseconds) { entry(DRELK_LINK.sleep_ms)(milliseconds); }
inline void lock(u64* word) { entry(DRELK_LINK.lock)(word); }
inline void unlock(u64* word) { entry(DRELK_LINK.unlock)(word); }
inline void debug_output(const char* text) { entry(DRELK_LINK.debug_output)(text); }

inline i64 perf_counter() {
  i64 value = 0;
  entry(DRELK_LINK.perf_counter)(&value);
  return value;
}

inline i64 perf_frequency() {
  i64 value = 0;
  entry(DRELK_LINK.perf_frequency)(&value);
  return value;
}

inline constexpr u32 kGenericRead = 0x80000000u;
inline constexpr u32 kGenericWrite = 0x40000000u;
// 1, 2 and 4 together: others may read, write and delete the file while it is open.
inline constexpr u32 kShareAll = 7;
inline constexpr u32 kCreateAlways = 2;
inline constexpr u32 kOpenExisting = 3;
inline constexpr u32 kNormalAttributes = 0x80;

inline u64 create_file(const char16_t* path, u32 access, u32 disposition) {
  return entry(DRELK_LINK.create_file)(path, access, kShareAll, nullptr, disposition, kNormalAttributes, nullptr);
}

// True tells only that the call succeeded; the number of bytes read is in `done` and may be less
// than `count`.
inline bool read_file(u64 handle, void* buffer, u32 count, u32* done) {
  return entry(DRELK_LINK.read_file)(handle, buffer, count, done, nullptr) != 0;
}

inline bool write_file(u64 handle, const void* buffer, u32 count, u32* done) {
  return entry(DRELK_LINK.write_file)(handle, const_cast<void*>(buffer), count, done, nullptr) != 0;
}

inline void flush_file(u64 handle) { entry(DRELK_LINK.flush_file)(handle); }
inline void close_handle(u64 handle) { entry(DRELK_LINK.close_handle)(handle); }

inline u32 module_file_name(char16_t* buffer, u32 capacity) {
  return entry(DRELK_LINK.module_file_name)(nullptr, buffer, capacity);
}

// Holds a host lock word for the scope.
class LockGuard {
 public:
  explicit LockGuard(u64* word) : word_(word) { lock(word_); }
  ~LockGuard() { unlock(word_); }
  // A copy would unlock the same word a second time.
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  u64* word_;
};

}  // namespace drelk::host
