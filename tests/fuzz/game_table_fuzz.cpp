// GameTable records and import slots of any bytes. A lookup gives the 8-byte
// value of a slot only when the slot lies inside the game's first kGameExtent
// bytes and the value is not 0; the DRELK_GAME_TABLE slot takes a record only
// with the magic and version 1, at any alignment; callers' caches keep what
// they found first.
//
// Input: one control byte (the record's misalignment in its low three bits;
// 0x08 the known build; 0x10 offer the record through DRELK_GAME_TABLE), then
// the record's 276 bytes, then twelve u64 values written at the record's slot
// offsets where those lie in the game's memory. Missing bytes are zeros.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_imports.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::size_t kRecordSize = kGameTableSlotOffsets + 4 * kGameImportCount;
constexpr std::size_t kPage = 0x1000;
constexpr std::size_t kGameMapping = (kGameExtent + kPage - 1) / kPage * kPage;

// The game's memory: the extent and the rest of its last page, then a page
// that can't be read.
std::uint8_t* game_memory() {
  static std::uint8_t* memory = [] {
    void* at =
        mmap(nullptr, kGameMapping + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    check(at != MAP_FAILED);
    mprotect(static_cast<std::uint8_t*>(at) + kGameMapping, kPage, PROT_NONE);
    return static_cast<std::uint8_t*>(at);
  }();
  return memory;
}

// One record buffer per misalignment, each ending where its record ends so
// that a read past the record is caught. They live for the process: the slot
// keeps a record it took.
std::uint8_t* record_buffer(std::size_t misalignment) {
  static std::uint8_t* buffers[8] = {};
  if (buffers[misalignment] == nullptr) buffers[misalignment] = new std::uint8_t[misalignment + kRecordSize];
  return buffers[misalignment] + misalignment;
}

std::uint32_t slot_offset(const std::uint8_t* record, std::size_t index) {
  std::uint32_t offset;
  std::memcpy(&offset, record + kGameTableSlotOffsets + 4 * index, 4);
  return offset;
}

bool in_game(std::uint64_t offset) { return offset + 8 <= kGameExtent; }

std::uint64_t game_value(std::uint64_t offset) {
  std::uint64_t value;
  std::memcpy(&value, game_memory() + offset, 8);
  return value;
}

// What a lookup through a slot at `offset` must give; 0 for nothing.
std::uint64_t expected_at(std::uint32_t offset) { return offset != 0 && in_game(offset) ? game_value(offset) : 0; }

std::uint64_t found(Optional<uptr> address) { return address ? *address : 0; }

const GameTable* as_table(const std::uint8_t* record) { return reinterpret_cast<const GameTable*>(record); }

const std::uint8_t* g_accepted = nullptr;  // the record the library must have taken

bool acceptable(const std::uint8_t* record) {
  std::uint32_t version;
  std::memcpy(&version, record + 8, 4);
  return std::memcmp(record, "DRLKGTB1", 8) == 0 && version == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  DRELK_LINK.game_base = reinterpret_cast<std::uint64_t>(game_memory());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::uint32_t stamp = control & 0x08 ? kKnownGameTimestamp : 0x12345678;
  std::uint8_t* record = record_buffer(control & 7);
  std::memset(record, 0, kRecordSize);
  std::memcpy(record, data + 1, std::min(size - 1, kRecordSize));
  const std::size_t values_at = 1 + kRecordSize;

  std::uint32_t offsets[kGameImportCount];
  for (std::size_t i = 0; i < kGameImportCount; ++i) {
    offsets[i] = slot_offset(record, i);
    std::uint64_t value = 0;
    if (values_at + 8 * i < size)
      std::memcpy(&value, data + values_at + 8 * i, std::min<std::size_t>(8, size - values_at - 8 * i));
    if (offsets[i] != 0 && in_game(offsets[i])) std::memcpy(game_memory() + offsets[i], &value, 8);
  }
  const uptr base = reinterpret_cast<uptr>(game_memory());

  for (std::size_t i = 0; i < kGameImportCount; ++i) {
    StringView name = kGameImports[i].name;
    check(found(game_import_from(as_table(record), stamp, base, name)) == expected_at(offsets[i]));
    std::uint64_t built_in = stamp == kKnownGameTimestamp ? expected_at(kGameImports[i].slot_offset) : 0;
    check(found(game_import_from(nullptr, stamp, base, name)) == built_in);
  }
  check(!game_import_from(as_table(record), stamp, base, "VirtualFree"));
  check(!game_import_from(as_table(record), stamp, base, "virtualalloc"));

  if (control & 0x10) {
    DRELK_GAME_TABLE = const_cast<GameTable*>(as_table(record));
    accept_game_table();
    if (acceptable(record)) g_accepted = record;
    DRELK_GAME_TABLE = nullptr;
  }
  check(validated_game_table() == as_table(g_accepted));

  DRELK_LINK.game_timestamp = stamp;
  for (std::size_t i = 0; i < kGameImportCount; ++i) {
    StringView name = kGameImports[i].name;
    std::uint32_t offset = g_accepted                     ? slot_offset(g_accepted, i)
                           : stamp == kKnownGameTimestamp ? kGameImports[i].slot_offset
                                                          : 0;
    std::uint64_t expected = expected_at(offset);
    check(found(game_import(name)) == expected);

    // 1 is the cache's failure marker, never an address.
    const std::uint64_t cached = expected == 1 ? 0 : expected;
    uptr cache = 0;
    check(cached_game_import(cache, name) == cached);
    check(cache == (cached != 0 ? cached : 1));
    // A cached answer stands, whatever the slot holds later.
    if (offset != 0 && in_game(offset)) {
      std::uint64_t changed = ~expected;
      std::memcpy(game_memory() + offset, &changed, 8);
      check(cached_game_import(cache, name) == cached);
      std::memcpy(game_memory() + offset, &expected, 8);
    }
  }
  return 0;
}
