/*
 * Implements the services that a library calls through its link table, on top of one Host's heap
 * counts, clock and captured output. The service functions take no context argument, so those that
 * need state look up the current Host, which the constructor registers and the destructor clears;
 * a Host must be alive while they run. Filling a table points it at cells inside the Host, so the
 * table depends on that lifetime too. The services guard heap counts, block set and debug lines
 * with one mutex, while the clock values are atomics.
 */
#include "host.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace bench {
namespace {

// The newest Host takes over the services. Destroying an older one leaves the newer registered,
// because the destructor clears this pointer only when it still names itself.
Host* g_current = nullptr;
// Zero means no override, and the kernel's thread id is reported instead.
thread_local std::uint32_t t_thread_id = 0;

constexpr std::size_t kHeader = 16;  // keeps blocks 16-byte aligned and remembers their size

}  // namespace

// Static members have plain function addresses, which is what the table's cells hold; Host names
// this struct a friend so that they reach its private state.
struct Services {
  static DRELK_HOSTCALL void* alloc(std::size_t size) {
    Host& h = Host::current();
    std::lock_guard lock(h.mutex_);
    ++h.memory_.alloc_calls;
    // Both kinds of request share one numbering. After 3 allocs and 1 realloc, fail_allocation(1)
    // stores 5, and the next call of either kind brings the sum to 5 and fails. The counts only
    // grow, so a stored number matches once.
    if (h.memory_.alloc_calls + h.memory_.realloc_calls == h.fail_allocation_at_) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    // The set holds the address malloc gave, header included, because that is what the destructor
    // must pass to std::free.
    h.blocks_.insert(block);
    ++h.memory_.live_blocks;
    h.memory_.live_bytes += static_cast<std::int64_t>(size);
    return block + kHeader;
  }

  static DRELK_HOSTCALL void free(void* block) {
    if (block == nullptr) return;
    Host& h = Host::current();
    std::lock_guard lock(h.mutex_);
    ++h.memory_.free_calls;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t size = 0;
    // The size has to be read before the block is released, since it lives in the block's own
    // header.
    std::memcpy(&size, raw, sizeof size);
    --h.memory_.live_blocks;
    h.memory_.live_bytes -= static_cast<std::int64_t>(size);
    h.blocks_.erase(raw);
    std::free(raw);
  }

  static DRELK_HOSTCALL void* realloc(void* block, std::size_t size) {
    // This must come before the lock: alloc takes the same non-recursive mutex. Such a call counts
    // as an alloc, not a realloc.
    if (block == nullptr) return alloc(size);
    Host& h = Host::current();
    std::lock_guard lock(h.mutex_);
    ++h.memory_.realloc_calls;
    // A failure here or in std::realloc leaves the old block valid, still listed and still
    // counted, as C's realloc promises its caller.
    if (h.memory_.alloc_calls + h.memory_.realloc_calls == h.fail_allocation_at_) return nullptr;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t old_size = 0;
    std::memcpy(&old_size, raw, sizeof old_size);
    auto* moved = static_cast<unsigned char*>(std::realloc(raw, size + kHeader));
    if (moved == nullptr) return nullptr;
    h.blocks_.erase(raw);
    h.blocks_.insert(moved);
    // std::realloc carried the old header along, so the stored size is replaced; a later free
    // would otherwise subtract the wrong amount.
    std::memcpy(moved, &size, sizeof size);
    // Signed arithmetic lets a shrink lower the total: going from 100 to 40 bytes adds -60. The
    // number of live blocks stays the same.
    h.memory_.live_bytes += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old_size);
    return moved + kHeader;
  }

  // The process ends with the fatal text on stderr, so that a death test can
  // check it; the library is never used again.
  static DRELK_HOSTCALL void terminate() {
    // The line is copied in an inner scope so that the mutex is released before the output and
    // exit.
    std::string last;
    {
      Host& h = Host::current();
      std::lock_guard lock(h.mutex_);
      if (!h.debug_lines_.empty()) last = h.debug_lines_.back();
    }
    std::fprintf(stderr, "host: terminate after: %s\n", last.c_str());
    std::fflush(stderr);
    std::_Exit(77);
  }

  static DRELK_HOSTCALL void* memcpy(void* to, const void* from, std::size_t n) { return std::memcpy(to, from, n); }
  static DRELK_HOSTCALL void* memmove(void* to, const void* from, std::size_t n) { return std::memmove(to, from, n); }
  static DRELK_HOSTCALL void* memset(void* to, int value, std::size_t n) { return std::memset(to, value, n); }
  static DRELK_HOSTCALL int memcmp(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n); }
  static DRELK_HOSTCALL int frame_handler(void*, void*, void*, void*) { return 1; }

  // A thread's own override wins; otherwise the kernel id serves, which stays the same for the
  // thread's life.
  static DRELK_HOSTCALL std::uint32_t current_thread_id() {
    if (t_thread_id != 0) return t_thread_id;
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
  }

  // In simulated mode the call returns at once but moves the clock, so a caller that polls the
  // counter still sees its wait pass. At the default 10,000,000 counts per second, 250 ms adds
  // 2,500,000.
  static DRELK_HOSTCALL void sleep_ms(std::uint32_t ms) {
    Host& h = Host::current();
    ++h.sleep_calls_;
    if (h.real_sleep_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
      h.advance_ms(ms);
    }
  }

  // Exclusive lock on the word itself, like a slim reader/writer lock.
  static DRELK_HOSTCALL void lock(std::uint64_t* word) {
    auto* atomic_word = reinterpret_cast<std::atomic<std::uint64_t>*>(word);
    std::uint64_t expected = 0;
    while (!atomic_word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      // A failed exchange stores the value it saw in expected. Without the reset, the next try
      // would compare against 1 and take a lock that another thread holds.
      expected = 0;
      std::this_thread::yield();
    }
  }

  static DRELK_HOSTCALL void unlock(std::uint64_t* word) {
    // The release store pairs with the acquire in lock, so the next holder sees what this one
    // wrote.
    reinterpret_cast<std::atomic<std::uint64_t>*>(word)->store(0, std::memory_order_release);
  }

  static DRELK_HOSTCALL std::int32_t perf_counter(std::int64_t* out) {
    Host& h = Host::current();
    ++h.counter_reads_;
    // The hook runs before the counter is loaded, so a time it sets is the time this read returns.
    // No mutex is held, so it may block or call back into the Host.
    if (h.counter_hook_ != nullptr) h.counter_hook_(h.counter_hook_context_);
    *out = h.counter_.load();
    return 1;
  }

  static DRELK_HOSTCALL std::int32_t perf_frequency(std::int64_t* out) {
    *out = Host::current().frequency_.load();
    return 1;
  }

  static DRELK_HOSTCALL void debug_output(const char* text) {
    Host& h = Host::current();
    // Line breaks are stripped from the end only; a text of nothing else still adds an empty
    // entry.
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(h.mutex_);
    h.debug_lines_.push_back(std::move(line));
  }
};

