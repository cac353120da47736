/*
 * Tests how a message becomes a stamped line in the log file and on the debug output, and what is
 * left of that when the file cannot be made or written. A test usually opens the log on the bench
 * host, sends messages while it moves the clock or makes writes fail, then compares the file and
 * the debug lines. The log's state is global, so the fixture clears it around a test. Held lines
 * wait for the end of a scope guard or for a fatal error, whichever comes first. The fatal cases
 * die in a process of their own, and the test then reads the file that process wrote to.
 */
#include "drelk-rt/log.h"

#include "drelk-rt/base/fatal.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/log_state.h"
#include "drelk-rt/files.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Log : public Linked {
 protected:
  // The base constructor has already filled the link, so the log finds the host's services.
  // Opening takes its start time from this clock, which is why a line logged straight after open()
  // is stamped 0.000.
  Log() {
    g_log_state.open = 0;
    host.set_time_ms(1000);
  }
  ~Log() override {
    // A failed write has closed the file already, so the handle is given back only while it is
    // still open. The host belongs to the base class and is still alive here.
    if (g_log_state.open == 1) drelk::host::close_handle(g_log_state.file);
    g_log_state = {};
  }
  void open(bool enabled = true) { open_log("drelk.log", enabled); }
  std::string file() { return host.read_game_file("drelk.log"); }
};

TEST_F(Log, LinesCarrySecondsAndMillisecondsSinceOpening) {
  open();
  // The stamps count from the opening at 1000 ms: 999 ms gives 0.999, and 12500 - 999 more gives
  // 12.500. Seconds are padded to six places; 1234567 has seven and simply makes the stamp wider.
  host.advance_ms(999);
  log_message("first");
  host.advance_ms(12500 - 999);
  log_format("second {}", 2);
  host.set_time_ms(1000 + 1234567890);
  log_message("late");
  EXPECT_EQ(file(), "[     0.999] first\r\n[    12.500] second 2\r\n[1234567.890] late\r\n");
  auto lines = host.debug_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "drelk: [     0.999] first");
  EXPECT_EQ(lines[1], "drelk: [    12.500] second 2");
}

TEST_F(Log, ClockBehindTheStartCountsAsZero) {
  open();
  // The clock now stands 990 ms before the start, a difference that would be negative or wrap to a
  // huge number if it were not held at zero.
  host.set_time_ms(10);
  log_message("early");
  EXPECT_EQ(file(), "[     0.000] early\r\n");
}

TEST_F(Log, NulBytesReachTheFileButNotTheDebugOutput) {
  open();
  // The length is given because a plain literal would end at the first NUL. The file line is 13
  // bytes of stamp, 4 of text and 2 of line end, 19 in all.
  log_message(StringView("a\0b\0", 4));
  EXPECT_EQ(file(), std::string("[     0.000] a\0b\0\r\n", 19));
  EXPECT_EQ(host.debug_lines().back(), "drelk: [     0.000] ab");
}

TEST_F(Log, FailedOrShortWriteClosesTheFileForGood) {
  struct Case {
    const char* what;
    bool fail;
    std::int64_t limit;
  };
  for (Case c : {Case{"failed", true, -1}, Case{"short", false, 5}}) {
    // The second round opens the log again after the first one closed it, and the file starts
    // anew: one "kept" line is expected, not two.
    open();
    log_message("kept");
    host.fail_writes(c.fail);
    host.limit_writes(c.limit);
    log_message("lost");
    host.fail_writes(false);
    host.limit_writes(-1);
    // Writes work again from here, so an unchanged count shows that the log no longer tries, not
    // that it tried and failed.
    std::int64_t writes = host.write_calls();
    log_message("after");
    EXPECT_EQ(host.write_calls(), writes) << c.what;
    EXPECT_EQ(g_log_state.open, 0u) << c.what;
    // The short write lets 5 bytes of the lost line through: the bracket and four of the five
    // padding spaces.
    std::string expected = std::string("[     0.000] kept\r\n") + (c.fail ? "" : "[    ");
    EXPECT_EQ(file(), expected) << c.what;
    EXPECT_EQ(host.debug_lines().back(), "drelk: [     0.000] after") << c.what;
    EXPECT_EQ(host.open_handles(), 0) << c.what;
  }
}

