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

  // A borrow of the value, given back when it ends: `Access` is T for a borrow
  // for change, const T for a shared one.
  template <class Access>
  class Borrow {
   public:
    explicit Borrow(BorrowCell& cell) : cell_(&cell) {}
    Borrow(Borrow&& other) noexcept : cell_(exchange(other.cell_, nullptr)) {}
    Borrow(const Borrow&) = delete;
    ~Borrow() {
      if (cell_ != nullptr) cell_->give_back();
    }
    Access* operator->() const { return &cell_->value_; }
    Access& operator*() const { return cell_->value_; }

   private:
    BorrowCell* cell_;
  };
  using Mut = Borrow<T>;
  using Ref = Borrow<const T>;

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
  // Ends a borrow: the one for change (-1) or one of the shared ones.
  void give_back() { counter_ = counter_ < 0 ? 0 : counter_ - 1; }

  i64 counter_ = 0;
  T value_;
};

}  // namespace drelk
