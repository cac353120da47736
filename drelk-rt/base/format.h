#pragma once
// A small typed formatter. Templates use `{}` with the options the system's texts
// need: fill and alignment (`<`, `>`, `^`), `#`, `0`, a width and `x`.
// `{:#}` writes an unsigned number as lower-case hex behind "0x".
#include "drelk-rt/base/string_view.h"

namespace drelk {

class String;

struct FormatArg {
  enum class Kind : u8 { None, Unsigned, Signed, Text, Bool };
  Kind kind = Kind::None;
  // The number's value, or a text's size: one field less for every argument a call fills.
  u64 number = 0;
  const char* text_data;  // a text's characters; left unset for the other kinds, which never read it

  constexpr StringView text() const { return {text_data, number}; }

  constexpr FormatArg() = default;
};

template <class T>
struct FormatTraits;
#define DRELK_FORMAT_UNSIGNED(T)                                       \
  template <>                                                          \
  struct FormatTraits<T> {                                             \
    static constexpr FormatArg::Kind kind = FormatArg::Kind::Unsigned; \
  };
#define DRELK_FORMAT_SIGNED(T)                                       \
  template <>                                                        \
  struct FormatTraits<T> {                                           \
    static constexpr FormatArg::Kind kind = FormatArg::Kind::Signed; \
  };
DRELK_FORMAT_UNSIGNED(unsigned char)
DRELK_FORMAT_UNSIGNED(unsigned short)
DRELK_FORMAT_UNSIGNED(unsigned int)
DRELK_FORMAT_UNSIGNED(unsigned long)
DRELK_FORMAT_UNSIGNED(unsigned long long)
DRELK_FORMAT_SIGNED(signed char)
DRELK_FORMAT_SIGNED(short)
DRELK_FORMAT_SIGNED(int)
DRELK_FORMAT_SIGNED(long)
DRELK_FORMAT_SIGNED(long long)
#undef DRELK_FORMAT_UNSIGNED
#undef DRELK_FORMAT_SIGNED

template <class T>
constexpr FormatArg to_format_arg(const T& value) {
  FormatArg arg;
  arg.kind = FormatTraits<T>::kind;
  if constexpr (FormatTraits<T>::kind == FormatArg::Kind::Signed) {
    arg.number = static_cast<u64>(static_cast<i64>(value));
  } else {
    arg.number = static_cast<u64>(value);
  }
  return arg;
}

constexpr FormatArg to_format_arg(StringView text) {
  FormatArg arg;
  arg.kind = FormatArg::Kind::Text;
  arg.number = text.size();
  arg.text_data = text.data();
  return arg;
}

template <usize N>
constexpr FormatArg to_format_arg(const char (&literal)[N]) {
  return to_format_arg(StringView(literal));
}

constexpr FormatArg to_format_arg(const bool& value) {
  FormatArg arg;
  arg.kind = FormatArg::Kind::Bool;
  arg.number = value ? 1 : 0;
  return arg;
}

FormatArg to_format_arg(const String& text);

// The arguments of one call, in order; none give no list at all rather than
// an array of one unused element, which each call would have to fill.
template <usize N>
struct FormatArgList {
  FormatArg items[N];
  const FormatArg* data() const { return items; }
};
template <>
struct FormatArgList<0> {
  const FormatArg* data() const { return nullptr; }
};

template <class... Args>
constexpr auto format_arg_list(const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatArgList<0>{};
  } else {
    return FormatArgList<sizeof...(Args)>{{to_format_arg(args)...}};
  }
}

// Where formatted text goes: a growing String, or a fixed buffer that silently
// stops when it is full.
class Writer {
 public:
  explicit Writer(String& target) : string_(&target) {}
  Writer(char* buffer, usize capacity) : buffer_(buffer), capacity_(capacity) {}

  void put(char c);
  void put(StringView text);
  void put_repeated(char c, usize count);
  usize size() const { return size_; }

 private:
  String* string_ = nullptr;
  char* buffer_ = nullptr;
  usize capacity_ = 0;
  usize size_ = 0;
};

void format_to(Writer& out, StringView format, const FormatArg* args, usize count);

// format_to's arguments as one, and a writer of them for FormattedText.
struct FormatArguments {
  StringView format;
  const FormatArg* args;
  usize count;
};
void write_format_arguments(Writer& out, const void* context);

// The text format_to writes, as a String of its own.
String format_arguments(StringView format, const FormatArg* args, usize count);

template <class... Args>
void write_formatted(Writer& out, StringView format, const Args&... args) {
  const auto list = format_arg_list(args...);
  format_to(out, format, list.data(), sizeof...(Args));
}

}  // namespace drelk
