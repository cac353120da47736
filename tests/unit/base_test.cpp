/*
 * Exercises the base layer's containers, strings, callables, errors, 128-bit arithmetic, clock and
 * fatal path against the fixture's `host`. Most ownership checks work by counting: a test reads
 * the host's memory counters before and after some operations and compares the difference. Where a
 * test expects nothing to be left, its objects live in an inner scope, so their destructors have
 * run before the final count. Fatal cases end the process, so they run in a death test's child,
 * judged by exit code and printed text.
 */
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <type_traits>

#include "drelk-rt/base/block_list.h"
#include "drelk-rt/base/box.h"
#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/function.h"
#include "drelk-rt/base/rc.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Base : public Linked {};

// Counts live objects, so that leaks and double destruction show.
struct Tracked {
  // Shared by the whole program and not cleared by the fixture, so a test must set it to zero
  // before counting.
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  // A moved-from object still gets its destructor call, so the new object has to be counted too.
  // Declaring the moves also removes the copy operations, so a container that tried to copy an
  // item would not compile.
  Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
  // Assignment neither creates nor ends an object, so the count stays as it is.
  Tracked& operator=(Tracked&& other) noexcept = default;
  ~Tracked() { --live; }
};

TEST_F(Base, VecKeepsOrderAndOwnership) {
  Tracked::live = 0;
  {
    Vec<Tracked> list;
    for (int i = 0; i < 100; ++i) list.emplace(i);
    EXPECT_EQ(Tracked::live, 100);
    // The removed item comes back as a temporary that dies at the end of this statement, so it
    // doesn't disturb the later counts.
    EXPECT_EQ(list.remove(0).value, 0);  // keeps order
    EXPECT_EQ(list[0].value, 1);
    // The list is 1, 2, ..., 99 here; taking out the 1 puts the 99 in its place and leaves 99, 2,
    // ..., 98.
    EXPECT_EQ(list.swap_remove(0).value, 1);  // last moves in
    EXPECT_EQ(list[0].value, 99);
    // Gives 99, -1, 2, ..., 98: the items behind the position move up by one and keep their order.
    list.insert(1, Tracked(-1));
    EXPECT_EQ(list[1].value, -1);
    EXPECT_EQ(list[2].value, 2);
    EXPECT_EQ(list.pop().value, 98);
    // 100 items less two removed, plus one inserted, less one popped makes 98. A live count that
    // is also 98 shows that no moved-from item stays behind in `list`.
    Vec<Tracked> taken = list.take();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(taken.size(), 98u);
    EXPECT_EQ(Tracked::live, 98);
  }
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(host.memory().live_blocks, 0);
}

TEST_F(Base, ABlockListGrowsWithoutMovingAnItem) {
  constexpr usize kBlock = BlockList<u64>::kBlockSize;
  {
    BlockList<u64> list;
    list.push(0);
    // A short list takes little room: sixteen items, and the list of blocks.
    EXPECT_EQ(host.memory().live_bytes, static_cast<std::int64_t>(16 * sizeof(u64) + 4 * sizeof(u64*)));
    // Past the first block nothing moves and nothing is reallocated.
    const u64* first_whole = nullptr;
    // Both values are recorded when the second block receives its first item. The loop then stops
    // at four full blocks, which is as many as the four block pointers counted above have room
    // for.
    std::int64_t reallocations = 0;
    for (u64 i = 1; i < 4 * kBlock; ++i) {
      list.push(i * 7);
      if (i == kBlock) {
        first_whole = &list[kBlock];
        reallocations = host.memory().realloc_calls;
      }
    }
    EXPECT_EQ(&list[kBlock], first_whole);
    EXPECT_EQ(host.memory().realloc_calls, reallocations);
    // Item 0 was pushed as 0, so the rule `i * 7` holds for it as well.
    for (usize i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], i * 7) << i;
    // Three full blocks and five items in a fourth, so no block can be released yet.
    list.truncate(3 * kBlock + 5);
    // A block each, and the list of blocks.
    EXPECT_EQ(host.memory().live_blocks, 4 + 1);
    // One item past the first block keeps the second block alive, while the third and fourth must
    // be freed.
    list.truncate(kBlock + 1);
    EXPECT_EQ(list.size(), kBlock + 1);
    EXPECT_EQ(list[kBlock], kBlock * 7);
    EXPECT_EQ(host.memory().live_blocks, 2 + 1);
    BlockList<u64> moved = move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved[1], 7u);
    moved.clear();
    EXPECT_EQ(host.memory().live_blocks, 1);  // the list of blocks keeps its room
  }
  EXPECT_EQ(host.memory().live_blocks, 0);
}

