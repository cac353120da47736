/*
 * Checks the profiler's report text: samples go in through `add_sample`, and `take_report_if_due`
 * gives them back as lines once `profile_ms` has passed. Samples are given in microseconds and
 * shown in milliseconds. The first `report` call only opens the window, so a test needs a second
 * call, late enough, to see any lines.
 */
#include "drelk/profile.h"

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Profile : public Linked {
 protected:
  std::vector<std::string> report(u64 now) {
    std::vector<std::string> out;
    for (const String& line : profiler.take_report_if_due(now)) out.emplace_back(line.data(), line.size());
    return out;
  }
  Profiler profiler;
};

TEST_F(Profile, ReportOrdersByTotalThenNameWithItsColumns) {
  profiler.profile_ms = 1000;
  profiler.add_sample("timers", 2000);
  profiler.add_sample("timers", 3000);
  profiler.add_sample("action:restore_defaults", 9000);
  EXPECT_TRUE(report(500).empty());  // opens the window
  EXPECT_TRUE(report(1499).empty());
  // The window opened at 500, so 1499 is 999 later and too early, while 1500 is exactly 1000 later
  // and due. `timers` has 2000 + 3000 = 5000 us: total 5.000, mean 2.500.
  EXPECT_EQ(report(1500), (std::vector<std::string>{
                              "profile: 2 scope(s) (count, total, mean, min, max; ms)",
                              "profile: action:restore_defaults           1      9.000     9.000     9.000     9.000",
                              "profile: timers                            2      5.000     2.500     2.000     3.000",
                          }));
  EXPECT_TRUE(profiler.scopes.empty());
  EXPECT_TRUE(report(5000).empty());  // nothing measured since
}

TEST_F(Profile, EqualTotalsSortByNameAndValuesShowThreeDecimals) {
  profiler.profile_ms = 10;
  profiler.add_sample("timers", 999);
  // At 34 characters this name overflows its 28-wide column: it is not cut but pushes the numbers
  // to the right. Its total equals that of `timers`, so the name decides their order, not the
  // order of adding.
  profiler.add_sample("action:a_long_name_of_more_than_28", 999);
  profiler.add_sample("single", 1234567);
  profiler.add_sample("thousand", 1000);
  report(1);
  auto lines = report(11);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "profile: single                            1   1234.567  1234.567  1234.567  1234.567");
  EXPECT_EQ(lines[2], "profile: thousand                          1      1.000     1.000     1.000     1.000");
  EXPECT_EQ(lines[3], "profile: action:a_long_name_of_more_than_28      1      0.999     0.999     0.999     0.999");
  EXPECT_EQ(lines[4], "profile: timers                            1      0.999     0.999     0.999     0.999");
}

TEST_F(Profile, WithoutAnIntervalSamplesGrowInCountOnly) {
  for (int i = 0; i < 5; ++i) profiler.add_sample("action:menu", 10);
  // `profile_ms` keeps its default here, so no report comes due and the five samples stay folded
  // into one entry.
  EXPECT_TRUE(report(1'000'000).empty());
  ASSERT_EQ(profiler.scopes.size(), 1u);
  EXPECT_EQ(profiler.scopes[0].count, 5u);
  EXPECT_EQ(profiler.scopes[0].min_us, 10u);
}

}  // namespace
