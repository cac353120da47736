#pragma once
// The test mod of many actions (many_actions_mod.cpp) as the mod, its
// benchmark and its test name it.
#include "drelk-rt/base/string_view.h"

namespace drelk::many_actions {

inline constexpr StringView kModId = "drelk_many_actions";
// The actions are this and four digits: `action_0000`, `action_0001`, ...
inline constexpr StringView kActionPrefix = "action_";

}  // namespace drelk::many_actions
