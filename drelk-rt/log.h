#pragma once
// The log: its file, and its lines (include/drelk/log.h writes them).
#include "drelk-rt/files.h"
#include "include/drelk/log.h"

namespace drelk {

// Opens the log at game_path(`relative`) when `file_enabled`, and starts the
// line clock in every case. A file that can't be created is said in one text
// on the debug output, with the system's error code when it is known.
void open_log(StringView relative, bool file_enabled);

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
