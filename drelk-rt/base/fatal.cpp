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

void fatal_error(SourceLocation where, StringView format, const FormatArg* args, usize count) {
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
  host::terminate();
  for (;;) __builtin_ia32_pause();
}

}  // namespace drelk
