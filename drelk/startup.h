#pragma once
// Start-up: the one-time construction of the Runtime inside the first frame call.
#include "drelk/mod_record.h"
#include "drelk/runtime.h"
#include "drelk/settings_sources.h"

namespace drelk {

// Reads the settings, opens the log, lets the mod register and returns the new
// Runtime, or null when the mod does not run.
Runtime* start_up();

// Start-up's reading of the settings after the framework's sources: the mod's
// "settings.toml" taken into `config`, the mod registered into `record` on the
// merged configuration, its hotkeys bound, and every settings message of
// theirs in `config.messages`.
void register_on_settings(const ModDefinition& mod, u32 mod_count, FrameworkSources& config, ModRecord& record);

}  // namespace drelk
