#include "fatal.h"

#include "host.h"
#include "log_state.h"

namespace drelk {

constinit LogState g_log_state = {0, 0, 0, 0};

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

namespace {

// A broken expectation met while the fatal text is being made (a bad format
// template, say) must not recurse: the second one goes straight to the end.
constinit u8 g_reporting = 0;

[[noreturn]] void end_process() {
  host::terminate();
  for (;;) __builtin_ia32_pause();
}

}  // namespace

void fatal_error(SourceLocation where, StringView format, const FormatArg* args, usize count) {
  if (__atomic_exchange_n(&g_reporting, u8{1}, __ATOMIC_SEQ_CST) != 0) end_process();
  char text[kFatalBufferSize];
  usize length = format_fatal_text(text, where, format, args, count);
  host::debug_output(text);
  {
    host::LockGuard guard(&g_log_state.lock);
    if (g_log_state.open == 1) {
      u32 written = 0;
      host::write_file(g_log_state.file, text, static_cast<u32>(length), &written);
      host::flush_file(g_log_state.file);
    }
  }
  end_process();
}

}  // namespace drelk
