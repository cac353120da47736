#pragma once
// The log: its file, and its lines (include/drelk/log.h writes them).
#include "drelk-rt/files.h"
#include "include/drelk/log.h"

namespace drelk {

// Opens the log at game_path(`relative`) when `file_enabled`, and starts the
// line clock in every case. A file that can't be created is said in one text
// on the debug output, with the system's error code when it is known.
void open_log(StringView relative, bool file_enabled);

// The line as written to the file: "[{:>6}.{:03}] {}" and CR LF.
String format_log_line(u64 elapsed_ms, StringView text);

}  // namespace drelk
