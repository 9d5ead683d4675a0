#include "memory/PageMemory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

// What the platform offers, told once: Linux maps, moves, advises and gives back pages (elsewhere
// the heap stands in and nothing goes back early); glibc's allocator takes the heap policy.
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define ZT_PAGE_MEMORY 1
#else
#define ZT_PAGE_MEMORY 0
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#define ZT_HEAP_POLICY 1
#else
#define ZT_HEAP_POLICY 0
#endif

namespace pages {

namespace {

#if ZT_PAGE_MEMORY
void adviseHuge(void *block, std::size_t bytes)
{
    if (takesHugePages(bytes))
        ::madvise(block, bytes, MADV_HUGEPAGE);
}
#endif

// The last huge block given back, for the next one asked for; one block at most.
struct SpareBlock
{
    std::mutex lock;
    void *block = nullptr;
    std::size_t size = 0;
};

SpareBlock &spare()
{
    static SpareBlock *s = new SpareBlock; // never destroyed: tables may outlive it at exit
    return *s;
}

void *mapAligned(std::size_t bytes)
{
#if ZT_PAGE_MEMORY
    // One huge page more than asked, trimmed to an aligned block.
    void *raw = ::mmap(nullptr, bytes + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(begin, HugePage);
    if (aligned > begin)
        ::munmap(raw, aligned - begin);
    if (const std::size_t tail = begin + bytes + HugePage - (aligned + bytes))
        ::munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    ::madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
#else
    void *p = std::aligned_alloc(HugePage, bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
#endif
}

} // namespace

std::size_t pageSize()
{
#if ZT_PAGE_MEMORY
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return page;
#else
    return 4096;
#endif
}

void *map(std::size_t bytes)
{
#if ZT_PAGE_MEMORY
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    adviseHuge(p, bytes);
    return p;
#else
    void *p = std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
#endif
}

void *remap(void *block, std::size_t bytes, std::size_t newBytes)
{
#if ZT_PAGE_MEMORY
    void *p = ::mremap(block, bytes, newBytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        return nullptr;
    adviseHuge(p, newBytes);
    return p;
#else
    (void)bytes;
    return std::realloc(block, newBytes);
#endif
}

void unmap(void *block, std::size_t bytes) noexcept
{
#if ZT_PAGE_MEMORY
    ::munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}

bool giveBack(void *at, std::size_t bytes) noexcept
{
#if ZT_PAGE_MEMORY
    return bytes > 0 && ::madvise(at, bytes, MADV_DONTNEED) == 0;
#else
    (void)at;
    (void)bytes;
    return false;
#endif
}

void *mapHuge(std::size_t bytes)
{
    {
        SpareBlock &s = spare();
        std::unique_lock hold(s.lock);
        if (s.block && s.size >= bytes) {
            void *p = s.block;
            const std::size_t extra = s.size - bytes;
            s.block = nullptr;
            s.size = 0;
            hold.unlock();
            // The rest of a larger block goes back (whole huge pages: both sizes are multiples).
#if ZT_PAGE_MEMORY
            if (extra)
                ::munmap(static_cast<char *>(p) + bytes, extra);
#else
            (void)extra; // a heap block cannot give back its end: it stays whole until freed
#endif
            return p;
        }
    }
    return mapAligned(bytes);
}

void unmapHuge(void *block, std::size_t bytes) noexcept
{
    if (bytes <= MaxSpare) {
        SpareBlock &s = spare();
        std::unique_lock hold(s.lock);
        std::swap(block, s.block);
        std::swap(bytes, s.size);
    }
    if (block)
        unmap(block, bytes);
}

void releaseSpare() noexcept
{
    SpareBlock &s = spare();
    std::unique_lock hold(s.lock);
    void *p = std::exchange(s.block, nullptr);
    const std::size_t size = std::exchange(s.size, 0);
    hold.unlock();
    if (p)
        unmap(p, size);
}

void useReplyHeapPolicy()
{
#if ZT_HEAP_POLICY
    // Blocks up to this size come from the heap, not from mappings of their own that are given
    // back (and faulted in afresh) every time; the heap keeps up to as much free memory at its top.
    // The figure covers the string of a list reply of several tens of megabytes.
    constexpr int kWarmBytes = 128 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kWarmBytes);
    ::mallopt(M_TRIM_THRESHOLD, kWarmBytes);
#endif
}

} // namespace pages
