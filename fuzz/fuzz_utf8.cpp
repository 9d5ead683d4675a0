// The reply texts' UTF-8 decoder: every path the processor has, and the decoding that gives its
// buffer back block by block, give what Qt's decoder gives; a long text read without the XML parser
// gives what the parser and Qt's decoder give.

#include "FuzzCheck.h"

#include "soap/Utf8Text.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *text = reinterpret_cast<const char *>(data);
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString want = decoder.decode(QByteArrayView(text, qsizetype(size)));
    for (const auto path : {soap::Utf8Path::Scalar, soap::Utf8Path::Sse2, soap::Utf8Path::Ssse3, soap::Utf8Path::Avx2})
        if (soap::utf8PathSupported(path))
            FUZZ_CHECK(soap::decodeUtf8TextWith(path, text, size) == want);
    FUZZ_CHECK(soap::decodeUtf8Text(text, size) == want);
    // As the reply reader measures a parsed text: to its first NUL, in one pass.
    const QByteArray terminated(text, qsizetype(size)); // QByteArray keeps a NUL after its bytes
    const soap::Utf8Extent extent = soap::measureUtf8Text(terminated.constData());
    FUZZ_CHECK(extent.bytes == std::strlen(terminated.constData()));
    FUZZ_CHECK(soap::decodeUtf8Text(terminated.constData(), extent)
               == decoder.decode(QByteArrayView(text, qsizetype(extent.bytes))));
    // As the reply reader's longest text: decoded in blocks whose edges fall anywhere, each block's
    // bytes spoiled once reported decoded (as their pages go back), so they must not be read again.
    const std::size_t blocks[] = {std::size_t(1) << 20, std::size_t(1) + (size > 0 ? std::size_t(data[0] % 64) : 0), 1};
    for (const std::size_t block : blocks) {
        QByteArray copy = terminated;
        char *const begin = copy.data();
        const char *last = begin;
        const QString got = soap::decodeUtf8TextInBlocks(begin, extent, block, [&](const char *upTo) {
            FUZZ_CHECK(upTo >= last && upTo <= begin + extent.bytes);
            std::memset(begin + (last - begin), 0xFF, std::size_t(upTo - last));
            last = upTo;
        });
        FUZZ_CHECK(got == decoder.decode(QByteArrayView(text, qsizetype(extent.bytes))));
        FUZZ_CHECK(last == begin + extent.bytes);
    }
    // As the reply reader's long text read without the XML parser: to its '<' (or NUL), its value
    // written over it, decoded; the parser's value of the same bytes, decoded by Qt, is the oracle.
    const soap::XmlTextSpan span = soap::findXmlTextEnd(text, text + size);
    const std::size_t textBytes = std::size_t(std::find_if(text, text + size, [](char c) { return c == '<' || c == 0; }) - text);
    FUZZ_CHECK(span.bytes == textBytes);
    FUZZ_CHECK(span.ended == (textBytes < size && text[textBytes] == '<'));
    FUZZ_CHECK(span.nul == (textBytes < size && text[textBytes] == 0));
    QByteArray xml(text, qsizetype(span.bytes));
    const QString parsed = decoder.decode(soap::xmlTextValue(xml.constData(), std::size_t(xml.size())));
    const soap::Utf8Extent value = soap::unescapeXmlText(xml.data(), std::size_t(xml.size()), span.units);
    FUZZ_CHECK(value.bytes <= std::size_t(xml.size()));
    if (span.plain) {
        FUZZ_CHECK(value.bytes == span.bytes);
        FUZZ_CHECK(value.units == span.units);
    }
    const QString read = soap::decodeUtf8TextInBlocks(xml.data(), value, blocks[1], {});
    FUZZ_CHECK(read == parsed);
    if (!parsed.contains(QChar(0xFFFD)))
        FUZZ_CHECK(value.units == std::size_t(parsed.size()));
    return 0;
}
