// The game's import slots, from the built-in table or a GameTable, against the
// bench's game module.
#include "drelk-rt/game_imports.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drelk-rt/game_binding.h"
#include "drelk-rt/virtual_memory.h"
#include "testbench/process.h"
#include "testbench/simulated_game.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

// The built-in slot offsets, in GameTable order.
const std::pair<const char*, std::uint32_t> kBuiltIn[12] = {
    {"GetFileAttributesW", 0x6793950}, {"CreateDirectoryW", 0x67938F8}, {"DeleteFileW", 0x6793908},
    {"MoveFileExW", 0x6793D88},        {"FindFirstFileW", 0x6793920},   {"FindNextFileW", 0x6793928},
    {"FindClose", 0x6793918},          {"VirtualAlloc", 0x6793A68},     {"VirtualQueryEx", 0x6793A78},
    {"GetCurrentProcess", 0x67934A8},  {"LoadLibraryExW", 0x6793540},   {"LoadLibraryExA", 0x6793538},
};

// A valid GameTable whose slots are all "not available".
GameTable valid_game_table() {
  // Starts out all zero, and a slot offset of 0 means that the import is not available. The magic
  // is 8 characters copied without a closing NUL.
  GameTable table{};
  std::memcpy(table.magic, "DRLKGTB1", 8);
  table.version = 1;
  return table;
}

// Fixture that links the global DRELK_LINK to a bench module and fills the built-in slots. Slot i
// holds 0x7000000000 + i, so a result tells which slot was read: VirtualAlloc, at index 7, gives
// 0x7000000007.
class GameImports : public Linked {
 protected:
  GameImports() {
    game.link(DRELK_LINK);
    for (std::size_t i = 0; i < 12; ++i) game.write<std::uint64_t>(kBuiltIn[i].second, 0x7000000000 + i);
  }
  const GameTable* table() const { return &record; }
  // Turns a missing import into 0 so that tests can compare plain numbers.
  std::uint64_t import_from(const GameTable* t, std::uint32_t stamp, const std::string& name) {
    Optional<uptr> found = game_import_from(t, stamp, game.base(), view(name));
    return found ? *found : 0;
  }
  testbench::GameModule game;
  GameTable record = valid_game_table();
};
using GameImportsDeath = GameImports;

TEST_F(GameImports, TheBuiltInTableServesTheKnownBuildOnly) {
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(import_from(nullptr, kKnownGameTimestamp, kBuiltIn[i].first), 0x7000000000 + i) << kBuiltIn[i].first;
    EXPECT_EQ(import_from(nullptr, kKnownGameTimestamp + 1, kBuiltIn[i].first), 0u) << kBuiltIn[i].first;
    // The names must stand in the same order as in kBuiltIn, because GameTable slots are matched
    // to them by index alone.
    EXPECT_EQ(str(kGameImports[i].name), kBuiltIn[i].first);
  }
  for (const char* name : {"VirtualFree", "virtualalloc", "VirtualAlloc ", "Virtual", ""})
    EXPECT_EQ(import_from(nullptr, kKnownGameTimestamp, name), 0u) << name;
  // The name is known here, but a slot that holds 0 counts as not found.
  game.write<std::uint64_t>(kBuiltIn[7].second, 0);
  EXPECT_EQ(import_from(nullptr, kKnownGameTimestamp, "VirtualAlloc"), 0u);  // a null slot
}

