// The reply texts' UTF-8 decoder against Qt's own, through each of its paths: the vectorised
// blocks must give up on exactly what is not well-formed, wherever it sits against a block's
// edges, and leave the decoding to Qt then.

#include "soap/ReplyBody.h"
#include "soap/Utf8Text.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

QString qtDecode(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

std::vector<soap::Utf8Path> pathsHere()
{
    std::vector<soap::Utf8Path> paths;
    for (const auto path : {soap::Utf8Path::Scalar, soap::Utf8Path::Sse2, soap::Utf8Path::Ssse3, soap::Utf8Path::Avx2})
        if (soap::utf8PathSupported(path))
            paths.push_back(path);
    return paths;
}

std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

// Every path decodes `bytes` as Qt does; reports the first difference.
void expectLikeQt(const QByteArray &bytes)
{
    const QString want = qtDecode(bytes);
    for (const auto path : pathsHere()) {
        const QString got = soap::decodeUtf8TextWith(path, bytes.constData(), std::size_t(bytes.size()));
        if (got == want)
            continue;
        qsizetype at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        ADD_FAILURE() << "path " << int(path) << " differs at unit " << at << " (got " << got.size()
                      << " units, Qt " << want.size() << ") for " << hex(bytes);
        return;
    }
}

TEST(Utf8Text, TrickySequencesAtEveryPlaceOfABlockDecodeAsQtDecodesThem)
{
    const QByteArray pieces[] = {
        "",
        "\xC2\x80", "\xDF\xBF",                   // the smallest and largest two-byte forms
        "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBE", // three bytes: the smallest, U+FFFF, U+FFFE
        "\xE2\x84\x96",                           // the numero sign of Russian texts
        "\xEF\xBB\xBF",                           // a U+FEFF inside the text
        "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80", // four bytes: a surrogate pair each
        "\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", // overlong forms
        "\xED\xA0\x80", "\xED\xBF\xBF",           // encoded surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE", // beyond U+10FFFF, never valid
        "\xD0", "\xE2\x82", "\xF0\x9F\x98",       // cut sequences
        "\xD0\x41", "\xD0\xD0\xB6", "\xE2\x41\x82", // a lead followed by something else
        "\x80", "\xBF\xBF",                       // stray continuation bytes
        QByteArray("\x00", 1),                    // a NUL is a character like any other
    };
    const QByteArray fillers[] = {
        "The quick brown fox jumps over the lazy dog 0123456789 ",
        "\xD0\x96\xD0\xB8\xD0\xB2\xD0\xB8 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x86\xD0\xB8\xD1\x82\xD1\x80\xD1\x83\xD1\x81 ",
        "12\t\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x87\xD0\xBD\xD0\xB8\xD0\xBA\t3400,75\tRUB\n",
    };
    for (const QByteArray &filler : fillers) {
        QByteArray base;
        while (base.size() < 160)
            base += filler;
        for (const QByteArray &piece : pieces) {
            // Every offset across two 32-byte blocks, also inside a two-byte sequence of the filler
            // (which breaks it), and at the very end.
            for (qsizetype at = 0; at <= 72; ++at) {
                QByteArray text = base;
                text.insert(at, piece);
                expectLikeQt(text);
                expectLikeQt(base.left(at) + piece);
                if (HasFailure())
                    return;
            }
        }
    }
}

// Decodes `text` in blocks, spoiling the bytes of each block once they are reported decoded (as if
// their pages had gone back): they must never be read again. Checks the reported ends.
QString decodeInSpoiledBlocks(QByteArray text, std::size_t block)
{
    char *const begin = text.data();
    const char *last = begin;
    const QString out = soap::decodeUtf8TextInBlocks(
        begin, soap::measureUtf8Text(begin), block, [&](const char *upTo) {
            EXPECT_GE(upTo, last);
            EXPECT_LE(upTo, begin + text.size());
            EXPECT_TRUE(upTo == begin + text.size() || (uchar(*upTo) & 0xC0) != 0x80) << "a character cut";
            std::memset(begin + (last - begin), 0xFF, std::size_t(upTo - last));
            last = upTo;
        });
    EXPECT_EQ(last, begin + text.size()) << "the end never reported";
    return out;
}

TEST(Utf8Text, DecodingInBlocksThatAreGivenBackDecodesAsQtDecodesThem)
{
    // Blocks end before a byte that starts a character: the same characters, wherever a fault sits
    // against their edges (what was decoded before a faulty block stays, Qt reads the rest).
    const QByteArray fillers[] = {"104377\t2\t12,5\t01.02.2024\tRUB\t\xD0\x96\n",
                                  "\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x87\xD0\xBD\xD0\xB8\xD0\xBA "};
    const QByteArray pieces[] = {"", "\xE2\x84\x96", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xD0", "\xE2\x82",
                                 "\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80"};
    for (const QByteArray &filler : fillers) {
        QByteArray base;
        while (base.size() < 400)
            base += filler;
        const qsizetype half = base.size() / 2;
        for (const QByteArray &piece : pieces) {
            for (qsizetype at : {qsizetype(0), qsizetype(1), half - 40, base.size() - 1, base.size()})
                for (qsizetype shift = 0; shift < 12; ++shift)
                    for (const std::size_t block : {std::size_t(1), std::size_t(33), std::size_t(64), std::size_t(1) << 20}) {
                        const qsizetype where = std::min(at + (at == half - 40 ? shift * 3 + 28 : 0), base.size());
                        QByteArray text = base;
                        text.insert(where, piece);
                        EXPECT_EQ(decodeInSpoiledBlocks(text, block), qtDecode(text)) << hex(text) << " in blocks of " << block;
                        if (HasFailure())
                            return;
                    }
        }
    }
}

// A body without an announced length grows as its chunks arrive, past the size at which it asks
// for huge pages and on: every chunk is kept (growing a mapping advised in part was refused).
TEST(Utf8Text, AReplyBodyGrowsChunkByChunkPastItsHugePages)
{
    const QByteArray chunk(16 * 1024, 'x');
    soap::TReplyBody body;
    std::size_t total = 0;
    while (total < std::size_t(40) << 20) {
        ASSERT_NO_THROW(body.append(chunk.constData(), std::size_t(chunk.size()))) << total;
        total += std::size_t(chunk.size());
    }
    EXPECT_EQ(body.size(), total);
    EXPECT_EQ(body.constData()[total - 1], 'x');
}

TEST(Utf8Text, AReplyBodyGivesBackTheWholePagesOfARangeOnly)
{
    QByteArray bytes;
    while (bytes.size() < 3 * 1024 * 1024)
        bytes += "104377\t2\t\xD0\x9F\xD0\xB8\xD0\xBB\t12,5\n";
    soap::TReplyBody body;
    for (qsizetype at = 0; at < bytes.size(); at += 65536) // grows as a reply without a length does
        body.append(bytes.constData() + at, std::size_t(std::min<qsizetype>(65536, bytes.size() - at)));
    ASSERT_EQ(body.toByteArray(), bytes);
    const std::size_t from = 1000, to = 2 * 1024 * 1024 + 1000; // a body of 3 MB takes small pages
    body.givePagesBack(body.constData() + from, body.constData() + to);
    const QByteArray after = body.toByteArray();
    EXPECT_EQ(after.left(4096), bytes.left(4096));            // the page the range starts in stays
    EXPECT_EQ(after.mid(2 * 1024 * 1024), bytes.mid(2 * 1024 * 1024)); // and the one it ends in
    EXPECT_EQ(after.mid(4096, 4096), QByteArray(4096, '\0'));  // a whole page inside is gone
    soap::TReplyBody moved = std::move(body);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(moved.size(), std::size_t(bytes.size()));
}

TEST(Utf8Text, ATerminatedTextIsMeasuredAndDecodedWhereverItStarts)
{
    // The one-pass measure reads aligned blocks: every start against them, every length across
    // one, faults inside (their units are then only a guess, the decoding still Qt's).
    QByteArray base;
    while (base.size() < 5000)
        base += "12,5\t\xD0\x9F\xD0\xB8\xD0\xBB \xE2\x84\x96 \xF0\x9F\x98\x80\n";
    for (const QByteArray &fault : {QByteArray(), QByteArray("\xFF\xD0")}) {
        bool wellFormedSeen = false;
        for (int start = 0; start < 40; ++start)
            for (const int length : {0, 1, 31, 32, 33, 4500}) {
                const QByteArray text = (base.mid(start, length) + fault);
                QByteArray stored = QByteArray(start % 32, 'x') + text; // the text at every alignment
                const char *at = stored.constData() + start % 32;
                const soap::Utf8Extent extent = soap::measureUtf8Text(at);
                ASSERT_EQ(extent.bytes, std::size_t(text.size())) << start << " " << length;
                if (QString::fromUtf8(text).toUtf8() == text) { // well-formed (cuts may split characters)
                    EXPECT_EQ(extent.units, std::size_t(QString::fromUtf8(text).size())) << start << " " << length;
                    wellFormedSeen = true;
                }
                EXPECT_EQ(soap::decodeUtf8Text(at, extent), qtDecode(text)) << start << " " << length;
            }
        EXPECT_EQ(wellFormedSeen, fault.isEmpty());
    }
}

TEST(Utf8Text, RandomTextsDecodeAsQtDecodesThem)
{
    std::mt19937 random(20240213);
    // Characters as the server sends them (mostly ASCII and Cyrillic), now and then a longer one
    // or a byte that does not belong.
    const std::vector<QByteArray> alphabet = {"a", "7", "\t", "\n", " ", "\xD0\x96", "\xD1\x8F", "\xD0\xB0",
                                              "\xC2\xAB", "\xE2\x80\x94", "\xE2\x84\x96", "\xF0\x9F\x98\x80"};
    const std::vector<QByteArray> faults = {"\xFF", "\x80", "\xD0", "\xE2\x82", "\xC0\x80", "\xED\xA0\x80"};
    for (int round = 0; round < 3000; ++round) {
        const int length = int(random() % 200);
        const bool faulty = round % 3 == 0;
        const bool bytes = round % 10 == 9;
        QByteArray text;
        for (int i = 0; i < length; ++i) {
            if (bytes) {
                text += char(random() & 0xFF);
                continue;
            }
            const unsigned r = random() % 100;
            if (faulty && r == 0)
                text += faults[random() % faults.size()];
            else if (r < 50)
                text += alphabet[random() % 5];
            else if (r < 95)
                text += alphabet[5 + random() % 3];
            else
                text += alphabet[8 + random() % 4];
        }
        expectLikeQt(text);
        if (HasFailure())
            return;
    }
}

TEST(Utf8Text, LongTextsTakeTheProcessorsBestPathAndKeepEveryCharacter)
{
    // A list reply's text: long enough for the fast paths, with a three-byte character now and then.
    QByteArray text;
    while (text.size() < 100000)
        text += "104377\t2\t\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x87\xD0\xBD\xD0\xB8\xD0\xBA "
                "\xE2\x84\x96 5\t12,5\t01.02.2024\n";
    const QString want = QString::fromUtf8(text);
    EXPECT_EQ(soap::decodeUtf8Text(text.constData(), std::size_t(text.size())), want);
    for (const auto path : pathsHere())
        EXPECT_EQ(soap::decodeUtf8TextWith(path, text.constData(), std::size_t(text.size())), want) << int(path);
    // The same text broken near its end: Qt's replacement characters, nothing lost before.
    text += "\xD0";
    EXPECT_EQ(soap::decodeUtf8Text(text.constData(), std::size_t(text.size())), QString::fromUtf8(text));
}

// A text as it stands in a reply, its value written over it, then decoded in blocks whose bytes
// are spoiled once reported read.
QString readXmlText(QByteArray text, std::size_t block)
{
    const soap::XmlTextSpan span = soap::findXmlTextEnd(text.constData(), text.constData() + text.size());
    EXPECT_EQ(qsizetype(span.bytes), text.size());
    char *const begin = text.data();
    const soap::Utf8Extent value = soap::unescapeXmlText(begin, std::size_t(text.size()), span.units);
    EXPECT_LE(qsizetype(value.bytes), text.size());
    if (span.plain) { // the text is its value, measured as it was found
        EXPECT_EQ(value.bytes, span.bytes);
        EXPECT_EQ(value.units, span.units);
    }
    const char *last = begin;
    const QString got = soap::decodeUtf8TextInBlocks(begin, value, block, [&](const char *upTo) {
        EXPECT_GE(upTo, last);
        EXPECT_LE(upTo, begin + value.bytes);
        std::memset(begin + (last - begin), 0xFF, std::size_t(upTo - last));
        last = upTo;
    });
    const QString want = qtDecode(QByteArray(begin, qsizetype(value.bytes)));
    if (want.indexOf(QChar(0xFFFD)) < 0) {
        EXPECT_EQ(qsizetype(value.units), got.size()) << "the value's length";
    }
    return got;
}

TEST(Utf8Text, AnXmlTextReadWithoutTheParserIsTheParsersValue)
{
    // Entities, line ends, character references and lookalikes, at every place against the
    // vectors' and blocks' edges.
    const QByteArray base = "104377\t2\t\xD0\x9F\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB2 12,5\t01.02.2024\tRUB\t\xF0\x9F\x98\x80\n";
    const QByteArray pieces[] = {"", "\xE2\x84\x96", "\xEF\xBB\xBF", "&quot;", "&amp;", "&lt;", "&gt;", "&apos;", "&", "&am", "&amp", "&quo;", "&&lt;",
                                 "&a&amp;", "&ap&gt;", "\r", "\r\n", "\r\r\n", "\n\r", "&\r\n", "&l\r",
                                 "\xD0", "\x80", "\xFF", "&quot;\xD0\x96&lt;", "&#13;", "&#x41;&amp;", "&#0;x",
                                 "&#xD800;", "&#1114112;", "&#;", "&#x;"};
    QByteArray text;
    while (text.size() < 300)
        text += base;
    for (const QByteArray &piece : pieces)
        for (qsizetype at = 0; at <= 40; ++at)
            for (const std::size_t block : {std::size_t(1), std::size_t(37), std::size_t(64) << 10}) {
                QByteArray t = text;
                t.insert(at, piece);
                t.insert(t.size() - at * 3, piece);
                for (int i = 0; i < 3; ++i) // some crowded together too
                    t.insert(at * 5, piece);
                EXPECT_EQ(readXmlText(t, block), qtDecode(soap::xmlTextValue(t.constData(), std::size_t(t.size()))))
                    << hex(t) << " in blocks of " << block;
                if (HasFailure())
                    return;
            }
}

TEST(Utf8Text, AnXmlTextEndsAtItsTagOrANul)
{
    struct Case
    {
        QByteArray text;
        std::size_t bytes;
        bool ended, nul;
    };
    QByteArray longer(200, 'x');
    const Case cases[] = {
        {"abc<x", 3, true, false},
        {"abc", 3, false, false},
        {QByteArray("ab\0c<", 5), 2, false, true},
        {longer + "<" + longer, 200, true, false},
        {longer + QByteArray("\0<", 2), 200, false, true},
        {longer, 200, false, false},
    };
    for (const Case &c : cases) {
        const soap::XmlTextSpan e = soap::findXmlTextEnd(c.text.constData(), c.text.constData() + c.text.size());
        EXPECT_EQ(e.bytes, c.bytes) << hex(c.text);
        EXPECT_EQ(e.ended, c.ended) << hex(c.text);
        EXPECT_EQ(e.nul, c.nul) << hex(c.text);
    }
}

} // namespace
