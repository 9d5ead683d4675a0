// The SOAP reply reader on any bytes: a function and a procedure with every kind of parameter,
// objects with arrays, reply headers. Oracles: the integer parser agrees with a plain reference,
// a double written as the server writes it reads back to the same text, and a reply with a long
// text reads the same whether the reader takes its way for long texts or leaves all to the parser.

#include "FuzzCheck.h"

#include <QStringList>

#include "soap/ReplyBody.h"
#include "soap/Remotable.h"
#include "soap/SoapCodec.h"
#include "soap/SoapErrors.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

struct TFuzzItem : TRemotable
{
    SOAP_RECORD(TFuzzItem)
    QString Name;
    int Qty = 0;
};

struct TFuzzRecord : TRemotable
{
    SOAP_RECORD(TFuzzRecord)
    int Id = 0;
    double Price = 0;
    QString Name;
    bool Flag = false;
    std::vector<TFuzzItem> Items;
};

const TClassInfo &TFuzzItem::staticClassInfo()
{
    static const TClassInfo ci{"TFuzzItem", "urn:Fuzz", {soap::prop("Name", &TFuzzItem::Name), soap::prop("Qty", &TFuzzItem::Qty)},
                               [] { return std::make_unique<TFuzzItem>(); }};
    return ci;
}

const TClassInfo &TFuzzRecord::staticClassInfo()
{
    static const TClassInfo ci{"TFuzzRecord",
                               "urn:Fuzz",
                               {soap::prop("Id", &TFuzzRecord::Id), soap::prop("Price", &TFuzzRecord::Price),
                                soap::prop("Name", &TFuzzRecord::Name), soap::prop("Flag", &TFuzzRecord::Flag),
                                soap::arrayProp("Items", &TFuzzRecord::Items, "TArr_TFuzzItem")},
                               [] { return std::make_unique<TFuzzRecord>(); }};
    return ci;
}

std::vector<TParamDesc> params()
{
    return {{"Id", TParamType::Integer, TParamDir::In, nullptr},
            {"Rec", TParamType::Object, TParamDir::Var, &TFuzzRecord::staticClassInfo()},
            {"Note", TParamType::String, TParamDir::Var, nullptr},
            {"Count", TParamType::Integer, TParamDir::Var, nullptr},
            {"Amount", TParamType::Double, TParamDir::Var, nullptr},
            {"Ok", TParamType::Boolean, TParamDir::Var, nullptr},
            {"Msg", TParamType::String, TParamDir::Out, nullptr}};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Decimal digits with an optional sign, blanks around; out of the 32-bit range is overflow.
bool referenceInteger(std::string_view s, int &value, bool &overflow)
{
    overflow = false;
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    while (s.size() > 1 && s.front() == '0')
        s.remove_prefix(1);
    if (s.size() > 10) {
        overflow = true;
        return false;
    }
    long long v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX) {
        overflow = true;
        return false;
    }
    value = int(v);
    return true;
}

// Everything a reply reads to: every value of the operation, the header, or the error.
struct Outcome
{
    QStringList values;
    QString error;
    bool operator==(const Outcome &) const = default;
};

QString number(double v)
{
    char bits[sizeof v];
    std::memcpy(bits, &v, sizeof v);
    return QString::fromLatin1(QByteArray(bits, sizeof v).toHex());
}

enum class BodyKind { Bytes, Pages };

