// UTF-8 to UTF-16 for reply texts. Two passes over the bytes: the exact UTF-16 length (so the
// string is allocated once, at its size: list replies are large and memory is counted), then the
// decoding. The decoders only write complete, well-formed sequences and check the room left before
// each write, so they stay inside the string whatever the input; anything that is not well-formed
// UTF-8 (overlong forms, surrogates, stray or missing continuation bytes, a cut tail) makes them
// give up, and Qt's decoder decodes the whole text with its replacement characters.
//
// The vectorised paths are for the texts the server sends: Russian names (two-byte sequences)
// between ASCII digits and separators. A block of ASCII and two-byte sequences only is decoded at
// once: each byte becomes a 16-bit value (a lead byte together with the byte after it), and the
// values of continuation bytes are squeezed out with a byte shuffle from a table indexed by the
// 8-bit mask of the kept values. Blocks with three- or four-byte sequences go character by
// character.

#include "soap/Utf8Text.h"

#include <QByteArray>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// x86-64: SSE2 is always there, the rest is asked at run time.
#if defined(__x86_64__)
#define ZT_UTF8_X86 1
#include <immintrin.h>
#else
#define ZT_UTF8_X86 0
#endif

namespace soap {

namespace {

using u8 = unsigned char;

QString decodeWithQt(const char *data, std::size_t size)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, qsizetype(size)));
}

inline bool isCont(u8 c)
{
    return (c & 0xC0) == 0x80;
}

// One well-formed character at p, written to o; false when the bytes there are not one or the
// string has no room for it (the input is then not well-formed either).
inline bool scalarChar(const u8 *&p, const u8 *end, char16_t *&o, char16_t *oEnd)
{
    if (o == oEnd)
        return false;
    const unsigned c = *p;
    if (c < 0x80) {
        *o++ = char16_t(c);
        ++p;
        return true;
    }
    if (c - 0xC2 < 0x1E) {
        if (end - p < 2 || !isCont(p[1]))
            return false;
        *o++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return true;
    }
    if (c >= 0xE0 && c < 0xF0) {
        if (end - p < 3 || !isCont(p[1]) || !isCont(p[2]))
            return false;
        const char32_t u = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        *o++ = char16_t(u);
        p += 3;
        return true;
    }
    if (c >= 0xF0 && c < 0xF5) {
        if (end - p < 4 || !isCont(p[1]) || !isCont(p[2]) || !isCont(p[3]) || oEnd - o < 2)
            return false;
        const char32_t u = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
            | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (u < 0x10000 || u > 0x10FFFF)
            return false;
        *o++ = char16_t(0xD800 + ((u - 0x10000) >> 10));
        *o++ = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
        p += 4;
        return true;
    }
    return false;
}

// UTF-16 length of well-formed UTF-8: one unit per byte that is not a continuation byte, one more
// for each four-byte lead.
std::size_t lengthScalar(const u8 *p, std::size_t n)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < n; ++i)
        units += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
    return units;
}

// The decoders write the characters of [p, end) from o on, within oEnd; they return where they
// stopped writing, or nullptr when the bytes are not well-formed text (or overrun oEnd).
char16_t *decodeScalar(const u8 *p, const u8 *end, char16_t *o, char16_t *oEnd)
{
    while (p < end)
        if (!scalarChar(p, end, o, oEnd))
            return nullptr;
    return o;
}

#if ZT_UTF8_X86

// Shuffles that gather the 16-bit values whose bit is set in an 8-bit mask to the front.
struct CompactTable
{
    alignas(16) u8 shuffle[256][16];
    u8 count[256];
};

constexpr CompactTable makeCompactTable()
{
    CompactTable t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (m >> lane & 1) {
                t.shuffle[m][2 * k] = u8(2 * lane);
                t.shuffle[m][2 * k + 1] = u8(2 * lane + 1);
                ++k;
            }
        for (int j = 2 * k; j < 16; ++j)
            t.shuffle[m][j] = 0x80;
        t.count[m] = u8(k);
    }
    return t;
}

constexpr CompactTable kCompact = makeCompactTable();

