/*
 * Sums timings by scope name and turns them into log lines. A ProfileTimer hands over its elapsed
 * time as it is destroyed, and take_report_if_due empties the scopes when it reports, so a report
 * covers one window only. Times stay in microseconds until the lines are made.
 */
#include "drelk/profile.h"

#include "drelk-rt/base/sort.h"
#include "drelk/shared_state.h"

namespace drelk {
namespace {

// Total first, then name in byte order.
bool comes_before(const ProfileScope& a, const ProfileScope& b) {
  if (a.total_us != b.total_us) return a.total_us > b.total_us;
  return a.name.view().compare(b.name.view()) < 0;
}

// The remainder is padded to three digits: 12345 gives "12.345" and 7 gives "0.007".
String milliseconds(u64 microseconds) { return format("{}.{:03}", microseconds / 1000, microseconds % 1000); }

}  // namespace

void Profiler::add_sample(StringView name, u64 microseconds) {
  ProfileScope* scope = nullptr;
  for (ProfileScope& candidate : scopes) {
    if (candidate.name == name) {
      scope = &candidate;
      break;
    }
  }
  // The minimum starts at the largest u64, so the first sample replaces it.
  if (scope == nullptr) scope = &scopes.emplace(ProfileScope{String::from(name), 0, 0, ~u64(0), 0});
  scope->count += 1;
  scope->total_us += microseconds;
  scope->min_us = min(scope->min_us, microseconds);
  scope->max_us = max(scope->max_us, microseconds);
}

void ProfileTimer::add_sample() {
  u64 elapsed = saturating_sub(now_us(), start_);
  String scope = format("{}{}", kind_, name_);
  shared_.borrow_mut()->profiler.add_sample(scope, elapsed);
}

Vec<String> Profiler::take_report_if_due(u64 now_ms) {
  Vec<String> lines;
  if (profile_ms == 0 || scopes.empty()) return lines;
  // Zero means no window is open: the first call that finds samples only opens one.
  if (window_start == 0) {
    window_start = now_ms;
    return lines;
  }
  if (saturating_sub(now_ms, window_start) < profile_ms) return lines;
  window_start = now_ms;
  Vec<ProfileScope> taken = scopes.take();
  stable_sort(taken, comes_before);
  lines.push(format("profile: {} scope(s) (count, total, mean, min, max; ms)", taken.size()));
  for (const ProfileScope& s : taken) {
    // A scope is created only together with its first sample, so the count divided by here is at
    // least 1.
    lines.push(format("profile: {:<28} {:>6} {:>10} {:>9} {:>9} {:>9}", s.name, s.count, milliseconds(s.total_us),
                      milliseconds(s.total_us / s.count), milliseconds(s.min_us), milliseconds(s.max_us)));
  }
  return lines;
}

}  // namespace drelk
