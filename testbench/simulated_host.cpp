/*
 * Gives a library a table of system services and backs them with state that a test can read and
 * steer. Host::fill connects the table's slots to the static functions of Services, which find
 * their host through g_current. A file call goes from create_file through real_path and open,
 * which map a Windows path into a temporary folder, apply the Win32 sharing rules and leave an
 * error code in the calling thread's block; later calls look the handle up in files_. mutex_ is
 * not recursive, so it matters which helpers lock it themselves and which expect it held.
 */
#include "testbench/simulated_host.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace testbench {
namespace {

// The services are plain functions without a context argument, so this is their only way to the
// host. The constructor sets it, so the host built last serves the calls.
Host* g_current = nullptr;
// 0 means that no id was set; current_thread_id then reports the system's own id for the thread.
thread_local std::uint32_t t_thread_id = 0;
// The calling thread's environment block; only its LastErrorValue is kept.
constexpr std::size_t kThreadBlockSize = 0x100;
constexpr std::size_t kLastErrorValue = 0x68;
thread_local std::uint64_t t_thread_block[kThreadBlockSize / 8] = {};

void set_last_error(std::uint32_t code) {
  // The block is an array of 64-bit words and the code a 32-bit field inside it, at bytes 104 to
  // 107; memcpy writes it without breaking the aliasing rules.
  std::memcpy(reinterpret_cast<unsigned char*>(t_thread_block) + kLastErrorValue, &code, sizeof code);
}

constexpr std::size_t kHeader = 16;  // keeps blocks 16-byte aligned and remembers their size

}  // namespace

// A friend of Host, so that functions with the table's plain signatures can reach its private
// state.
struct Services {
  static DRELK_CALL void* alloc(std::size_t size) {
    Host& h = Host::current();
    std::lock_guard lock(h.mutex_);
    ++h.memory_.alloc_calls;
    // The sum already includes this call. After 5 allocs and 2 reallocs fail_allocation(1) stores
    // 8, and the next call of either kind brings the sum to 8 and fails. The failed call stays
    // counted, so later sums are past the mark and just one call fails. The default of -1 matches
    // no sum.
    if (h.memory_.alloc_calls + h.memory_.realloc_calls == h.fail_allocation_at_) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    // The size goes into the header in front of the caller's bytes, where free and realloc find it
    // again: alloc(100) takes 116 bytes from malloc, counts 100 as live and returns the address 16
    // bytes in.
    std::memcpy(block, &size, sizeof size);
    h.blocks_.insert(block);
    ++h.memory_.live_blocks;
    h.memory_.live_bytes += static_cast<std::int64_t>(size);
    return block + kHeader;
  }

  static DRELK_CALL void free(void* block) {
    // Freeing null is allowed and leaves free_calls as it was.
    if (block == nullptr) return;
    Host& h = Host::current();
    std::lock_guard lock(h.mutex_);
    ++h.memory_.free_calls;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    --h.memory_.live_blocks;
    h.memory_.live_bytes -= static_cast<std::int64_t>(size);
    h.blocks_.erase(raw);
    std::free(raw);
  }

