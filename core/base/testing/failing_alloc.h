// Allocation failure on demand, for tests of what happens when memory runs out. Linking
// failing_alloc.cpp replaces the program's global operator new; it behaves as usual until a
// FailLargeAllocations is alive on the calling thread.
#pragma once

#include <cstddef>

namespace testing_alloc {

// While alive, every allocation of at least `bytes` on this thread throws std::bad_alloc, as the
// real allocator does when memory runs out. Smaller allocations go through.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

 private:
  std::size_t previous_;
};

}  // namespace testing_alloc
