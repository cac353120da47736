#pragma once
// A base for the bench's objects that hold what a copy would share or give
// back twice (memory, a loaded library, a held lock): they are neither copied
// nor moved.

namespace testbench {

class NonCopyable {
 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace testbench
