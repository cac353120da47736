/*
 * Finds system functions through the game's own import slots. A name gives a row, the row gives a
 * slot offset from the host's table or the built-in one, and the slot gives the address. The
 * cached form keeps the outcome in the caller's word, so a name is searched for at most once when
 * the link is usable.
 */
#include "drelk-rt/game_imports.h"

#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"

namespace drelk {
namespace {

// A slot's place in the GameTable and the address in a slot: neither needs be aligned.
u32 load32(const u8* at) {
  u32 value;
  __builtin_memcpy(&value, at, sizeof value);
  return value;
}

u64 load64(const u8* at) {
  u64 value;
  __builtin_memcpy(&value, at, sizeof value);
  return value;
}

namespace slots = layout::import_slots;

}  // namespace

constinit const GameImportRow kGameImports[kGameImportCount] = {
    {"GetFileAttributesW", slots::kGetFileAttributesW, "api-ms-win-core-file-l1-1-0.dll"},
    {"CreateDirectoryW", slots::kCreateDirectoryW, "api-ms-win-core-file-l1-1-0.dll"},
    {"DeleteFileW", slots::kDeleteFileW, "api-ms-win-core-file-l1-1-0.dll"},
    {"MoveFileExW", slots::kMoveFileExW, "api-ms-win-core-file-l2-1-0.dll"},
    {"FindFirstFileW", slots::kFindFirstFileW, "api-ms-win-core-file-l1-1-0.dll"},
    {"FindNextFileW", slots::kFindNextFileW, "api-ms-win-core-file-l1-1-0.dll"},
    {"FindClose", slots::kFindClose, "api-ms-win-core-file-l1-1-0.dll"},
    {"VirtualAlloc", slots::kVirtualAlloc, "api-ms-win-core-memory-l1-1-0.dll"},
    {"VirtualQueryEx", slots::kVirtualQueryEx, "api-ms-win-core-memory-l1-1-0.dll"},
    {"GetCurrentProcess", slots::kGetCurrentProcess, "api-ms-win-core-processthreads-l1-1-0.dll"},
    {"LoadLibraryExW", slots::kLoadLibraryExW, "api-ms-win-core-libraryloader-l1-2-0.dll"},
    {"LoadLibraryExA", slots::kLoadLibraryExA, "api-ms-win-core-libraryloader-l1-2-0.dll"},
};

Optional<uptr> game_import(StringView name) {
  if (!link_usable()) return none;
  const LinkTable* link = linked_table();
  return game_import_from(validated_game_table(), read_shared(link->game_timestamp),
                          static_cast<uptr>(read_shared(link->game_base)), name);
}

Optional<uptr> game_import_from(const GameTable* game_table, u32 game_timestamp, uptr game_base, StringView name) {
  usize index = 0;
  while (index < kGameImportCount && !(kGameImports[index].name == name)) ++index;
  // An unknown name must leave here, before the index is used on either table.
  if (index == kGameImportCount) return none;

  u32 offset = 0;
  // A host table wins whatever the build. Without one, an unknown build leaves the offset at 0,
  // which is refused below.
  if (game_table != nullptr) {
    // Each offset is 4 bytes: DeleteFileW, row 2, is read 8 bytes into the list.
    offset = load32(reinterpret_cast<const u8*>(game_table) + kGameTableSlotOffsets + 4 * index);
  } else if (game_timestamp == kKnownGameTimestamp) {
    offset = kGameImports[index].slot_offset;
  }
  // The host's offsets are trusted no further than the part of the module
  // start-up found there.
  if (offset == 0 || u64(offset) + 8 > kGameExtent) return none;
  // The test above adds in 64 bits, so an offset near the top of u32 can't wrap round to a small
  // one.
  uptr address = static_cast<uptr>(load64(reinterpret_cast<const u8*>(game_base + offset)));
  if (address == 0) return none;
  return address;
}

uptr cached_game_import(uptr& cache, StringView name) {
  // The failure marker is tested first, or the next line would hand out 1 as an address.
  if (cache == 1) return 0;
  if (cache != 0) return cache;
  if (!link_usable()) return 0;
  Optional<uptr> address = game_import(name);
  // A slot holding 1 would read back as the failure marker: it counts as one.
  cache = address && *address != 1 ? *address : 1;
  return cache == 1 ? 0 : cache;
}

}  // namespace drelk