TEST_F(Log, FileSwitchedOffIsNeitherCreatedNorEmptied) {
  host.write_game_file("drelk.log", "old log\r\n");
  open(false);
  log_message("only on the debug output");
  EXPECT_EQ(file(), "old log\r\n");
  EXPECT_EQ(host.debug_lines().back(), "drelk: [     0.000] only on the debug output");
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(Log, FileSwitchedOffSaysNothingWhereItCouldNotBeMade) {
  host.deny_writes("");
  open(false);
  open_log("mods\\drelk_brantel.log", false);
  EXPECT_TRUE(host.debug_lines().empty());
}

TEST_F(Log, MissingFolderLeavesTheDebugOutput) {
  open_log("mods\\drelk_brantel.log", true);
  log_message("hello");
  EXPECT_FALSE(host.game_file_exists("mods/drelk_brantel.log"));
  EXPECT_EQ(host.debug_lines().back(), "drelk: [     0.000] hello");
}

TEST_F(Log, AFileThatCanNotBeMadeIsNamedOnceWithTheSystemsCode) {
  struct Case {
    const char* what;
    void (*bend)(testbench::Host&);
    StringView name;
    const char* said;
  };
  // Each case bends the folder further: the last one shuts all of it.
  const Case cases[] = {
      {"no mods folder", [](testbench::Host&) {}, "mods\\drelk_brantel.log",
       "drelk: log: could not create mods\\drelk_brantel.log (error 3); the log goes to the debug output only"},
      {"a log held by another program",
       [](testbench::Host& h) {
         h.write_game_file("drelk.log", "an older log\r\n");
         h.hold_without_sharing("drelk.log");
       },
       "drelk.log", "drelk: log: could not create drelk.log (error 32); the log goes to the debug output only"},
      {"a folder without write rights",
       [](testbench::Host& h) {
         // Lets go of the file the case before held, so that the denial alone decides the code.
         h.release_held_files();
         h.deny_writes("");
       },
       "drelk.log", "drelk: log: could not create drelk.log (error 5); the log goes to the debug output only"},
  };
  for (const Case& c : cases) {
    host.clear_debug_lines();
    c.bend(host);
    open_log(c.name, true);
    log_message("after");
    EXPECT_EQ(host.debug_lines(), (std::vector<std::string>{c.said, "drelk: [     0.000] after"})) << c.what;
    EXPECT_EQ(g_log_state.open, 0u) << c.what;
  }
  // None of the failed openings may have emptied the log that was there.
  EXPECT_EQ(host.read_game_file("drelk.log"), "an older log\r\n");
}

TEST_F(Log, WithoutTheThreadsBlockTheCodeIsNotKnown) {
  // The system's error code is read through this pointer; the fixture sets it again for the next
  // test.
  drelk_native_teb = nullptr;
  open_log("mods\\drelk_brantel.log", true);
  EXPECT_EQ(host.debug_lines(),
            std::vector<std::string>{
                "drelk: log: could not create mods\\drelk_brantel.log (error code not known); the log goes to the "
                "debug output only"});
}

TEST_F(Log, BeforeOpeningTheStampIsTheRawClock) {
  // Nothing has been opened, so the start time is zero and the fixture's 1000 ms reads as 1.000.
  log_message("before");
  EXPECT_EQ(host.debug_lines().back(), "drelk: [     1.000] before");
}

// While writes are held the debug output gets each line at once and the file
// none; at the end the file gets them all in their order, in one write.
TEST_F(Log, HeldLinesReachTheFileInOneWriteAtTheEnd) {
  open();
  log_message("before");
  std::int64_t writes = host.write_calls();
  {
    HeldLogWrites held;
    log_message("first");
    host.advance_ms(1500);
    log_format("second {}", 2);
    // Held lines get their stamp when they are logged, not when they are written, so "second"
    // keeps 1.500 in the file as well.
    EXPECT_EQ(file(), "[     0.000] before\r\n");
    EXPECT_EQ(host.debug_lines().back(), "drelk: [     1.500] second 2");
    EXPECT_EQ(host.write_calls(), writes);
  }
  EXPECT_EQ(host.write_calls(), writes + 1);
  EXPECT_EQ(file(), "[     0.000] before\r\n[     0.000] first\r\n[     1.500] second 2\r\n");
  log_message("after");
  EXPECT_EQ(host.write_calls(), writes + 2);
  // One debug line for each of the four messages: the late write to the file does not repeat the
  // held ones.
  EXPECT_EQ(host.debug_lines().size(), 4u);
}

// Many held lines reach the file in a few writes of at most 64 KiB and a
// line more each, every line in its place.
TEST_F(Log, ManyHeldLinesAreWrittenInParts) {
  open();
  std::int64_t writes = host.write_calls();
  std::string expected;
  {
    HeldLogWrites held;
    for (int i = 0; i < 8000; ++i) {
      log_format("held line {}", i);
      expected += "[     0.000] held line " + std::to_string(i) + "\r\n";
    }
  }
  EXPECT_EQ(file(), expected);
  std::int64_t parts = host.write_calls() - writes;
  // A line is 25 bytes plus its digits, so the 8000 lines come to 230890 bytes. That divided by
  // 65536 is 3, and the remainder makes a fourth write.
  EXPECT_EQ(parts, static_cast<std::int64_t>(expected.size() / 65536 + 1));
}

// A held write that fails ends the file as any failed write does; the debug
// output goes on.
TEST_F(Log, AFailedHeldWriteEndsTheFile) {
  open();
  log_message("kept");
  {
    HeldLogWrites held;
    log_message("lost");
    // Nothing has been written yet; the write that fails is the one the guard makes when the scope
    // closes.
    host.fail_writes(true);
  }
  host.fail_writes(false);
  log_message("after");
  EXPECT_EQ(g_log_state.open, 0u);
  EXPECT_EQ(file(), "[     0.000] kept\r\n");
  EXPECT_EQ(host.debug_lines().back(), "drelk: [     0.000] after");
}

// A line whose text holds NULs keeps them in the file, held or not, and
// leaves them out of the debug output.
TEST_F(Log, HeldLinesKeepTheirNulsInTheFile) {
  open();
  {
    HeldLogWrites held;
    log_message(StringView("a\0b\0", 4));
  }
  EXPECT_EQ(file(), std::string("[     0.000] a\0b\0\r\n", 19));
  EXPECT_EQ(host.debug_lines().back(), "drelk: [     0.000] ab");
}

using LogDeath = Log;

// A fatal error while lines are held writes them first, then its own text.
TEST_F(LogDeath, FatalTextComesAfterTheHeldLines) {
  open();
  log_message("line");
  EXPECT_EXIT(
      {
        HeldLogWrites held;
        log_message("held");
        DRELK_FATAL("broken: {}", 7);
      },
      testing::ExitedWithCode(77), "broken: 7");
  std::string text = file();
  // Finding the text at position 0 means that the file starts with it, which fixes the order of
  // the three lines.
  EXPECT_EQ(text.rfind("[     0.000] line\r\n[     0.000] held\r\ndrelk: FATAL: panicked at ", 0), 0u) << text;
}

TEST_F(LogDeath, FatalTextGoesToTheOpenFileToo) {
  open();
  log_message("line");
  EXPECT_EXIT(DRELK_FATAL("broken: {}", 7), testing::ExitedWithCode(77), "broken: 7");
  std::string text = file();
  EXPECT_EQ(text.rfind("[     0.000] line\r\ndrelk: FATAL: panicked at ", 0), 0u) << text;
  EXPECT_NE(text.find("log_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(":\nbroken: 7\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

// The fatal path must end the process with a message even where it would
// otherwise wait for itself or begin again.
TEST_F(LogDeath, FatalWhileThisThreadHoldsTheLogLockStillEndsWithItsText) {
  open();
  EXPECT_EXIT(
      {
        LogLock held;
        DRELK_FATAL("broken under the lock");
      },
      testing::ExitedWithCode(77), "broken under the lock");
  EXPECT_NE(file().find("broken under the lock\r\n"), std::string::npos) << file();
}

TEST_F(LogDeath, ABrokenExpectationWhileFormattingTheFatalTextEndsWithAFixedText) {
  // One argument for two slots: the formatter's own check fails inside the fatal path.
  EXPECT_EXIT(DRELK_FATAL("{} and {}", 1), testing::ExitedWithCode(77),
              "drelk: FATAL: a broken expectation while reporting another one");
}

}  // namespace
