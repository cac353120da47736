#include "drelk-rt/base/fatal.h"

#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/log_state.h"

namespace drelk {

constinit LogState g_log_state = {0, 0, 0, 0, 0, nullptr, 0};

namespace {

// The thread that is reporting a fatal error, 0 before any does.
constinit u32 g_reporting_thread = 0;
constinit u8 g_fatal_reported = 0;

[[noreturn]] void end_process() {
  host::terminate();
  for (;;) __builtin_ia32_pause();
}

void write_to_log_file(const char* text, usize length) {
  u32 written = 0;
  // Lines the log holds back were logged before.
  if (g_log_state.held_size != 0) {
    host::write_file(g_log_state.file, g_log_state.held, static_cast<u32>(g_log_state.held_size), &written);
  }
  host::write_file(g_log_state.file, text, static_cast<u32>(length), &written);
  host::flush_file(g_log_state.file);
}

// A broken expectation met while this thread reports one (in the formatter,
// say) must not recurse: it ends the process with a fixed text.
[[noreturn]] void end_reporting_again() {
  host::debug_output("drelk: FATAL: a broken expectation while reporting another one\r\n");
  end_process();
}

}  // namespace

usize format_fatal_text(char (&buffer)[kFatalBufferSize], SourceLocation where, StringView format,
                        const FormatArg* args, usize count) {
  Writer out(buffer, kFatalBufferSize - 1);
  out.put("drelk: FATAL: panicked at ");
  out.put(StringView::from_cstr(where.file));
  write_formatted(out, ":{}:{}:\n", where.line, where.column);
  format_to(out, format, args, count);
  out.put("\r\n");
  usize length = out.size();
  buffer[length] = '\0';
  return length;
}

void index_out_of_bounds(SourceLocation where, usize length, usize index) {
  fatal(where, "index out of bounds: the len is {} but the index is {}", length, index);
}

bool fatal_error_reported() { return atomic::load_acquire(&g_fatal_reported) != 0; }

void fatal_error(SourceLocation where, StringView format, const FormatArg* args, usize count) {
  atomic::store_release(&g_fatal_reported, u8{1});
  u32 thread = host::current_thread_id();
  if (atomic::exchange(&g_reporting_thread, thread) == thread) end_reporting_again();
  char text[kFatalBufferSize];
  usize length = format_fatal_text(text, where, format, args, count);
  host::debug_output(text);
  if (atomic::load_relaxed(&g_log_state.lock_owner) == thread) {
    // This thread holds the log's lock already: the file is its own to write.
    if (g_log_state.open == 1) write_to_log_file(text, length);
  } else {
    LogLock guard;
    if (g_log_state.open == 1) write_to_log_file(text, length);
  }
  end_process();
}

}  // namespace drelk