std::size_t lengthSse2(const u8 *p, std::size_t n)
{
    std::size_t units = 0, i = 0;
    const __m128i notCont = _mm_set1_epi8(-65); // signed: 0x80..0xBF are -128..-65
    const __m128i f0 = _mm_set1_epi8(char(0xF0));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Byte counters take at most two per block: flush every 127 blocks.
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 127);
        __m128i acc = zero;
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            acc = _mm_sub_epi8(acc, _mm_cmpgt_epi8(v, notCont));
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_max_epu8(v, f0), v));
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        units += std::size_t(_mm_cvtsi128_si32(sums)) + std::size_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
    return units + lengthScalar(p + i, n - i);
}

__attribute__((target("avx2"))) std::size_t lengthAvx2(const u8 *p, std::size_t n)
{
    std::size_t units = 0, i = 0;
    const __m256i notCont = _mm256_set1_epi8(-65);
    const __m256i f0 = _mm256_set1_epi8(char(0xF0));
    const __m256i zero = _mm256_setzero_si256();
    while (n - i >= 32) {
        const std::size_t blocks = std::min<std::size_t>((n - i) / 32, 127);
        __m256i acc = zero;
        for (std::size_t b = 0; b < blocks; ++b, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
            acc = _mm256_sub_epi8(acc, _mm256_cmpgt_epi8(v, notCont));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_max_epu8(v, f0), v));
        }
        const __m256i s = _mm256_sad_epu8(acc, zero);
        const __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        units += std::size_t(_mm_cvtsi128_si32(sums)) + std::size_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
    return units + lengthScalar(p + i, n - i);
}

// The extent of a NUL-terminated text in one pass. The loads are aligned, so they never reach
// into another page, but they read past the terminator within its block: the address sanitizer
// is told so.
__attribute__((no_sanitize("address"))) Utf8Extent measureSse2(const char *text)
{
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto *q = reinterpret_cast<const u8 *>(at & ~std::uintptr_t(15));
    unsigned valid = 0xFFFFu << (at & 15);
    const __m128i notCont = _mm_set1_epi8(-65);
    const __m128i f0 = _mm_set1_epi8(char(0xF0));
    const __m128i zero = _mm_setzero_si128();
    std::size_t units = 0;
    for (;; q += 16, valid = 0xFFFF) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(q));
        const unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & valid;
        if (nul)
            valid &= (nul & (0u - nul)) - 1; // the bytes before the first NUL
        units += unsigned(__builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(v, notCont))) & valid))
            + unsigned(__builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, f0), v))) & valid));
        if (nul)
            return {std::size_t(reinterpret_cast<const char *>(q) + __builtin_ctz(nul) - text), units};
    }
}

__attribute__((target("avx2,popcnt"), no_sanitize("address"))) Utf8Extent measureAvx2(const char *text)
{
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto *q = reinterpret_cast<const u8 *>(at & ~std::uintptr_t(31));
    unsigned valid = ~0u << (at & 31);
    const __m256i notCont = _mm256_set1_epi8(-65);
    const __m256i f0 = _mm256_set1_epi8(char(0xF0));
    const __m256i zero = _mm256_setzero_si256();
    std::size_t units = 0;
    for (;; q += 32, valid = ~0u) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(q));
        const unsigned nul = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero))) & valid;
        if (nul)
            valid &= (nul & (0u - nul)) - 1;
        units += unsigned(__builtin_popcount(unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, notCont))) & valid))
            + unsigned(__builtin_popcount(
                unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, f0), v))) & valid));
        if (nul)
            return {std::size_t(reinterpret_cast<const char *>(q) + __builtin_ctz(nul) - text), units};
    }
}

// ASCII sixteen bytes at a time, the rest character by character.
char16_t *decodeSse2(const u8 *p, const u8 *end, char16_t *o, char16_t *oEnd)
{
    const __m128i zero = _mm_setzero_si128();
    while (p < end) {
        if (*p < 0x80 && end - p >= 16 && oEnd - o >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned high = unsigned(_mm_movemask_epi8(v));
            if (high == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
                p += 16;
                o += 16;
                continue;
            }
            const int ascii = __builtin_ctz(high); // at least 1: *p is ASCII
            for (int i = 0; i < ascii; ++i)
                o[i] = p[i];
            p += ascii;
            o += ascii;
            continue;
        }
        if (!scalarChar(p, end, o, oEnd))
            return nullptr;
    }
    return o;
}

