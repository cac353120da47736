#include "drelk-rt/log.h"

#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/log_state.h"
#include "drelk-rt/base/static_cell.h"
#include "drelk-rt/system_functions.h"

namespace drelk {
namespace {

constexpr StringView kDebugPrefix = "drelk: ";
// Held lines go to the file once they reach this many bytes.
constexpr usize kHeldBytes = usize{64} * 1024;

// The lines held back from the file while a HeldLogWrites lives; guarded by
// the log's lock, and shown to the fatal path through g_log_state.
constinit bool g_holding = false;
constinit StaticCell<String> g_held;

// With the log's lock held: the bytes to the file. A failed or short write
// ends the file for good; the debug output goes on.
void write_locked(StringView bytes) {
  u32 written = 0;
  bool ok = host::write_file(g_log_state.file, bytes.data(), static_cast<u32>(bytes.size()), &written);
  if (ok && written == bytes.size()) {
    host::flush_file(g_log_state.file);
    return;
  }
  host::close_handle(g_log_state.file);
  g_log_state.open = 0;
}

// With the log's lock held: writes the held lines and holds none.
void write_held_locked() {
  String held = move(g_held.get());
  g_log_state.held = nullptr;
  g_log_state.held_size = 0;
  if (g_log_state.open == 1 && !held.empty()) write_locked(held.view());
}

void write_to_file(StringView line) {
  LogLock guard;
  if (g_log_state.open != 1) return;
  if (!g_holding) {
    write_locked(line);
    return;
  }
  String& held = g_held.get();
  held.append(line);
  g_log_state.held = held.data();
  g_log_state.held_size = held.size();
  if (held.size() >= kHeldBytes) write_held_locked();
}

// "[{:>6}.{:03}] " of the milliseconds since the log opened, as the formatter
// would write it; by hand, as every line begins with one.
void write_stamp(Writer& out, u64 elapsed_ms) {
  char text[32];
  usize at = sizeof text;
  text[--at] = ' ';
  text[--at] = ']';
  u64 milliseconds = elapsed_ms % 1000;
  for (int digit = 0; digit < 3; ++digit, milliseconds /= 10) text[--at] = static_cast<char>('0' + milliseconds % 10);
  text[--at] = '.';
  usize seconds_end = at;
  u64 seconds = elapsed_ms / 1000;
  do {
    text[--at] = static_cast<char>('0' + seconds % 10);
    seconds /= 10;
  } while (seconds != 0);
  while (seconds_end - at < 6) text[--at] = ' ';
  text[--at] = '[';
  out.put(StringView(text + at, sizeof text - at));
}

// A log line's parts: the text its writer writes, and its time.
struct LinePart {
  FormattedText::Write write_text;
  const void* context;
  u64 elapsed_ms;
};

void write_debug_line(Writer& out, const void* context) {
  const LinePart& part = *static_cast<const LinePart*>(context);
  out.put(kDebugPrefix);
  write_stamp(out, part.elapsed_ms);
  part.write_text(out, part.context);
  out.put("\r\n");
  out.put('\0');
}

// Logs the text `write_text(out, context)` writes. The line is made once,
// behind "drelk: " and before a NUL: the file gets the line, then the debug
// output all of it.
void log_line(FormattedText::Write write_text, const void* context) {
  LinePart part{write_text, context, saturating_sub(now_ms(), g_log_state.start_ms)};
  FormattedText text(write_debug_line, &part);
  usize size = text.view().size() - 1;  // the NUL at the end left out
  write_to_file(text.view().substr(kDebugPrefix.size(), size - kDebugPrefix.size()));
  // The debug output ends at a NUL: the line's own are left out there.
  char* bytes = text.data();
  usize kept = kDebugPrefix.size();
  while (kept < size && bytes[kept] != '\0') ++kept;
  for (usize at = kept; at < size; ++at) {
    if (bytes[at] != '\0') bytes[kept++] = bytes[at];
  }
  bytes[kept] = '\0';
  host::debug_output(bytes);
}

void write_text(Writer& out, const void* context) { out.put(*static_cast<const StringView*>(context)); }

// Said once, on the debug output, when the log's file can't be created: the
// one word the log says about itself (its lines go to the debug output either
// way), so that a player who finds no file (several mods and no `mods` folder,
// a folder without write rights, a full disk) learns which one and why. It is
// no log line, so it has no time stamp.
void report_unmade_file(StringView relative, Optional<u32> error) {
  String reason = error ? format("error {}", *error) : String::from("error code not known");
  String text = format("{}log: could not create {} ({}); the log goes to the debug output only\r\n", kDebugPrefix,
                       relative, reason);
  text.push('\0');
  host::debug_output(text.data());
}

}  // namespace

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

void log_message(StringView text) { log_line(write_text, &text); }

void log_arguments(StringView format, const FormatArg* args, usize count) {
  FormatArguments arguments{format, args, count};
  log_line(write_format_arguments, &arguments);
}

HeldLogWrites::HeldLogWrites() {
  LogLock guard;
  g_holding = true;
}

HeldLogWrites::~HeldLogWrites() {
  LogLock guard;
  g_holding = false;
  write_held_locked();
}

}  // namespace drelk
