#pragma once
// The game's on-screen notice.
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/game_layout.h"
#include "include/drelk/game.h"

namespace drelk {

// The most bytes show_notice (include/drelk/game.h) shows.
inline constexpr usize kNoticeLimit = layout::notice::kMostBytes;

}  // namespace drelk
