#pragma once
// The game's on-screen notice.
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/game_layout.h"

namespace drelk {

inline constexpr usize kNoticeLimit = layout::notice::kMostBytes;
// Shows `text` on screen, without its NUL bytes and cut after 250 bytes;
// false when the game has no notice facility yet.
bool show_notice(StringView text);

}  // namespace drelk
