// drelk/bus.h: the bus, the memory region that the mods of the drelk family in
// one process share, as a contract for every mod and host that reads it or
// calls through it: where the region lies, its header, mod slots and export
// records, the rules of the slots (which one a mod takes, its heartbeat, its
// generation), who may read and write what under which lock, and the command
// entry through which one mod calls another's commands, with its results and
// the encoding of its values. Plain C99, also valid C++; it includes
// drelk/host.h for its types and calling convention.
//
// A mod of the framework attaches at start-up: it finds or creates the region,
// takes a slot with its name, version and command entry, and publishes its
// commands as export records; every tick it beats in its slot; drelk_unload
// frees its export records. The framework's mods call others through
// TickContext::call; this header is for everybody else.
//
// Calling another mod's command, step by step:
//   1. Find the region at the first of its addresses whose header reads as
//      one (magic, version, ready). Never create one to call through.
//   2. Take the region's lock (`header.lock`, with the host's `lock` service
//      pair, or TryAcquireSRWLockExclusive with a bounded wait: another mod may
//      have left the word taken). Find the slot whose `name` is the mod's and
//      whose generation is not 0, check that it is alive (DRELK_BUS_ALIVE_MS)
//      and that one of its export records names the command; copy the slot's
//      `entry` and `generation`. Give the lock back.
//   3. Call the entry (never with the lock held: the callee may take it).
//   4. Read the answer: at most `capacity` bytes, of the kind the result says.
//
// Who calls: a mod from any of its callbacks, or a host. The entry runs the
// command's handler on the caller's thread, and a handler may call the game,
// which is only safe on the thread that runs the game's frames (the one that
// calls drelk_input_hook). So a host calls command entries only on that
// thread, as the mods do from their ticks: before or after its call of the
// hook, never from another thread. The entry needs no other care: its busy
// byte keeps it from running beside the callee's own tick, unload or another
// call (it answers DRELK_COMMAND_BUSY at once then, and never waits), and a
// stopped mod answers DRELK_COMMAND_NOT_RUNNING. Only call an entry while its
// DLL is loaded: a mod frees its export records in drelk_unload, which a host
// calls before it unloads a DLL, so a command found in step 2 belongs to a
// loaded copy (unless that copy's unload found the lock taken for a second and
// left its records, as its log then says).
//
// Across versions: `magic` and `version` in the header name this layout; a
// region with another magic or version is no region of this contract, and is
// neither read nor written.
#ifndef DRELK_BUS_H
#define DRELK_BUS_H

#include "host.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Where the region lies: a 256 KiB allocation of its own, committed and
// writable, at the first of four fixed addresses (DRELK_BUS_ADDRESS, then each
// DRELK_BUS_ADDRESS_STEP higher) where nothing else lies. The first mod creates
// it through the game's VirtualAlloc at exactly that address; the others find
// it with VirtualQueryEx. A host keeps the four addresses free.
#define DRELK_BUS_ADDRESS 0x44524C000000ull
#define DRELK_BUS_ADDRESS_STEP 0x10000000ull
#define DRELK_BUS_ADDRESSES 4
#define DRELK_BUS_SIZE 0x40000u

#define DRELK_BUS_MAGIC 0x315355424B4C5244ull  // the bytes "DRLKBUS1" as a little-endian 8-byte word
#define DRELK_BUS_VERSION 1u
#define DRELK_BUS_SLOTS 64
#define DRELK_BUS_EXPORT_RECORDS 512
#define DRELK_BUS_NAME_SIZE 48          // a mod's or a command's name: at most 47 bytes, then zero bytes
#define DRELK_BUS_VERSION_TEXT_SIZE 16  // a mod's version: at most 16 bytes, zero-padded
#define DRELK_BUS_EXPORT_TEXT_SIZE 120  // a command's description: at most 119 bytes, then zero bytes
#define DRELK_BUS_RESERVED_SIZE 131072u
// A slot is alive while its heartbeat is less than this many milliseconds old
// (or ahead of the reader's clock).
#define DRELK_BUS_ALIVE_MS 5000u

// Every text field is UTF-8, cut at a character boundary and padded with zero
// bytes; it ends at its first zero byte. Fields that are not UTF-8 are another
// writer's mistake: skip them, leave them as they are.

