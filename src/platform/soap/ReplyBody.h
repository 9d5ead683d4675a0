#pragma once

// The bytes of a reply as the transport receives them, in a mapping of their own rather than in the
// heap: it grows without copying (its pages move), and while the reader decodes the reply's long
// text it gives back the pages of the bytes already decoded, so that a list reply and its string
// are never held whole together. Memory given back reads as zeros. As in a QByteArray, a zero byte
// follows the bytes (not counted in size()): the reader parses them in place up to it.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

namespace soap {

class TReplyBody
{
public:
    TReplyBody() = default;
    explicit TReplyBody(QByteArrayView bytes); // a copy
    ~TReplyBody();
    TReplyBody(TReplyBody &&other) noexcept;
    TReplyBody &operator=(TReplyBody &&other) noexcept;
    TReplyBody(const TReplyBody &) = delete;
    TReplyBody &operator=(const TReplyBody &) = delete;

    char *data() { return m_data; }
    const char *constData() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArray toByteArray() const { return QByteArray(m_data, qsizetype(m_size)); }

    // Room for this many bytes in all (and the zero after them); std::bad_alloc when the system has none.
    void reserve(std::size_t bytes);
    void append(const char *bytes, std::size_t count);
    // Drops the bytes and gives the mapping back.
    void clear();
    // The whole pages inside [from, to) (a range of the bytes) go back to the system (whole huge
    // pages, for a body large enough to take them).
    void givePagesBack(const char *from, const char *to);

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace soap
