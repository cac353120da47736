#pragma once
// A value that may be absent.
#include "drelk-rt/base/fatal.h"

namespace drelk {

struct NoneType {};
inline constexpr NoneType none{};

// The fault of every optional's check, out of line and shared, so that the
// check inlined at each use is a test and a call.
[[noreturn, gnu::noinline, gnu::cold]] inline void empty_optional_used() {
  fatal(DRELK_HERE, "called `value` on an empty optional");
}

template <class T>
class Optional {
 public:
  constexpr Optional() {}
  constexpr Optional(NoneType) {}
  Optional(T value) : present_(true) { new (Place{}, &value_) T(move(value)); }
  Optional(Optional&& other) noexcept {
    if (other.present_) emplace(move(other.value_));
  }
  Optional(const Optional& other) {
    if (other.present_) emplace(other.value_);
  }
  Optional& operator=(Optional&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.present_) emplace(move(other.value_));
    }
    return *this;
  }
  // A value over a value is assigned, so that it can keep its storage.
  Optional& operator=(const Optional& other) {
    if (this == &other) return *this;
    if (present_ && other.present_) {
      value_ = other.value_;
    } else {
      reset();
      if (other.present_) emplace(other.value_);
    }
    return *this;
  }
  ~Optional() { reset(); }

  bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }

  DRELK_INLINE T& value() {
    check();
    return value_;
  }
  DRELK_INLINE const T& value() const {
    check();
    return value_;
  }
  DRELK_INLINE T* operator->() { return &value(); }
  DRELK_INLINE const T* operator->() const { return &value(); }
  DRELK_INLINE T& operator*() { return value(); }
  DRELK_INLINE const T& operator*() const { return value(); }

  T value_or(T fallback) const { return present_ ? value_ : fallback; }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    new (Place{}, &value_) T(forward<Args>(args)...);
    present_ = true;
    return value_;
  }

  void reset() {
    if (present_) {
      value_.~T();
      present_ = false;
    }
  }

  // Moves the value out, leaving this empty.
  Optional take() {
    Optional out = move(*this);
    reset();
    return out;
  }

  bool operator==(const Optional& other) const {
    if (present_ != other.present_) return false;
    return !present_ || value_ == other.value_;
  }

 private:
  DRELK_INLINE void check() const {
    if (!present_) [[unlikely]]
      empty_optional_used();
  }

  bool present_ = false;
  union {
    T value_;
  };
};

}  // namespace drelk
