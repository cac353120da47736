#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testbench/library.h"
#include "testbench/simulated_game.h"
#include "testbench/simulated_host.h"
#include "tests/integration/register_probe.h"

namespace {

using testbench::Host;
using testbench::LibraryCopy;

// The hooked handler's own code: it records what it received.
struct Received {
  std::int64_t a, c, e;
  double b, d, f;
};
Received g_received;
std::atomic<int> g_continuations{0};

DRELK_HOSTCALL double handler(std::int64_t a, double b, std::int64_t c, double d, std::int64_t e, double f) {
  g_received = {a, c, e, b, d, f};
  ++g_continuations;
  return static_cast<double>(a) * 2 + b * 3 + static_cast<double>(c) + d + static_cast<double>(e) * 5 + f;
}

using HandlerFn = double(DRELK_HOSTCALL*)(std::int64_t, double, std::int64_t, double, std::int64_t, double);

class Entry : public ::testing::Test {
 protected:
  Entry() { g_continuations = 0; }
  void link() {
    host.fill(copy.link(), reinterpret_cast<void*>(&handler));
    game.link(copy.link());
  }
  double call(std::int64_t a, double b, std::int64_t c, double d, std::int64_t e, double f) {
    return reinterpret_cast<HandlerFn>(copy.input_hook())(a, b, c, d, e, f);
  }
  Host host;
  testbench::GameModule game;
  LibraryCopy copy;
};

TEST_F(Entry, HookPassesArgumentsAndResultOnEveryCall) {
  link();
  for (int round = 0; round < 4; ++round) {
    std::int64_t a = -7 - round, c = 1LL << 40, e = 0x1122334455667788LL + round;
    double b = 1.5 + round, d = -0.25, f = 1e-300;
    double direct = handler(a, b, c, d, e, f);
    double through = call(a, b, c, d, e, f);
    EXPECT_EQ(through, direct) << "round " << round;
    EXPECT_EQ(g_received.a, a);
    EXPECT_EQ(g_received.b, b);
    EXPECT_EQ(g_received.c, c);
    EXPECT_EQ(g_received.d, d);
    EXPECT_EQ(g_received.e, e);
    EXPECT_EQ(g_received.f, f);
  }
  EXPECT_EQ(g_continuations, 8);
}

ProbeRegisters pattern() {
  ProbeRegisters in{};
  for (int i = 0; i < 8; ++i) in.gpr[i] = 0xA5A5000000000000ull | (std::uint64_t(i) << 8) | 0x5A;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 16; ++j) in.xmm[i][j] = static_cast<std::uint8_t>(0x30 + i * 16 + j);
  return in;
}

// Which callee-saved registers came back changed.
std::vector<std::string> changed(const ProbeRegisters& in, const ProbeRegisters& out) {
  static const char* gpr_names[] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15"};
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i)
    if (in.gpr[i] != out.gpr[i]) names.push_back(gpr_names[i]);
  for (int i = 0; i < 10; ++i)
    if (std::memcmp(in.xmm[i], out.xmm[i], 16) != 0) names.push_back("xmm" + std::to_string(i + 6));
  return names;
}

TEST_F(Entry, HookKeepsEveryCalleeSavedRegister) {
  link();
  const ProbeRegisters in = pattern();
  double b = 2.5, d = 4.0, f = 8.0;
  std::uint64_t args[6] = {3, 0, 5, 0, 7, 0};
  std::memcpy(&args[1], &b, 8);
  std::memcpy(&args[3], &d, 8);
  std::memcpy(&args[5], &f, 8);
  for (int round = 0; round < 3; ++round) {  // start-up, then ticks
    ProbeRegisters out{};
    probe_call(copy.input_hook(), &in, &out, args);
    EXPECT_EQ(changed(in, out), std::vector<std::string>{}) << "round " << round;
    double result = 0;
    std::memcpy(&result, &out.xmm0, 8);
    EXPECT_EQ(result, handler(3, b, 5, d, 7, f));
  }
}

TEST_F(Entry, RegisterProbeSeesABrokenCallee) {
  const ProbeRegisters in = pattern();
  std::uint64_t args[6] = {};
  ProbeRegisters out{};
  probe_call(reinterpret_cast<void*>(&probe_clobbering_callee), &in, &out, args);
  EXPECT_EQ(changed(in, out), (std::vector<std::string>{"rbx", "rsi", "xmm7"}));
}

