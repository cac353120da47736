#pragma once
// Reading settings from the merged configuration: what the mods read too
// (include/drelk/settings.h) and the framework's sections.
#include "drelk/configuration.h"
#include "include/drelk/settings.h"

namespace drelk {

// The sections the framework knows.
inline constexpr StringView kFrameworkSection = "drelk";
inline constexpr StringView kKeysSection = "keys";
inline constexpr StringView kModSection = "mod";

}  // namespace drelk
