#pragma once
// What the framework keeps of a mod's registration: the ModBuilder's record,
// which start-up turns into the Runtime.
#include "drelk/registry.h"

namespace drelk {

// A settings message of the mod's, with the place among the configuration's
// entries of the entry it is about (none when no entry has the key).
struct SettingsReport {
  Optional<usize> entry;
  String text;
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
  Vec<SettingsReport> settings_reports;
};

}  // namespace drelk