// Runs `work` on a thread of its own and holds it at its first clock read
// (inside a tick, an unload or start-up, with the busy byte taken) until
// open(); join() also lets the clock go free again.
class HeldCall {
 public:
  HeldCall(Host& host, std::function<void()> work) : host_(host) {
    host_.on_counter_read(&HeldCall::hold, this);
    thread_ = std::thread(std::move(work));
    while (!entered_) std::this_thread::yield();
  }
  ~HeldCall() { join(); }
  HeldCall(const HeldCall&) = delete;
  HeldCall& operator=(const HeldCall&) = delete;

  void open() { open_ = true; }
  void join() {
    if (!thread_.joinable()) return;
    open();
    thread_.join();
    host_.on_counter_read(nullptr, nullptr);
  }

 private:
  static void hold(void* self) {
    auto* call = static_cast<HeldCall*>(self);
    call->entered_ = true;
    while (!call->open_) std::this_thread::yield();
  }

  Host& host_;
  std::atomic<bool> entered_{false};
  std::atomic<bool> open_{false};
  std::thread thread_;
};

TEST_F(Entry, SecondThreadReturnsAtOnceWhileATickRuns) {
  link();
  copy.frame();  // start-up
  HeldCall ticking(host, [&] { call(1, 1, 1, 1, 1, 1); });
  std::int64_t reads_while_held = host.counter_reads();
  double other = call(2, 2, 2, 2, 2, 2);
  EXPECT_EQ(host.counter_reads(), reads_while_held);  // the other call ran no step at all
  EXPECT_EQ(other, handler(2, 2, 2, 2, 2, 2));
  EXPECT_EQ(g_continuations, 3);  // start-up frame's continuation, the other thread, the direct call above
  ticking.join();
  EXPECT_EQ(g_continuations, 4);
}

TEST_F(Entry, ResultCodesBeforeLinking) {
  EXPECT_EQ(copy.queue_action("menu"), -3);
  EXPECT_EQ(copy.queue_action("\xC3\x28"), -4);
  EXPECT_EQ(copy.unload(), 1);
  link();
  EXPECT_EQ(copy.queue_action("menu"), -3);  // linked only by the first frame call
  EXPECT_EQ(copy.unload(), 1);
}

TEST_F(Entry, ResultCodesOfARunningAndAStoppedMod) {
  link();
  copy.frame();
  EXPECT_EQ(copy.queue_action("no_such_action"), -1);
  EXPECT_EQ(copy.queue_action("\xFF"), -4);
  EXPECT_EQ(copy.unload(), 0);
  EXPECT_EQ(copy.unload(), 1);
  EXPECT_EQ(copy.queue_action("no_such_action"), -2);
  copy.frame();  // a stopped mod still passes every call on
  EXPECT_EQ(g_continuations, 2);
}

TEST_F(Entry, LinkThatIsNotReadyStopsTheModForGood) {
  link();
  copy.link().ready = 0;
  copy.frame();
  EXPECT_EQ(copy.unload(), 1);
  copy.link().ready = 1;
  copy.frame();
  EXPECT_EQ(copy.queue_action("menu"), -2);
  EXPECT_EQ(copy.unload(), 1);
}

TEST_F(Entry, QueueDuringATickSkipsTheChecks) {
  link();
  copy.frame();
  HeldCall ticking(host, [&] { copy.frame(); });
  EXPECT_EQ(copy.queue_action("no_such_action"), 0);
  ticking.join();
  EXPECT_EQ(copy.queue_action("no_such_action"), -1);
}

TEST_F(Entry, UnloadGivesUpAfter251AttemptsWhileATickRuns) {
  link();
  copy.frame();
  host.set_real_sleep(true);
  HeldCall ticking(host, [&] { copy.frame(); });
  auto start = std::chrono::steady_clock::now();
  std::int64_t sleeps_before = host.sleep_calls();
  EXPECT_EQ(copy.unload(), -1);
  EXPECT_EQ(host.sleep_calls() - sleeps_before, 250);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  std::thread late_release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ticking.open();
  });
  EXPECT_EQ(copy.unload(), 0);  // waits for the tick, then stops the mod
  ticking.join();
  late_release.join();
  EXPECT_EQ(copy.queue_action("x"), -2);
}

