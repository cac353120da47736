// Many threads at once on one library copy: producers queue action names with
// drelk_queue_action, two tickers run frames under different thread ids,
// commanders call the command entry found in the mod's bus slot, and in some
// rounds unload stops the mod at a random moment. The stress mod counts every
// run of its callbacks (stress_counts.h).
//
// The host's clock stands still, so the home thread never changes after its
// first tick and no press handed to it grows old enough to be dropped. With
// that, "lost" has a precise meaning here: in a round without unload, a name
// whose drelk_queue_action call answered 0 is lost unless it has run exactly
// once after every thread stopped and one more frame ran on the home thread.
//
// Every round also checks that no action ran twice, that no action ran whose
// name was never queued or was refused, that no callback overlapped another,
// that nothing ran once the unload hook had begun, and that every result is
// one of the documented codes. DRELK_STRESS_SEED repeats a run's random choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testbench/bus_region.h"
#include "testbench/session.h"
#include "tests/stress/stress_counts.h"

namespace {

namespace bus = testbench::bus;
using drelk::stress::Counts;
using drelk::stress::kActions;
using drelk::stress::kFiller;
using Clock = std::chrono::steady_clock;

using Entry = std::int32_t(DRELK_HOSTCALL*)(std::uintptr_t reserved, const std::uint8_t* name, std::size_t name_length,
                                            const std::uint8_t* arguments, std::size_t arguments_length,
                                            std::uint8_t* answer, std::size_t capacity, std::size_t* answer_length);

constexpr int kProducers = 4;
constexpr int kCommanders = 2;
constexpr std::uint32_t kHomeThread = testbench::Session::kGameThread;
// The other ticker calls under these many ids in turn (more than the eight the mod reports).
constexpr std::uint32_t kForeignIds = 10;
constexpr int kNotQueued = 1;  // no drelk_queue_action result
// What `count` answers when it is given an argument.
const std::string kFailure = "invalid argument: count takes no arguments";

std::uint32_t seed() {
  static const std::uint32_t chosen = [] {
    const char* given = std::getenv("DRELK_STRESS_SEED");
    std::uint32_t value =
        given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 0)) : std::random_device{}();
    std::printf("stress: DRELK_STRESS_SEED=%u\n", value);
    return value;
  }();
  return chosen;
}

std::string action_name(std::uint32_t action) {
  char name[16];
  std::snprintf(name, sizeof name, "stress_%03u", action);
  return name;
}

