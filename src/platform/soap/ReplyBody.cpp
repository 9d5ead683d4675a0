#include "soap/ReplyBody.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define ZT_REPLY_MAPPED 1
#else
#define ZT_REPLY_MAPPED 0
#endif

namespace soap {

namespace {

std::size_t pageSize()
{
#if ZT_REPLY_MAPPED
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return page;
#else
    return 4096;
#endif
}

std::size_t roundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A large body is asked to take huge pages: fewer faults while it arrives.
bool takesHugePages(std::size_t capacity)
{
    return capacity >= 4 * kHugePage;
}

#if ZT_REPLY_MAPPED
// The whole mapping is advised, not only its huge-page-aligned middle: advising part of it would
// split it in several mappings, which a later mremap to grow the body refuses (EFAULT).
void adviseHuge(char *data, std::size_t capacity)
{
    if (takesHugePages(capacity))
        ::madvise(data, capacity, MADV_HUGEPAGE);
}
#endif

} // namespace

TReplyBody::TReplyBody(QByteArrayView bytes)
{
    append(bytes.data(), std::size_t(bytes.size()));
}

TReplyBody::~TReplyBody()
{
    clear();
}

TReplyBody::TReplyBody(TReplyBody &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

TReplyBody &TReplyBody::operator=(TReplyBody &&other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void TReplyBody::reserve(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return;
    const std::size_t capacity = roundUp(std::max(bytes, m_capacity + m_capacity / 2), pageSize());
#if ZT_REPLY_MAPPED
    void *p = m_data ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE) : MAP_FAILED;
    if (p == MAP_FAILED) {
        // A first mapping, or one the system would not move: a new one takes the bytes.
        p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (m_data) {
            std::memcpy(p, m_data, m_size);
            ::munmap(m_data, m_capacity);
        }
    }
    m_data = static_cast<char *>(p);
    adviseHuge(m_data, capacity);
#else
    void *p = std::realloc(m_data, capacity);
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<char *>(p);
#endif
    m_capacity = capacity;
}

void TReplyBody::append(const char *bytes, std::size_t count)
{
    if (count == 0)
        return;
    if (m_size + count > m_capacity)
        reserve(m_size + count);
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

void TReplyBody::clear()
{
    if (m_data) {
#if ZT_REPLY_MAPPED
        ::munmap(m_data, m_capacity);
#else
        std::free(m_data);
#endif
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void TReplyBody::givePagesBack(const char *from, const char *to)
{
#if ZT_REPLY_MAPPED
    from = std::max<const char *>(from, m_data);
    to = std::min<const char *>(to, m_data + m_size);
    // Huge pages go back whole: giving back part of one splits it, which costs more than the
    // memory is worth.
    const std::size_t page = takesHugePages(m_capacity) ? kHugePage : pageSize();
    const std::uintptr_t begin = roundUp(reinterpret_cast<std::uintptr_t>(from), page);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (m_data && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#else
    (void)from;
    (void)to;
#endif
}

} // namespace soap
