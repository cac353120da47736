/*
 * Turns the host's performance counter into microseconds and milliseconds. A reading is scaled by
 * one plain division where the frequency allows it, otherwise through a 128-bit product, because
 * counter × 1,000,000 can pass 64 bits.
 */
#include "drelk-rt/base/clock.h"

#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/host_services.h"

namespace drelk {
namespace {

struct U128 {
  u64 high;
  u64 low;
};

U128 multiply(u64 a, u64 b) {
  u64 a_low = a & 0xFFFFFFFF, a_high = a >> 32;
  u64 b_low = b & 0xFFFFFFFF, b_high = b >> 32;
  u64 low_low = a_low * b_low;
  u64 high_low = a_high * b_low;
  u64 low_high = a_low * b_high;
  u64 high_high = a_high * b_high;
  // Three terms below 2^32 can't overflow here; the upper half is the carry into the high word.
  u64 middle = (low_low >> 32) + (high_low & 0xFFFFFFFF) + (low_high & 0xFFFFFFFF);
  return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32), (middle << 32) | (low_low & 0xFFFFFFFF)};
}

// (high:low) ÷ d for high < d, by two steps of 64-by-32-bit long division on
// the normalised divisor (so that no compiler helper for 128-bit division is
// needed).
u64 divide_narrow(u64 high, u64 low, u64 d) {
  constexpr u64 kBase = 1ull << 32;
  // The shift sets the divisor's top bit, which keeps each guessed quotient digit at most two too
  // large. The builtin is undefined for 0, so d must not be 0.
  int shift = __builtin_clzll(d);
  d <<= shift;
  u64 d_high = d >> 32, d_low = d & 0xFFFFFFFF;
  // A shift by 64 would be undefined, hence the separate case for 0.
  u64 top = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  u64 rest = low << shift;
  u64 rest_high = rest >> 32, rest_low = rest & 0xFFFFFFFF;

  u64 q1 = top / d_high;
  u64 remainder = top - q1 * d_high;
  while (q1 >= kBase || q1 * d_low > kBase * remainder + rest_high) {
    --q1;
    remainder += d_high;
    // From here the product with kBase would overflow, and the digit needs no further correction.
    if (remainder >= kBase) break;
  }
  // The terms may wrap, but the true result is below d, so it comes out right modulo 2^64.
  u64 middle = top * kBase + rest_high - q1 * d;

  u64 q0 = middle / d_high;
  remainder = middle - q0 * d_high;
  while (q0 >= kBase || q0 * d_low > kBase * remainder + rest_low) {
    --q0;
    remainder += d_high;
    if (remainder >= kBase) break;
  }
  return q1 * kBase + q0;
}

}  // namespace

u64 mul_div(u64 a, u64 b, u64 d) {
  U128 product = multiply(a, b);
  // The remainder meets divide_narrow's high < d and drops only quotient bits above the low 64.
  return divide_narrow(product.high % d, product.low, d);
}

u64 counter_to_us(i64 counter, i64 frequency) {
  constexpr i64 kMicrosecondsPerSecond = 1000000;
  if (frequency < 1 || counter <= 0) return 0;
  // A counter of whole megahertz (10 MHz on current systems) needs one division.
  if (frequency % kMicrosecondsPerSecond == 0) return static_cast<u64>(counter / (frequency / kMicrosecondsPerSecond));
  // For example, 7,159,090 counts at 3,579,545 Hz give 2,000,000.
  return mul_div(static_cast<u64>(counter), kMicrosecondsPerSecond, static_cast<u64>(frequency));
}

namespace {
constinit i64 g_kept_frequency = 0;  // 0: not kept yet
}  // namespace

void keep_counter_frequency() { atomic::store_relaxed(&g_kept_frequency, host::perf_frequency()); }

u64 now_us() {
  i64 frequency = atomic::load_relaxed(&g_kept_frequency);
  if (frequency == 0) frequency = host::perf_frequency();
  return counter_to_us(host::perf_counter(), frequency);
}

u64 now_ms() { return now_us() / 1000; }

}  // namespace drelk