std::uint32_t load(const std::uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

bool contains(std::initializer_list<int> codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Results that break a rule, described for the failure message.
class Faults {
 public:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (lines_.size() < 20) lines_.push_back(what);
    ++count_;
  }
  int count() const { return count_; }
  std::string text() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<int> count_{0};
};

// What one producer queued and what it was answered.
struct Produced {
  std::vector<std::uint32_t> actions;  // the actions it queued, in order
  std::vector<int> results;            // per action it queued
  std::int64_t filler_queued = 0;      // `filler` calls answered 0
};

// The calls of one commander whose handler ran.
struct Commanded {
  std::int64_t handler_ran = 0;
};

enum class Kind {
  TicksAlong,  // tickers and producers run together
  TicksAfter,  // tickers start once every name is queued: the queue holds far more than 256
  Unload,      // as TicksAlong, and unload stops the mod after a random number of queued names
};

class Round {
 public:
  Round(Kind kind, std::uint32_t round_seed) : kind_(kind), random_(round_seed) {
    bus::release_regions();
    session_.library = std::make_unique<testbench::LibraryCopy>(DRELK_STRESS_LIBRARY);
    session_.host.set_real_sleep(true);  // unload really waits between its attempts
    bus::provide_memory_imports(session_.game);
    session_.link();
    session_.frame(kHomeThread);  // start-up
    session_.frame(kHomeThread);  // the home thread's first tick
    counts_ = static_cast<Counts*>(session_.library->symbol("drelk_stress_counts"));
    entry_ = reinterpret_cast<Entry>(bus::Region(bus::kCandidates[0]).slot(0).entry);
    plan_names();
  }
  ~Round() {
    session_.library.reset();
    bus::release_regions();
  }

  bool started() const { return entry_ != nullptr; }
  const Counts& counts() const { return *counts_; }
  testbench::LibraryCopy& library() { return *session_.library; }
  Entry entry() const { return entry_; }
  std::int64_t frames() const { return frames_; }
  std::int64_t command_calls() const { return command_calls_; }
  std::int64_t busy_commands() const { return busy_commands_; }
  std::int64_t unload_result() const { return unload_result_; }
  double unload_ms() const { return unload_ms_; }
  // How often unload tried to take the busy byte.
  std::int64_t unload_attempts() const { return unload_attempts_; }

  void run() {
    ticks_ = kind_ != Kind::TicksAfter;
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) threads.emplace_back([this, p] { produce(p); });
    for (int c = 0; c < kCommanders; ++c) threads.emplace_back([this, c] { command(c); });
    threads.emplace_back([this] { tick(kHomeThread, 0); });
    threads.emplace_back([this] { tick(kHomeThread + 1, kForeignIds); });

    if (kind_ == Kind::Unload) {
      unload_when_queued(std::uniform_int_distribution<std::int64_t>(0, total_planned())(random_));
      if (unload_result_ == 0) wait_until([this] { return stopped_producers_ == kProducers; });
    } else {
      wait_until([this] { return done_producers_ == kProducers; });
      ticks_ = true;
      // Enough home ticks after the last name to take every one at least once.
      std::int64_t home_ticks = home_ticks_;
      wait_until([&] { return home_ticks_ > home_ticks + 20; });
    }
    stop_ = true;
    ticks_ = true;
    for (std::thread& thread : threads) thread.join();
    session_.frame(kHomeThread);  // drains the queue and the presses handed to the home thread
  }

  // Checks shared by every kind of round, after run().
  void check_runs() {
    const Counts& c = counts();
    EXPECT_EQ(load(c.overlaps), 0u) << "callbacks overlapped";
    EXPECT_EQ(load(c.after_unload), 0u) << "callbacks ran after the unload hook had begun";
    std::vector<int> result(kActions, kNotQueued);
    for (const Produced& produced : produced_) {
      for (std::size_t i = 0; i < produced.results.size(); ++i) result[produced.actions[i]] = produced.results[i];
    }
    int lost = 0, twice = 0, unasked = 0;
    for (std::uint32_t action = 0; action < kActions; ++action) {
      std::uint32_t runs = load(c.runs[action]);
      if (runs > 1) ++twice;
      if (runs != 0 && result[action] != 0) ++unasked;
      if (runs == 0 && result[action] == 0 && kind_ != Kind::Unload) ++lost;
    }
    EXPECT_EQ(lost, 0) << "queued names that never ran";
    EXPECT_EQ(twice, 0) << "names that ran more than once";
    EXPECT_EQ(unasked, 0) << "actions that ran but were never queued or were refused";

    std::int64_t filler_queued = 0;
    for (const Produced& produced : produced_) filler_queued += produced.filler_queued;
    std::uint32_t filler_runs = load(c.runs[kFiller]);
    EXPECT_LE(filler_runs, filler_queued) << "`filler` ran more often than it was queued";
    if (kind_ != Kind::Unload && filler_queued > 0) EXPECT_GE(filler_runs, 1u) << "every queued `filler` was lost";

    std::int64_t handler_ran = 0;
    for (const Commanded& commanded : commanded_) handler_ran += commanded.handler_ran;
    EXPECT_EQ(load(c.command_runs), handler_ran) << "command runs differ from the calls that ran the handler";
    EXPECT_EQ(faults_.count(), 0) << faults_.text();
  }

 private:
  // A random three quarters of the actions, dealt out to the producers in
  // random order; the rest are never queued.
  void plan_names() {
    std::vector<std::uint32_t> all(kActions);
    for (std::uint32_t action = 0; action < kActions; ++action) all[action] = action;
    std::shuffle(all.begin(), all.end(), random_);
    all.resize(kActions * 3 / 4);
    for (std::size_t i = 0; i < all.size(); ++i) produced_[i % kProducers].actions.push_back(all[i]);
  }
  std::int64_t total_planned() const { return kActions * 3 / 4; }

  // Tight loops of queue calls: each planned name once, `filler` between them,
  // now and then an unknown name or bytes that are not UTF-8. In an unload
  // round it goes on with `filler` until the mod answers that it stopped.
  void produce(int index) {
    Produced& mine = produced_[index];
    std::minstd_rand random(seed() + static_cast<std::uint32_t>(index));
    bool stopped = false;
    auto expect_codes = [&](const char* what, int code, std::initializer_list<int> running) {
      if (code == -2) stopped = true;
      bool allowed = stopped ? code == -2 : contains(running, code);
      if (!allowed) faults_.add(std::string(what) + " answered " + std::to_string(code) + (stopped ? " after -2" : ""));
    };
    auto queue_filler = [&] {
      int code = library().queue_action("filler");
      expect_codes("`filler`", code, {0});
      if (code == 0) ++mine.filler_queued;
    };
    for (std::uint32_t action : mine.actions) {
      int code = library().queue_action(action_name(action));
      expect_codes(action_name(action).c_str(), code, {0});
      mine.results.push_back(code);
      queued_ += 1;
      for (int n = static_cast<int>(random() % 4); n > 0; --n) queue_filler();
      switch (random() % 32) {
        case 0:
          // Unchecked while another entry holds the busy byte; refused from a full queue.
          expect_codes("an unknown name", library().queue_action("no_such_action"), {0, -1});
          break;
        case 1: {
          int code = library().queue_action("\xFF\xFE");
          if (code != -4) faults_.add("bytes that are not UTF-8 answered " + std::to_string(code));
          break;
        }
        default:
          break;
      }
    }
    ++done_producers_;
    if (kind_ == Kind::Unload) {
      while (!stopped && !stop_) queue_filler();
    }
    ++stopped_producers_;
  }

  // Frames in a tight loop under `thread`, or under `ids` ids from it in turn.
  void tick(std::uint32_t thread, std::uint32_t ids) {
    while (!ticks_) std::this_thread::yield();
    for (std::uint32_t n = 0; !stop_; ++n) {
      testbench::Host::set_thread_id(ids == 0 ? thread : thread + n % ids);
      library().frame();
      ++frames_;
      if (thread == kHomeThread) ++home_ticks_;
    }
  }

  // Command calls of every kind in a tight loop; each call's result must be
  // one its kind allows, and after the mod answered -4 only -4 or busy.
  void command(int index) {
    Commanded& mine = commanded_[index];
    std::minstd_rand random(seed() + 100 + static_cast<std::uint32_t>(index));
    bool stopped = false;
    std::uint8_t answer[64];
    while (!stop_) {
      std::string name = "count", arguments;
      std::size_t capacity = sizeof answer;
      int expected = 0;  // besides busy and, once stopped, -4
      bool runs_handler = false;
      switch (random() % 6) {
        case 0:
          runs_handler = true;
          break;
        case 1:  // the answer, tag and 8 bytes, does not fit
          capacity = random() % 9;
          expected = -5;
          runs_handler = true;
          break;
        case 2:
          arguments = std::string("\x03\x01", 2);
          capacity = random() % 48;
          expected = -3;
          runs_handler = true;
          break;
        case 3:
          name = "nope";
          expected = -1;
          break;
        case 4:
          arguments = "\x03";  // a truth value without its byte
          expected = -6;
          break;
        default:
          name = "\xC3\x28";
          expected = -1;
          break;
      }
      std::size_t length = 0xBAD;
      int code =
          entry_(0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                 reinterpret_cast<const std::uint8_t*>(arguments.data()), arguments.size(), answer, capacity, &length);
      if (code == -4) stopped = true;
      bool fine = code == -2 || code == -4 || (!stopped && code == expected);
      if (!fine) faults_.add("command `" + name + "` answered " + std::to_string(code) + (stopped ? " after -4" : ""));
      if (code == -4 && kind_ != Kind::Unload) faults_.add("a running mod answered -4");
      if (code == -4 && kind_ == Kind::Unload && !unload_began_) faults_.add("-4 before unload");
      if (runs_handler && (code == 0 || code == -3 || code == -5)) ++mine.handler_ran;
      ++command_calls_;
      if (code == -2) ++busy_commands_;
      if (code == -3) {
        std::string text(reinterpret_cast<const char*>(answer), std::min(length, capacity));
        if (text != kFailure.substr(0, capacity)) faults_.add("`count` failed with `" + text + "`");
      } else if (length != (code == 0 ? 9u : 0u)) {
        faults_.add("`" + name + "` answered " + std::to_string(code) + " with length " + std::to_string(length));
      } else if (code == 0 && answer[0] != 1) {
        faults_.add("`count` answered tag " + std::to_string(answer[0]));
      }
    }
  }

  void unload_when_queued(std::int64_t target) {
    wait_until([&] { return queued_ >= target || done_producers_ == kProducers; });
    unload_began_ = true;
    std::int64_t sleeps = session_.host.sleep_calls();
    Clock::time_point start = Clock::now();
    unload_result_ = library().unload();
    unload_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    unload_attempts_ = session_.host.sleep_calls() - sleeps + 1;
  }

  template <class Condition>
  void wait_until(Condition condition) {
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (Clock::now() > give_up) {
        faults_.add("a round did not finish within 60 s");
        return;
      }
      std::this_thread::yield();
    }
  }

  Kind kind_;
  std::mt19937 random_;
  testbench::Session session_;
  Counts* counts_ = nullptr;
  Entry entry_ = nullptr;
  Faults faults_;
  Produced produced_[kProducers];
  Commanded commanded_[kCommanders];
  std::atomic<bool> stop_{false};
  std::atomic<bool> ticks_{false};
  std::atomic<bool> unload_began_{false};
  std::atomic<int> done_producers_{0};
  std::atomic<int> stopped_producers_{0};
  std::atomic<std::int64_t> queued_{0};
  std::atomic<std::int64_t> home_ticks_{0};
  std::atomic<std::int64_t> frames_{0};
  std::atomic<std::int64_t> command_calls_{0};
  std::atomic<std::int64_t> busy_commands_{0};
  std::int64_t unload_result_ = 2;
  double unload_ms_ = 0;
  std::int64_t unload_attempts_ = 0;
};

