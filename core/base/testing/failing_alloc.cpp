#include "core/base/testing/failing_alloc.h"

#include <cstdlib>
#include <new>

namespace {

// 0: no limit.
thread_local std::size_t limit = 0;

}  // namespace

namespace testing_alloc {

FailLargeAllocations::FailLargeAllocations(std::size_t bytes) : previous_(limit) { limit = bytes; }
FailLargeAllocations::~FailLargeAllocations() { limit = previous_; }

}  // namespace testing_alloc

void* operator new(std::size_t size) {
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