  static DRELK_CALL void* realloc(void* block, std::size_t size) {
    // This must come before the lock, because alloc takes the same mutex. The call counts as an
    // alloc, not as a realloc.
    if (block == nullptr) return alloc(size);
    Host& h = Host::current();
    std::lock_guard lock(h.mutex_);
    ++h.memory_.realloc_calls;
    // Failing before anything is touched keeps realloc's contract: the old block stays valid and
    // stays in the counts.
    if (h.memory_.alloc_calls + h.memory_.realloc_calls == h.fail_allocation_at_) return nullptr;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t old_size = 0;
    std::memcpy(&old_size, raw, sizeof old_size);
    auto* moved = static_cast<unsigned char*>(std::realloc(raw, size + kHeader));
    if (moved == nullptr) return nullptr;
    // blocks_ must follow the move, since the host's destructor frees whatever address it finds
    // there.
    h.blocks_.erase(raw);
    h.blocks_.insert(moved);
    std::memcpy(moved, &size, sizeof size);
    // live_blocks stays as it is, because one block replaced another. The bytes change by the
    // difference: from 100 to 40 adds -60.
    h.memory_.live_bytes += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old_size);
    return moved + kHeader;
  }

  // The process ends with the fatal text on stderr, so that a death test can
  // check it; the library is never used again.
  static DRELK_CALL void terminate() {
    std::string last;
    {
      Host& h = Host::current();
      std::lock_guard lock(h.mutex_);
      if (!h.debug_lines_.empty()) last = h.debug_lines_.back();
    }
    std::fprintf(stderr, "host: terminate after: %s\n", last.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors and no atexit handlers, and need not flush streams, hence the
    // fflush before it. The host's destructor does not run either, so the temporary game folder
    // stays on disk.
    std::_Exit(77);
  }

  static DRELK_CALL void* memcpy(void* to, const void* from, std::size_t n) { return std::memcpy(to, from, n); }
  static DRELK_CALL void* memmove(void* to, const void* from, std::size_t n) { return std::memmove(to, from, n); }
  static DRELK_CALL void* memset(void* to, int value, std::size_t n) { return std::memset(to, value, n); }
  static DRELK_CALL int memcmp(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n); }
  static DRELK_CALL int frame_handler(void*, void*, void*, void*) { return 1; }

  static DRELK_CALL std::uint32_t current_thread_id() {
    if (t_thread_id != 0) return t_thread_id;
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
  }

  static DRELK_CALL void sleep_ms(std::uint32_t ms) {
    Host& h = Host::current();
    ++h.sleep_calls_;
    // A real sleep leaves the simulated counter alone. A simulated one returns at once with the
    // counter moved on: 5 ms at the default frequency of 10,000,000 adds 50,000.
    if (h.real_sleep_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
      h.advance_ms(ms);
    }
  }

  // Exclusive lock on the word itself, like a slim reader/writer lock.
  static DRELK_CALL void lock(std::uint64_t* word) {
    auto* atomic_word = reinterpret_cast<std::atomic<std::uint64_t>*>(word);
    std::uint64_t expected = 0;
    while (!atomic_word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      // A failed exchange stores the value it found in `expected`. Without the reset the next try
      // would compare 1 with 1, succeed, and take a lock that another thread holds.
      expected = 0;
      std::this_thread::yield();
    }
  }

  static DRELK_CALL void unlock(std::uint64_t* word) {
    // The release store pairs with the acquire in lock and try_lock, so the next holder sees what
    // this one wrote.
    reinterpret_cast<std::atomic<std::uint64_t>*>(word)->store(0, std::memory_order_release);
  }

  static DRELK_CALL std::int32_t perf_counter(std::int64_t* out) {
    Host& h = Host::current();
    ++h.counter_reads_;
    // The hook runs before the counter is loaded and with no mutex held, so it may block or move
    // the clock, and the caller gets the time as it is after the hook.
    if (h.counter_hook_ != nullptr) h.counter_hook_(h.counter_hook_context_);
    *out = h.counter_.load();
    return 1;
  }

  static DRELK_CALL std::int32_t perf_frequency(std::int64_t* out) {
    *out = Host::current().frequency_.load();
    return 1;
  }

  // Files, with the sharing rules of CreateFileW: an open fails while another
  // handle's share mode excludes its access, or its share mode excludes theirs.
  static DRELK_CALL std::uint64_t create_file(const char16_t* path, std::uint32_t access, std::uint32_t share, void*,
                                              std::uint32_t disposition, std::uint32_t, void*) {
    Host& h = Host::current();
    std::u16string wide(path);
    std::lock_guard lock(h.mutex_);
    // The path is recorded before the open, so failed opens are listed too. The mutex stays held
    // through Host::open, which relies on it.
    h.opened_paths_.push_back(wide);
    return h.open(h.real_path(wide), access, share, disposition);
  }

  static DRELK_CALL std::int32_t read_file(std::uint64_t handle, void* buffer, std::uint32_t count, std::uint32_t* done,
                                           void*) {
    Host& h = Host::current();
    *done = 0;
    // The injected failure comes before the handle is looked up, so a call with an unknown handle
    // uses one up as well.
    if (h.failing_reads_ > 0) {
      --h.failing_reads_;
      return 0;
    }
    int fd = h.descriptor(handle);
    if (fd < 0) return 0;
    ssize_t got = ::read(fd, buffer, count);
    // At the end of the file `got` is 0, which is a success with *done at 0, as with ReadFile.
    if (got < 0) return 0;
    *done = static_cast<std::uint32_t>(got);
    return 1;
  }

  static DRELK_CALL std::int32_t write_file(std::uint64_t handle, void* buffer, std::uint32_t count,
                                            std::uint32_t* done, void*) {
    Host& h = Host::current();
    ++h.write_calls_;
    *done = 0;
    if (h.failing_writes_) return 0;
    int fd = h.descriptor(handle);
    if (fd < 0) return 0;
    std::int64_t limit = h.write_limit_;
    // The limit holds for each call, not for a total. With a limit of 100 a write of 4096 bytes
    // puts 100 on disk and still returns 1, so the caller learns of the short write only from
    // *done. A limit of 0 writes nothing and succeeds.
    std::uint32_t wanted = limit >= 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(count, limit)) : count;
    ssize_t put = ::write(fd, buffer, wanted);
    if (put < 0) return 0;
    *done = static_cast<std::uint32_t>(put);
    return 1;
  }

  static DRELK_CALL std::int32_t flush_file(std::uint64_t handle) {
    Host& h = Host::current();
    ++h.flush_calls_;
    // Nothing is synced to the disk: write_file buffers nothing in the process, so its bytes are
    // already visible to other readers. Only the handle is checked.
    return h.descriptor(handle) >= 0 ? 1 : 0;
  }

  static DRELK_CALL std::int32_t close_handle(std::uint64_t handle) { return Host::current().close(handle) ? 1 : 0; }

  static DRELK_CALL std::uint32_t module_file_name(void* module, char16_t* buffer, std::uint32_t capacity) {
    // Only null, the executable itself, has an answer. A capacity of 0 must leave here, because
    // capacity - 1 below would wrap around.
    if (module != nullptr || capacity == 0) return 0;
    std::u16string path = Host::current().exe_path();
    // As GetModuleFileNameW: a path that does not fit is cut and terminated, and the capacity is returned.
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(path.size(), capacity - 1));
    std::copy(path.begin(), path.begin() + length, buffer);
    buffer[length] = u'\0';
    // The default path has 25 characters. A capacity of 26 holds it with its terminator and
    // returns 25; a capacity of 25 stores 24 characters and also returns 25. A result equal to the
    // capacity is therefore the sign of a cut path.
    return path.size() >= capacity ? capacity : length;
  }

  static DRELK_CALL void debug_output(const char* text) {
    Host& h = Host::current();
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(h.mutex_);
    h.debug_lines_.push_back(std::move(line));
  }
};