TEST_F(Base, StringsOptionalBoxRcAndFunctionReleaseTheirMemory) {
  {
    String a = String::from("hello");
    a.append(", world");
    String b = a;
    // Changing the copy must leave `a` as it was.
    b.push('!');
    EXPECT_EQ(str(a), "hello, world");
    EXPECT_EQ(str(b), "hello, world!");
    EXPECT_LT(StringView("abc").compare("abd"), 0);
    EXPECT_LT(StringView("ab").compare("abc"), 0);

    Optional<String> maybe = String::from("x");
    Optional<String> moved = maybe.take();
    EXPECT_FALSE(maybe.has_value());
    EXPECT_EQ(str(*moved), "x");

    Box<Vec<int>> box = Box<Vec<int>>::make();
    box->push(1);
    Rc<String> shared = Rc<String>::make(String::from("shared"));
    Rc<String> other = shared;
    EXPECT_EQ(shared.use_count(), 2u);

    int calls = 0;
    // `other` is moved into the lambda, not copied, so the count of owners stays at 2 until
    // `reset` destroys the lambda and its share.
    Function<int(int)> add = Function<int(int)>::from([&calls, keep = move(other)](int x) {
      ++calls;
      return x + static_cast<int>(keep->size());
    });
    // 1 plus the six letters of "shared".
    EXPECT_EQ(add(1), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shared.use_count(), 2u);
    add.reset();
    EXPECT_EQ(shared.use_count(), 1u);
    // Shows that the counters do see these objects, so the zeros after the scope mean something.
    EXPECT_GT(host.memory().live_blocks, 0);
  }
  EXPECT_EQ(host.memory().live_blocks, 0);
  EXPECT_EQ(host.memory().live_bytes, 0);
}

// A function pointer or a lambda that captures a number is kept without an
// allocation; a lambda that changes what it captured is kept on the heap, so
// that each call sees what the last one left.
TEST_F(Base, SmallCallablesAreKeptWithoutAnAllocation) {
  // `auto` makes this a copy, a snapshot that later allocations don't change.
  auto before = host.memory();
  Function<int(int)> doubled = Function<int(int)>::from(+[](int x) { return 2 * x; });
  int offset = 5;
  Function<int(int)> shifted = Function<int(int)>::from([offset](int x) { return x + offset; });
  Function<int(int)> moved = move(shifted);
  EXPECT_EQ(host.memory().alloc_calls, before.alloc_calls);
  EXPECT_EQ(doubled(21), 42);
  EXPECT_EQ(moved(1), 6);
  EXPECT_FALSE(shifted);

  // Starting from 0, the first call adds 1 and the second adds 2, hence 11 and 12 for the same
  // argument.
  Function<int(int)> counting = Function<int(int)>::from([count = 0](int x) mutable { return x + ++count; });
  EXPECT_EQ(host.memory().alloc_calls, before.alloc_calls + 1);
  EXPECT_EQ(counting(10), 11);
  EXPECT_EQ(counting(10), 12);
  counting.reset();
  EXPECT_EQ(host.memory().live_blocks, before.live_blocks);
}

TEST_F(Base, StringAppendGrowsGeometricallyAndMayAppendItself) {
  String text = String::from("abc");
  // The view points into the string's own storage, which may have to grow during the append; the
  // source bytes must survive that.
  text.append(text.view());
  EXPECT_EQ(str(text), "abcabc");
  auto before = host.memory();
  String built;
  for (int i = 0; i < 10000; ++i) built.append("xy");
  EXPECT_EQ(built.size(), 20000u);
  auto after = host.memory();
  // Growth by a small fixed step would need far more calls for 20000 bytes. Doubling from 16
  // bytes, for example, gets there in 11 steps.
  EXPECT_LT((after.alloc_calls + after.realloc_calls) - (before.alloc_calls + before.realloc_calls), 40);
}

