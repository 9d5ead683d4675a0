// What the list-parser targets share: the input as a selector byte and texts (UTF-8) separated by
// 0x01 bytes, which the server's lists never hold.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

struct FuzzInput
{
    unsigned selector = 0;
    QStringList parts; // at least `count` texts, the missing ones empty
};

inline FuzzInput fuzzInput(const std::uint8_t *data, std::size_t size, qsizetype count)
{
    FuzzInput in;
    if (size > 0) {
        in.selector = data[0];
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
        in.parts = text.split(QChar(1));
    }
    // A separator too many joins the rest into the last text.
    while (in.parts.size() > count) {
        const QString last = in.parts.takeLast();
        in.parts.last() += QChar(1) + last;
    }
    while (in.parts.size() < count)
        in.parts << QString();
    return in;
}
