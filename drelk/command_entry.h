#pragma once
// The command entry: the one function through which other mods of the family
// call this mod's exports. Its address goes into this mod's bus slot.
#include "drelk-rt/bus.h"

namespace drelk {

enum CommandCode : i32 {
  kCommandDone = 0,
  kNoSuchCommand = -1,  // or the name is not UTF-8
  kCommandBusy = -2,    // the caller may try again
  kCommandFailed = -3,  // the answer is the error's text
  kModNotRunning = -4,
  kAnswerTooBig = -5,
  kMalformedArguments = -6,  // also a null pointer for bytes said to be there
};

// Runs the export `name` with the encoded `arguments` and writes its encoded
// answer (or, for kCommandFailed, the error's text) into `answer`. Refuses at
// once while a tick, an unload or another call holds the busy byte. The first
// argument is reserved and ignored.
DRELK_HOSTCALL i32 command_entry(uptr reserved, const u8* name, usize name_length, const u8* arguments,
                                 usize arguments_length, u8* answer, usize capacity, usize* answer_length);

using CommandEntryFn = decltype(&command_entry);

// Start-up's bus step: attaches with the export table's commands and this
// library's command entry.
BusConnection join_bus(StringView mod_id, StringView version);

}  // namespace drelk