Host::Host() {
  g_current = this;
  char pattern[] = "/tmp/drelk-game-XXXXXX";
  // mkdtemp fills in the X's in place, so the pattern has to be a writable array. The trailing
  // slash lets relative paths be appended directly. If it fails, game_folder_ stays empty and the
  // destructor removes nothing.
  if (::mkdtemp(pattern) != nullptr) game_folder_ = std::string(pattern) + "/";
  exe_path_ = u"C:\\Games\\Brantel\\Game.exe";
}

Host::~Host() {
  // Blocks the library did not free end here, so no pointer from alloc or realloc may be used
  // after the host is gone. The set holds the addresses malloc gave, header included.
  for (void* block : blocks_) std::free(block);
  for (auto& [handle, file] : files_) ::close(file.fd);
  if (!game_folder_.empty()) {
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(game_folder_, ignored);
  }
  // If another host was built in the meantime, it stays current.
  if (g_current == this) g_current = nullptr;
}

Host& Host::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "host: a service was called with no host\n");
    std::abort();
  }
  return *g_current;
}

std::uint8_t DRELK_CALL Host::try_lock(std::uint64_t* word) {
  std::uint64_t expected = 0;
  // The strong form is needed for a single attempt: the weak one may fail on a free word, which
  // would be reported as taken.
  return reinterpret_cast<std::atomic<std::uint64_t>*>(word)->compare_exchange_strong(expected, 1,
                                                                                      std::memory_order_acquire)
             ? 1
             : 0;
}

