/*
 * Wraps the compiler's atomic builtins over plain pointers, so an ordinary variable is shared by
 * going through these calls each time. The read-modify-write calls are sequentially consistent,
 * apart from compare_exchange; an acquire load that sees a release store also sees the writes made
 * before that store.
 */
#pragma once
// Atomics on the compiler's builtins.
#include "drelk-rt/base/types.h"

namespace drelk::atomic {

template <class T>
inline T exchange(T* slot, T value) {
  return __atomic_exchange_n(slot, value, __ATOMIC_SEQ_CST);
}
template <class T>
inline T load_acquire(const T* slot) {
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}
template <class T>
inline T load_relaxed(const T* slot) {
  return __atomic_load_n(slot, __ATOMIC_RELAXED);
}
template <class T>
inline void store_release(T* slot, T value) {
  __atomic_store_n(slot, value, __ATOMIC_RELEASE);
}
template <class T>
inline T fetch_add(T* slot, T value) {
  return __atomic_fetch_add(slot, value, __ATOMIC_SEQ_CST);
}
template <class T>
inline T fetch_sub(T* slot, T value) {
  return __atomic_fetch_sub(slot, value, __ATOMIC_SEQ_CST);
}
template <class T>
inline void store_relaxed(T* slot, T value) {
  __atomic_store_n(slot, value, __ATOMIC_RELAXED);
}

// Failure changes only the local copy of `expected`, so a retry must load the slot again.
template <class T>
inline bool compare_exchange(T* slot, T expected, T desired) {
  return __atomic_compare_exchange_n(slot, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

inline void pause() { __builtin_ia32_pause(); }

}  // namespace drelk::atomic
