#pragma once

// Memory taken from the system page by page rather than from the heap, and the process's heap
// policy: the one place that knows what the platform offers (mappings that grow by moving their
// pages, huge pages, pages given back while a block is in use). Where it offers none of it, blocks
// come from the heap and nothing is given back early: the same results, more memory held.
//
// Callers keep their own figures of when to give back and how much; the rules of the memory
// itself live here:
//   - a block large enough (takesHugePages) is asked to take huge pages, as a whole mapping only:
//     advising part of one splits it into several, which a later remap to grow it refuses;
//   - memory given back reads as zeros, and is faulted in afresh when written again.

#include <cstddef>

namespace pages {

// The system's page, and the huge page blocks ask for.
std::size_t pageSize();
inline constexpr std::size_t HugePage = std::size_t(2) << 20;
// Blocks from this size on take huge pages: fewer faults while they fill, and a last huge page
// only partly used adds at most a quarter to what they hold.
inline constexpr std::size_t HugeFrom = 4 * HugePage;
inline constexpr bool takesHugePages(std::size_t bytes)
{
    return bytes >= HugeFrom;
}

inline constexpr std::size_t roundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

// A block of its own of `bytes` (a multiple of pageSize()); std::bad_alloc when the system has none.
// A block that takes huge pages is advised to, whole.
void *map(std::size_t bytes);
// The block grown (or shrunk) to `bytes`, its content kept, moving its pages rather than copying
// them where the system can: the new address, or nullptr (the block as it was) when it cannot.
void *remap(void *block, std::size_t bytes, std::size_t newBytes);
void unmap(void *block, std::size_t bytes) noexcept;

// The pages of [at, at + bytes) (whole pages: both ends on page bounds) go back to the system
// while the block stays; false when nothing went back.
bool giveBack(void *at, std::size_t bytes) noexcept;

// A block of `bytes` (a multiple of HugePage) aligned to the huge page, in huge pages where the
// system has them. The last such block unmapped (up to MaxSpare) is kept for the next one asked
// for: a list reloaded into a new table finds its records' pages already there instead of having
// the system clear fresh ones (which costs about as much as reading the list).
inline constexpr std::size_t MaxSpare = std::size_t(256) << 20;
void *mapHuge(std::size_t bytes);
void unmapHuge(void *block, std::size_t bytes) noexcept;
// Gives the spare block back.
void releaseSpare() noexcept;

// The process's heap policy, set once at start (by the program and by the benchmarks, which
// measure what the program does). List replies decode into strings of tens of megabytes, one per
// reload: the allocator serves such blocks from the heap and keeps the memory they free at its top,
// so that the next reply's string is written into pages the process already has instead of fresh
// ones, whose first touch costs more than the decoding itself.
void useReplyHeapPolicy();

} // namespace pages