// A slot holds the address of a cell, and the cell holds the function, so a call goes through two
// pointers. The cells are members of the host, so the table must not be used after the host is
// destroyed. 22 of the 32 cells are taken; cells_ must grow if the services outnumber it.
void Host::fill(drelk_link_table& table, void* continuation) {
  std::size_t used = 0;
  // Each service gets a cell of its own, and its slot the cell's address; the
  // entry's type is the slot's, so every service keeps the contract's signature.
  auto serve = [&](auto& slot, std::remove_pointer_t<std::remove_reference_t<decltype(slot)>> entry) {
    cells_[used] = reinterpret_cast<void*>(entry);
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(&cells_[used++]);
  };
  serve(table.alloc, &Services::alloc);
  serve(table.free, &Services::free);
  serve(table.realloc, &Services::realloc);
  serve(table.terminate, &Services::terminate);
  serve(table.memcpy, &Services::memcpy);
  serve(table.memmove, &Services::memmove);
  serve(table.memset, &Services::memset);
  serve(table.memcmp, &Services::memcmp);
  serve(table.frame_handler, &Services::frame_handler);
  serve(table.current_thread_id, &Services::current_thread_id);
  serve(table.sleep_ms, &Services::sleep_ms);
  serve(table.lock, &Services::lock);
  serve(table.unlock, &Services::unlock);
  serve(table.perf_counter, &Services::perf_counter);
  serve(table.perf_frequency, &Services::perf_frequency);
  serve(table.debug_output, &Services::debug_output);
  serve(table.create_file, &Services::create_file);
  serve(table.read_file, &Services::read_file);
  serve(table.write_file, &Services::write_file);
  serve(table.flush_file, &Services::flush_file);
  serve(table.close_handle, &Services::close_handle);
  serve(table.module_file_name, &Services::module_file_name);
  table.continuation = reinterpret_cast<std::uint64_t>(continuation);
  table.mod_slot = 0;
  table.ready = 1;
}

Host::MemoryCounts Host::memory() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

void Host::set_time_ms(std::uint64_t ms) {
  // Multiplying before dividing keeps the fractions of a second: 5 ms at 10,000,000 counts per
  // second is 50,000. The frequency is the one set at this moment; changing it later does not
  // rescale the counter.
  counter_ = static_cast<std::int64_t>(ms * static_cast<std::uint64_t>(frequency_.load()) / 1000);
}

void Host::advance_ms(std::uint64_t ms) {
  // Each step is rounded down on its own: at 1500 counts per second two steps of 1 ms add 1 each,
  // while one step of 2 ms adds 3.
  counter_ += static_cast<std::int64_t>(ms * static_cast<std::uint64_t>(frequency_.load()) / 1000);
}

void Host::set_thread_id(std::uint32_t id) { t_thread_id = id; }

void* DRELK_CALL Host::thread_environment_block() { return t_thread_block; }

// The code belongs to the calling thread, so ask on the thread that made the create_file call.
std::uint32_t Host::last_error() {
  std::uint32_t code = 0;
  std::memcpy(&code, reinterpret_cast<const unsigned char*>(t_thread_block) + kLastErrorValue, sizeof code);
  return code;
}

