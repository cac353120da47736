#pragma once
// The saved settings of a mod's "settings.toml".
#include "drelk/configuration.h"

namespace drelk {

// Parses `text` and keeps the sections `keys`, `mod` and `mod.`... (a section
// here is the text before a key's last dot): one setting per full key
// (compared byte for byte) with its last value, section by section in order of
// first appearance, each section's keys in the order of their first
// occurrence, full keys in ASCII lower case. They come after the settings of
// `configuration`, read apart from them (merge() takes them in). Its parse
// errors, then every other section named as ignored, go to `messages` as
// MessageSource::SettingsFile. Gives the number of saved settings.
usize read_saved_settings(String text, Configuration& configuration, StartupMessages& messages);

}  // namespace drelk