Host::Host() {
  g_current = this;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array. If it fails,
  // the folder name stays empty and the destructor removes nothing.
  char pattern[] = "/tmp/drelk-game-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) game_folder_ = std::string(pattern) + "/";
}

Host::~Host() {
  // Whatever the library did not free is released here, so those blocks must not be used after the
  // Host is gone.
  for (void* block : blocks_) std::free(block);
  if (!game_folder_.empty()) {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(game_folder_, ignored);
  }
  if (g_current == this) g_current = nullptr;
}

Host& Host::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "host: a service was called with no host\n");
    std::abort();
  }
  return *g_current;
}

void Host::fill(drelk::LinkTable& table, void* continuation) {
  using namespace drelk;
  // The position in this array is the cell number used below, so a service inserted in the middle
  // shifts the later ones.
  void* services[] = {
      reinterpret_cast<void*>(&Services::alloc),         reinterpret_cast<void*>(&Services::free),
      reinterpret_cast<void*>(&Services::realloc),       reinterpret_cast<void*>(&Services::terminate),
      reinterpret_cast<void*>(&Services::memcpy),        reinterpret_cast<void*>(&Services::memmove),
      reinterpret_cast<void*>(&Services::memset),        reinterpret_cast<void*>(&Services::memcmp),
      reinterpret_cast<void*>(&Services::frame_handler), reinterpret_cast<void*>(&Services::current_thread_id),
      reinterpret_cast<void*>(&Services::sleep_ms),      reinterpret_cast<void*>(&Services::lock),
      reinterpret_cast<void*>(&Services::unlock),        reinterpret_cast<void*>(&Services::perf_counter),
      reinterpret_cast<void*>(&Services::perf_frequency), reinterpret_cast<void*>(&Services::debug_output),
  };
  static_assert(sizeof services / sizeof services[0] <= sizeof cells_ / sizeof cells_[0]);
  for (std::size_t i = 0; i < sizeof services / sizeof services[0]; ++i) cells_[i] = services[i];
  // The table receives the address of a cell, not of the function, so a call goes through one more
  // pointer.
  auto cell = [this](std::size_t index) { return &cells_[index]; };
  table.alloc = reinterpret_cast<AllocFn*>(cell(0));
  table.free = reinterpret_cast<FreeFn*>(cell(1));
  table.realloc = reinterpret_cast<ReallocFn*>(cell(2));
  table.terminate = reinterpret_cast<TerminateFn*>(cell(3));
  table.memcpy = reinterpret_cast<MemcpyFn*>(cell(4));
  table.memmove = reinterpret_cast<MemcpyFn*>(cell(5));
  table.memset = reinterpret_cast<MemsetFn*>(cell(6));
  table.memcmp = reinterpret_cast<MemcmpFn*>(cell(7));
  table.frame_handler = reinterpret_cast<FrameHandlerFn*>(cell(8));
  table.current_thread_id = reinterpret_cast<ThreadIdFn*>(cell(9));
  table.sleep_ms = reinterpret_cast<SleepFn*>(cell(10));
  table.lock = reinterpret_cast<LockFn*>(cell(11));
  table.unlock = reinterpret_cast<LockFn*>(cell(12));
  table.perf_counter = reinterpret_cast<CounterFn*>(cell(13));
  table.perf_frequency = reinterpret_cast<CounterFn*>(cell(14));
  table.debug_output = reinterpret_cast<DebugOutputFn*>(cell(15));
  table.continuation = reinterpret_cast<std::uint64_t>(continuation);
  table.mod_slot = 0;
  table.ready = 1;
}

Host::MemoryCounts Host::memory() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

void Host::set_time_ms(std::uint64_t ms) {
  // Multiplying before dividing keeps fractions of a second: 1500 ms at 10,000,000 gives
  // 15,000,000. A later change of frequency does not rescale the counter.
  counter_ = static_cast<std::int64_t>(ms * static_cast<std::uint64_t>(frequency_.load()) / 1000);
}

void Host::advance_ms(std::uint64_t ms) {
  counter_ += static_cast<std::int64_t>(ms * static_cast<std::uint64_t>(frequency_.load()) / 1000);
}

void Host::set_thread_id(std::uint32_t id) { t_thread_id = id; }

std::vector<std::string> Host::debug_lines() const {
  std::lock_guard lock(mutex_);
  return debug_lines_;
}

}  // namespace bench
