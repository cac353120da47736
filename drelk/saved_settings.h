#pragma once
// The saved settings of a mod's "settings.toml".
#include "drelk/startup_messages.h"

namespace drelk {

// Parses `text` pair by pair and keeps the sections `keys`, `mod` and `mod.`...
// (a section here is the text before a key's last dot): one entry per full key
// (compared byte for byte) with its last value, section by section in order of
// first appearance, each section's keys in the order of their first
// occurrence, full keys in ASCII lower case. Its parse errors, then every
// other section named as ignored, go to `messages` as MessageSource::SettingsFile.
Vec<ConfigEntry> read_saved_settings(StringView text, StartupMessages& messages);

}  // namespace drelk