Outcome readAll(QByteArray body, int status, const TOperationDesc &op, BodyKind kind)
{
    Outcome out;
    TFuzzRecord rec;
    QString note, msg;
    int count = 0;
    double amount = 0;
    bool ok = false;
    soap::TReplyHeaders headers;
    const TArgs args{1, &rec, &note, &count, &amount, &ok, &msg};
    try {
        const bool result = kind == BodyKind::Pages ? soap::readReply(soap::TReplyBody(QByteArrayView(body)), status, op, args, &headers)
                                                    : soap::readReply(std::move(body), status, op, args, &headers);
        out.values << number(result);
        TFuzzItem header;
        if (headers.read(header))
            out.values << header.Name << number(header.Qty);
    } catch (const ERemotableException &e) {
        out.error = QStringLiteral("fault ") + e.FaultCode() + u'|' + e.FaultActor() + u'|' + e.message();
        return out;
    } catch (const Exception &e) {
        // Broken markup is told by its place, which blanks after the reply may move.
        out.error = e.message().contains(QStringLiteral("разметки XML")) ? QStringLiteral("markup") : e.message();
        // A failed read leaves its outputs as far as it got, and a long text is read last: only the
        // error counts.
        return out;
    }
    out.values << number(rec.Id) << number(rec.Price) << rec.Name << number(rec.Flag);
    for (const TFuzzItem &item : rec.Items)
        out.values << item.Name << number(item.Qty);
    out.values << note << msg << number(count) << number(amount) << number(ok);
    return out;
}

// A text of a list's length (longer than the reader reads with the parser), of list rows with
// entities and Russian names.
const QByteArray &longText()
{
    static const QByteArray text = [] {
        QByteArray t;
        while (t.size() <= ZT_LONG_TEXT_SIZE)
            t += "104377\t2\t\xD0\x97\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE &amp; &lt;2024&gt;\t12,5\n";
        return t;
    }();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    static const TOperationDesc function = soapFunction("Op", params());
    static const TOperationDesc procedure = soapProcedure("Op", params());
    const int status = size % 2 ? 200 : 500;
    for (const TOperationDesc *op : {&function, &procedure})
        readAll(body, status, *op, BodyKind::Bytes);

    // The long text where the input has its first 0x01 byte (a byte the server's replies never
    // hold). The reader reads a long text without the parser when the rest of the reply is short,
    // and leaves it to the parser when the rest is made long (blanks after the reply): every value
    // must come out the same, from a body in memory of its own too. A value that is the stand-in
    // the reader parses in the long text's place shows here.
    if (const qsizetype at = body.indexOf('\x01'); at >= 0) {
        constexpr qsizetype longRest = qsizetype(ZT_LONG_TEXT_SIZE) + ZT_LONG_TEXT_SIZE / 10;
        QByteArray reply;
        reply.reserve(body.size() + longText().size() + longRest);
        reply.append(body.constData(), at).append(longText()).append(body.constData() + at + 1, body.size() - at - 1);
        // The function only: the long text's way is the same for a procedure's parameters.
        const Outcome pages = readAll(reply, status, function, BodyKind::Pages);
        const Outcome bytes = readAll(QByteArray(reply.constData(), reply.size()), status, function, BodyKind::Bytes);
        reply.append(longRest, ' ');
        const Outcome parsed = readAll(std::move(reply), status, function, BodyKind::Bytes);
        FUZZ_CHECK(bytes == parsed);
        FUZZ_CHECK(pages == parsed);
    }

    // Numbers: the reader's integer parser against the reference.
    const std::string_view text(reinterpret_cast<const char *>(data), std::min<size_t>(size, 64));
    int a = 0, b = 0;
    bool overflowA = false, overflowB = false;
    const bool okA = soap::parseInteger(text.data(), text.size(), a, overflowA);
    const bool okB = referenceInteger(text, b, overflowB);
    FUZZ_CHECK(okA == okB);
    FUZZ_CHECK(!okA || a == b);
    FUZZ_CHECK(okA || overflowA == overflowB);

    // What the server's form of a double says reads back to the same text.
    double x = 0;
    if (size >= 8)
        std::memcpy(&x, data, 8);
    // Fifteen digits of the largest doubles round beyond the range: not a form the server sends.
    if (size >= 8 && !(std::fabs(x) > 1.797693134862315e308 && std::isfinite(x))) {
        const QByteArray written = soap::formatDouble(x);
        double y = 0;
        FUZZ_CHECK(soap::parseDouble(written.constData(), std::size_t(written.size()), y));
        FUZZ_CHECK(soap::formatDouble(y) == written);
    }
    return 0;
}
