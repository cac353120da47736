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
  usize size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  char operator[](usize index) const { return bytes_[index]; }
  bool operator==(StringView other) const { return view() == other; }
  bool operator==(const String& other) const { return view() == other.view(); }

  void reserve(usize size) { bytes_.reserve(size); }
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

template <class... Args>
String format(StringView template_text, const Args&... args) {
  String out;
  Writer writer(out);
  write_formatted(writer, template_text, args...);
  return out;
}

}  // namespace drelk
