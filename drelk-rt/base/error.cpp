#include "drelk-rt/base/error.h"

namespace drelk {
namespace {

// One text per kind, in the order of the kinds; `{}` takes the carried text.
constexpr StringView kTexts[] = {
    "not in game (no player yet)",
    "the entity no longer exists",
    "the game has no such model",
    "wrong kind of model",
    "the model is still streaming in",
    "the model did not stream in in time",
    "the game has no such weapon",
    "the ped has no inventory",
    "nothing found",
    "invalid argument: {}",
    "the game refused: {}",
    "not supported in this build yet: {}",
    "file error: {}",
    "no such mod or export (or the mod isn't running)",
    "the other mod is busy; try again",
    "failed: {}",
    "not ready yet",
};
static_assert(sizeof kTexts / sizeof kTexts[0] == kModErrorKinds, "one text per error kind");

}  // namespace

String ModError::message() const {
  StringView text = kTexts[static_cast<usize>(kind_)];
  if (carries_text(kind_)) return format(text, text_.view());
  return String::from(text);
}

}  // namespace drelk
