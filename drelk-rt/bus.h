#pragma once
// The bus: one memory region at a fixed address shared by every mod of the
// family in the process. It holds a directory of mod slots (name, version,
// heartbeat and the address of each mod's command entry) and a table of the
// commands the mods publish; include/drelk/bus.h is its layout and its rules.
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/link.h"
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"
#include "include/drelk/bus.h"
#include "include/drelk/value.h"

namespace drelk {

// A build may place them elsewhere (ThreadSanitizer keeps these addresses for itself).
#ifdef DRELK_BUS_CANDIDATES
inline constexpr u64 kBusCandidates[DRELK_BUS_ADDRESSES] = {DRELK_BUS_CANDIDATES};
#else
inline constexpr u64 kBusCandidates[DRELK_BUS_ADDRESSES] = {
    DRELK_BUS_ADDRESS, DRELK_BUS_ADDRESS + DRELK_BUS_ADDRESS_STEP, DRELK_BUS_ADDRESS + 2 * DRELK_BUS_ADDRESS_STEP,
    DRELK_BUS_ADDRESS + 3 * DRELK_BUS_ADDRESS_STEP};
#endif
static_assert(DRELK_BUS_ADDRESSES == 4);
inline constexpr u64 kBusRegionSize = DRELK_BUS_SIZE;
inline constexpr u32 kBusSlots = DRELK_BUS_SLOTS;
inline constexpr u32 kBusExportRecords = DRELK_BUS_EXPORT_RECORDS;
// A slot counts as alive while its heartbeat is less than this old.
inline constexpr u64 kBusAliveMs = DRELK_BUS_ALIVE_MS;

// The longest this mod waits for the region's lock before it leaves the
// region alone: the lock word is other mods' as much as ours. A call of
// another mod's command, made inside a tick, waits less.
inline constexpr u64 kBusLockWaitMs = 1000;
inline constexpr u64 kBusCallLockWaitMs = 50;
// The most bytes of an answer a call takes.
inline constexpr usize kBusCallAnswerCapacity = 0x20000;

// This mod's connection to the region, decided once at start-up.
struct BusConnection {
  bool attached = false;
  u32 slot = 0;
  u64 region = 0;
  // The slot's generation this start-up wrote: while the slot still holds it,
  // the slot and its export records are this copy's.
  u32 generation = 0;
};

// What the bus publishes of one export.
struct PublishedExport {
  StringView name;
  StringView text;
  u8 flag = 0;
};

// A slot as another mod reads it back.
struct DirectoryEntry {
  String name;
  String version;
  bool alive = false;
};

// Finds, creates or joins the region, takes this mod's slot (with `entry`, the
// address of its command entry) and publishes `exports`; logs the outcome in
// one line (more when not every export fits or other mods' entries are not
// well-formed). Never fails start-up: without a region, a free slot or the
// region's lock the connection stays unattached.
BusConnection attach_bus(StringView mod_id, StringView version, const Vec<PublishedExport>& exports, u64 entry,
                         u64 now_ms);

// The tick's first step: one aligned 8-byte store, no lock; nothing once a
// later start-up holds the slot.
void heartbeat(const BusConnection& connection, u64 now_ms);

// Why the bus left the region as it was.
enum class BusRefusal : u8 {
  None,
  NotAttached,
  LockStayedTaken,  // the region's lock stayed taken for kBusLockWaitMs
  SlotTakenAgain,   // a later start-up of this mod holds the slot and its records now
};

struct Publication {
  usize written = 0;
  BusRefusal refusal = BusRefusal::None;
};

// Replaces this mod's export records, while the slot is still this start-up's.
Publication publish_exports(const BusConnection& connection, const Vec<PublishedExport>& exports);

// Unload's step: frees this copy's export records. When a later start-up holds
// the slot, or the lock stays taken, it leaves the region alone and logs why.
void withdraw_exports(const BusConnection& connection);

// Every slot ever taken, in slot order; empty when not attached, nothing when
// the region's lock stayed taken.
Optional<Vec<DirectoryEntry>> list_mods(const BusConnection& connection, u64 now_ms);

// Calls the command `command` of the mod `mod` through its command entry, on
// this thread, as include/drelk/bus.h says: the slot holding the name, alive,
// publishing the command and with its entry in executable memory (where the
// system can be asked) is found under the region's lock, its generation is
// checked again before the call, and the answer is taken within
// kBusCallAnswerCapacity bytes and decoded. The errors are TickContext::call's.
ErrorOr<Vec<Value>> call_export(const BusConnection& connection, StringView mod, StringView command,
                                const Vec<Value>& arguments);

}  // namespace drelk
