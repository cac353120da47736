/*
 * Answers whether address ranges can be read by walking them region by region, and keeps up to
 * eight readable regions so that repeated questions need no system call. query_readable looks
 * there first and turns to ask_system on a miss, which stores what it finds. may_execute goes past
 * the store and asks each time. Remembered answers outlive a change in the memory until
 * forget_memory_map drops them.
 */
#include "drelk-rt/memory_map.h"

#include "drelk-rt/system_functions.h"
#include "drelk-rt/virtual_memory.h"

namespace drelk {
namespace {

constexpr usize kRememberedRegions = 8;
// A range spread over more regions than this is refused rather than walked.
constexpr u32 kMostQueries = 256;

struct Region {
  u64 start;
  u64 end;
};

// Home thread only, like every caller.
constinit Region g_remembered[kRememberedRegions] = {};
constinit usize g_remembered_count = 0;
constinit usize g_next_replaced = 0;

// The end of the remembered region that holds `address`, or 0.
u64 remembered_end(u64 address) {
  for (usize i = 0; i < g_remembered_count; ++i) {
    if (address >= g_remembered[i].start && address < g_remembered[i].end) return g_remembered[i].end;
  }
  return 0;
}

void remember(Region region) {
  if (g_remembered_count < kRememberedRegions) {
    g_remembered[g_remembered_count++] = region;
    return;
  }
  // With all eight slots full, the oldest entry is overwritten, in a circle.
  g_remembered[g_next_replaced] = region;
  g_next_replaced = (g_next_replaced + 1) % kRememberedRegions;
}

// The end of the readable region that holds `address`, or 0 when it is not readable.
u64 ask_system(const MemoryFunctions& system, u64 address) {
  MemoryBasicInformation info = {};
  usize answered =
      system.virtual_query_ex(system.get_current_process(), reinterpret_cast<const void*>(address), &info, sizeof info);
  if (answered < memory::kAnswerNeeded || info.state != memory::kCommit || !memory::readable_protection(info.protect))
    return 0;
  u64 end = info.base_address + info.region_size;
  // An end at or below the address also catches a sum that wrapped. Every accepted end thus lies
  // past the address, which keeps query_readable's walk moving forward.
  if (info.base_address > address || end <= address) return 0;
  remember({info.base_address, end});
  return end;
}

}  // namespace

Readable query_readable(u64 address, u64 size) {
  if (size == 0) return Readable::Yes;
  // The last byte is used, not the end, so a range that reaches the top of the address space
  // doesn't wrap to 0.
  u64 last = address + (size - 1);
  if (last < address) return Readable::No;
  const MemoryFunctions* system = memory_functions();
  bool can_ask = system != nullptr && system->virtual_query_ex != nullptr && system->get_current_process != nullptr;
  u32 queries = 0;
  for (u64 at = address;;) {
    u64 end = remembered_end(at);
    if (end == 0) {
      if (!can_ask) return Readable::Unknown;
      if (++queries > kMostQueries) return Readable::No;
      end = ask_system(*system, at);
      if (end == 0) return Readable::No;
    }
    // For 0x20 bytes at 0x1FF0 the last byte is 0x200F; a region ending at 0x2000 falls short, so
    // the walk goes on at 0x2000.
    if (end - 1 >= last) return Readable::Yes;
    at = end;
  }
}

bool may_execute(u64 address) {
  const MemoryFunctions* system = memory_functions();
  if (system == nullptr || system->virtual_query_ex == nullptr || system->get_current_process == nullptr) return true;
  MemoryBasicInformation info = {};
  usize answered = system->virtual_query_ex(system->get_current_process(), reinterpret_cast<const void*>(address),
                                            &info, sizeof info);
  return answered >= memory::kAnswerNeeded && info.state == memory::kCommit &&
         memory::executable_protection(info.protect) && info.base_address <= address &&
         address - info.base_address < info.region_size;
}

void forget_memory_map() {
  // The old entries can stay in the array, as lookups stop at the count.
  g_remembered_count = 0;
  g_next_replaced = 0;
}

}  // namespace drelk
