#pragma once
// Brantel: keeps pedestrians and cars far from the player thinned out, and can
// cap how much new traffic the game creates.
#include "include/drelk/drelk.h"

namespace brantel {

inline constexpr drelk::StringView kModId = "drelk_brantel";
inline constexpr drelk::StringView kModVersion = "1.0.0";

void register_mod(drelk::ModBuilder& builder);

}  // namespace brantel
