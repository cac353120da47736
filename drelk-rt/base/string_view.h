#pragma once
// A view of bytes, usually UTF-8 text. It never owns and never allocates.
// An empty view may have no data at all: its data() is then nullptr, and no
// view's data is promised to end at a NUL.
#include "drelk-rt/base/types.h"

namespace drelk {

// Whether the `size` bytes at `a` and at `b` are the same.
bool equal_bytes(const char* a, const char* b, usize size);

// The first `byte` from `at` on, or `end`.
const char* find_byte(const char* at, const char* end, u8 byte);

class StringView {
 public:
  constexpr StringView() = default;
  constexpr StringView(const char* data, usize size) : data_(data), size_(size) {}
  // From a string literal; its terminating NUL is not part of the view.
  template <usize N>
  constexpr StringView(const char (&literal)[N]) : data_(literal), size_(N - 1) {}

  static constexpr StringView from_cstr(const char* text) {
    usize size = 0;
    while (text[size] != '\0') ++size;
    return {text, size};
  }
  static StringView from_bytes(const void* data, usize size) { return {static_cast<const char*>(data), size}; }

  constexpr const char* data() const { return data_; }
  constexpr usize size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  constexpr char operator[](usize index) const { return data_[index]; }
  u8 byte(usize index) const { return static_cast<u8>(data_[index]); }

  // Clamped to the view: a start past the end gives an empty view.
  constexpr StringView substr(usize start, usize count = ~usize(0)) const {
    if (start > size_) start = size_;
    usize rest = size_ - start;
    return {data_ + start, count < rest ? count : rest};
  }

  constexpr bool operator==(StringView other) const {
    if (size_ != other.size_) return false;
    if (__builtin_is_constant_evaluated()) {
      for (usize i = 0; i < size_; ++i) {
        if (data_[i] != other.data_[i]) return false;
      }
      return true;
    }
    return equal_bytes(data_, other.data_, size_);
  }

  DRELK_INLINE constexpr bool starts_with(StringView prefix) const {
    return prefix.size_ <= size_ && substr(0, prefix.size_) == prefix;
  }
  constexpr bool ends_with(StringView suffix) const {
    return suffix.size_ <= size_ && substr(size_ - suffix.size_) == suffix;
  }

  static constexpr usize npos = ~usize(0);
  DRELK_INLINE constexpr usize find(char c, usize from = 0) const {
    for (usize i = from; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return npos;
  }
  constexpr usize rfind(char c) const {
    for (usize i = size_; i > 0; --i) {
      if (data_[i - 1] == c) return i - 1;
    }
    return npos;
  }

  // Byte order, shorter first on a common prefix.
  constexpr int compare(StringView other) const {
    usize common = size_ < other.size_ ? size_ : other.size_;
    for (usize i = 0; i < common; ++i) {
      u8 a = static_cast<u8>(data_[i]);
      u8 b = static_cast<u8>(other.data_[i]);
      if (a != b) return a < b ? -1 : 1;
    }
    if (size_ == other.size_) return 0;
    return size_ < other.size_ ? -1 : 1;
  }

 private:
  const char* data_ = nullptr;
  usize size_ = 0;
};

constexpr bool is_ascii_capital(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char ascii_lower(char c) { return is_ascii_capital(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters fold; every other byte, non-ASCII included, must match exactly.
constexpr bool equals_ignoring_ascii_case(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (usize i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace drelk
