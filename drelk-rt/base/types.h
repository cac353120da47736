#pragma once
// Fixed-width types, placement construction and the few language helpers the
// freestanding library needs. No platform header is included anywhere below.
#include "include/drelk/host.h"

using u8 = __UINT8_TYPE__;
using u16 = __UINT16_TYPE__;
using u32 = __UINT32_TYPE__;
using u64 = __UINT64_TYPE__;
using i8 = __INT8_TYPE__;
using i16 = __INT16_TYPE__;
using i32 = __INT32_TYPE__;
using i64 = __INT64_TYPE__;
using usize = __SIZE_TYPE__;
using uptr = __UINTPTR_TYPE__;
using f32 = float;
using f64 = double;

static_assert(sizeof(void*) == 8, "the library is 64-bit only");

// Every call across the boundary (host services, game functions, system
// functions, entry points) uses the Windows x64 convention, also natively, and
// the entry points are exported: as the host's header has it.
#define DRELK_HOSTCALL DRELK_CALL
#define DRELK_EXPORT DRELK_API

// The small accessors of the frame's path: inlined even where the rest of a
// file is built for size, since a call there costs more than the body.
#define DRELK_INLINE [[gnu::always_inline]] inline

// The shared pieces of the containers: out of line, one copy for all their
// callers, in the code built for size; inlined in the frame's code built for
// speed (the files of DRELK_HOT_SOURCES in cmake/drelk.cmake).
#if defined(__OPTIMIZE_SIZE__)
#define DRELK_OUT_OF_LINE_FOR_SIZE [[gnu::noinline]]
#else
#define DRELK_OUT_OF_LINE_FOR_SIZE
#endif

namespace drelk {
// Tag for placement construction; it never clashes with <new> in test builds.
struct Place {};
}  // namespace drelk

inline void* operator new(__SIZE_TYPE__, drelk::Place, void* where) noexcept { return where; }
inline void operator delete(void*, drelk::Place, void*) noexcept {}

namespace drelk {

template <class T>
struct RemoveReference {
  using Type = T;
};
template <class T>
struct RemoveReference<T&> {
  using Type = T;
};
template <class T>
struct RemoveReference<T&&> {
  using Type = T;
};

template <class T>
constexpr typename RemoveReference<T>::Type&& move(T&& value) noexcept {
  return static_cast<typename RemoveReference<T>::Type&&>(value);
}

template <class T>
constexpr T&& forward(typename RemoveReference<T>::Type& value) noexcept {
  return static_cast<T&&>(value);
}

template <class T>
constexpr T&& forward(typename RemoveReference<T>::Type&& value) noexcept {
  return static_cast<T&&>(value);
}

template <class T>
constexpr void swap(T& a, T& b) noexcept {
  T t = move(a);
  a = move(b);
  b = move(t);
}

template <class T, class U = T>
constexpr T exchange(T& slot, U&& value) noexcept {
  T old = move(slot);
  slot = forward<U>(value);
  return old;
}

template <class T>
constexpr const T& min(const T& a, const T& b) {
  return b < a ? b : a;
}
template <class T>
constexpr const T& max(const T& a, const T& b) {
  return a < b ? b : a;
}

constexpr u64 saturating_sub(u64 a, u64 b) { return a > b ? a - b : 0; }
constexpr u32 saturating_add(u32 a, u32 b) {
  u32 sum = a + b;
  return sum < a ? 0xFFFFFFFFu : sum;
}

}  // namespace drelk