// The header, written once by the region's creator: `magic`, `version`,
// `size` and `counter`, then `ready` with release order. Nobody writes it after
// that (but for the lock word). A reader waits for `ready` (acquire order)
// before it trusts the rest; the framework waits up to 50 ms for a creator.
typedef struct drelk_bus_header {
  drelk_u64 magic;      // 0: DRELK_BUS_MAGIC; 0 while the creator has not written it yet
  drelk_u32 version;    // 8: DRELK_BUS_VERSION
  drelk_u32 size;       // 12: DRELK_BUS_SIZE
  drelk_u64 lock;       // 16: the region's lock word, for the host's `lock` and `unlock` services
  drelk_u32 ready;      // 24: 1 once every other header field is written
  drelk_u32 unused_28;  // 28
  drelk_u64 counter;    // 32: 1 when created; for other mods' own use under the lock, never read by drelk
  drelk_u8 unused_40[24];
} drelk_bus_header;

// A mod slot. A mod takes, under the lock, the first slot with a generation
// other than 0 whose name is exactly its own (a name of more than 47 bytes,
// stored cut, is never found again), else the first slot whose generation is
// 0; with none left it runs without the bus. It writes `name`,
// `version`, the next `generation`, `heartbeat` and `entry` there, all under
// the lock. Only the slot's owner writes it; everybody may read it under the
// lock, the heartbeat also without.
typedef struct drelk_bus_slot {
  char name[DRELK_BUS_NAME_SIZE];  // 0
  // 48: how often the slot was taken; 0 = never (the slot is free), and after
  // 0xFFFFFFFF comes 1. While a slot keeps the generation a reader saw, the
  // start-up that wrote it still holds the slot, its entry and its records.
  drelk_u32 generation;
  drelk_u32 unused_52;
  // 56: the owner's clock in milliseconds (the host's QueryPerformanceCounter
  // × 1000 ÷ its frequency), stored every tick as one aligned 8-byte write
  // without the lock, and never again once the owner stops or another
  // start-up holds the slot.
  drelk_u64 heartbeat;
  drelk_u64 entry;                            // 64: the address of the mod's drelk_command_entry_fn
  char version[DRELK_BUS_VERSION_TEXT_SIZE];  // 72
} drelk_bus_slot;

// An export record: one command that a mod offers. A mod writes and frees only
// records it owns, under the lock: at start-up it frees those with its owner
// number and writes its commands into free records, in record order; at
// unload it frees its own. Records whose owner is beyond DRELK_BUS_SLOTS are
// another writer's mistake, left as they are.
typedef struct drelk_bus_export {
  drelk_u16 owner;  // 0: the slot's index + 1; 0 = free
  drelk_u8 flag;    // 2: the mod's own byte for the command, published unchanged
  drelk_u8 unused_3[5];
  char name[DRELK_BUS_NAME_SIZE];         // 8
  char text[DRELK_BUS_EXPORT_TEXT_SIZE];  // 56
} drelk_bus_export;

typedef struct drelk_bus_region {
  drelk_bus_header header;                             // 0
  drelk_bus_slot slots[DRELK_BUS_SLOTS];               // 64
  drelk_bus_export exports[DRELK_BUS_EXPORT_RECORDS];  // 5696
  drelk_u8 reserved[DRELK_BUS_RESERVED_SIZE];          // 95808: other mods' area; drelk never reads or writes it
  drelk_u8 unused[35264];                              // 226880: nobody's
} drelk_bus_region;

// ---------------------------------------------------------------------------
// The command entry, at `entry` of a mod's slot, in the Windows x64 calling
// convention (DRELK_CALL). It runs the command `name` (`name_length` bytes of
// UTF-8, compared byte for byte) with the encoded `arguments`, and writes the
// encoded answer, or for DRELK_COMMAND_FAILED the error's text (UTF-8, cut to
// `capacity` bytes, possibly inside a character), into `answer`; the answer's
// length goes to `answer_length`, 0 for every other result. It writes nothing
// past `capacity` bytes. A null pointer is refused (DRELK_COMMAND_MALFORMED)
// where its length says there are bytes, or for `answer_length`; null with a
// length of 0 is an empty part. `reserved` is ignored: pass 0.
typedef drelk_i32(DRELK_CALL* drelk_command_entry_fn)(drelk_u64 reserved, const drelk_u8* name, drelk_usize name_length,
                                                      const drelk_u8* arguments, drelk_usize arguments_length,
                                                      drelk_u8* answer, drelk_usize capacity,
                                                      drelk_usize* answer_length);

