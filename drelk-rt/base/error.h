#pragma once
// Failures are values: ErrorOr<T> carries either a result or a ModError.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"

namespace drelk {

enum class ModErrorKind : u8 {
  NotInGame,
  EntityGone,
  NoSuchModel,
  WrongModelKind,
  ModelStreaming,
  ModelTimeout,
  NoSuchWeapon,
  NoInventory,
  NothingFound,
  InvalidArgument,
  GameRefused,
  NotSupported,
  FileError,
  NoSuchExport,
  OtherModBusy,
  Failed,
  NotReady,
  Count  // not a kind: the number of kinds
};

inline constexpr usize kModErrorKinds = static_cast<usize>(ModErrorKind::Count);

// The kinds whose message shows a text the error carries ("failed: {}").
constexpr bool carries_text(ModErrorKind kind) {
  return kind == ModErrorKind::InvalidArgument || kind == ModErrorKind::GameRefused ||
         kind == ModErrorKind::NotSupported || kind == ModErrorKind::FileError || kind == ModErrorKind::Failed;
}

class ModError {
 public:
  // An error that carries no text: its message is its kind's fixed one.
  explicit ModError(ModErrorKind kind) : kind_(kind) {}

  // The errors of the kinds that show a text; no other kind can be given one.
  static ModError invalid_argument(StringView text) { return with_text<ModErrorKind::InvalidArgument>(text); }
  static ModError game_refused(StringView text) { return with_text<ModErrorKind::GameRefused>(text); }
  static ModError not_supported(StringView text) { return with_text<ModErrorKind::NotSupported>(text); }
  static ModError file_error(StringView text) { return with_text<ModErrorKind::FileError>(text); }
  static ModError failed(StringView text) { return with_text<ModErrorKind::Failed>(text); }

  ModErrorKind kind() const { return kind_; }
  // The carried text of the kinds that have one; empty for the others.
  StringView detail() const { return text_; }
  // The error as shown to people.
  String message() const;

 private:
  ModError(ModErrorKind kind, StringView text) : kind_(kind), text_(String::from(text)) {}

  template <ModErrorKind kind>
  static ModError with_text(StringView text) {
    static_assert(carries_text(kind), "this kind's message shows no text");
    return {kind, text};
  }

  ModErrorKind kind_;
  String text_;
};

template <class T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : value_(move(value)) {}
  ErrorOr(ModError error) : error_(move(error)) {}

  bool is_error() const { return error_.has_value(); }
  T& value() { return value_.value(); }
  const T& value() const { return value_.value(); }
  const ModError& error() const { return error_.value(); }
  T release_value() { return move(value_.value()); }
  ModError release_error() { return move(error_.value()); }

 private:
  Optional<T> value_;
  Optional<ModError> error_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(ModError error) : error_(move(error)) {}

  bool is_error() const { return error_.has_value(); }
  const ModError& error() const { return error_.value(); }
  void release_value() {}
  ModError release_error() { return move(error_.value()); }

 private:
  Optional<ModError> error_;
};

}  // namespace drelk

// Evaluates an ErrorOr; returns its error from the enclosing function, or
// yields its value.
#define TRY(expression)                      \
  ({                                         \
    auto _try_result = (expression);         \
    if (_try_result.is_error()) [[unlikely]] \
      return _try_result.release_error();    \
    _try_result.release_value();             \
  })