// The messages of the host's debug output that contain `part`.
std::vector<std::string> lines_with(const Host& host, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : host.debug_lines()) {
    if (line.find(part) != std::string::npos) found.push_back(line.substr(line.find("] ") + 2));
  }
  return found;
}

TEST_F(Entry, AFloodOfUnknownNamesDuringATickStaysBoundedAndIsToldInAFewLines) {
  link();
  copy.frame();
  HeldCall ticking(host, [&] { copy.frame(); });
  std::map<int, int> results;
  for (int i = 0; i < 100000; ++i) ++results[copy.queue_action("nothing_" + std::to_string(i))];
  // Past the queue's bound only the names of actions get in, each once.
  for (int i = 0; i < 3; ++i) ++results[copy.queue_action("restore_defaults")];
  ticking.join();
  EXPECT_EQ(results, (std::map<int, int>{{0, 256 + 3}, {-1, 100000 - 256}}));

  std::vector<std::string> told = lines_with(host, "no action");
  ASSERT_EQ(told.size(), 11u);
  EXPECT_EQ(told[0], "no action `nothing_0` to run");
  EXPECT_EQ(told[9], "no action `nothing_9` to run");
  EXPECT_EQ(told[10], "no action to run for 246 more queued name(s)");
}

TEST_F(Entry, AStoppedModAnswersStoppedEvenWhileItsUnloadHoldsTheBusyByte) {
  link();
  copy.frame();
  // Unload reads the clock once it has stopped the mod.
  HeldCall unloading(host, [&] { EXPECT_EQ(copy.unload(), 0); });
  EXPECT_EQ(copy.queue_action("menu"), -2);
  EXPECT_EQ(copy.queue_action("no_such_action"), -2);
  unloading.join();
}

TEST_F(Entry, AStartUpThatEndsStoppedTakesNoMoreNames) {
  link();
  const char kOff[] = "enabled = false\n";
  std::memcpy(copy.link().config_text, kOff, sizeof kOff);
  // Start-up reads the clock when it opens the log.
  HeldCall starting(host, [&] { copy.frame(); });
  EXPECT_EQ(copy.queue_action("menu"), 0);  // not checked: start-up holds the busy byte
  starting.join();
  std::int64_t live_after_start_up = host.memory().live_blocks;
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(copy.queue_action("menu"), -2);
  EXPECT_EQ(host.memory().live_blocks, live_after_start_up);
}

// A host whose write_file calls back into the library while it writes the
// fatal text: unload, a frame and a queued name, from inside the fatal path
// that holds the log's lock. None of them may wait for that lock; the process
// ends as a fatal error ends it. A watchdog ends a hung process with 3.
LibraryCopy* g_reentered = nullptr;
drelk_read_write_fn g_host_write = nullptr;

DRELK_HOSTCALL drelk_i32 reentrant_write(std::uint64_t handle, void* buffer, std::uint32_t count, std::uint32_t* done,
                                         void* overlapped) {
  std::string_view text(static_cast<const char*>(buffer), count);
  if (g_reentered != nullptr && text.find("FATAL") != std::string_view::npos) {
    LibraryCopy* copy = std::exchange(g_reentered, nullptr);
    int unloaded = copy->unload();
    copy->frame();
    int queued = copy->queue_action("menu");
    std::fprintf(stderr, "re-entered: unload %d, queue %d, continuations %d\n", unloaded, queued,
                 g_continuations.load());
  }
  return g_host_write(handle, buffer, count, done, overlapped);
}

TEST_F(Entry, AHostServiceThatCallsBackDuringAFatalErrorFindsTheLibraryBusy) {
  link();
  copy.frame();
  ASSERT_TRUE(host.game_file_exists("drelk.log"));
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(10));
          std::fprintf(stderr, "hung in the fatal path\n");
          std::_Exit(3);
        }).detach();
        g_host_write = *copy.link().write_file;
        *copy.link().write_file = &reentrant_write;
        g_reentered = &copy;
        host.fail_allocation(1);
        copy.queue_action("menu");  // the name's copy finds no memory
      },
      testing::ExitedWithCode(77),
      "re-entered: unload -1, queue -2, continuations 2\n"
      "host: terminate after: drelk: FATAL: panicked at .*memory allocation of [0-9]+ bytes failed");
}

}  // namespace
