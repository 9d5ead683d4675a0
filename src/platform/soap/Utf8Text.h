#pragma once

// UTF-8 text of replies to QString. The result is always what Qt's stateless UTF-8 decoder gives
// with the initial U+FEFF kept (replacement characters for malformed input); long texts (list
// replies run to tens of megabytes) take a vectorised decoder for the well-formed case.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace soap {

QString decodeUtf8Text(const char *data, std::size_t size);

// The bytes of a NUL-terminated text and its UTF-16 length (exact when it is well-formed), found
// in one pass, for the decoding below.
struct Utf8Extent
{
    std::size_t bytes = 0;
    std::size_t units = 0;
};
Utf8Extent measureUtf8Text(const char *text);
QString decodeUtf8Text(const char *data, const Utf8Extent &extent);

// The same for a text that is the last thing read from `buffer` (bytes offset .. offset + size),
// for the long texts of list replies: the string is made once at its length and the text decoded
// into it in order, `blockSize` bytes at a time, the pages of the bytes decoded going back to the
// system after each block, so that the buffer and the whole string are never held together. The
// buffer is left empty. Texts under `minSize` bytes, and a buffer shared with another, are decoded
// at once.
QString decodeUtf8TextReleasing(QByteArray &buffer, std::size_t offset, std::size_t size,
                                std::size_t minSize = std::size_t(1) << 20,
                                std::size_t blockSize = std::size_t(1) << 20);
QString decodeUtf8TextReleasing(QByteArray &buffer, std::size_t offset, const Utf8Extent &extent,
                                std::size_t minSize = std::size_t(1) << 20,
                                std::size_t blockSize = std::size_t(1) << 20);

// The decoder's code paths, for tests and benchmarks: each gives the same result for every
// input. A path the processor lacks decodes with the best one it has.
enum class Utf8Path { Qt, Scalar, Sse2, Ssse3, Avx2 };
Utf8Path bestUtf8Path();
bool utf8PathSupported(Utf8Path path);
// Decodes through `path` whatever the length (decodeUtf8Text leaves short texts to Qt).
QString decodeUtf8TextWith(Utf8Path path, const char *data, std::size_t size);

} // namespace soap
