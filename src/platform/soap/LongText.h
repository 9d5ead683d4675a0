#pragma once

// A reply's long text (the string of a list reply) read without the XML parser: the parser reads
// the rest of the body, with a short stand-in in the text's place, and whoever reads the stand-in
// gets the body's text instead. Parsing the text would move it in place and scan it once more
// before the decoder reads it again.

#include "soap/Utf8Text.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Texts from this size on are decoded after the rest of the reply, the longest giving the body back.
// The fuzz targets are built with a smaller size, so that their inputs take the long text's ways
// at a fuzzer's pace.
#ifndef ZT_LONG_TEXT_SIZE
#define ZT_LONG_TEXT_SIZE (std::size_t(1) << 20)
#endif

namespace soap {

inline constexpr std::size_t kDeferredTextSize = ZT_LONG_TEXT_SIZE;
// A long text is read without the parser when the rest of the body is at most this long.
inline constexpr std::size_t kLongTextRest = ZT_LONG_TEXT_SIZE;
// What the parser reads in the long text's place.
inline constexpr char kLongTextStandIn[] = "long-text";

struct LongText
{
    const char *standIn = nullptr; // the stand-in's text in the parsed bytes
    char *text = nullptr;          // in the body, up to its '<'
    std::size_t bytes = 0;
    std::size_t units = 0;  // of its bytes as UTF-8
    bool unescaped = false; // or its value is its bytes
    Utf8Extent extent;      // of the value, once written over the text

    bool standsIn(pugi::xml_node c) const { return c.value() == standIn; }

    // The parser's value, written over the text the first time.
    const Utf8Extent &value()
    {
        if (!unescaped) {
            extent = unescapeXmlText(text, bytes, units);
            unescaped = true;
        }
        return extent;
    }
};

// The body's longest text (character data up to a '<'), when it is long and the rest is short.
// Tags are skipped to their first '>', which may be wrong (a '>' in an attribute value, a
// comment): the parse of the rest must tell whether the stand-in took a whole text's place.
bool findLongText(char *data, std::size_t size, LongText &found);

// The body with the stand-in in place of `found`'s text, into `rest`: the bytes the parser reads.
// Points `found.standIn` into them.
void cutOutLongText(const char *data, std::size_t size, LongText &found, std::string &rest);

// How many replies this process has read with their long text outside the parser: tests tell by
// it which way a reply was read.
std::uint64_t longTextReadCount();
void countLongTextRead();

} // namespace soap
