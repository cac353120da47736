#pragma once
// The log: every message becomes one time-stamped line in the log file (when
// there is one) and, behind "drelk: ", one text on the host's debug output.
#include "drelk-rt/files.h"

namespace drelk {

// Opens the log at `path` when `file_enabled`, and starts the line clock in every case.
void open_log(const WideString& path, bool file_enabled);

void log_message(StringView text);
// log_message of the text format_to writes.
void log_arguments(StringView format, const FormatArg* args, usize count);

// Marked cold: logging is off the paths that run every frame, so the paths
// that log are laid out as the rare ones and this stays small at each caller.
template <class... Args>
[[gnu::cold]] void log_format(StringView template_text, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    log_message(template_text);
  } else {
    const FormatArg list[] = {FormatArg(), to_format_arg(args)...};
    log_arguments(template_text, list + 1, sizeof...(Args));
  }
}

// While one lives, the lines' writes to the log file are held back and given
// to the file together, in one write per 64 KiB, so that a run of many lines
// costs few writes. The debug output still gets each line as it comes, and a
// fatal error writes the lines held before its own text. One at a time.
class HeldLogWrites {
 public:
  HeldLogWrites();
  ~HeldLogWrites();
  HeldLogWrites(const HeldLogWrites&) = delete;
  HeldLogWrites& operator=(const HeldLogWrites&) = delete;
};

}  // namespace drelk
