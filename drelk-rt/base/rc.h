/*
 * Shares one object among several handles: the count and the value lie in one allocated block,
 * which the last handle destroys.
 */
#pragma once
// A reference-counted object on the host's heap, for one thread.
#include "drelk-rt/base/memory.h"

namespace drelk {

template <class T>
class Rc {
 public:
  template <class... Args>
  static Rc make(Args&&... args) {
    return Rc(create<Block>(forward<Args>(args)...));
  }
  Rc(const Rc& other) : block_(other.block_) {
    if (block_ != nullptr) ++block_->count;
  }
  Rc(Rc&& other) noexcept : block_(exchange(other.block_, nullptr)) {}
  // `other` is already a copy or a moved handle, so after the swap its destructor releases the old
  // block, and self-assignment is harmless.
  Rc& operator=(Rc other) noexcept {
    swap(block_, other.block_);
    return *this;
  }
  ~Rc() {
    if (block_ != nullptr && --block_->count == 0) destroy(block_);
  }

  T* operator->() const { return &block_->value; }
  T& operator*() const { return block_->value; }
  usize use_count() const { return block_ == nullptr ? 0 : block_->count; }

 private:
  struct Block {
    template <class... Args>
    explicit Block(Args&&... args) : value(forward<Args>(args)...) {}
    // Counts the handle that make() returns.
    usize count = 1;
    T value;
  };
  explicit Rc(Block* block) : block_(block) {}
  Block* block_ = nullptr;
};

}  // namespace drelk
