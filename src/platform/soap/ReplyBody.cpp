/*
 * Holds reply bytes in a page mapping that grows by moving its pages where the system allows, and
 * otherwise by copying into a new mapping. A zero byte always follows the bytes. Moving leaves the
 * source empty. Ranges of decoded bytes can be given back page by page.
 */
#include "soap/ReplyBody.h"

#include "memory/PageMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace soap {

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
    // Without this check a self-move would unmap the bytes in clear() and then take back only
    // null.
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
    ++bytes; // and the zero after them
    if (bytes <= m_capacity)
        return;
    // Grows by half again. With 4096-byte pages, capacity 8192 and 9000 bytes asked: max(9001,
    // 12288) = 12288, already a page multiple.
    const std::size_t capacity = pages::roundUp(std::max(bytes, m_capacity + m_capacity / 2), pages::pageSize());
    void *p = m_data ? pages::remap(m_data, m_capacity, capacity) : nullptr;
    if (!p) {
        // A first block, or one the system would not move: a new one takes the bytes.
        p = pages::map(capacity);
        if (m_data) {
            std::memcpy(p, m_data, m_size);
            pages::unmap(m_data, m_capacity);
        }
    }
    m_data = static_cast<char *>(p);
    m_capacity = capacity;
}

void TReplyBody::append(const char *bytes, std::size_t count)
{
    if (count == 0)
        return;
    // The test is >= rather than > because the trailing zero needs one byte more. Size 10, count 6
    // and capacity 16 still reserve.
    if (m_size + count >= m_capacity)
        reserve(m_size + count);
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
    m_data[m_size] = 0;
}

void TReplyBody::clear()
{
    if (m_data)
        pages::unmap(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void TReplyBody::givePagesBack(const char *from, const char *to)
{
    if (!m_data)
        return;
    from = std::max<const char *>(from, m_data);
    to = std::min<const char *>(to, m_data + m_size);
    // Huge pages go back whole: giving back part of one splits it, which costs more than the
    // memory is worth.
    const std::size_t page = pages::takesHugePages(m_capacity) ? pages::HugePage : pages::pageSize();
    // Rounding begin up and end down keeps the partly used pages at both ends.
    const std::uintptr_t begin = pages::roundUp(reinterpret_cast<std::uintptr_t>(from), page);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (end > begin)
        pages::giveBack(reinterpret_cast<void *>(begin), end - begin);
}

} // namespace soap
