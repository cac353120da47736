#pragma once
// A growable array that owns its elements; memory comes from the host.
#include "drelk-rt/base/fatal.h"
#include "drelk-rt/base/memory.h"

namespace drelk {

// The fault of every list's bounds check, out of line and shared, so that the
// check inlined at each index is a compare and a call.
[[noreturn, gnu::noinline, gnu::cold]] inline void list_index_out_of_bounds(usize size, usize index) {
  index_out_of_bounds(DRELK_HERE, size, index);
}

template <class T>
class Vec {
 public:
  Vec() = default;
  DRELK_OUT_OF_LINE_FOR_SIZE Vec(Vec&& other) noexcept
      : data_(exchange(other.data_, nullptr)),
        size_(exchange(other.size_, 0)),
        capacity_(exchange(other.capacity_, 0)) {}
  DRELK_OUT_OF_LINE_FOR_SIZE Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      release();
      data_ = exchange(other.data_, nullptr);
      size_ = exchange(other.size_, 0);
      capacity_ = exchange(other.capacity_, 0);
    }
    return *this;
  }
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  ~Vec() { release(); }

  // `count` copies of `value`.
  static Vec filled(usize count, const T& value) {
    Vec list;
    list.reserve(count);
    for (usize i = 0; i < count; ++i) new (Place{}, list.data_ + i) T(value);
    list.size_ = count;
    return list;
  }

  Vec clone() const {
    Vec copy;
    copy.reserve(size_);
    for (const T& item : *this) copy.push(T(item));
    return copy;
  }

  usize size() const { return size_; }
  bool empty() const { return size_ == 0; }
  usize capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  DRELK_INLINE T& operator[](usize index) {
    check_index(index);
    return data_[index];
  }
  DRELK_INLINE const T& operator[](usize index) const {
    check_index(index);
    return data_[index];
  }
  T& last() { return (*this)[size_ - 1]; }

  // Plain items move with the host's realloc, which can often grow a large
  // block where it is instead of holding the old and the new at once.
  void reserve(usize wanted) {
    if (wanted <= capacity_) return;
    if constexpr (__is_trivially_copyable(T)) {
      data_ = static_cast<T*>(data_ ? reallocate(data_, wanted * sizeof(T)) : allocate(wanted * sizeof(T)));
    } else {
      T* fresh = static_cast<T*>(allocate(wanted * sizeof(T)));
      for (usize i = 0; i < size_; ++i) {
        new (Place{}, fresh + i) T(move(data_[i]));
        data_[i].~T();
      }
      deallocate(data_);
      data_ = fresh;
    }
    capacity_ = wanted;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    grow_for_one();
    T* slot = new (Place{}, data_ + size_) T(forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push(T value) { emplace(move(value)); }
  // The same for a list that may grow long and is kept whole: it grows by an
  // eighth instead of doubling, so that its spare room stays small (the
  // host's realloc moves a large block's pages, not its bytes).
  void push_sparingly(T value) {
    if (size_ == capacity_) reserve(capacity_ < 16 ? 16 : capacity_ + capacity_ / 8);
    push(move(value));
  }

  // Copies `count` items to the end; the storage grows at most once, and
  // geometrically, so that a run of appends stays linear. The items may be
  // this list's own.
  void append(const T* items, usize count) {
    if (count == 0) return;
    if (items >= data_ && items < data_ + size_) {
      usize offset = static_cast<usize>(items - data_);
      reserve_more(count);
      items = data_ + offset;
    } else {
      reserve_more(count);
    }
    if constexpr (__is_trivially_copyable(T)) {
      __builtin_memcpy(data_ + size_, items, count * sizeof(T));
    } else {
      for (usize i = 0; i < count; ++i) new (Place{}, data_ + size_ + i) T(items[i]);
    }
    size_ += count;
  }

  // The room after the last item, up to the capacity, for plain items to be
  // written there; keep_written() makes the first `count` of them items.
  T* spare() { return data_ + size_; }
  void keep_written(usize count) {
    if (count > capacity_ - size_) index_out_of_bounds(DRELK_HERE, capacity_ - size_, count);
    size_ += count;
  }
  // Gives back the room past the last item (plain items).
  void shrink_to_fit() {
    if (size_ == capacity_) return;
    if (size_ == 0) {
      release();
      return;
    }
    data_ = static_cast<T*>(reallocate(data_, size_ * sizeof(T)));
    capacity_ = size_;
  }

  T pop() {
    check_index(size_ - 1);
    --size_;
    T value = move(data_[size_]);
    data_[size_].~T();
    return value;
  }

  // Keeps the order of the other elements.
  T remove(usize index) {
    check_index(index);
    T value = move(data_[index]);
    for (usize i = index; i + 1 < size_; ++i) data_[i] = move(data_[i + 1]);
    data_[size_ - 1].~T();
    --size_;
    return value;
  }

  // Moves the last element into the freed place.
  T swap_remove(usize index) {
    check_index(index);
    T value = move(data_[index]);
    if (index + 1 != size_) data_[index] = move(data_[size_ - 1]);
    data_[size_ - 1].~T();
    --size_;
    return value;
  }

  void insert(usize index, T value) {
    if (index > size_) check_index(index);
    emplace(move(value));
    for (usize i = size_ - 1; i > index; --i) swap(data_[i], data_[i - 1]);
  }

  void truncate(usize size) {
    if constexpr (__is_trivially_destructible(T)) {
      // Stated, not left to the optimiser: a build for size keeps the loop.
      if (size_ > size) size_ = size;
    } else {
      while (size_ > size) {
        --size_;
        data_[size_].~T();
      }
    }
  }
  void clear() { truncate(0); }

  // Takes every element out, leaving this list empty.
  Vec take() { return move(*this); }

  template <class U>
  bool contains(const U& value) const {
    for (const T& item : *this) {
      if (item == value) return true;
    }
    return false;
  }

 private:
  DRELK_INLINE void check_index(usize index) const {
    if (index >= size_) [[unlikely]]
      list_index_out_of_bounds(size_, index);
  }
  [[gnu::noinline]] void grow_for_one() {
    if (size_ == capacity_) reserve(capacity_ < 4 ? 4 : capacity_ * 2);
  }
  void reserve_more(usize extra) {
    usize wanted = size_ + extra;
    if (wanted > capacity_) reserve(max(wanted, capacity_ * 2));
  }
  DRELK_OUT_OF_LINE_FOR_SIZE void release() {
    clear();
    if (data_ != nullptr) deallocate(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  usize size_ = 0;
  usize capacity_ = 0;
};

}  // namespace drelk
