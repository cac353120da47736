#include "drelk-rt/log.h"

#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/log_state.h"
#include "drelk-rt/system_functions.h"

namespace drelk {
namespace {

void write_to_file(const String& line) {
  LogLock guard;
  if (g_log_state.open != 1) return;
  u32 written = 0;
  bool ok = host::write_file(g_log_state.file, line.data(), static_cast<u32>(line.size()), &written);
  if (ok && written == line.size()) {
    host::flush_file(g_log_state.file);
    return;
  }
  // A failed or short write ends the file for good; the debug output goes on.
  host::close_handle(g_log_state.file);
  g_log_state.open = 0;
}

void write_to_debug_output(const String& line) {
  String text;
  text.reserve(line.size() + 8);
  text.append("drelk: ");
  for (char c : line.view()) {
    if (c != '\0') text.push(c);
  }
  text.push('\0');
  host::debug_output(text.data());
}

// Said once, on the debug output, when the log's file can't be created: the
// one word the log says about itself (its lines go to the debug output either
// way), so that a player who finds no file (several mods and no `mods` folder,
// a folder without write rights, a full disk) learns which one and why. It is
// no log line, so it has no time stamp.
void report_unmade_file(StringView relative, Optional<u32> error) {
  String reason = error ? format("error {}", *error) : String::from("error code not known");
  write_to_debug_output(
      format("log: could not create {} ({}); the log goes to the debug output only\r\n", relative, reason));
}

}  // namespace

String format_log_line(u64 elapsed_ms, StringView text) {
  String line;
  line.reserve(text.size() + 16);
  Writer out(line);
  write_formatted(out, "[{:>6}.{:03}] ", elapsed_ms / 1000, elapsed_ms % 1000);
  out.put(text);
  out.put("\r\n");
  return line;
}

void open_log(StringView relative, bool file_enabled) {
  WideString path = game_path(relative);
  bool unmade = false;
  Optional<u32> error;
  {
    LogLock guard;
    g_log_state.start_ms = now_ms();
    Optional<u64> file = file_enabled ? open_file(path, kAccessWrite, kCreateAlways) : none;
    if (file_enabled && !file) {
      unmade = true;
      error = last_system_error();  // before any other service call can change it
    }
    if (g_log_state.open == 1) host::close_handle(g_log_state.file);
    g_log_state.open = file ? 1 : 0;
    g_log_state.file = file.value_or(0);
  }
  if (unmade) report_unmade_file(relative, error);
}

void log_message(StringView text) {
  u64 elapsed = saturating_sub(now_ms(), g_log_state.start_ms);
  String line = format_log_line(elapsed, text);
  write_to_file(line);
  write_to_debug_output(line);
}

}  // namespace drelk
