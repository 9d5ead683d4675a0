#pragma once

// Memory that held a secret (a password, its digest, a request that carries one) is overwritten
// before it goes back to the heap: a freed block keeps its bytes until it is used again, and a
// copy of the process's memory (a core file, a swapped page) would show them.
//
// Wipe is the one place every such overwrite goes through, so that a test can watch what is
// wiped (SetWipeObserverForTests). TWipedBytes is a byte string whose every block is wiped when
// it is freed, also the smaller ones it leaves behind as it grows; it suits text built piece by
// piece, where a QByteArray's growth would leave copies of the first pieces.

#include <QArrayDataPointer>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <strings.h>

namespace wipe {

// Called with each block just before it is overwritten; may be called from any thread.
using TWipeObserver = void (*)(const void *data, std::size_t size);

inline std::atomic<TWipeObserver> &WipeObserver()
{
    static std::atomic<TWipeObserver> observer{nullptr};
    return observer;
}

// For tests: watches every wipe from now on (nullptr: none).
inline void SetWipeObserverForTests(TWipeObserver observer)
{
    WipeObserver().store(observer);
}

inline void Wipe(void *data, std::size_t size) noexcept
{
    if (!data || size == 0)
        return;
    if (const TWipeObserver observer = WipeObserver().load())
        observer(data, size);
    explicit_bzero(data, size);
}

// The whole allocation of a Qt array, the room before and after the text included (an earlier,
// longer text may still lie there). The one buffer shared by every copy is overwritten in place,
// so every copy reads as zeros afterwards; static data (literals) cannot be written and is left.
template <typename T>
void WipeArray(QArrayDataPointer<T> &d) noexcept
{
    if (!d.isMutable() || !d.data())
        return;
    T *begin = d.data() - d.freeSpaceAtBegin();
    const qsizetype capacity = d.constAllocatedCapacity();
    if (capacity > 0)
        Wipe(begin, static_cast<std::size_t>(capacity) * sizeof(T));
}

// An allocator that wipes each block it gives back.
template <typename T>
struct TWipingAllocator
{
    using value_type = T;

    TWipingAllocator() noexcept = default;
    template <typename U>
    TWipingAllocator(const TWipingAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, std::size_t n) noexcept
    {
        Wipe(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }

    template <typename U>
    bool operator==(const TWipingAllocator<U> &) const noexcept
    {
        return true;
    }
};

using TWipedBytes = std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>;

} // namespace wipe
