#pragma once
// What the framework keeps of a mod's registration: the ModBuilder's record,
// which start-up turns into the Runtime.
#include "drelk/registry.h"

namespace drelk {

struct ModRecord {
  String identifier;
  String version;
  String author;
  String description;
  String extra;
  Registry registry;
  Vec<UnloadHook> unload_hooks;
  Vec<TimerCallback> start_timers;
  Vec<Export> exports;
  // Where the mod's settings messages go, each in the budget of the source
  // of the key's line; without it they are dropped.
  StartupMessages* settings_messages = nullptr;
  String settings_section;  // "mod.<identifier>", made at the first report by key
};

}  // namespace drelk