// The 16-bit values of eight positions from words (byte << 8 | next byte): a two-byte sequence's
// code point where `lead` is set, the byte itself elsewhere.
__attribute__((target("ssse3"))) inline __m128i valuesSsse3(__m128i words, __m128i lead)
{
    const __m128i two = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(words, 2), _mm_set1_epi16(0x07C0)),
                                     _mm_and_si128(words, _mm_set1_epi16(0x003F)));
    return _mm_or_si128(_mm_and_si128(lead, two), _mm_andnot_si128(lead, _mm_srli_epi16(words, 8)));
}

// Sixteen bytes of ASCII and two-byte sequences; false when the block holds anything else. A lead
// byte at the end is decoded with the byte after the block, whose value is then left out of the
// next block: `carry` says so (and that the next block must start with a continuation byte).
// The next block's address does not wait for that, so the loads run ahead. Needs 17 readable
// bytes at p and room for 16 units.
__attribute__((target("ssse3"))) inline bool blockSsse3(const u8 *&p, char16_t *&o, unsigned &carry)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const unsigned high = unsigned(_mm_movemask_epi8(v));
    if (high == 0 && !carry) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
        p += 16;
        o += 16;
        return true;
    }
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),  // >= 0xC2
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(-32))); // <= 0xDF
    const unsigned leadM = unsigned(_mm_movemask_epi8(lead));
    const unsigned contM = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    // Every byte above 0x7F a lead or a continuation, and a continuation exactly after each lead.
    if ((leadM | contM) != high || contM != (((leadM << 1) & 0xFFFF) | carry))
        return false;
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
    const __m128i lo = valuesSsse3(_mm_unpacklo_epi8(next, v), _mm_unpacklo_epi8(lead, lead));
    const __m128i hi = valuesSsse3(_mm_unpackhi_epi8(next, v), _mm_unpackhi_epi8(lead, lead));
    const unsigned keep = ~contM;
    const unsigned k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                     _mm_shuffle_epi8(lo, _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.shuffle[k0]))));
    o += kCompact.count[k0];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                     _mm_shuffle_epi8(hi, _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.shuffle[k1]))));
    o += kCompact.count[k1];
    p += 16;
    carry = leadM >> 15;
    return true;
}

// The continuation byte a vector block has decoded with the lead before it, checked and passed.
inline bool skipCarried(const u8 *&p, unsigned &carry)
{
    if (!carry)
        return true;
    carry = 0;
    return isCont(*p++);
}

__attribute__((target("ssse3"))) char16_t *decodeSsse3(const u8 *p, const u8 *end, char16_t *o, char16_t *oEnd)
{
    unsigned carry = 0;
    while (p < end) {
        if (end - p > 16 && oEnd - o >= 16) {
            if (blockSsse3(p, o, carry))
                continue;
            if (!skipCarried(p, carry))
                return nullptr;
            for (const u8 *stop = p + 16; p < stop;)
                if (!scalarChar(p, end, o, oEnd))
                    return nullptr;
            continue;
        }
        if (!skipCarried(p, carry))
            return nullptr;
        if (p < end && !scalarChar(p, end, o, oEnd))
            return nullptr;
    }
    return o;
}

__attribute__((target("avx2"))) inline __m256i valuesAvx2(__m256i words, __m256i lead)
{
    const __m256i two = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(words, 2), _mm256_set1_epi16(0x07C0)),
                                        _mm256_and_si256(words, _mm256_set1_epi16(0x003F)));
    return _mm256_blendv_epi8(_mm256_srli_epi16(words, 8), two, lead);
}

// The compacting shuffles of masks a (low lane) and b (high lane).
__attribute__((target("avx2"))) inline __m256i shufflesAvx2(unsigned a, unsigned b)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.shuffle[a]))),
        _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.shuffle[b])), 1);
}

