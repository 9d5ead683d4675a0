#pragma once

// UTF-8 text of replies to QString. The result is always what Qt's stateless UTF-8 decoder gives
// with the initial U+FEFF kept (replacement characters for malformed input); long texts (list
// replies run to tens of megabytes) take a vectorised decoder for the well-formed case.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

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

// The same in order, `blockSize` bytes at a time (blocks end before a byte that starts a
// character), into a string made once at its length: after each block `decoded` is told where the
// bytes decoded so far end, and they are not read again, so that their memory may be given back
// while the rest is decoded (the long texts of list replies).
QString decodeUtf8TextInBlocks(const char *text, const Utf8Extent &extent, std::size_t blockSize,
                               const std::function<void(const char *)> &decoded);

// The character data of an XML element as it stands in a reply (up to the '<' after it), taken
// without the XML parser, for the long text of a list reply, which the parser would otherwise scan
// and move in place before the decoder reads it again.
struct XmlTextSpan
{
    std::size_t bytes = 0; // up to the '<' or NUL that ends it, or the limit
    bool ended = false;    // a '<' ends it
    bool nul = false;      // a NUL ends it (where the parser ends the document)
    bool plain = true;     // no byte the parser changes ('&', CR): the text is its value
    std::size_t units = 0; // its UTF-16 length when it is well-formed UTF-8
};
XmlTextSpan findXmlTextEnd(const char *text, const char *limit);
// Writes over the text the value the XML parser gives it (the five named entities resolved, CR LF
// and CR made LF, character references as the parser reads them): the value's bytes, and its UTF-16
// length when it is well-formed UTF-8, from the text's own (`units`, as findXmlTextEnd measures it).
Utf8Extent unescapeXmlText(char *text, std::size_t bytes, std::size_t units);
// The value the XML parser gives such text, in a copy.
QByteArray xmlTextValue(const char *text, std::size_t bytes);

// The decoder's code paths, for tests and benchmarks: each gives the same result for every
// input. A path the processor lacks decodes with the best one it has.
enum class Utf8Path { Qt, Scalar, Sse2, Ssse3, Avx2 };
Utf8Path bestUtf8Path();
bool utf8PathSupported(Utf8Path path);
// Decodes through `path` whatever the length (decodeUtf8Text leaves short texts to Qt).
QString decodeUtf8TextWith(Utf8Path path, const char *data, std::size_t size);

} // namespace soap
