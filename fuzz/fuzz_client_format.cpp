// The client format's parsers on any text. Oracles: an integer is also the same real; the quick
// paths of the real and date readers agree with the general ones; what FloatToStr and DateTimeToStr write
// reads back to the same text.

#include "FuzzCheck.h"

#include "ui/ClientFormat.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

bool sameDouble(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    int i = 0;
    double d = 0;
    if (TryStrToInt(text, i)) {
        FUZZ_CHECK(TryStrToFloat(text, d));
        FUZZ_CHECK(d == double(i));
        FUZZ_CHECK(StrToInt(QString::number(i)) == i);
    }

    // A leading "+" takes the general path, which must read what the quick one reads.
    if (!text.isEmpty() && text[0] != u'+' && text[0] != u'-' && !text[0].isSpace()) {
        double quick = 0, general = 0;
        const bool a = TryStrToFloat(text, quick);
        const bool b = TryStrToFloat(QStringLiteral("+") + text, general);
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(!a || sameDouble(quick, general));
    }

    if (size >= 8) {
        double x;
        std::memcpy(&x, data, 8);
        if (std::isfinite(x) && std::fabs(x) <= 1.797693134862315e308) {
            const QString written = FloatToStr(x);
            double y = 0;
            FUZZ_CHECK(TryStrToFloat(written, y));
            FUZZ_CHECK(FloatToStr(y) == written);
        }
    }

    // The server's form has a quick reader; with a blank in front the same text takes the general
    // one, which must read the same.
    {
        TDateTime quick = 0, general = 0;
        const bool a = TryStrToDateTime(text, quick);
        const bool b = TryStrToDateTime(QStringLiteral(" ") + text, general);
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(!a || sameDouble(quick, general));
    }

    TDateTime t = 0;
    if (TryStrToDateTime(text, t)) {
        const QString shown = DateTimeToStr(t);
        TDateTime back = 0;
        FUZZ_CHECK(TryStrToDateTime(shown, back));
        FUZZ_CHECK(DateTimeToStr(back) == shown);
    }
    (void)AsciiUpperCase(text);
    (void)StripBlanks(text);
    return 0;
}
