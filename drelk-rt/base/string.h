#pragma once
// An owned byte string, usually UTF-8 text.
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/base/vec.h"

namespace drelk {

class String {
 public:
  String() = default;
  static String from(StringView text) {
    String s;
    s.append(text);
    return s;
  }
  String(String&&) noexcept = default;
  String& operator=(String&&) noexcept = default;
  String(const String& other) : bytes_(other.bytes_.clone()) {}
  // Copies into the storage this string has when it is large enough.
  String& operator=(const String& other) {
    if (this != &other) assign(other);
    return *this;
  }

  StringView view() const { return {bytes_.data(), bytes_.size()}; }
  operator StringView() const { return view(); }
  const char* data() const { return bytes_.data(); }
  char* data() { return bytes_.data(); }
  usize size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  char operator[](usize index) const { return bytes_[index]; }
  bool operator==(StringView other) const { return view() == other; }
  bool operator==(const String& other) const { return view() == other.view(); }

  void reserve(usize size) { bytes_.reserve(size); }
  usize capacity() const { return bytes_.capacity(); }
  char* spare() { return bytes_.spare(); }
  void keep_written(usize count) { bytes_.keep_written(count); }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  void push(char c) { bytes_.push(c); }
  void append(StringView text) { bytes_.append(text.data(), text.size()); }
  void truncate(usize size) { bytes_.truncate(size); }
  void clear() { bytes_.clear(); }
  // Makes this `text`, keeping the storage when it is large enough. `text`
  // must not lie in this string's own bytes.
  void assign(StringView text) {
    bytes_.clear();
    append(text);
  }

 private:
  Vec<char> bytes_;
};

// A written text: in a buffer of its own when it is shorter than the buffer,
// as most texts are, so that it takes no allocation; else in a String.
class FormattedText {
 public:
  using Write = void (*)(Writer& out, const void* context);
  // The text `write(out, context)` writes; it is called again, to write a
  // String, when the text does not fit the buffer.
  FormattedText(Write write, const void* context);
  // The text format_to writes.
  FormattedText(StringView format, const FormatArg* args, usize count);
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  StringView view() const { return in_buffer_ ? StringView(buffer_, size_) : long_.view(); }
  // The text's bytes, to change in place.
  char* data() { return in_buffer_ ? buffer_ : long_.data(); }
  // The text as a String of its size.
  String take() { return in_buffer_ ? String::from(view()) : move(long_); }

 private:
  char buffer_[256];
  usize size_ = 0;
  bool in_buffer_ = true;
  String long_;
};

template <class... Args>
String format(StringView template_text, const Args&... args) {
  const auto list = format_arg_list(args...);
  return format_arguments(template_text, list.data(), sizeof...(Args));
}

}  // namespace drelk
