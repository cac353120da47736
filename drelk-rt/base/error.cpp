#include "drelk-rt/base/error.h"

namespace drelk {
namespace {

// One text per kind, in the order of the kinds, each ended by a NUL; `{}` takes
// the carried text. One string rather than a table of views: no pointer and
// size per text.
constexpr char kTexts[] =
    "not in game (no player yet)\0"
    "the entity no longer exists\0"
    "the game has no such model\0"
    "wrong kind of model\0"
    "the model is still streaming in\0"
    "the model did not stream in in time\0"
    "the game has no such weapon\0"
    "the ped has no inventory\0"
    "nothing found\0"
    "invalid argument: {}\0"
    "the game refused: {}\0"
    "not supported in this build yet: {}\0"
    "file error: {}\0"
    "no such mod or export (or the mod isn't running)\0"
    "the other mod is busy; try again\0"
    "failed: {}\0"
    "not ready yet\0";

constexpr usize count_texts(const char* texts, usize size) {
  usize count = 0;
  for (usize i = 0; i + 1 < size; ++i) count += texts[i] == '\0' ? 1 : 0;
  return count;
}
static_assert(count_texts(kTexts, sizeof kTexts) == kModErrorKinds, "one text per error kind");

StringView text_of(ModErrorKind kind) {
  const char* text = kTexts;
  for (usize i = static_cast<usize>(kind); i > 0; --i) text += StringView::from_cstr(text).size() + 1;
  return StringView::from_cstr(text);
}

}  // namespace

String ModError::message() const {
  StringView text = text_of(kind_);
  if (carries_text(kind_)) return format(text, text_.view());
  return String::from(text);
}

}  // namespace drelk