// As blockSsse3, for thirty-two bytes. The byte unpacking works within 128-bit lanes: `lo` holds
// the values of bytes 0-7 and 16-23, `hi` those of 8-15 and 24-31.
__attribute__((target("avx2"))) inline bool blockAvx2(const u8 *&p, char16_t *&o, unsigned &carry)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const unsigned high = unsigned(_mm256_movemask_epi8(v));
    if (high == 0 && !carry) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
        p += 32;
        o += 32;
        return true;
    }
    const __m256i lead = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-63)),
                                          _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), v));
    const unsigned leadM = unsigned(_mm256_movemask_epi8(lead));
    const unsigned contM = unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v)));
    if ((leadM | contM) != high || contM != ((leadM << 1) | carry))
        return false;
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    const __m256i lo = valuesAvx2(_mm256_unpacklo_epi8(next, v), _mm256_unpacklo_epi8(lead, lead));
    const __m256i hi = valuesAvx2(_mm256_unpackhi_epi8(next, v), _mm256_unpackhi_epi8(lead, lead));
    const unsigned keep = ~contM;
    const unsigned k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF, k2 = (keep >> 16) & 0xFF, k3 = keep >> 24;
    const __m256i slo = _mm256_shuffle_epi8(lo, shufflesAvx2(k0, k2));
    const __m256i shi = _mm256_shuffle_epi8(hi, shufflesAvx2(k1, k3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(slo));
    o += kCompact.count[k0];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(shi));
    o += kCompact.count[k1];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_extracti128_si256(slo, 1));
    o += kCompact.count[k2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_extracti128_si256(shi, 1));
    o += kCompact.count[k3];
    p += 32;
    carry = leadM >> 31;
    return true;
}

__attribute__((target("avx2"))) char16_t *decodeAvx2(const u8 *p, const u8 *end, char16_t *o, char16_t *oEnd)
{
    unsigned carry = 0;
    while (p < end) {
        if (end - p > 32 && oEnd - o >= 32) {
            if (blockAvx2(p, o, carry))
                continue;
            if (!skipCarried(p, carry))
                return nullptr;
            for (const u8 *stop = p + 32; p < stop;)
                if (!scalarChar(p, end, o, oEnd))
                    return nullptr;
            continue;
        }
        if (!skipCarried(p, carry))
            return nullptr;
        if (p < end && !scalarChar(p, end, o, oEnd))
            return nullptr;
    }
    return o;
}

Utf8Path detectPath()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return Utf8Path::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return Utf8Path::Ssse3;
    return Utf8Path::Sse2;
}

#else

Utf8Path detectPath()
{
    return Utf8Path::Scalar;
}

#endif

} // namespace

Utf8Path bestUtf8Path()
{
    static const Utf8Path path = detectPath();
    return path;
}

bool utf8PathSupported(Utf8Path path)
{
    switch (path) {
    case Utf8Path::Qt:
    case Utf8Path::Scalar:
        return true;
    case Utf8Path::Sse2:
        return ZT_UTF8_X86;
    case Utf8Path::Ssse3:
        return bestUtf8Path() == Utf8Path::Ssse3 || bestUtf8Path() == Utf8Path::Avx2;
    case Utf8Path::Avx2:
        return bestUtf8Path() == Utf8Path::Avx2;
    }
    return false;
}

namespace {

std::size_t lengthWith(Utf8Path path, const u8 *p, std::size_t n)
{
#if ZT_UTF8_X86
    if (path == Utf8Path::Avx2)
        return lengthAvx2(p, n);
    if (path != Utf8Path::Scalar)
        return lengthSse2(p, n);
#endif
    (void)path;
    return lengthScalar(p, n);
}

// Decodes n bytes from o on, within oEnd: where the writing stopped, or nullptr when the bytes are
// not well-formed text that fits.
char16_t *decodeRun(Utf8Path path, const u8 *p, std::size_t n, char16_t *o, char16_t *oEnd)
{
    const u8 *const end = p + n;
    switch (path) {
#if ZT_UTF8_X86
    case Utf8Path::Sse2:
        return decodeSse2(p, end, o, oEnd);
    case Utf8Path::Ssse3:
        return decodeSsse3(p, end, o, oEnd);
    case Utf8Path::Avx2:
        return decodeAvx2(p, end, o, oEnd);
#endif
    default:
        return decodeScalar(p, end, o, oEnd);
    }
}

// Decodes n bytes into exactly `units` units at o; false when they are not that much well-formed text.
bool decodeWith(Utf8Path path, const u8 *p, std::size_t n, char16_t *o, std::size_t units)
{
    return decodeRun(path, p, n, o, o + units) == o + units;
}

// A string of `units` units to be written. It lies in the heap, whose memory the process's heap
// policy keeps warm from one list to the next; part of a heap block is never advised (that would
// split the heap's mapping for one string).
QString uninitializedText(std::size_t units)
{
    return QString(qsizetype(units), Qt::Uninitialized);
}

} // namespace

