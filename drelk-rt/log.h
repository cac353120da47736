#pragma once
// The log: every message becomes one time-stamped line in the log file (when
// there is one) and, behind "drelk: ", one text on the host's debug output.
#include "drelk-rt/files.h"

namespace drelk {

// Opens the log at game_path(`relative`) when `file_enabled`, and starts the
// line clock in every case. A file that can't be created is said in one text
// on the debug output, with the system's error code when it is known.
void open_log(StringView relative, bool file_enabled);

void log_message(StringView text);

template <class... Args>
void log_format(StringView template_text, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    log_message(template_text);
  } else {
    log_message(format(template_text, args...));
  }
}

// The line as written to the file: "[{:>6}.{:03}] {}" and CR LF.
String format_log_line(u64 elapsed_ms, StringView text);

}  // namespace drelk
