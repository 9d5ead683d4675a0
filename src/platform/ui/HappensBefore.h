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

} // namespace zt
