/*
 * Builds a process environment block and loader module lists in zeroed word arrays and, outside
 * Windows, answers Windows-style allocate, query and protect calls on top of mmap. Adding, loading
 * or unloading a module, or changing how the list ends, finishes in one relink that rewrites the
 * names and links. The memory functions share a table of allocations, guarded by a single mutex,
 * which holds the Windows state and protection of each page. Queries consult that table first and
 * fall back to /proc/self/maps. load_kernelbase joins the two halves by listing an image whose
 * exports lead to these functions.
 */
#include "testbench/process.h"

#include <algorithm>
#include <cstring>

#if !defined(_WIN32)
#include <sys/mman.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#endif

namespace testbench {
namespace {

// The 64-bit loader's records, as byte offsets.
constexpr std::size_t kPebSize = 0x400;
constexpr std::size_t kPebLoaderData = 0x18;
constexpr std::size_t kLoaderDataSize = 0x58;
// The three heads lie 16 bytes apart because each is a pair of 8-byte links, forward then back.
constexpr std::size_t kLoaderLoadOrderHead = 0x10;
constexpr std::size_t kLoaderMemoryOrderHead = 0x20;
constexpr std::size_t kLoaderInitOrderHead = 0x30;
constexpr std::size_t kEntrySize = 0x100;
constexpr std::size_t kEntryLoadOrderLinks = 0x00;
constexpr std::size_t kEntryMemoryOrderLinks = 0x10;
constexpr std::size_t kEntryInitOrderLinks = 0x20;
constexpr std::size_t kEntryDllBase = 0x30;
constexpr std::size_t kEntrySizeOfImage = 0x40;
constexpr std::size_t kEntryFullName = 0x48;  // UNICODE_STRING: u16 length, u16 capacity, 4 padding, buffer
// The full name's UNICODE_STRING takes 16 bytes (2 + 2 + 4 + 8), so this one starts at 0x48 + 0x10
// = 0x58.
constexpr std::size_t kEntryBaseName = 0x58;

// The records are allocated as 64-bit words, which aligns their pointer fields, and addressed as
// bytes, because the offsets above are byte offsets.
std::uint8_t* bytes_of(std::uint64_t* words) { return reinterpret_cast<std::uint8_t*>(words); }

// Callers name T explicitly, since it fixes how many bytes are written: a size_t constant stored
// with put<std::uint32_t> leaves the next four bytes alone.
template <class T>
void put(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// Both sizes count bytes, not characters. An unbent u"kernelbase.dll" has 14 characters, so its
// length is 28 and its capacity 30, which includes the terminating NUL.
void put_unicode_string(std::uint8_t* at, std::uint16_t length, std::uint16_t capacity, const void* buffer) {
  put<std::uint16_t>(at, length);
  put<std::uint16_t>(at + 2, capacity);
  put<std::uint32_t>(at + 4, 0);
  put<std::uint64_t>(at + 8, reinterpret_cast<std::uint64_t>(buffer));
}

}  // namespace

// Held through unique_ptr so that it never moves: neighbouring records link to `record`, and the
// name pointers inside it point into `original.name`. Stored by value, a growing vector would
// leave both dangling.
struct Process::Entry {
  std::unique_ptr<std::uint64_t[]> record{new std::uint64_t[kEntrySize / 8]()};
  LoaderEntry original;
};

Process::Process() : peb_(new std::uint64_t[kPebSize / 8]()), loader_data_(new std::uint64_t[kLoaderDataSize / 8]()) {
  std::uint8_t* loader = bytes_of(loader_data_.get());
  put<std::uint32_t>(loader, kLoaderDataSize);  // length
  loader[4] = 1;                                // initialised
  put<std::uint64_t>(bytes_of(peb_.get()) + kPebLoaderData, reinterpret_cast<std::uint64_t>(loader));
  // With no entries yet, this links each list head to itself, which is how an empty circular list
  // looks to a reader.
  relink();
}

// Defaulted here rather than in the header because destroying the entries needs the complete Entry
// type.
Process::~Process() = default;

void Process::add_entry(const LoaderEntry& entry) {
  auto e = std::make_unique<Entry>();
  // The copy must be in place before relink, which publishes the address of this copy's characters
  // and not of the caller's.
  e->original = entry;
  entries_.push_back(std::move(e));
  relink();
}

// The image is built first because its base is only known afterwards. The returned reference
// survives later loads, since images_ holds pointers, and unload leaves the image itself in place
// until the process is destroyed.
const PeImage& Process::load(std::u16string name, const ImageDescription& original) {
  images_.push_back(std::make_unique<PeImage>(original));
  const PeImage& image = *images_.back();
  add_entry({image.base(), std::move(name)});
  // relink doesn't write this field, so it is set once, right after add_entry while the new entry
  // is still the last. Entries added without an image keep 0 here.
  put<std::uint32_t>(bytes_of(entries_.back()->record.get()) + kEntrySizeOfImage,
                     static_cast<std::uint32_t>(image.size()));
  return image;
}

void Process::unload(const std::u16string& name) {
  // Compares the real name, even when the entry reports a bent length. The records are freed here,
  // so the relink that follows is what stops their neighbours from pointing at freed memory.
  std::erase_if(entries_, [&](const std::unique_ptr<Entry>& e) { return e->original.name == name; });
  relink();
}

void Process::set_list_end(ListEnd end) {
  // The choice is kept, so it also applies to the new last entry after later additions and
  // removals.
  end_ = end;
  relink();
}

// Writes every entry's fields and the three circular lists, in the order added.
void Process::relink() {
  std::uint8_t* loader = bytes_of(loader_data_.get());
  for (const auto& e : entries_) {
    std::uint8_t* record = bytes_of(e->record.get());
    const LoaderEntry& original = e->original;
    put<std::uint64_t>(record + kEntryDllBase, original.base);
    // A negative value means "derive it from the name"; an explicit 0 is honoured and gives an
    // empty name with a valid buffer.
    auto length =
        static_cast<std::uint16_t>(original.length_bytes >= 0 ? original.length_bytes : 2 * original.name.size());
    auto capacity =
        static_cast<std::uint16_t>(original.buffer_bytes >= 0 ? original.buffer_bytes : 2 * original.name.size() + 2);
    // Only the pointer becomes null; the length and capacity still claim a name, which is the case
    // a reader has to cope with.
    const void* buffer = original.null_buffer ? nullptr : e->original.name.c_str();
    // Both names get the same text, so the full name carries no directory path.
    put_unicode_string(record + kEntryFullName, length, capacity, buffer);
    put_unicode_string(record + kEntryBaseName, length, capacity, buffer);
  }
  // Links point at the link field inside a record, not at its start. In the memory-order list that
  // field is at 0x10, so a reader finds DllBase (0x30) at 0x20 past the link.
  auto link_list = [&](std::size_t head_offset, std::size_t link_offset, bool bend) {
    std::uint8_t* head = loader + head_offset;
    std::vector<std::uint8_t*> links{head};
    for (const auto& e : entries_) links.push_back(bytes_of(e->record.get()) + link_offset);
    for (std::size_t i = 0; i < links.size(); ++i) {
      // The modulo closes the circle through the head. With the head and two entries (size 3),
      // index 2 goes forward to (2 + 1) % 3 = 0, the head, and index 0 goes back to (0 + 2) % 3 =
      // 2, the last entry.
      std::uint8_t* next = links[(i + 1) % links.size()];
      std::uint8_t* previous = links[(i + links.size() - 1) % links.size()];
      put<std::uint64_t>(links[i], reinterpret_cast<std::uint64_t>(next));
      put<std::uint64_t>(links[i] + 8, reinterpret_cast<std::uint64_t>(previous));
    }
    // In an empty list the last link is the head itself, so bending it would damage the head
    // instead of an entry.
    if (!bend || links.size() < 2) return;
    std::uint8_t* last = links.back();
    // Only the forward link is bent; the backward links still form the full circle.
    if (end_ == ListEnd::NullLink) put<std::uint64_t>(last, 0);
    if (end_ == ListEnd::SelfLoop) put<std::uint64_t>(last, reinterpret_cast<std::uint64_t>(last));
  };
  link_list(kLoaderLoadOrderHead, kEntryLoadOrderLinks, false);
  link_list(kLoaderMemoryOrderHead, kEntryMemoryOrderLinks, true);
  link_list(kLoaderInitOrderHead, kEntryInitOrderLinks, false);
}

#if !defined(_WIN32)

#ifndef MAP_FIXED_NOREPLACE
// For system headers that lack the flag. A kernel that doesn't know it may place the mapping
// elsewhere, which map_exactly checks for.
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

using namespace memory;

constexpr std::uint64_t kHighestAddress = 0x7FFFFFFEFFFF;

// base and size are whole pages, and the page at address p has index (p - base) / kPage in both
// vectors.
struct Allocation {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::uint32_t allocation_protect = 0;
  std::vector<std::uint32_t> state;    // per page
  std::vector<std::uint32_t> protect;  // per page; 0 while only reserved
};

// Guards the allocation table and the mappings it describes. The helpers below don't take it
// themselves: the public functions hold it around them, and as it isn't recursive, a helper that
// locked it again would deadlock.
std::mutex& memory_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::uint64_t, Allocation>& allocations() {
  static std::map<std::uint64_t, Allocation> by_base;
  return by_base;
}

std::uint64_t round_down(std::uint64_t value, std::uint64_t unit) { return value / unit * unit; }
// Multiples of the unit stay as they are: with a unit of 0x1000, 0x12345 becomes 0x13000 and
// 0x13000 stays 0x13000.
std::uint64_t round_up(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }

// The host protection of a Windows one; -1 for a value that is not one.
int host_protection(std::uint32_t protect) {
  // Tested before the switch, so a guard bit hides an invalid base value; valid_protection strips
  // the bit first for that reason.
  if (protect & kGuard) return PROT_NONE;  // a touch faults, as the first touch of a guard page does
  switch (protect) {
    case kNoAccess:
      return PROT_NONE;
    case kReadOnly:
      return PROT_READ;
    case kReadWrite:
    case kWriteCopy:
      return PROT_READ | PROT_WRITE;
    case kExecute:
      return PROT_EXEC;
    case kExecuteRead:
      return PROT_READ | PROT_EXEC;
    case kExecuteReadWrite:
    case kExecuteWriteCopy:
      return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
      return -1;
  }
}

// Exactly one base protection is accepted, with or without the guard bit: 0x104 passes as guarded
// read-write, 0x06 fails as a mix of two, and 0x101 fails because a no-access page can't be a
// guard page.
bool valid_protection(std::uint32_t protect) {
  std::uint32_t base = protect & ~kGuard;
  return host_protection(base) >= 0 && !(base == kNoAccess && (protect & kGuard));
}

// Maps exactly [start, start + size), or nothing when any of it is taken.
bool map_exactly(std::uint64_t start, std::uint64_t size, int protection) {
  void* wanted = reinterpret_cast<void*>(start);
  void* got = mmap(wanted, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return false;
  if (got != wanted) {  // a kernel that takes the flag as a hint
    munmap(got, size);
    return false;
  }
  return true;
}

// A free place of `size` bytes on the allocation granularity.
std::uint64_t map_anywhere(std::uint64_t size, int protection) {
  // mmap aligns only to host pages, so one extra granule is requested and the surplus cut off. For
  // size 0x2000 and a result at 0x7F0000003000, the aligned start is 0x7F0000010000; 0xD000 bytes
  // go in front and 0x3000 behind. `size` must be whole pages.
  void* got = mmap(nullptr, size + kGranularity, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (got == MAP_FAILED) return 0;
  auto start = reinterpret_cast<std::uint64_t>(got);
  std::uint64_t aligned = round_up(start, kGranularity);
  if (aligned > start) munmap(got, aligned - start);
  std::uint64_t tail = start + size + kGranularity - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  return aligned;
}

void record(std::uint64_t base, std::uint64_t size, std::uint32_t state, std::uint32_t protect) {
  Allocation a;
  a.base = base;
  a.size = size;
  // Kept even for a mere reservation, whose pages have protection 0 until they are committed.
  a.allocation_protect = protect;
  a.state.assign(size / kPage, state);
  a.protect.assign(size / kPage, state == kCommit ? protect : 0);
  allocations()[base] = std::move(a);
}

// Allocations don't overlap, so only the last one starting at or below the address can contain it.
// The end is exclusive: 0x3000 bytes at 0x10000 don't include 0x13000. Use the pointer only while
// the lock is held.
Allocation* allocation_at(std::uint64_t address) {
  auto& all = allocations();
  auto it = all.upper_bound(address);
  if (it == all.begin()) return nullptr;
  --it;
  return address < it->second.base + it->second.size ? &it->second : nullptr;
}

// A mapping of the host process that the bench did not make, from /proc/self/maps.
struct HostMapping {
  std::uint64_t start = 0, end = 0;
  std::uint32_t protect = 0;
  bool file = false;
};

std::vector<HostMapping> host_mappings() {
  std::vector<HostMapping> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    HostMapping m;
    m.start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    m.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    // Windows has no write-only protection, so a writable mapping is reported as read-write
    // whether or not it is readable.
    m.protect = x ? (w   ? kExecuteReadWrite
                     : r ? kExecuteRead
                         : kExecute)
                  : (w   ? kReadWrite
                     : r ? kReadOnly
                         : kNoAccess);
    // Names such as [heap] and [stack], and mappings without a path, don't start with a slash and
    // count as private memory.
    m.file = !path.empty() && path[0] == '/';
    out.push_back(m);
  }
  return out;
}

MemoryInfo describe(std::uint64_t page) {
  MemoryInfo info{};
  info.base_address = page;
  // The table goes first because the host's map can't tell a reserved page from a guard page: both
  // are PROT_NONE there.
  if (const Allocation* a = allocation_at(page)) {
    // The region starts at the queried page, not at the start of its run. If pages 1 to 3 of an
    // allocation are committed alike, a query for page 2 reports 0x2000 bytes.
    std::size_t first = (page - a->base) / kPage, last = first;
    while (last < a->state.size() && a->state[last] == a->state[first] && a->protect[last] == a->protect[first]) ++last;
    info.allocation_base = a->base;
    info.allocation_protect = a->allocation_protect;
    info.region_size = (last - first) * kPage;
    info.state = a->state[first];
    info.protect = a->protect[first];
    info.type = kPrivate;
    return info;
  }
  // A free region runs to the nearest mapping above the page, or to the end of the address range
  // when there is none.
  std::uint64_t next_taken = kHighestAddress + 1;
  for (const HostMapping& m : host_mappings()) {
    if (page >= m.start && page < m.end) {
      info.allocation_base = m.start;
      info.allocation_protect = m.protect;
      info.region_size = m.end - page;
      info.state = kCommit;
      info.protect = m.protect;
      info.type = m.file ? kMapped : kPrivate;
      return info;
    }
    if (m.start > page) next_taken = std::min(next_taken, m.start);
  }
  auto later = allocations().upper_bound(page);
  if (later != allocations().end()) next_taken = std::min(next_taken, later->first);
  info.region_size = next_taken - page;
  info.state = kFree;
  info.protect = kNoAccess;
  return info;
}

}  // namespace

void* DRELK_HOSTCALL virtual_alloc(void* address, std::size_t size, std::uint32_t allocation_type,
                                   std::uint32_t protect) {
  const bool reserve = allocation_type & kReserve, commit = allocation_type & kCommit;
  // Only reserve, commit or both are accepted; any other flag makes the call fail instead of being
  // ignored.
  if (size == 0 || (allocation_type & ~(kReserve | kCommit)) != 0 || !(reserve || commit)) return nullptr;
  std::uint32_t base_protect = protect & ~kGuard;
  if (!valid_protection(protect) || base_protect == kWriteCopy || base_protect == kExecuteWriteCopy) return nullptr;
  // Reserved pages are mapped without access, so the range is taken but a touch faults until it is
  // committed.
  const int protection = commit ? host_protection(protect) : PROT_NONE;
  const auto wanted = reinterpret_cast<std::uint64_t>(address);
  std::lock_guard<std::mutex> hold(memory_lock());

  // Committing with a null address also reserves, since there is no earlier reservation to commit
  // in.
  if (reserve || address == nullptr) {
    // The start drops to the 64 KB granularity while the end rises to a page: 0x1000 bytes wanted
    // at 0x20001800 cover 0x20000000 to 0x20003000. In the commit-only path below the same request
    // covers 0x20001000 to 0x20003000.
    std::uint64_t start = round_down(wanted, kGranularity);
    std::uint64_t end = round_up(wanted + size, kPage);
    if (address == nullptr) {
      // `end` holds a length here and becomes an address once the start is added.
      end = round_up(size, kPage);
      start = map_anywhere(end, protection);
      if (start == 0) return nullptr;
      end += start;
    } else if (!map_exactly(start, end - start, protection)) {
      return nullptr;
    }
    record(start, end - start, commit ? kCommit : kReserve, protect);
    return reinterpret_cast<void*>(start);
  }

  // Commit inside a reservation of ours.
  std::uint64_t start = round_down(wanted, kPage), end = round_up(wanted + size, kPage);
  Allocation* a = allocation_at(start);
  // The whole range must lie in one allocation, even if another follows directly.
  if (a == nullptr || end > a->base + a->size) return nullptr;
  // The host call precedes the table update, so a refusal leaves the recorded state untouched.
  // Pages already committed keep their contents and take the new protection.
  if (mprotect(reinterpret_cast<void*>(start), end - start, protection) != 0) return nullptr;
  for (std::uint64_t page = start; page < end; page += kPage) {
    a->state[(page - a->base) / kPage] = kCommit;
    a->protect[(page - a->base) / kPage] = protect;
  }
  return reinterpret_cast<void*>(start);
}

std::size_t DRELK_HOSTCALL virtual_query_ex(void* process, const void* address, void* info, std::size_t length) {
  const auto at = reinterpret_cast<std::uint64_t>(address);
  // Only the current-process pseudo-handle is accepted. A larger buffer is fine, but just the 48
  // bytes of MemoryInfo are written and reported.
  if (process != get_current_process() || info == nullptr || length < sizeof(MemoryInfo) || at > kHighestAddress)
    return 0;
  MemoryInfo answer;
  {
    std::lock_guard<std::mutex> hold(memory_lock());
    answer = describe(round_down(at, kPage));
  }
  std::memcpy(info, &answer, sizeof answer);
  return sizeof answer;
}

// All bits set, the -1 pseudo-handle of Windows; it is compared, never dereferenced.
void* DRELK_HOSTCALL get_current_process() { return reinterpret_cast<void*>(~std::uintptr_t(0)); }

std::uint32_t DRELK_HOSTCALL current_process_id() { return 4242; }

const PeImage& load_kernelbase(Process& process, KernelExports exports) {
  ImageDescription description;
  description.name = "kernelbase.dll";
  // The slots have different function types, so the pointer type is deduced for each. A null slot
  // leaves its name out of the export directory.
  auto add = [&](const char* name, auto* function) {
    if (function != nullptr) description.exports.push_back(code_export(name, function));
  };
  add("GetCurrentProcessId", exports.current_process_id);
  add("VirtualQueryEx", exports.virtual_query_ex);
  add("GetCurrentProcess", exports.get_current_process);
  add("TryAcquireSRWLockExclusive", exports.try_acquire_lock);
  return process.load(u"kernelbase.dll", description);
}

void* map_memory(std::uint64_t address, std::size_t size, std::uint32_t protect, std::uint32_t state) {
  // Page alignment is enough here, unlike the 64 KB of virtual_alloc, and the write-copy
  // protections that it refuses are allowed.
  if (address % kPage != 0 || size == 0 || !valid_protection(protect) || (state != kCommit && state != kReserve))
    return nullptr;
  std::uint64_t length = round_up(size, kPage);
  std::lock_guard<std::mutex> hold(memory_lock());
  if (!map_exactly(address, length, state == kCommit ? host_protection(protect) : PROT_NONE)) return nullptr;
  record(address, length, state, protect);
  return reinterpret_cast<void*>(address);
}

bool protect_memory(std::uint64_t address, std::size_t size, std::uint32_t protect) {
  std::uint64_t start = round_down(address, kPage), end = round_up(address + size, kPage);
  std::lock_guard<std::mutex> hold(memory_lock());
  Allocation* a = allocation_at(start);
  if (a == nullptr || end > a->base + a->size || !valid_protection(protect)) return false;
  // All pages are checked before any is changed, so a range with a merely reserved page fails as a
  // whole.
  for (std::uint64_t page = start; page < end; page += kPage) {
    if (a->state[(page - a->base) / kPage] != kCommit) return false;
  }
  if (mprotect(reinterpret_cast<void*>(start), end - start, host_protection(protect)) != 0) return false;
  for (std::uint64_t page = start; page < end; page += kPage) a->protect[(page - a->base) / kPage] = protect;
  return true;
}

bool release_memory(std::uint64_t allocation_base) {
  std::lock_guard<std::mutex> hold(memory_lock());
  // Needs the exact base; an address further inside the allocation isn't found and returns false.
  auto it = allocations().find(allocation_base);
  if (it == allocations().end()) return false;
  munmap(reinterpret_cast<void*>(it->second.base), it->second.size);
  allocations().erase(it);
  return true;
}

#endif

}  // namespace testbench
