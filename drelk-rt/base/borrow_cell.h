#pragma once
// A value behind a signed borrow counter: 0 free, n > 0 shared borrows, -1
// borrowed for change. It is no lock: meeting a conflicting borrow is a broken
// expectation and fatal.
#include "drelk-rt/base/fatal.h"

namespace drelk {

template <class T>
class BorrowCell {
 public:
  template <class... Args>
  explicit BorrowCell(Args&&... args) : value_(forward<Args>(args)...) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  class Mut {
   public:
    explicit Mut(BorrowCell& cell) : cell_(&cell) {}
    Mut(Mut&& other) noexcept : cell_(exchange(other.cell_, nullptr)) {}
    Mut(const Mut&) = delete;
    ~Mut() {
      if (cell_ != nullptr) cell_->counter_ = 0;
    }
    T* operator->() const { return &cell_->value_; }
    T& operator*() const { return cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  class Ref {
   public:
    explicit Ref(BorrowCell& cell) : cell_(&cell) {}
    Ref(Ref&& other) noexcept : cell_(exchange(other.cell_, nullptr)) {}
    Ref(const Ref&) = delete;
    ~Ref() {
      if (cell_ != nullptr) --cell_->counter_;
    }
    const T* operator->() const { return &cell_->value_; }
    const T& operator*() const { return cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  Mut borrow_mut() {
    DRELK_CHECK(counter_ == 0, "already borrowed: BorrowMutError");
    counter_ = -1;
    return Mut(*this);
  }

  Ref borrow() {
    DRELK_CHECK(counter_ >= 0, "already mutably borrowed: BorrowError");
    ++counter_;
    return Ref(*this);
  }

  i64 borrow_count() const { return counter_; }
  bool is_borrowed() const { return counter_ != 0; }

 private:
  i64 counter_ = 0;
  T value_;
};

}  // namespace drelk
