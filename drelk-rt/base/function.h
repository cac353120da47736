#pragma once
// A boxed callable with an explicit operation table (no virtual functions, so
// nothing refers to operator delete or a pure-call handler).
#include "drelk-rt/base/memory.h"

namespace drelk {

template <class Signature>
class Function;

template <class R, class... Args>
class Function<R(Args...)> {
 public:
  Function() = default;

  template <class F>
  static Function from(F callable) {
    Function f;
    if constexpr (kInPlace<F>) {
      __builtin_memcpy(&f.state_, &callable, sizeof(F));
      f.ops_ = &kInPlaceOps<F>;
    } else {
      f.state_ = create<F>(move(callable));
      f.ops_ = &kOps<F>;
    }
    return f;
  }

  Function(Function&& other) noexcept : state_(exchange(other.state_, nullptr)), ops_(exchange(other.ops_, nullptr)) {}
  Function& operator=(Function&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = exchange(other.state_, nullptr);
      ops_ = exchange(other.ops_, nullptr);
    }
    return *this;
  }
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  ~Function() { reset(); }

  explicit operator bool() const { return ops_ != nullptr; }
  R operator()(Args... args) const { return ops_->call(state_, forward<Args>(args)...); }

  void reset() {
    if (ops_ != nullptr) ops_->destroy(state_);
    state_ = nullptr;
    ops_ = nullptr;
  }

 private:
  struct Ops {
    R (*call)(void* state, Args... args);
    void (*destroy)(void* state);
  };
  template <class F>
  static constexpr Ops kOps = {
      [](void* state, Args... args) -> R { return (*static_cast<F*>(state))(forward<Args>(args)...); },
      [](void* state) { drelk::destroy(static_cast<F*>(state)); },
  };
  // A callable no larger than the pointer, copied and ended as plain bytes and
  // called without changing itself (a function pointer, a lambda that captures
  // a number or nothing), is kept in the pointer's place: no allocation. Each
  // call works on a copy of those bytes.
  template <class F>
  static constexpr bool kInPlace = sizeof(F) <= sizeof(void*) && alignof(F) <= alignof(void*) &&
                                   __is_trivially_copyable(F) && __is_trivially_destructible(F) &&
                                   requires(const F& f, Args... args) {
    f(static_cast<Args&&>(args)...);
  };
  template <class F>
  static constexpr Ops kInPlaceOps = {
      [](void* state, Args... args) -> R {
        alignas(F) unsigned char bytes[sizeof(F)];
        __builtin_memcpy(bytes, &state, sizeof(F));
        return (*__builtin_launder(reinterpret_cast<const F*>(bytes)))(forward<Args>(args)...);
      },
      [](void*) {},
  };

  void* state_ = nullptr;
  const Ops* ops_ = nullptr;
};

}  // namespace drelk