QString decodeUtf8TextWith(Utf8Path path, const char *data, std::size_t size)
{
    if (!utf8PathSupported(path))
        path = bestUtf8Path();
    if (path == Utf8Path::Qt || size == 0)
        return decodeWithQt(data, size);
    const auto *p = reinterpret_cast<const u8 *>(data);
    const std::size_t units = lengthWith(path, p, size);
    QString out = uninitializedText(units);
    if (!decodeWith(path, p, size, reinterpret_cast<char16_t *>(out.data()), units))
        return decodeWithQt(data, size);
    return out;
}

Utf8Extent measureUtf8Text(const char *text)
{
#if ZT_UTF8_X86
    switch (bestUtf8Path()) {
    case Utf8Path::Avx2:
        return measureAvx2(text);
    case Utf8Path::Sse2:
    case Utf8Path::Ssse3:
        return measureSse2(text);
    default:
        break;
    }
#endif
    const std::size_t bytes = std::strlen(text);
    return {bytes, lengthScalar(reinterpret_cast<const u8 *>(text), bytes)};
}

QString decodeUtf8Text(const char *data, std::size_t size)
{
    // Short texts are the many small fields of objects: Qt's decoder is quick enough for them.
    if (size < 4096)
        return decodeWithQt(data, size);
    return decodeUtf8TextWith(bestUtf8Path(), data, size);
}

QString decodeUtf8Text(const char *data, const Utf8Extent &extent)
{
    if (extent.bytes < 4096)
        return decodeWithQt(data, extent.bytes);
    QString out = uninitializedText(extent.units);
    if (!decodeWith(bestUtf8Path(), reinterpret_cast<const u8 *>(data), extent.bytes,
                    reinterpret_cast<char16_t *>(out.data()), extent.units))
        return decodeWithQt(data, extent.bytes);
    return out;
}

QString decodeUtf8TextInBlocks(const char *text, const Utf8Extent &extent, std::size_t blockSize,
                               const std::function<void(const char *)> &decoded)
{
    const std::size_t size = extent.bytes;
    const Utf8Path path = bestUtf8Path();
    QString out = uninitializedText(extent.units);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *const oEnd = begin + extent.units;
    char16_t *o = begin;
    const std::size_t step = std::max<std::size_t>(blockSize, 1);
    std::size_t done = 0;
    while (done < size) {
        // Blocks end before a byte that starts a character, so none is cut in two.
        std::size_t end = std::min(size, done + step);
        while (end < size && isCont(u8(text[end])))
            ++end;
        char16_t *const next = decodeRun(path, reinterpret_cast<const u8 *>(text) + done, end - done, o, oEnd);
        if (!next)
            break;
        o = next;
        done = end;
        if (decoded)
            decoded(text + done);
    }
    if (done == size && o == oEnd)
        return out;
    // Not well-formed from this block on. What was decoded before it is complete characters, and Qt's
    // decoder reads the rest after them as it would have read it within the whole text.
    out.resize(qsizetype(o - begin));
    out += decodeWithQt(text + done, size - done);
    if (decoded)
        decoded(text + size);
    return out;
}