// Results of the command entry. The checks come in this order: a null
// pointer (MALFORMED), the busy byte (BUSY), a stopped mod (NOT_RUNNING), a
// name that is not UTF-8 (NO_SUCH_COMMAND), arguments that are no value list
// (MALFORMED), the mod's state held by its own code (BUSY), no command of that
// name (NO_SUCH_COMMAND), the command's handler already running (BUSY); then
// the handler runs (DONE or FAILED), and DONE with an answer longer than
// `capacity` becomes ANSWER_TOO_BIG.
enum drelk_command_result {
  DRELK_COMMAND_DONE = 0,              // the answer: the handler's values, encoded
  DRELK_COMMAND_NO_SUCH_COMMAND = -1,  // no command has that name, or the name is not UTF-8
  DRELK_COMMAND_BUSY = -2,             // the mod is inside its tick, its unload or another call: try again later
  DRELK_COMMAND_FAILED = -3,           // the handler failed; the answer is its error's text
  DRELK_COMMAND_NOT_RUNNING = -4,      // the mod is stopped (or never started)
  DRELK_COMMAND_ANSWER_TOO_BIG = -5,   // the encoded answer does not fit in `capacity`; nothing is written
  DRELK_COMMAND_MALFORMED = -6         // the arguments are no value list, or a null pointer as above
};

// ---------------------------------------------------------------------------
// Values: arguments and answers are lists of values, each a tag byte and its
// content, one after another, little-endian. A list with an unknown tag, a
// value cut short or a text that is not UTF-8 is malformed as a whole.
enum drelk_value_tag {
  DRELK_VALUE_NUMBER = 1,        // 8 bytes, passed on unchanged (the framework knows no meaning for them)
  DRELK_VALUE_OTHER_NUMBER = 2,  // 8 bytes, as NUMBER, for a number of a second kind
  DRELK_VALUE_BOOL = 3,          // 1 byte: 0 is false, anything else true
  DRELK_VALUE_TEXT = 4,          // a 2-byte length, then that many bytes of UTF-8
  DRELK_VALUE_TRIPLE = 5         // three 4-byte numbers
};
#define DRELK_VALUE_TEXT_MAX 0xFFFFu

// ---------------------------------------------------------------------------
// Layout checks, with drelk/host.h's DRELK_LAYOUT_CHECK.
#define DRELK_BUS_AT(type, field, offset) DRELK_LAYOUT_CHECK(type##_##field, DRELK_OFFSETOF(type, field) == (offset))
DRELK_LAYOUT_CHECK(bus_header_size, sizeof(drelk_bus_header) == 64);
DRELK_BUS_AT(drelk_bus_header, version, 8);
DRELK_BUS_AT(drelk_bus_header, size, 12);
DRELK_BUS_AT(drelk_bus_header, lock, 16);
DRELK_BUS_AT(drelk_bus_header, ready, 24);
DRELK_BUS_AT(drelk_bus_header, counter, 32);
DRELK_LAYOUT_CHECK(bus_slot_size, sizeof(drelk_bus_slot) == 88);
DRELK_BUS_AT(drelk_bus_slot, generation, 48);
DRELK_BUS_AT(drelk_bus_slot, heartbeat, 56);
DRELK_BUS_AT(drelk_bus_slot, entry, 64);
DRELK_BUS_AT(drelk_bus_slot, version, 72);
DRELK_LAYOUT_CHECK(bus_export_size, sizeof(drelk_bus_export) == 176);
DRELK_BUS_AT(drelk_bus_export, flag, 2);
DRELK_BUS_AT(drelk_bus_export, name, 8);
DRELK_BUS_AT(drelk_bus_export, text, 56);
DRELK_BUS_AT(drelk_bus_region, slots, 64);
DRELK_BUS_AT(drelk_bus_region, exports, 5696);
DRELK_BUS_AT(drelk_bus_region, reserved, 95808);
DRELK_BUS_AT(drelk_bus_region, unused, 226880);
DRELK_LAYOUT_CHECK(bus_region_size, sizeof(drelk_bus_region) == DRELK_BUS_SIZE);
#undef DRELK_BUS_AT

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // DRELK_BUS_H
