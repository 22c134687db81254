// Replacements of the global operator new and delete. Kept in their own
// source so that no caller sees them inline.
#include "StandardAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Only grows, since no delete subtracts: what a stretch of code requested is the difference
// between two readings. Constant-initialized, so allocations from other sources' static
// initializers count too.
std::atomic<uint64_t> requestedBytes{0};

void* counted(std::size_t size) {
    requestedBytes += size;
    // malloc(0) may return null, which the throwing forms would turn into bad_alloc: a request for
    // 0 bytes takes 1 but adds 0 to the total.
    return std::malloc(size ? size : 1);
}
}  // namespace

uint64_t standardBytesRequested() { return requestedBytes; }

void* operator new(std::size_t size) {
    if (void* block = counted(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = counted(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
// Blocks from every form of new above come from malloc, so each delete hands them to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
