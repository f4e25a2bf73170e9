#pragma once
// Allocation failure on demand: while a FailLargeAllocations is alive, every single
// allocation through operator new of at least a given size, on any thread, throws
// std::bad_alloc, as it would once memory runs out. (Linking this in replaces the global
// operator new and delete of the test executable.)

#include <cstddef>

namespace testkit {

class FailLargeAllocations {
  public:
    explicit FailLargeAllocations(size_t bytes);
    ~FailLargeAllocations();
    FailLargeAllocations(const FailLargeAllocations&) = delete;
    FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

    // How many allocations failed so far.
    static size_t Failed();
};

}  // namespace testkit
