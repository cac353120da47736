// The bench's host services, where a fault in them would hide one in the library.
#include <thread>

#include "drelk-rt/base/host_services.h"
#include "drelk-rt/files.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class BenchHost : public Linked {};

TEST_F(BenchHost, LockExcludes) {
  // Zero is the unlocked state, and the word must be back at zero after the last unlock.
  u64 word = 0;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      drelk::host::lock(&word);
      long seen = counter;
      // Yielding between the read and the write invites the other thread in. Without exclusion
      // both would write the same value and the total would fall short of 2 * 20000.
      std::this_thread::yield();
      counter = seen + 1;
      drelk::host::unlock(&word);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(word, 0u);
}

TEST_F(BenchHost, SharingRulesOfOpenFiles) {
  host.write_game_file("f.txt", "x");
  WideString path = game_path("f.txt");
  u64 reader = drelk::host::create_file(path.data(), drelk::host::kGenericRead, drelk::host::kOpenExisting);
  // All bits set is the handle value that means failure; zero isn't.
  ASSERT_NE(reader, ~u64(0));
  // Both open with full sharing: a writer may join.
  u64 writer = drelk::host::create_file(path.data(), drelk::host::kGenericWrite, drelk::host::kOpenExisting);
  EXPECT_NE(writer, ~u64(0));
  drelk::host::close_handle(writer);
  drelk::host::close_handle(reader);
  // Both handles are closed by now, so the refusal below comes from this exclusive hold alone.
  host.hold_without_sharing("f.txt");
  EXPECT_EQ(drelk::host::create_file(path.data(), drelk::host::kGenericRead, drelk::host::kOpenExisting), ~u64(0));
  host.release_held_files();
  EXPECT_EQ(
      drelk::host::create_file(game_path("missing").data(), drelk::host::kGenericRead, drelk::host::kOpenExisting),
      ~u64(0));
}

// The library reads these codes where the DLL reads the thread's LastErrorValue.
TEST_F(BenchHost, CreateFileLeavesTheErrorCodesOfCreateFileW) {
  struct Case {
    const char* what;
    StringView file;
    u32 access;
    u32 disposition;
    u32 code;
  };
  host.write_game_file("there.txt", "x");
  host.write_game_file("locked/held.txt", "x");
  host.write_game_file("shut/inside.txt", "x");
  host.hold_without_sharing("locked/held.txt");
  // Comes after inside.txt has been written, since the folder takes no new files from here on.
  host.deny_writes("shut");
  // The order matters: there.txt is made anew with code 183 and then opened with code 0, so a
  // plain success has to clear the code left by the call before.
  const Case cases[] = {
      {"a new file", "new.txt", drelk::host::kGenericWrite, drelk::host::kCreateAlways, 0},
      {"a file made anew", "there.txt", drelk::host::kGenericWrite, drelk::host::kCreateAlways, 183},
      {"an existing file opened", "there.txt", drelk::host::kGenericRead, drelk::host::kOpenExisting, 0},
      {"a missing file", "missing.txt", drelk::host::kGenericRead, drelk::host::kOpenExisting, 2},
      {"a file opened in a missing folder", "mods\\x.txt", drelk::host::kGenericRead, drelk::host::kOpenExisting, 3},
      {"a file made in a missing folder", "mods\\x.log", drelk::host::kGenericWrite, drelk::host::kCreateAlways, 3},
      {"a folder's name made a file", "locked", drelk::host::kGenericWrite, drelk::host::kCreateAlways, 5},
      {"a folder without write rights", "shut\\new.log", drelk::host::kGenericWrite, drelk::host::kCreateAlways, 5},
      {"reading there still works", "shut\\inside.txt", drelk::host::kGenericRead, drelk::host::kOpenExisting, 0},
      {"a file held without sharing", "locked\\held.txt", drelk::host::kGenericWrite, drelk::host::kCreateAlways, 32},
  };
  for (const Case& c : cases) {
    u64 file = drelk::host::create_file(game_path(c.file).data(), c.access, c.disposition);
    // The code is read straight after the open, before closing the handle can touch it.
    EXPECT_EQ(testbench::Host::last_error(), c.code) << c.what;
    // 183 says that the file existed already, yet the call succeeded, so it comes with a valid
    // handle like 0 does.
    EXPECT_EQ(file == ~u64(0), c.code != 0 && c.code != 183) << c.what;
    if (file != ~u64(0)) drelk::host::close_handle(file);
  }
  // A refused creation must not leave an empty file behind.
  EXPECT_FALSE(host.game_file_exists("shut/new.log"));
  // Each thread has its own code.
  std::thread([] { EXPECT_EQ(testbench::Host::last_error(), 0u); }).join();
}

TEST_F(BenchHost, Utf16PathsWithSurrogatePairsMapToTheGameFolder) {
  u64 file = drelk::host::create_file(game_path("m\xF0\x9F\x98\x80.txt").data(), drelk::host::kGenericWrite,
                                      drelk::host::kCreateAlways);
  ASSERT_NE(file, ~u64(0));
  u32 written = 0;
  ASSERT_TRUE(drelk::host::write_file(file, "hi", 2, &written));
  drelk::host::close_handle(file);
  EXPECT_EQ(host.read_game_file("m\xF0\x9F\x98\x80.txt"), "hi");
  std::u16string last = host.opened_paths().back();
  // The four UTF-8 bytes stand for U+1F600, in UTF-16 the pair D83D DE00. The name is thus seven
  // units long: m, the pair, the dot and three letters.
  EXPECT_EQ(last.substr(last.size() - 7), std::u16string(u"m\xD83D\xDE00.txt"));
}

TEST_F(BenchHost, ModuleFileNameCutsALongPathAsWindowsDoes) {
  host.set_exe_path(std::u16string(600, u'a'));
  char16_t buffer[520];
  // A path that doesn't fit returns the buffer's full size, and the terminator takes the last
  // place, leaving 519 characters of the 600. A path that fits returns its length without the
  // terminator, 10 for the one below.
  EXPECT_EQ(drelk::host::module_file_name(buffer, 520), 520u);
  EXPECT_EQ(buffer[519], u'\0');
  host.set_exe_path(u"C:\\G\\x.exe");
  EXPECT_EQ(drelk::host::module_file_name(buffer, 520), 10u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\G\\x.exe");
}

TEST_F(BenchHost, AllocationsAreCountedAndFailOnRequest) {
  void* a = drelk::host::alloc(100);
  void* b = drelk::host::alloc(28);
  EXPECT_EQ(reinterpret_cast<uptr>(a) % 16, 0u);
  EXPECT_EQ(host.memory().live_blocks, 2);
  // Counts the bytes asked for, 100 + 28, without rounding or bookkeeping.
  EXPECT_EQ(host.memory().live_bytes, 128);
  a = drelk::host::realloc(a, 200);
  // The resized block counts with its new size only: 200 + 28.
  EXPECT_EQ(host.memory().live_bytes, 228);
  // Counts from here: the next allocation succeeds and the one after it fails.
  host.fail_allocation(2);
  void* c = drelk::host::alloc(8);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(drelk::host::alloc(8), nullptr);
  drelk::host::free(a);
  drelk::host::free(b);
  drelk::host::free(c);
  // Three frees reach zero, so the failed allocation was not counted as a block.
  EXPECT_EQ(host.memory().live_blocks, 0);
}

}  // namespace
