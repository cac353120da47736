#pragma once
// What the framework keeps of a mod's registration: the ModBuilder's record,
// which start-up turns into the Runtime.
#include "drelk/registry.h"

namespace drelk {

// A settings message of the mod's, with the source whose budget it counts in.
struct SettingsReport {
  MessageSource source;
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