// Plays `rounds` rounds of `kind`, each checked by check_runs() and then by
// `also`; prints how much traffic they saw.
template <class Also>
void play_rounds(Kind kind, int rounds, Also also) {
  std::mt19937 random(seed() + static_cast<std::uint32_t>(kind));
  std::int64_t frames = 0, calls = 0, busy = 0;
  for (int n = 0; n < rounds; ++n) {
    SCOPED_TRACE("round " + std::to_string(n));
    Round round(kind, static_cast<std::uint32_t>(random()));
    ASSERT_TRUE(round.started()) << "the mod took no bus slot";
    round.run();
    round.check_runs();
    also(round);
    frames += round.frames();
    calls += round.command_calls();
    busy += round.busy_commands();
    if (::testing::Test::HasFailure()) return;
  }
  std::printf("stress: %d rounds, %lld frames, %lld command calls (%lld answered busy)\n", rounds,
              static_cast<long long>(frames), static_cast<long long>(calls), static_cast<long long>(busy));
}

TEST(Stress, EveryQueuedNameRunsOnceWhileFramesRunAlong) {
  play_rounds(Kind::TicksAlong, 40, [](Round&) {});
}

TEST(Stress, EveryQueuedNameRunsOnceFromAQueueFarPastItsLimit) {
  play_rounds(Kind::TicksAfter, 40, [](Round&) {});
}

