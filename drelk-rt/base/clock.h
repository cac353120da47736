#pragma once
// Time from the host's performance counter.
#include "drelk-rt/base/types.h"

namespace drelk {

// Low 64 bits of a × b ÷ d, computed exactly in 128 bits; d must not be 0.
u64 mul_div(u64 a, u64 b, u64 d);

// Microseconds: counter × 1,000,000 ÷ frequency; 0 when the frequency is below 1.
u64 counter_to_us(i64 counter, i64 frequency);

u64 now_us();
u64 now_ms();

// Reads the counter's frequency once for the clock to keep: the system fixes
// it at boot. Until then every reading asks the host for it too.
void keep_counter_frequency();

}  // namespace drelk