namespace {

// The named entity at q (before `limit`): its length and its character, 0 for an '&' that stands
// for itself, -1 for a character reference.
__attribute__((always_inline)) inline int entityAt(const u8 *q, const u8 *limit, char &ch)
{
    const std::size_t room = std::size_t(limit - q);
    if (room < 2)
        return 0;
    const auto is = [q, room](const char *name, std::size_t n) { return room >= n && std::memcmp(q, name, n) == 0; };
    switch (q[1]) {
    case '#':
        return -1;
    case 'l':
        if (is("&lt;", 4)) {
            ch = '<';
            return 4;
        }
        break;
    case 'g':
        if (is("&gt;", 4)) {
            ch = '>';
            return 4;
        }
        break;
    case 'a':
        if (is("&amp;", 5)) {
            ch = '&';
            return 5;
        }
        if (is("&apos;", 6)) {
            ch = '\'';
            return 6;
        }
        break;
    case 'q':
        if (is("&quot;", 6)) {
            ch = '"';
            return 6;
        }
        break;
    default:
        break;
    }
    return 0;
}

// The end of a text (the first '<' or NUL from p on, or `limit`), whether it holds a byte the
// parser changes ('&', CR) and its UTF-16 length as UTF-8. Vectors count whole blocks before the
// one that holds the end; that one is counted byte by byte.
struct TextScan
{
    const u8 *end;
    bool plain;
    std::size_t units;
};

TextScan scanTextBytes(const u8 *p, const u8 *limit, bool plain, std::size_t units)
{
    for (; p < limit && *p != '<' && *p != 0; ++p) {
        plain = plain && *p != '&' && *p != '\r';
        units += std::size_t(!isCont(*p)) + std::size_t(*p >= 0xF0);
    }
    return {p, plain, units};
}

#if ZT_UTF8_X86
__attribute__((target("avx2"))) TextScan scanTextAvx2(const u8 *p, const u8 *limit)
{
    const __m256i lt = _mm256_set1_epi8('<'), zero = _mm256_setzero_si256(), amp = _mm256_set1_epi8('&'),
                  cr = _mm256_set1_epi8('\r'), notCont = _mm256_set1_epi8(-65), f0 = _mm256_set1_epi8(char(0xF0));
    std::size_t units = 0;
    __m256i specials = zero;
    bool ended = false;
    while (!ended && limit - p >= 32) {
        // Byte counters take at most two per block: summed every 127 blocks.
        __m256i acc = zero;
        for (int b = 0; b < 127 && limit - p >= 32; ++b, p += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, lt), _mm256_cmpeq_epi8(v, zero)))) {
                ended = true;
                break;
            }
            specials = _mm256_or_si256(specials, _mm256_or_si256(_mm256_cmpeq_epi8(v, amp), _mm256_cmpeq_epi8(v, cr)));
            acc = _mm256_sub_epi8(acc, _mm256_cmpgt_epi8(v, notCont));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_max_epu8(v, f0), v));
        }
        const __m256i sums = _mm256_sad_epu8(acc, zero);
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        units += std::size_t(_mm_cvtsi128_si64(s)) + std::size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    }
    return scanTextBytes(p, limit, _mm256_movemask_epi8(specials) == 0, units);
}

TextScan scanTextSse2(const u8 *p, const u8 *limit)
{
    const __m128i lt = _mm_set1_epi8('<'), zero = _mm_setzero_si128(), amp = _mm_set1_epi8('&'),
                  cr = _mm_set1_epi8('\r'), notCont = _mm_set1_epi8(-65), f0 = _mm_set1_epi8(char(0xF0));
    std::size_t units = 0;
    __m128i specials = zero;
    bool ended = false;
    while (!ended && limit - p >= 16) {
        __m128i acc = zero;
        for (int b = 0; b < 127 && limit - p >= 16; ++b, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, zero)))) {
                ended = true;
                break;
            }
            specials = _mm_or_si128(specials, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, cr)));
            acc = _mm_sub_epi8(acc, _mm_cmpgt_epi8(v, notCont));
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_max_epu8(v, f0), v));
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        units += std::size_t(_mm_cvtsi128_si64(sums)) + std::size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return scanTextBytes(p, limit, _mm_movemask_epi8(specials) == 0, units);
}
#endif

} // namespace

XmlTextSpan findXmlTextEnd(const char *text, const char *limit)
{
    const auto *begin = reinterpret_cast<const u8 *>(text);
    const auto *lim = reinterpret_cast<const u8 *>(limit);
#if ZT_UTF8_X86
    const TextScan scan = bestUtf8Path() == Utf8Path::Avx2 ? scanTextAvx2(begin, lim) : scanTextSse2(begin, lim);
#else
    const TextScan scan = scanTextBytes(begin, lim, true, 0);
#endif
    XmlTextSpan span;
    span.bytes = std::size_t(scan.end - begin);
    span.nul = scan.end < lim && *scan.end == 0;
    span.ended = scan.end < lim && !span.nul;
    span.plain = scan.plain;
    span.units = scan.units;
    return span;
}

QByteArray xmlTextValue(const char *text, std::size_t bytes)
{
    // The parser itself, on the text alone within an element.
    QByteArray doc;
    doc.reserve(qsizetype(bytes) + 8);
    doc.append("<a>").append(text, qsizetype(bytes)).append("</a>");
    pugi::xml_document parsed;
    if (!parsed.load_buffer_inplace(doc.data(), std::size_t(doc.size()),
                                    pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8))
        return QByteArray(text, qsizetype(bytes));
    return QByteArray(parsed.document_element().first_child().value());
}