TEST_F(Base, CopyingOverAValueKeepsItsStorage) {
  auto allocations = [this] { return host.memory().alloc_calls + host.memory().realloc_calls; };
  String kept = String::from("a text long enough for the shorter ones");
  Optional<String> maybe = String::from("another text that is long enough");
  const String shorter = String::from("shorter");
  const Optional<String> other = String::from("other");
  // Taken after the sources are built, so that only the assignments are measured.
  auto before = allocations();
  kept = shorter;
  maybe = other;
  kept.assign("assigned");
  EXPECT_EQ(allocations(), before);
  EXPECT_EQ(str(kept), "assigned");
  EXPECT_EQ(str(*maybe), "other");

  // The opposite case: the target starts shorter than what it receives, so the content matters
  // here and allocations are not counted.
  String grown = String::from("ab");
  const String longer = String::from("longer than before");
  grown = longer;
  EXPECT_EQ(str(grown), "longer than before");
  grown = kept;
  EXPECT_EQ(str(grown), "assigned");
  Optional<String> none_yet;
  none_yet = other;
  EXPECT_EQ(str(*none_yet), "other");
  none_yet = Optional<String>();
  EXPECT_FALSE(none_yet.has_value());
}

// A text is given only through the factories of the kinds that show one: no
// constructor pairs any kind with a text.
static_assert(!std::is_constructible_v<ModError, ModErrorKind, StringView>);

// The kinds whose message shows the text they carry, each made by its factory;
// every other kind shows its fixed text.
TEST_F(Base, OnlyTheKindsThatCarryATextShowIt) {
  // `carries_text` is checked against this map in both directions, so a new kind that carries a
  // text has to be entered here too.
  const std::map<ModErrorKind, ModError (*)(StringView)> carrying = {
      {ModErrorKind::InvalidArgument, ModError::invalid_argument},
      {ModErrorKind::GameRefused, ModError::game_refused},
      {ModErrorKind::NotSupported, ModError::not_supported},
      {ModErrorKind::FileError, ModError::file_error},
      {ModErrorKind::Failed, ModError::failed},
  };
  const std::string detail = "<the detail>";
  std::set<std::string> texts;
  // Casting the index relies on the kinds being numbered from 0 without gaps.
  for (usize i = 0; i < kModErrorKinds; ++i) {
    ModErrorKind kind = static_cast<ModErrorKind>(i);
    std::string bare = str(ModError(kind).message());
    EXPECT_EQ(bare.find('{'), std::string::npos) << bare;
    EXPECT_TRUE(texts.insert(bare).second) << "two kinds show " << bare;
    auto factory = carrying.find(kind);
    EXPECT_EQ(carries_text(kind), factory != carrying.end()) << bare;
    if (factory == carrying.end()) continue;
    ModError error = factory->second(view(detail));
    EXPECT_EQ(error.kind(), kind) << bare;
    std::string shown = str(error.message());
    usize at = shown.find(detail);
    ASSERT_NE(at, std::string::npos) << shown;
    // Cutting the detail out must leave the bare message, so the text is inserted once and nothing
    // around it changes. The assertion before it matters, because `erase` throws when given
    // `npos`.
    EXPECT_EQ(shown.erase(at, detail.size()), bare);
  }
}

TEST_F(Base, ErrorMessages) {
  struct Case {
    ModError error;
    const char* message;
  };
  const Case cases[] = {
      {ModError::invalid_argument("odd"), "invalid argument: odd"},
      {ModError::file_error(""), "file error: "},
      {ModError(ModErrorKind::ModelTimeout), "the model did not stream in in time"},
      {ModError(ModErrorKind::NotReady), "not ready yet"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.error.message()), c.message);
}

ErrorOr<int> half(int x) {
  if (x % 2 != 0) return ModError::invalid_argument("odd");
  return x / 2;
}

// Either step may fail: 8 gives 4 and then 2, while 6 gives 3, which the second `half` refuses.
ErrorOr<int> quarter(int x) {
  int h = TRY(half(x));
  return TRY(half(h));
}

TEST_F(Base, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  ErrorOr<int> failed = quarter(6);
  ASSERT_TRUE(failed.is_error());
  EXPECT_EQ(str(failed.error().message()), "invalid argument: odd");
}

