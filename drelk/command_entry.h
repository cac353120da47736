#pragma once
// The command entry: the one function through which other mods of the family
// call this mod's exports. Its address goes into this mod's bus slot; its
// contract is include/drelk/bus.h's.
#include "drelk-rt/bus.h"

namespace drelk {

// Results of the command entry, as the bus's header gives them.
enum CommandCode : i32 {
  kCommandDone = DRELK_COMMAND_DONE,
  kNoSuchCommand = DRELK_COMMAND_NO_SUCH_COMMAND,  // or the name is not UTF-8
  kCommandBusy = DRELK_COMMAND_BUSY,               // the caller may try again
  kCommandFailed = DRELK_COMMAND_FAILED,           // the answer is the error's text
  kModNotRunning = DRELK_COMMAND_NOT_RUNNING,
  kAnswerTooBig = DRELK_COMMAND_ANSWER_TOO_BIG,
  kMalformedArguments = DRELK_COMMAND_MALFORMED,  // also a null pointer for bytes said to be there
};

// Runs the export `name` with the encoded `arguments` and writes its encoded
// answer (or, for kCommandFailed, the error's text) into `answer`. Refuses at
// once while a tick, an unload or another call holds the busy byte. The first
// argument is reserved and ignored.
DRELK_HOSTCALL i32 command_entry(u64 reserved, const u8* name, usize name_length, const u8* arguments,
                                 usize arguments_length, u8* answer, usize capacity, usize* answer_length);

using CommandEntryFn = decltype(&command_entry);
static_assert(__is_same(CommandEntryFn, drelk_command_entry_fn), "the entry has the bus's signature");

// Start-up's bus step: attaches with the export table's commands and this
// library's command entry.
BusConnection join_bus(StringView mod_id, StringView version);

}  // namespace drelk