TEST_F(GameImports, AGameTableGivesTheSlotsOnAnyBuild) {
  for (std::size_t i = 0; i < 12; ++i) {
    record.import_slots[i] = 0x100 + 8 * i;
    // These values start with 0x90 where the built-in slots hold 0x70, so a result also shows
    // which table was used.
    game.write<std::uint64_t>(record.import_slots[i], 0x9000000000 + i);
  }
  for (std::uint32_t stamp : {kKnownGameTimestamp, 0x12345678u}) {
    for (std::size_t i = 0; i < 12; ++i)
      EXPECT_EQ(import_from(table(), stamp, kBuiltIn[i].first), 0x9000000000 + i) << kBuiltIn[i].first;
  }
  // Makes the bytes at offset 0 nonzero. If offset 0 were read like any other slot, they would
  // come back as an address.
  game.write<std::uint32_t>(0, 0x00905A4D);  // the module's own header at offset 0
  record.import_slots[8] = 0;                // not available, even where the built-in table has a slot
  EXPECT_EQ(import_from(table(), kKnownGameTimestamp, "VirtualQueryEx"), 0u);
  game.write<std::uint64_t>(record.import_slots[9], 0);
  EXPECT_EQ(import_from(table(), kKnownGameTimestamp, "GetCurrentProcess"), 0u);
  EXPECT_EQ(import_from(table(), kKnownGameTimestamp, "VirtualFree"), 0u);
}

TEST_F(GameImports, SlotsPastTheGameExtentGiveNothing) {
  const std::uint32_t extent = static_cast<std::uint32_t>(kGameExtent);
  ASSERT_GT(testbench::GameModule::kSize, extent);
  // A slot is 8 bytes wide and must fit whole, so extent - 8 is the last good offset. For
  // 0xFFFFFFF8 the end would wrap to 0 in 32 bits and seem to be inside.
  const std::pair<std::uint32_t, bool> cases[] = {
      {extent - 8, true},   // the last slot inside
      {extent - 7, false},  // its last byte is past
      {extent, false},
      {testbench::GameModule::kSize - 8, false},  // still the bench's memory, but past what start-up found
      {0xFFFFFFF8, false},
  };
  for (const auto& [offset, inside] : cases) {
    // Widened to 64 bits so that the sum cannot wrap. Where the bench has memory the slot gets a
    // nonzero value, so a result of 0 must come from the extent check and not from an empty slot.
    if (std::uint64_t{offset} + 8 <= testbench::GameModule::kSize)
      game.write<std::uint64_t>(offset, 0x9100000000 + offset);
    record.import_slots[7] = offset;
    EXPECT_EQ(import_from(table(), kKnownGameTimestamp, "VirtualAlloc"), inside ? 0x9100000000 + offset : 0)
        << std::hex << offset;
  }
}

TEST_F(GameImports, TheLookupNeedsAUsableLink) {
  // Unlike game_import_from, this takes the base, build and table from the global state, so the
  // test changes DRELK_LINK itself.
  EXPECT_EQ(game_import("VirtualAlloc").value_or(0), 0x7000000007u);
  DRELK_LINK.ready = 0;
  EXPECT_FALSE(game_import("VirtualAlloc").has_value());
  DRELK_LINK.ready = 1;
  DRELK_LINK.game_timestamp = 0x6AF783D5;
  EXPECT_FALSE(game_import("VirtualAlloc").has_value());  // an unknown build without a GameTable
}

