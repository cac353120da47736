#pragma once
// Whether a range of the process's memory is there to be read, asked of the
// system (VirtualQueryEx) rather than found out by a fault. Used before the
// library walks memory that others own: the game's module and its pools.
#include "drelk-rt/base/types.h"

namespace drelk {

enum class Readable : u8 {
  Yes,      // every byte lies in committed memory that may be read
  No,       // some byte does not
  Unknown,  // the system's query function is not available
};

// [address, address + size) as the system describes it now, or as it did
// since the last forget_memory_map(): readable regions are remembered.
Readable query_readable(u64 address, u64 size);

// The range may be read: the system says so, or there is no way to ask (then
// the callers' own plausibility tests are all there is, as before).
inline bool may_read(u64 address, u64 size) { return query_readable(address, size) != Readable::No; }

// The byte at `address` lies in committed memory that may be executed, as the
// system describes it now (nothing is remembered), or there is no way to ask.
bool may_execute(u64 address);

// Forgets the remembered regions; memory may have changed since.
void forget_memory_map();

}  // namespace drelk