namespace {

// The byte the parser changes at p ('&' or CR): its value written at o, the UTF-16 units it saves
// added to `fewer`. False at a character reference, which is left where it is.
__attribute__((always_inline)) inline bool unescapeSpecial(const u8 *&p, const u8 *limit, u8 *&o, std::size_t &fewer)
{
    if (*p == '\r') {
        *o++ = '\n';
        const bool pair = p + 1 < limit && p[1] == '\n';
        p += 1 + pair;
        fewer += pair;
        return true;
    }
    char ch = '&';
    const int length = entityAt(p, limit, ch);
    if (length < 0)
        return false;
    *o++ = u8(ch);
    p += std::max(length, 1);
    fewer += std::size_t(std::max(length, 1) - 1);
    return true;
}

// Byte by byte to the next byte the parser changes, or the limit.
__attribute__((always_inline)) inline void copyPlainBytes(const u8 *&p, const u8 *limit, u8 *&o)
{
    while (p < limit && *p != '&' && *p != '\r')
        *o++ = *p++;
}

// The value written over the text up to the limit or a character reference (p is left there).
// Vectors take 32 bytes at a time up to a byte the parser changes; the bytes before it are moved
// in one store once the value is far enough behind the text (a store nearer would overwrite bytes
// not read yet).
#if ZT_UTF8_X86
__attribute__((target("avx2"))) void unescapeAvx2(const u8 *&at, const u8 *limit, u8 *&to, std::size_t &fewerUnits)
{
    const u8 *p = at;
    u8 *o = to;
    std::size_t fewer = 0;
    const auto done = [&] {
        at = p;
        to = o;
        fewerUnits += fewer;
    };
    const __m256i amp = _mm256_set1_epi8('&'), cr = _mm256_set1_epi8('\r');
    for (;;) {
        while (limit - p >= 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const unsigned special =
                unsigned(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, amp), _mm256_cmpeq_epi8(v, cr))));
            const unsigned k = special ? unsigned(__builtin_ctz(special)) : 32;
            if (o != p) {
                if (special == 0 || p - o >= 32)
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), v);
                else
                    std::memmove(o, p, k);
            }
            p += k;
            o += k;
            if (special && !unescapeSpecial(p, limit, o, fewer))
                return done();
        }
        copyPlainBytes(p, limit, o);
        if (p == limit || !unescapeSpecial(p, limit, o, fewer))
            return done();
    }
}
#endif

void unescapeBytes(const u8 *&p, const u8 *limit, u8 *&o, std::size_t &fewer)
{
    for (;;) {
        copyPlainBytes(p, limit, o);
        if (p == limit || !unescapeSpecial(p, limit, o, fewer))
            return;
    }
}

} // namespace

Utf8Extent unescapeXmlText(char *text, std::size_t bytes, std::size_t units)
{
    auto *const begin = reinterpret_cast<u8 *>(text);
    const u8 *const limit = begin + bytes;
    const u8 *p = begin;
    u8 *o = begin;
    std::size_t fewer = 0; // entities are one unit each, CR LF is one LF
#if ZT_UTF8_X86
    if (bestUtf8Path() == Utf8Path::Avx2)
        unescapeAvx2(p, limit, o, fewer);
    else
#endif
        unescapeBytes(p, limit, o, fewer);
    if (p < limit) {
        // A character reference: the parser's value of the rest (never longer than its bytes).
        const std::size_t restUnits = lengthScalar(p, std::size_t(limit - p));
        const QByteArray rest = xmlTextValue(reinterpret_cast<const char *>(p), std::size_t(limit - p));
        if (std::size_t(rest.size()) > std::size_t(limit - o))
            return {bytes, 0}; // not the parser's value: the caller is told by the units
        std::memcpy(o, rest.constData(), std::size_t(rest.size()));
        fewer += restUnits;
        units += lengthScalar(reinterpret_cast<const u8 *>(rest.constData()), std::size_t(rest.size()));
        o += rest.size();
    }
    return {std::size_t(o - begin), units - fewer};
}

} // namespace soap
