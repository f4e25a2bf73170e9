/*
 * Replaces the global operator new and delete with versions on malloc and free, so that a test can
 * make large allocations fail. The forms of new defined here go through Allocate, which checks the
 * size against one limit shared by all threads. A FailLargeAllocations object sets that limit for
 * its lifetime; objects do not nest, since the end of one lifts the limit altogether.
 */
#include "testing/alloc_fault.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace testkit {
namespace {

std::atomic<size_t> g_limit{std::numeric_limits<size_t>::max()};
std::atomic<size_t> g_failed{0};

void* Allocate(size_t n) {
    // The limit itself is refused: with 1024, a request for 1024 bytes throws and one for 1023
    // passes.
    if (n >= g_limit.load(std::memory_order_relaxed)) {
        g_failed.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhaustion here.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

FailLargeAllocations::FailLargeAllocations(size_t bytes) {
    g_failed.store(0);
    g_limit.store(bytes);
}

FailLargeAllocations::~FailLargeAllocations() {
    g_limit.store(std::numeric_limits<size_t>::max());
}

size_t FailLargeAllocations::Failed() {
    return g_failed.load();
}

}  // namespace testkit

// Every form that pairs with another is replaced, so that what one allocates the other
// frees (sanitizers check that they match).
void* operator new(size_t n) {
    return testkit::Allocate(n);
}
void* operator new[](size_t n) {
    return testkit::Allocate(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return testkit::Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return testkit::Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
