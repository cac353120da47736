#pragma once
// The log: every message becomes one time-stamped line in the mod's log file
// (when there is one) and, behind "drelk: ", one text on the host's debug
// output.
#include "drelk-rt/base/format.h"

namespace drelk {

void log_message(StringView text);
// log_message of the text format_to writes.
void log_arguments(StringView format, const FormatArg* args, usize count);

// One line, formatted as format() does. Marked cold: logging is off the paths
// that run every frame, so the paths that log are laid out as the rare ones
// and this stays small at each caller.
template <class... Args>
[[gnu::cold]] void log_format(StringView template_text, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    log_message(template_text);
  } else {
    const auto list = format_arg_list(args...);
    log_arguments(template_text, list.data(), sizeof...(Args));
  }
}

}  // namespace drelk
