#pragma once
// What the framework keeps of a mod's registration: the ModBuilder's record,
// which start-up turns into the Runtime.
#include "drelk/registry.h"

namespace drelk {

// The settings of the mod's own section, found by their sub-keys: made at the
// mod's first settings report, so that each report is one look-up however
// many settings the section holds.
struct OwnSettings {
  bool made = false;
  String section;   // "mod.<identifier>"
  Vec<u32> places;  // the settings' places in the configuration
  NameIndex index;  // over `places`, by sub-key
  String sub_key;   // room for a sub-key that the configuration keeps in two parts
};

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
  // Start-up's messages, where the mod's settings reports go (within the
  // budget of the source of each key), and the look-up they use.
  StartupMessages* messages = nullptr;
  OwnSettings own_settings;
};

}  // namespace drelk