// Four threads queue, two tick and two call commands in tight loops while
// unload stops the mod; it must win within its 250 attempts every time.
TEST(Stress, UnloadWinsUnderContentionAndNothingRunsAfterIt) {
  std::vector<double> took;
  std::vector<std::int64_t> attempts;
  play_rounds(Kind::Unload, 60, [&](Round& round) {
    EXPECT_EQ(round.unload_result(), 0) << "unload did not win the busy byte";
    EXPECT_EQ(load(round.counts().unload_hooks), 1u);
    EXPECT_EQ(round.library().queue_action("stress_000"), -2);
    std::size_t length = 0xBAD;
    std::uint8_t answer[16];
    EXPECT_EQ(
        round.entry()(0, reinterpret_cast<const std::uint8_t*>("count"), 5, nullptr, 0, answer, sizeof answer, &length),
        -4);
    EXPECT_EQ(round.library().unload(), 1);
    took.push_back(round.unload_ms());
    attempts.push_back(round.unload_attempts());
  });
  if (took.empty()) return;
  std::sort(took.begin(), took.end());
  std::sort(attempts.begin(), attempts.end());
  std::printf("stress: unload took %.2f ms at least, %.2f ms in the middle, %.2f ms at most (%zu rounds)\n",
              took.front(), took[took.size() / 2], took.back(), took.size());
  std::printf("stress: unload took the busy byte at attempt %lld at most (%lld in the middle)\n",
              static_cast<long long>(attempts.back()), static_cast<long long>(attempts[attempts.size() / 2]));
}

}  // namespace
