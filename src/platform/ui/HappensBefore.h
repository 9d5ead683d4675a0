#pragma once

// The order between two threads that Qt's own locks give, told to ThreadSanitizer. The Qt the
// client is built against is not instrumented, so the sanitizer does not see that a call queued
// to the main thread runs after it was posted, nor that QThread::wait() returns after the
// thread's run() has ended; without these marks it reports the later side's reads and frees as
// races. HappensBefore(key) on one thread, then HappensAfter(key) on another once Qt has ordered
// them, makes everything before the first visible to everything after the second. In a build
// without the thread sanitizer both are empty.

#if defined(__SANITIZE_THREAD__)
#define ZT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZT_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZT_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

#include <type_traits>
#include <utility>

namespace zt {

inline void HappensBefore(const void *key)
{
#ifdef ZT_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

inline void HappensAfter(const void *key)
{
#ifdef ZT_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

// A call queued from one thread to run on another (QMetaObject::invokeMethod with a functor):
// Qt moves the functor into its queued call, after anything the posting thread could mark, and
// the other thread reads what it captured. The wrapper marks each copy or move of it as it is made
// and the call as it starts, keyed on its own address, so that the captures are seen as written
// before the call reads them. Without the thread sanitizer it is the functor itself.
template <class F>
class TQueuedCall
{
public:
    explicit TQueuedCall(F f) : m_f(std::move(f)) { HappensBefore(this); }
    TQueuedCall(const TQueuedCall &other) : m_f(other.m_f) { HappensBefore(this); }
    TQueuedCall(TQueuedCall &&other) noexcept(std::is_nothrow_move_constructible_v<F>) : m_f(std::move(other.m_f))
    {
        HappensBefore(this);
    }
    TQueuedCall &operator=(const TQueuedCall &) = delete;
    TQueuedCall &operator=(TQueuedCall &&) = delete;

    void operator()()
    {
        HappensAfter(this);
        m_f();
    }

private:
    F m_f;
};

template <class F>
TQueuedCall<std::decay_t<F>> QueuedCall(F &&f)
{
    return TQueuedCall<std::decay_t<F>>(std::forward<F>(f));
}

} // namespace zt
