#pragma once
// The framework's own settings, `[drelk]` of the host text and "drelk.toml",
// and the check of the sections those two may hold. Problems are messages;
// the defaults stay.
#include "drelk/configuration.h"
#include "drelk/startup_messages.h"

namespace drelk {

inline constexpr u64 kModelWaitLimitMs = 60000;

struct FrameworkSettings {
  u64 model_wait_ms = 5000;
  u64 profile_ms = 0;  // 0: no profiler report
  bool enabled = true;
  bool log_file = true;
  bool update = true;            // kept with the settings; nothing acts on it
  bool profile_actions = false;  // time every action, command call and timer step
};

// Both read the settings of the host text and "drelk.toml"; each message is
// told to the source of the line it is about.

// Reads `[drelk]`.
FrameworkSettings read_framework_settings(const Configuration& configuration, StartupMessages& messages);

// One message per section (the text before a key's first dot) other than
// drelk, keys and mod, in order of first appearance.
void check_sections(const Configuration& configuration, StartupMessages& messages);

}  // namespace drelk
