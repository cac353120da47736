#pragma once
// The log: every message becomes one time-stamped line in the mod's log file
// (when there is one) and, behind "drelk: ", one text on the host's debug
// output.
#include "drelk-rt/base/string.h"

namespace drelk {

void log_message(StringView text);

// One line, formatted as format() does.
template <class... Args>
void log_format(StringView template_text, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    log_message(template_text);
  } else {
    log_message(format(template_text, args...));
  }
}

}  // namespace drelk