void Host::clear_debug_lines() {
  std::lock_guard lock(mutex_);
  debug_lines_.clear();
}

std::vector<std::string> Host::debug_lines() const {
  std::lock_guard lock(mutex_);
  return debug_lines_;
}

}  // namespace testbench

namespace testbench {
namespace {

// Half of a surrogate pair without its partner is kept as a three-byte sequence, 0xD800 as ED A0
// 80, so an ill-formed name still gives a path.
std::string to_utf8(const std::u16string& wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      // Joins the two halves and steps over the second: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, which the last branch below writes as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr std::uint32_t kRead = 0x80000000u, kWrite = 0x40000000u;
constexpr std::uint32_t kShareRead = 1, kShareWrite = 2;
constexpr std::uint32_t kCreateAlways = 2;

// The Win32 error codes create_file leaves.
constexpr std::uint32_t kErrorFileNotFound = 2, kErrorPathNotFound = 3, kErrorTooManyOpenFiles = 4,
                        kErrorAccessDenied = 5, kErrorGenFailure = 31, kErrorSharingViolation = 32,
                        kErrorDiskFull = 112, kErrorAlreadyExists = 183;

// The code CreateFileW gives where open(2) failed with `error` on `real`.
std::uint32_t open_error(int error, const std::string& real, std::uint32_t disposition) {
  switch (error) {
    case ENOENT:
      // Creating fails only for a missing folder on the way; opening also for the file itself.
      if (disposition == kCreateAlways) return kErrorPathNotFound;
      // With the folder there and the file missing the code is 2; with the folder missing too it
      // is 3.
      return std::filesystem::is_directory(std::filesystem::path(real).parent_path()) ? kErrorFileNotFound
                                                                                      : kErrorPathNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    default:
      return kErrorGenFailure;
  }
}

// Whether an open with (access, share) may coexist with an existing handle.
bool compatible(std::uint32_t access, std::uint32_t share, const std::uint32_t other_access,
                std::uint32_t other_share) {
  auto allows = [](std::uint32_t share_mode, std::uint32_t wanted) {
    return (!(wanted & kRead) || (share_mode & kShareRead)) && (!(wanted & kWrite) || (share_mode & kShareWrite));
  };
  // Both directions must hold. While a reader that shares only reading is open, a second such
  // reader passes, but a writer is refused whatever it shares itself. A share mode of 0 excludes
  // any other reader or writer.
  return allows(other_share, access) && allows(share, other_access);
}

}  // namespace

// The library's paths begin with the executable's folder; that folder is the
// temporary game folder on disk, and `\` becomes `/`.
std::string Host::real_path(const std::u16string& path) const {
  // The separator is kept at the end of the folder. Without any separator find_last_of gives npos,
  // and npos + 1 wraps to 0, so the folder is empty and the whole path counts as relative.
  std::u16string folder = exe_path_.substr(0, exe_path_.find_last_of(u"\\/") + 1);
  std::u16string rest = path;
  // "C:\Games\Brantel\mods\a.toml" becomes "mods/a.toml" below the game folder. The comparison is
  // exact, case included; a path that does not match is appended whole, so it too lands below the
  // game folder.
  if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) rest = path.substr(folder.size());
  std::string relative = to_utf8(rest);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return game_folder_ + relative;
}

std::uint64_t Host::open(const std::string& real, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition) {
  // The caller holds mutex_, as files_ and next_handle_ are used without locking here. This check
  // has to come before the open on disk, because O_TRUNC would already have emptied a file that
  // another handle protects. Files are matched by the text of their mapped path.
  for (const auto& [handle, file] : files_) {
    if (file.real_path == real && !compatible(access, share, file.access, file.share)) {
      set_last_error(kErrorSharingViolation);
      return ~std::uint64_t(0);
    }
  }
  if (access & kWrite) {
    for (const std::string& folder : denied_folders_) {
      if (real.compare(0, folder.size(), folder) == 0) {
        set_last_error(kErrorAccessDenied);
        return ~std::uint64_t(0);
      }
    }
  }
  int flags = (access & kWrite) ? ((access & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  bool replaced = false;
  if (disposition == kCreateAlways) {
    // Any other disposition opens only a file that exists and keeps its content.
    flags |= O_CREAT | O_TRUNC;
    // This has to be asked before the open, which creates the file.
    replaced = ::access(real.c_str(), F_OK) == 0;
  }
  int fd = ::open(real.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_last_error(open_error(errno, real, disposition));
    return ~std::uint64_t(0);
  }
  std::uint64_t handle = next_handle_;
  // Handles run 0x100, 0x104, 0x108 and are not given out again, so a closed handle is unknown to
  // later calls instead of reaching a newer file.
  next_handle_ += 4;
  files_[handle] = {fd, real, access, share};
  // A successful open sets the code too, to 183 when an existing file was replaced, so a nonzero
  // code alone does not mean failure; the handle decides.
  set_last_error(replaced ? kErrorAlreadyExists : 0);
  return handle;
}

// Takes mutex_ itself, so it must not be called with the mutex held. An unknown or closed handle
// gives -1.
int Host::descriptor(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(handle);
  return found == files_.end() ? -1 : found->second.fd;
}

// Locks mutex_ itself, like descriptor. Closing the same handle twice gives false the second time.
bool Host::close(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(handle);
  if (found == files_.end()) return false;
  ::close(found->second.fd);
  files_.erase(found);
  return true;
}

// Goes to the disk directly, past the services: sharing, denied folders and injected write
// failures do not apply, and no counter changes.
void Host::write_game_file(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path path = game_folder_ + relative;
  std::filesystem::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("can't write " + path.string());
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A missing file throws, while an empty one gives an empty string. NUL bytes are kept, as each
// chunk is appended by its length.
std::string Host::read_game_file(const std::string& relative) const {
  std::FILE* f = std::fopen((game_folder_ + relative).c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("no file " + relative);
  std::string bytes;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
  std::fclose(f);
  return bytes;
}

bool Host::game_file_exists(const std::string& relative) const {
  return std::filesystem::exists(game_folder_ + relative);
}

std::vector<std::u16string> Host::opened_paths() const {
  std::lock_guard lock(mutex_);
  return opened_paths_;
}

void Host::deny_writes(const std::string& relative_folder) {
  std::lock_guard lock(mutex_);
  std::string folder = game_folder_ + relative_folder;
  // The closing slash limits the prefix test in open to this folder: "mods" denies "mods/a.toml"
  // but not "mods2/a.toml". For "" the game folder already ends in one.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  denied_folders_.push_back(folder);
}

void Host::hold_without_sharing(const std::string& relative) {
  std::lock_guard lock(mutex_);
  // The file must exist, because 3 is not kCreateAlways. Going to open directly keeps the path out
  // of opened_paths, though the calling thread's last error is still set. It fails if the file is
  // already open through a handle.
  std::uint64_t handle = open(game_folder_ + relative, kRead | kWrite, 0, 3);
  if (handle == ~std::uint64_t(0)) throw std::runtime_error("can't hold " + relative);
  held_.push_back(handle);
}

void Host::release_held_files() {
  std::vector<std::uint64_t> held;
  {
    std::lock_guard lock(mutex_);
    // The handles are taken out under the lock and closed after it is released, because close
    // locks mutex_ again for each one.
    held.swap(held_);
  }
  for (std::uint64_t handle : held) close(handle);
}

std::int64_t Host::open_handles() const {
  std::lock_guard lock(mutex_);
  // The files a test holds are in files_ too and are taken off: 3 open files with 1 held give 2.
  return static_cast<std::int64_t>(files_.size() - held_.size());
}

}  // namespace testbench
