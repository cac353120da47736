#include "drelk-rt/notice.h"

#include "drelk-rt/base/utf8.h"
#include "drelk-rt/game_binding.h"

namespace drelk {
namespace {

using ShowNoticeFn = void(DRELK_HOSTCALL*)(u64 facility, const char* text);

// Copies the text without its NUL bytes, at most 250 of them; a character
// that the cut would split is left out whole.
usize copy_without_nuls(StringView text, char (&out)[kNoticeLimit + 1]) {
  char kept[kNoticeLimit + kLongestUtf8Char - 1];  // enough to see a character run past the cut
  usize length = 0;
  for (usize i = 0; i < text.size() && length < sizeof kept; ++i) {
    if (text[i] != '\0') kept[length++] = text[i];
  }
  StringView shown = utf8_cut(StringView(kept, length), kNoticeLimit);
  for (usize i = 0; i < shown.size(); ++i) out[i] = shown[i];
  return shown.size();
}

}  // namespace

bool show_notice(StringView text) {
  u64 facility = game_global(layout::notice::kFacilityGlobal);
  // Notices are rare: what is known of the memory may be long out of date.
  forget_game_memory();
  if (!readable_field<u64>(facility, 0)) return false;
  char shown[kNoticeLimit + 1];
  usize length = copy_without_nuls(text, shown);
  shown[length] = '\0';
  game_function<ShowNoticeFn>(layout::notice::kShow)(facility, shown);
  return true;
}

}  // namespace drelk
