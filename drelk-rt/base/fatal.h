#pragma once
// The fatal-error path: every broken internal expectation and exhausted memory
// end here. It formats into a stack buffer, never allocates, and never returns.
#include "drelk-rt/base/format.h"

namespace drelk {

struct SourceLocation {
  const char* file;
  u32 line;
  u32 column;
};

inline constexpr usize kFatalBufferSize = 512;

// Builds the fatal text "drelk: FATAL: panicked at {file}:{line}:{column}:\n{message}\r\n",
// cut at 511 bytes and NUL-terminated; returns its length.
usize format_fatal_text(char (&buffer)[kFatalBufferSize], SourceLocation where, StringView format,
                        const FormatArg* args, usize count);

[[noreturn]] void fatal_error(SourceLocation where, StringView format, const FormatArg* args, usize count);

// A fatal error is being reported (on any thread): the process is about to end.
bool fatal_error_reported();

// The fault of an index past the end of a list of `length` items. Out of line,
// so that the bounds checks that call it stay small enough to inline.
[[noreturn]] void index_out_of_bounds(SourceLocation where, usize length, usize index);

template <class... Args>
[[noreturn]] void fatal(SourceLocation where, StringView format, const Args&... args) {
  const auto list = format_arg_list(args...);
  fatal_error(where, format, list.data(), sizeof...(Args));
}

}  // namespace drelk

#define DRELK_HERE (::drelk::SourceLocation{__builtin_FILE(), __builtin_LINE(), __builtin_COLUMN()})
#define DRELK_FATAL(...) ::drelk::fatal(DRELK_HERE, __VA_ARGS__)
#define DRELK_CHECK(condition, ...)  \
  do {                               \
    if (!(condition)) [[unlikely]] { \
      DRELK_FATAL(__VA_ARGS__);      \
    }                                \
  } while (false)