TEST_F(Base, MulDivIsExactIn128Bits) {
  std::mt19937_64 random(7);
  const u64 edges[] = {0, 1, 2, 999, 1000000, 10000000, 0xFFFFFFFF, 0x100000000ull, ~0ull, ~0ull - 1, 1ull << 63};
  auto check = [](u64 a, u64 b, u64 d) {
    // Widening one factor before multiplying keeps the full product. A quotient beyond 64 bits is
    // expected to keep its low 64 bits: the largest u64 squared and divided by 1 gives 1.
    unsigned __int128 want = static_cast<unsigned __int128>(a) * b / d;
    EXPECT_EQ(mul_div(a, b, d), static_cast<u64>(want)) << a << " * " << b << " / " << d;
  };
  for (u64 a : edges)
    for (u64 b : edges)
      for (u64 d : edges)
        if (d != 0) check(a, b, d);
  for (int i = 0; i < 100000; ++i) {
    // The random shift spreads the values over all bit lengths instead of mostly huge ones; it can
    // also produce 0, which is not a valid divisor.
    u64 d = random() >> (random() % 64);
    if (d == 0) d = 1;
    check(random() >> (random() % 64), random() >> (random() % 64), d);
  }
}

TEST_F(Base, ClockInMicrosecondsAndMilliseconds) {
  EXPECT_EQ(counter_to_us(123456789, 0), 0u);
  EXPECT_EQ(counter_to_us(123456789, -5), 0u);
  EXPECT_EQ(counter_to_us(3, 3), 1000000u);
  // The exact quotient ends in .7 and is cut, not rounded, although the product before the
  // division exceeds 64 bits.
  EXPECT_EQ(counter_to_us(INT64_MAX, 10000000), 922337203685477580u);
  EXPECT_EQ(counter_to_us(INT64_MAX, 1), static_cast<u64>(static_cast<unsigned __int128>(INT64_MAX) * 1000000));
  host.set_frequency(3579545);
  // Half of 3579545 is 1789772.5, so this counter lies just short of 12.5 s and must give 12499,
  // where rounding would give 12500.
  host.set_counter(3579545ll * 12 + 1789772);  // 12.4999... s
  EXPECT_EQ(now_ms(), 12499u);
}

using BaseDeath = Base;

TEST_F(BaseDeath, AllocationFailureEndsInTheFatalPath) {
  // The failure is set up inside the child process, so it doesn't reach the host of the parent.
  // The 32 bytes are the room for four u64 that the first push asks for.
  EXPECT_EXIT(
      {
        host.fail_allocation(1);
        Vec<u64> list;
        list.push(1);
      },
      testing::ExitedWithCode(77),
      "terminate after: drelk: FATAL: panicked at drelk-rt/base/memory.cpp:[0-9]+:[0-9]+:\nmemory allocation of 32 "
      "bytes failed");
}

TEST_F(BaseDeath, IndexOutOfRangeIsFatal) {
  EXPECT_EXIT(
      {
        Vec<int> list;
        list.push(1);
        (void)list[3];
      },
      testing::ExitedWithCode(77), "index out of bounds: the len is 1 but the index is 3");
  // Index 1 is the first one past the end, so the check has to go by the number of items, not by
  // the room in the block.
  EXPECT_EXIT(
      {
        BlockList<int> list;
        list.push(1);
        (void)list[1];
      },
      testing::ExitedWithCode(77), "index out of bounds: the len is 1 but the index is 1");
}

TEST_F(Base, FatalTextIsCutAt511BytesAndTerminated) {
  char buffer[kFatalBufferSize];
  // With no zero byte in the buffer beforehand, the terminator found later must have been written
  // by the call.
  std::memset(buffer, 'x', sizeof buffer);
  std::string long_message(600, 'm');
  const FormatArg arg = to_format_arg(StringView(long_message.data(), long_message.size()));
  usize length = format_fatal_text(buffer, {"src/lib.rs", 12, 5}, "{}", &arg, 1);
  EXPECT_EQ(length, 511u);
  // The location takes 41 bytes and ":\n" two more, so at most 468 of the 600 message bytes fit.
  EXPECT_EQ(buffer[511], '\0');
  EXPECT_EQ(std::string(buffer, 41), "drelk: FATAL: panicked at src/lib.rs:12:5");
  EXPECT_EQ(std::string(buffer + 41, 2), ":\n");

  const FormatArg size = to_format_arg(64u);
  length = format_fatal_text(buffer, {"a.cpp", 3, 9}, "memory allocation of {} bytes failed", &size, 1);
  EXPECT_EQ(std::string(buffer, length),
            "drelk: FATAL: panicked at a.cpp:3:9:\nmemory allocation of 64 bytes failed\r\n");
  // The buffer still holds the longer text of the first call, so the shorter one needs its own
  // terminator.
  EXPECT_EQ(buffer[length], '\0');
}

}  // namespace
