#include "soap/HeapPolicy.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace soap {

void useReplyHeapPolicy()
{
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Blocks up to this size come from the heap, not from mappings of their own that are given
    // back (and faulted in afresh) every time; the heap keeps up to as much free memory at its top.
    // The figure covers the string of a list reply of several tens of megabytes.
    constexpr int kWarmBytes = 128 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kWarmBytes);
    ::mallopt(M_TRIM_THRESHOLD, kWarmBytes);
#endif
}

} // namespace soap
