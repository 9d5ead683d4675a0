#include "soap/LongText.h"

#include <atomic>
#include <cstring>

namespace soap {

namespace {

// Relaxed ordering suffices: the count orders no other memory.
std::atomic<std::uint64_t> g_longTextReads{0};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

bool findLongText(char *data, std::size_t size, LongText &found)
{
    if (size < kDeferredTextSize)
        return false;
    const char *const end = data + size;
    const char *p = data;
    const char *best = nullptr;
    std::size_t bestBytes = 0;
    XmlTextSpan bestSpan;
    while (p < end) {
        // What was passed and is not the longest text yet would be parsed: past the limit, stop.
        if (std::size_t(p - data) - bestBytes > kLongTextRest)
            return false;
        const char *open = static_cast<const char *>(std::memchr(p, '<', std::size_t(end - p)));
        const char *close = open ? static_cast<const char *>(std::memchr(open, '>', std::size_t(end - open))) : nullptr;
        if (!close)
            break;
        p = close + 1;
        // A '>' followed at once by '<' or the end has no text after it.
        if (p == end || *p == '<')
            continue;
        const XmlTextSpan span = findXmlTextEnd(p, end);
        if (span.nul)
            return false; // the parser ends the document at a NUL
        if (!span.ended)
            break;
        if (span.bytes > bestBytes) {
            best = p;
            bestBytes = span.bytes;
            bestSpan = span;
        }
        p += span.bytes;
    }
    // The same limit checked on the whole body: a 3 MiB body whose best run is 1.5 MiB leaves 1.5
    // MiB to parse, over a 1 MiB limit.
    if (!best || bestBytes < kDeferredTextSize || size - bestBytes > kLongTextRest)
        return false;
    // Blanks alone are not a text node everywhere: left to the parser.
    const char *t = best;
    while (t < best + bestBytes && isBlank(*t))
        ++t;
    if (t == best + bestBytes)
        return false;
    found.text = data + (best - data);
    found.bytes = bestBytes;
    found.units = bestSpan.units;
    // A plain run's value is its bytes, so value() will not unescape it.
    if (bestSpan.plain) {
        found.unescaped = true;
        found.extent = {bestSpan.bytes, bestSpan.units};
    }
    return true;
}

void cutOutLongText(const char *data, std::size_t size, LongText &found, std::string &rest)
{
    const std::size_t head = std::size_t(found.text - data);
    const char *tail = found.text + found.bytes;
    rest.clear();
    rest.reserve(size - found.bytes + sizeof kLongTextStandIn);
    rest.append(data, head).append(kLongTextStandIn).append(tail, std::size_t(data + size - tail));
    // Points into `rest`: it stays valid only while `rest` is not changed or freed.
    found.standIn = rest.data() + head;
}

std::uint64_t longTextReadCount()
{
    return g_longTextReads.load(std::memory_order_relaxed);
}

void countLongTextRead()
{
    g_longTextReads.fetch_add(1, std::memory_order_relaxed);
}

} // namespace soap
