#pragma once
// A list of plain items that grows a block at a time. Past its first block an
// item never moves, so growing copies nothing (a host's realloc of a large
// block may copy it whole at every step), and the room past the last item is
// at most one block. For lists that may grow long.
#include "drelk-rt/base/vec.h"

namespace drelk {

template <class T>
class BlockList {
  static_assert(__is_trivially_copyable(T), "items are copied as bytes");

 public:
  static constexpr u32 kBlockShift = 7;
  static constexpr usize kBlockSize = usize(1) << kBlockShift;  // items in a block

  BlockList() = default;
  BlockList(BlockList&& other) noexcept
      : blocks_(move(other.blocks_)), size_(exchange(other.size_, 0)), room_(exchange(other.room_, 0)) {}
  BlockList& operator=(BlockList&& other) noexcept {
    if (this != &other) {
      truncate(0);
      blocks_ = move(other.blocks_);
      size_ = exchange(other.size_, 0);
      room_ = exchange(other.room_, 0);
    }
    return *this;
  }
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() { truncate(0); }

  usize size() const { return size_; }
  bool empty() const { return size_ == 0; }

  DRELK_INLINE T& operator[](usize index) {
    if (index >= size_) [[unlikely]]
      list_index_out_of_bounds(size_, index);
    return blocks_.data()[index >> kBlockShift].items[index & (kBlockSize - 1)];
  }
  DRELK_INLINE const T& operator[](usize index) const {
    if (index >= size_) [[unlikely]]
      list_index_out_of_bounds(size_, index);
    return blocks_.data()[index >> kBlockShift].items[index & (kBlockSize - 1)];
  }

  void push(const T& item) {
    if (size_ == room_) grow();
    blocks_.data()[size_ >> kBlockShift].items[size_ & (kBlockSize - 1)] = item;
    ++size_;
  }

  // Keeps the first `size` items and gives back the blocks past them.
  void truncate(usize size) {
    if (size >= size_) return;
    size_ = size;
    usize kept = (size + kBlockSize - 1) >> kBlockShift;
    for (usize block = kept; block < blocks_.size(); ++block) deallocate(blocks_[block].items);
    blocks_.truncate(kept);
    room_ = kept > 1 ? kept * kBlockSize : min(room_, kept * kBlockSize);
  }
  void clear() { truncate(0); }

 private:
  // The first block grows from a few items to a whole one, so that a short
  // list takes little room; the others are whole from the start.
  [[gnu::noinline]] void grow() {
    if (room_ < kBlockSize) {
      room_ = room_ == 0 ? 16 : room_ * 2;
      if (blocks_.empty()) blocks_.push({nullptr});
      T*& first = blocks_[0].items;
      first = static_cast<T*>(first == nullptr ? allocate(room_ * sizeof(T)) : reallocate(first, room_ * sizeof(T)));
      return;
    }
    blocks_.push({static_cast<T*>(allocate(kBlockSize * sizeof(T)))});
    room_ += kBlockSize;
  }

  struct Block {
    T* items;
  };
  Vec<Block> blocks_;
  usize size_ = 0;
  usize room_ = 0;  // the items the blocks hold
};

}  // namespace drelk