TEST_F(GameImportsDeath, AStoredGameTableIsUsed) {
  // Runs in a child process, so the accepted table does not stay behind for other tests. The table
  // is filled and stored before accept_game_table is called. VirtualQueryEx must be absent, since
  // its slot in the stored table is 0.
  EXPECT_EXIT(
      {
        record.import_slots[7] = 0x200;
        game.write<std::uint64_t>(0x200, 0xABCDEF0000);
        DRELK_GAME_TABLE = const_cast<GameTable*>(table());
        accept_game_table();
        DRELK_LINK.game_timestamp = 0x11111111;
        bool ok = game_import("VirtualAlloc").value_or(0) == 0xABCDEF0000 && !game_import("VirtualQueryEx");
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(GameImports, CallersCacheTheAddressOrTheFailure) {
  // The cache word has three states: 0 for not tried yet, 1 for failed, and otherwise the address
  // itself.
  uptr cache = 0;
  EXPECT_EQ(cached_game_import(cache, "VirtualAlloc"), 0x7000000007u);
  EXPECT_EQ(cache, 0x7000000007u);
  game.write<std::uint64_t>(kBuiltIn[7].second, 0x55);
  EXPECT_EQ(cached_game_import(cache, "VirtualAlloc"), 0x7000000007u);  // not read again

  uptr failed = 0;
  game.write<std::uint64_t>(kBuiltIn[8].second, 0);
  EXPECT_EQ(cached_game_import(failed, "VirtualQueryEx"), 0u);
  EXPECT_EQ(failed, 1u);
  game.write<std::uint64_t>(kBuiltIn[8].second, 0x66);
  EXPECT_EQ(cached_game_import(failed, "VirtualQueryEx"), 0u);  // never retried

  uptr early = 0;
  DRELK_LINK.ready = 0;
  // Returns 0 like a failure but leaves the cache at 0, so the same caller succeeds once the link
  // is ready.
  EXPECT_EQ(cached_game_import(early, "GetCurrentProcess"), 0u);
  EXPECT_EQ(early, 0u);  // nothing attempted without a link
  DRELK_LINK.ready = 1;
  EXPECT_EQ(cached_game_import(early, "GetCurrentProcess"), 0x7000000009u);
}

TEST_F(GameImports, ASlotHoldingTheFailureMarkerCountsAsAFailure) {
  // An address of 1 could not be told from the failure mark in the cache, so it is reported as 0
  // and never handed out to be called.
  game.write<std::uint64_t>(kBuiltIn[7].second, 1);
  uptr cache = 0;
  EXPECT_EQ(cached_game_import(cache, "VirtualAlloc"), 0u);
  EXPECT_EQ(cache, 1u);
  EXPECT_EQ(cached_game_import(cache, "VirtualAlloc"), 0u);
}

TEST_F(GameImports, TheBenchMemoryFunctionsWorkThroughTheSlots) {
  // From here the slots hold addresses of real functions, so the typed imports below can be called
  // and not just compared.
  game.write<std::uint64_t>(kBuiltIn[7].second, reinterpret_cast<std::uint64_t>(&testbench::virtual_alloc));
  game.write<std::uint64_t>(kBuiltIn[8].second, reinterpret_cast<std::uint64_t>(&testbench::virtual_query_ex));
  game.write<std::uint64_t>(kBuiltIn[9].second, reinterpret_cast<std::uint64_t>(&testbench::get_current_process));
  GameImport<VirtualAllocFn> alloc{"VirtualAlloc"};
  GameImport<VirtualQueryExFn> query{"VirtualQueryEx"};
  GameImport<GetCurrentProcessFn> current{"GetCurrentProcess"};
  // The asserts stop the test here, because the next lines call through these pointers.
  ASSERT_NE(alloc.get(), nullptr);
  ASSERT_NE(query.get(), nullptr);
  ASSERT_NE(current.get(), nullptr);

  void* const at = reinterpret_cast<void*>(0x44527C000000);
  ASSERT_EQ(alloc.get()(at, 0x40000, memory::kCommit | memory::kReserve, memory::kReadWrite), at);
  MemoryBasicInformation info{};
  // The query returns the number of bytes it filled in, 48 for this structure, where 0 would mean
  // failure.
  ASSERT_EQ(query.get()(current.get()(), at, &info, sizeof info), 48u);
  EXPECT_EQ(info.base_address, 0x44527C000000u);
  EXPECT_EQ(info.allocation_base, 0x44527C000000u);
  EXPECT_EQ(info.region_size, 0x40000u);
  EXPECT_EQ(info.state, memory::kCommit);
  EXPECT_EQ(info.protect, memory::kReadWrite);
  // Frees the fixed address again, so that a later reservation there does not meet this one.
  EXPECT_TRUE(testbench::release_memory(0x44527C000000));
}

}  // namespace
