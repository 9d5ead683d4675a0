#include "core/ListResponse.h"

#include "table/MemTable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline bool isBreakOrTab(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r';
}

// The first TAB, LF or CR in [p, end), or end.
inline const char16_t *findSpecial(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    // Eight characters at a time: flag every one below 14 (signed compare, so characters from
    // U+8000 up are flagged too and sorted out below).
    const __m128i limit = _mm_set1_epi16(14);
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmplt_epi16(v, limit)));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            const char16_t *q = p + bit / 2;
            if (isBreakOrTab(*q))
                return q;
            mask &= ~(3u << bit);
        }
        p += 8;
    }
#endif
    for (; p < end; ++p)
        if (isBreakOrTab(*p))
            return p;
    return end;
}

QString quoted(QStringView text)
{
    constexpr qsizetype shown = 60;
    return QStringLiteral("«") + (text.size() > shown ? text.left(shown).toString() + QStringLiteral("…") : text.toString())
           + QStringLiteral("»");
}

} // namespace

void SplitListRow(QStringView row, TListFields &fields)
{
    fields.clear();
    const char16_t *begin = row.utf16();
    const char16_t *end = begin + row.size();
    const char16_t *start = begin;
    for (;;) {
        const char16_t *q = findSpecial(start, end);
        fields.emplace_back(start, q - start);
        if (q == end)
            return;
        start = q + 1;
    }
}

bool TListReader::Next()
{
    m_count = 0;
    const qsizetype size = m_text.size();
    if (m_pos >= size) {
        m_rowText = QStringView();
        return false;
    }
    const char16_t *base = m_text.utf16();
    const char16_t *end = base + size;
    const char16_t *rowStart = base + m_pos;
    const char16_t *fieldStart = rowStart;
    const char16_t *rowEnd = end;
    const char16_t *p = rowStart;
    // Fields are written without a check each: there is room for a block's 32 more.
    if (m_fields.size() < 64)
        m_fields.resize(64);
    QStringView *out = m_fields.data();
    QStringView *room = out + m_fields.size() - 32;
    auto grow = [&] {
        const std::ptrdiff_t count = out - m_fields.data();
        m_fields.resize(m_fields.size() * 2);
        out = m_fields.data() + count;
        room = m_fields.data() + m_fields.size() - 32;
    };
#if defined(__SSE2__)
    // 32 characters per step: a bit for each TAB, and one for each character below 14 (a
    // candidate break; the signed compare also flags characters from U+8000 up). Where the two
    // differ, the step is looked at closer.
    const __m128i limit = _mm_set1_epi16(14);
    const __m128i tab = _mm_set1_epi16(u'\t');
    auto bits = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b))) | unsigned(_mm_movemask_epi8(_mm_packs_epi16(c, d))) << 16;
    };
    while (end - p >= 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 24));
        unsigned tabs = bits(_mm_cmpeq_epi16(v0, tab), _mm_cmpeq_epi16(v1, tab), _mm_cmpeq_epi16(v2, tab), _mm_cmpeq_epi16(v3, tab));
        const unsigned low = bits(_mm_cmplt_epi16(v0, limit), _mm_cmplt_epi16(v1, limit), _mm_cmplt_epi16(v2, limit),
                                  _mm_cmplt_epi16(v3, limit));
        unsigned breaks = 0;
        if (low != tabs) {
            const __m128i lf = _mm_set1_epi16(u'\n');
            const __m128i cr = _mm_set1_epi16(u'\r');
            auto isBreak = [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)); };
            breaks = bits(isBreak(v0), isBreak(v1), isBreak(v2), isBreak(v3));
            if (breaks)
                tabs &= (1u << __builtin_ctz(breaks)) - 1; // the TABs before the row's end (bit 31 is never the first)
        }
        if (out > room)
            grow();
        while (tabs) {
            const char16_t *q = p + __builtin_ctz(tabs);
            tabs &= tabs - 1;
            *out++ = QStringView(fieldStart, q - fieldStart);
            fieldStart = q + 1;
        }
        if (breaks) {
            rowEnd = p + __builtin_ctz(breaks);
            goto rowDone;
        }
        p += 32;
    }
#endif
    for (; p < end; ++p) {
        if (*p == u'\t') {
            if (out > room)
                grow();
            *out++ = QStringView(fieldStart, p - fieldStart);
            fieldStart = p + 1;
        } else if (*p == u'\n' || *p == u'\r') {
            rowEnd = p;
            break;
        }
    }
#if defined(__SSE2__)
rowDone:
#endif
    if (out > room)
        grow();
    *out++ = QStringView(fieldStart, rowEnd - fieldStart);
    m_count = out - m_fields.data();
    m_rowText = QStringView(rowStart, rowEnd - rowStart);
    if (rowEnd == end) {
        m_pos = size;
    } else {
        m_pos = (rowEnd - base) + 1;
        if (*rowEnd == u'\r' && m_pos < size && base[m_pos] == u'\n')
            ++m_pos;
    }
    ++m_row;
    return true;
}

void TListReader::RequireFields(qsizetype count) const
{
    if (FieldCount() < count)
        throw EListFormatError(QStringLiteral("Неверный формат ответа сервера: строка %1 содержит полей: %2, требуется не менее %3.")
                                   .arg(m_row)
                                   .arg(FieldCount())
                                   .arg(count));
}

QStringView TListReader::Field(qsizetype position) const
{
    if (position < 0 || position >= FieldCount())
        RequireFields(position + 1);
    return m_fields[std::size_t(position)];
}

void TListReader::notA(qsizetype position, const QString &what) const
{
    throw EListFormatError(QStringLiteral("Неверный формат ответа сервера: строка %1, поле %2: %3 не является %4.")
                               .arg(m_row)
                               .arg(position)
                               .arg(quoted(Field(position)), what));
}

int TListReader::Integer(qsizetype position) const
{
    int v = 0;
    if (!TryStrToInt(Field(position), v))
        notA(position, QStringLiteral("целым числом"));
    return v;
}

int TListReader::IntegerOrZero(qsizetype position) const
{
    return StrToIntDef(Field(position), 0);
}

double TListReader::Float(qsizetype position) const
{
    double v = 0.0;
    if (!TryStrToFloat(Field(position), v))
        notA(position, QStringLiteral("числом"));
    return v;
}

double TListReader::FloatOrZero(qsizetype position) const
{
    return StrToFloatDef(Field(position), 0.0);
}

TDateTime TListReader::DateTime(qsizetype position) const
{
    TDateTime v = 0.0;
    if (!TryStrToDateTime(Field(position), v))
        notA(position, QStringLiteral("датой"));
    return v;
}

TDateTime TListReader::DateTimeOrZero(qsizetype position) const
{
    return StrToDateTimeDef(Field(position), 0.0);
}

std::vector<QStringList> SplitListResponse(QStringView text)
{
    std::vector<QStringList> rows;
    TListReader reader(text);
    while (reader.Next()) {
        QStringList fields;
        fields.reserve(reader.FieldCount());
        for (QStringView f : reader.Fields())
            fields.append(f.toString());
        rows.push_back(std::move(fields));
    }
    return rows;
}

namespace {

// A column of the list plan: where it reads, where it writes, how it converts.
struct PlanColumn
{
    int position;
    int field;
    TListConv conv;
};

// TryStrToInt's common case inline: an optional minus and one to nine digits. `readable` is where
// the text the field lies in starts: the digits are read eight characters at a time backwards
// from the field's end, so the characters before a short field are read (and ignored) too.
#if defined(__SSE2__)
// A mask of the last `count` (0 to 15, at most 8 set) of eight 16-bit lanes.
inline __m128i lastLanes(qsizetype count)
{
    alignas(16) static constexpr quint16 tail[24] = {0,      0,      0,      0,      0,      0,      0,      0,
                                                     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(tail + count));
}
#endif

// The cases quickInt leaves, kept out of its way.
[[gnu::noinline]] bool otherInt(QStringView text, int &value)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    const qsizetype start = (n > 0 && p[0] == u'-') ? 1 : 0;
    if (n - start < 1 || n - start > 9)
        return TryStrToInt(text, value);
    int acc = 0;
    for (qsizetype k = start; k < n; ++k) {
        const unsigned d = unsigned(p[k]) - u'0';
        if (d > 9)
            return TryStrToInt(text, value);
        acc = acc * 10 + int(d);
    }
    value = start ? -acc : acc;
    return true;
}

inline bool quickInt(QStringView text, const char16_t *readable, int &value)
{
#if defined(__SSE2__)
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    const char16_t *end = p + n;
    if (Q_LIKELY(std::size_t(n - 1) < 9 && end - readable >= 8)) {
        const qsizetype minus = p[0] == u'-' ? 1 : 0;
        const qsizetype digits = n - minus;
        // Lanes of the number: the last `digits` of the eight.
        const __m128i mine = lastLanes(digits & 15);
        const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 8)), _mm_set1_epi16(u'0'));
        const __m128i isDigit = _mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(9)), _mm_setzero_si128());
        if (Q_LIKELY(std::size_t(digits - 1) < 8 && _mm_movemask_epi8(_mm_andnot_si128(isDigit, mine)) == 0)) {
            // Pairs of digits, then pairs of pairs: the first four digits and the last four.
            const __m128i twos = _mm_madd_epi16(_mm_and_si128(d, mine), _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1));
            const __m128i fours = _mm_madd_epi16(_mm_packs_epi32(twos, twos), _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
            const int v = _mm_cvtsi128_si32(fours) * 10000 + _mm_cvtsi128_si32(_mm_srli_si128(fours, 4));
            value = minus ? -v : v;
            return true;
        }
    }
#else
    Q_UNUSED(readable);
#endif
    return otherInt(text, value);
}

// TryStrToFloat's common case: an optional minus and up to eight characters of digits with at most
// one decimal comma. The digits make an exact integer that is divided once by a power of ten, as
// TryStrToFloat does, so the value is the same to the bit. Read character by character: in a list
// load this measured faster than the eight-lane form quickInt uses (amounts vary in length, so the
// lane masks of the vector form cost more than the few characters they save).
inline bool quickFloat(QStringView text, double &value)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    if (Q_LIKELY(std::size_t(n - 1) < 9)) {
        const qsizetype minus = p[0] == u'-' ? 1 : 0;
        if (Q_LIKELY(std::size_t(n - minus - 1) < 8)) {
            qint64 mantissa = 0;
            qsizetype comma = -1;
            qsizetype k = minus;
            for (; k < n; ++k) {
                const unsigned d = unsigned(p[k]) - u'0';
                if (d <= 9)
                    mantissa = mantissa * 10 + d;
                else if (p[k] == u',' && comma < 0)
                    comma = k;
                else
                    break;
            }
            // All read, and a digit besides the comma.
            if (Q_LIKELY(k == n && n - minus > (comma < 0 ? 0 : 1))) {
                static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
                const double v = double(mantissa) / powers[comma < 0 ? 0 : n - 1 - comma];
                value = minus ? -v : v;
                return true;
            }
        }
    }
    return TryStrToFloat(text, value);
}

// The integer columns of a row into `out`, 0 where a text is not an integer; the index of the
// first strict column whose text is not an integer, or -1. A loop of its own keeps the
// conversion's values in registers.
[[gnu::noinline]] qsizetype readIntegers(std::span<const QStringView> fields, const std::vector<PlanColumn> &columns,
                                         const char16_t *readable, qint32 *out)
{
    qsizetype firstBad = -1;
    const std::size_t count = columns.size();
    for (std::size_t i = 0; i < count; ++i) {
        int v;
        if (!quickInt(fields[std::size_t(columns[i].position)], readable, v)) {
            v = 0;
            if (firstBad < 0 && columns[i].conv == TListConv::Integer)
                firstBad = qsizetype(i);
        }
        out[i] = v;
    }
    return firstBad;
}

bool isRealField(TFieldType t)
{
    return t == TFieldType::Float || t == TFieldType::Date || t == TFieldType::Time || t == TFieldType::DateTime;
}

// The load takes the response over. `release`: it is the response's only owner (the string is
// detached), and rewrites it, gathering the text the table keeps at its front and giving back the
// memory of what it has read and the table does not keep.
void loadList(QString &&response, TMemTable &table, const std::vector<TListColumn> &columns, int minFieldCount,
              const TListRowHook &hook, bool release)
{
    // Columns are grouped by what they write, so that each row is converted and stored group by
    // group in tight loops; anything unusual goes through the general path.
    std::vector<PlanColumn> texts, integers, reals, general;
    int required = minFieldCount;
    for (const TListColumn &c : columns) {
        TField &field = table.FieldByName(c.fieldName);
        const PlanColumn pc{c.position, field.Index(), c.conv};
        const TFieldType type = field.DataType();
        if (c.conv == TListConv::Text && type == TFieldType::String)
            texts.push_back(pc);
        else if ((c.conv == TListConv::Integer || c.conv == TListConv::IntegerOrZero) && type == TFieldType::Integer)
            integers.push_back(pc);
        else if ((c.conv == TListConv::Float || c.conv == TListConv::FloatOrZero || c.conv == TListConv::DateTime
                  || c.conv == TListConv::DateTimeOrZero)
                 && isRealField(type))
            reals.push_back(pc);
        else
            general.push_back(pc);
        required = std::max(required, c.position + 1);
    }
    auto fieldsOf = [](const std::vector<PlanColumn> &group) {
        std::vector<int> out;
        for (const PlanColumn &c : group)
            out.push_back(c.field);
        return out;
    };
    const std::vector<int> generalFields = fieldsOf(general);
    std::vector<QStringView> textValues(texts.size());
    std::vector<qint32> integerValues(integers.size());
    std::vector<double> realValues(reals.size());
    std::vector<TCellValue> generalValues(general.size());

    const TControlsDisabled quiet(table);
    TMemTableAppender add =
        release ? TMemTableAppender::Consuming(table, fieldsOf(texts), fieldsOf(integers), fieldsOf(reals), std::move(response))
                : TMemTableAppender::Borrowing(table, fieldsOf(texts), fieldsOf(integers), fieldsOf(reals), response);
    const QString &reply = add.Text(); // the response, now the appender's when consumed
    const char16_t *readable = QStringView(reply).utf16();
    TListReader rows(reply);
    while (rows.Next()) {
        if (release) // every row before this one is in the table: its text is moved while it is at hand
            add.ReleaseRead(qsizetype(rows.RowText().utf16() - readable));
        rows.RequireFields(required);
        // Convert the whole row first: a bad field leaves the table untouched.
        const std::span<const QStringView> f = rows.Fields();
        for (std::size_t i = 0; i < texts.size(); ++i)
            textValues[i] = f[std::size_t(texts[i].position)];
        const qsizetype badInteger = readIntegers(f, integers, readable, integerValues.data());
        if (badInteger >= 0)
            rows.Integer(integers[std::size_t(badInteger)].position); // raises the row's error
        for (std::size_t i = 0; i < reals.size(); ++i) {
            const PlanColumn &c = reals[i];
            const QStringView text = f[std::size_t(c.position)];
            double v = 0.0;
            switch (c.conv) {
            case TListConv::Float:
                if (!quickFloat(text, v))
                    v = rows.Float(c.position); // raises the row's error
                break;
            case TListConv::DateTime:
                v = rows.DateTime(c.position);
                break;
            case TListConv::DateTimeOrZero:
                if (!TryStrToDateTime(text, v))
                    v = 0.0;
                break;
            default:
                if (!quickFloat(text, v))
                    v = 0.0;
                break;
            }
            realValues[i] = v;
        }
        for (std::size_t i = 0; i < general.size(); ++i) {
            const PlanColumn &c = general[i];
            const QStringView text = f[std::size_t(c.position)];
            TCellValue &v = generalValues[i];
            switch (c.conv) {
            case TListConv::Text:
                v = TCellValue::Str(text);
                break;
            case TListConv::Integer:
                v = TCellValue::Int(rows.Integer(c.position));
                break;
            case TListConv::IntegerOrZero:
                v = TCellValue::Int(StrToIntDef(text, 0));
                break;
            case TListConv::IntegerOrNull:
                v = text.isEmpty() ? TCellValue::Null() : TCellValue::Int(rows.Integer(c.position));
                break;
            case TListConv::Float:
                v = TCellValue::Real(rows.Float(c.position));
                break;
            case TListConv::FloatOrZero:
                v = TCellValue::Real(StrToFloatDef(text, 0.0));
                break;
            case TListConv::DateTime:
                v = TCellValue::Real(rows.DateTime(c.position));
                break;
            case TListConv::DateTimeOrZero:
                v = TCellValue::Real(StrToDateTimeDef(text, 0.0));
                break;
            }
        }
        if (rows.RowNumber() == 1) {
            // Room for a quarter more records than rows of the first one's length would make, so
            // that a long list does not move its records as they grow (rows vary in length; room
            // never written to costs no memory); no more record memory than four times the
            // response's (a short first row before long ones would overstate it).
            const qsizetype rowLength = rows.RowText().size() + 1;
            const qsizetype guess = reply.size() / rowLength;
            add.Reserve(std::min(guess + guess / 4, reply.size() / (table.FieldCount() + 1)));
        }
        add.Append(textValues.data(), integerValues.data(), realValues.data()); // the record stays open
        if (!general.empty() || hook) {
            try {
                table.SetValues(generalFields.data(), generalValues.data(), int(generalValues.size()));
                if (hook)
                    hook(rows, table);
            } catch (...) {
                table.Cancel();
                throw;
            }
        }
        table.Post();
    }
    if (release)
        add.ReleaseRead(reply.size());
}

} // namespace

void LoadListIntoTable(const QString &response, TMemTable &table, const std::vector<TListColumn> &columns, int minFieldCount,
                       const TListRowHook &hook)
{
    loadList(QString(response), table, columns, minFieldCount, hook, false); // shared with the caller: read only
}

void LoadListIntoTable(QString &&response, TMemTable &table, const std::vector<TListColumn> &columns, int minFieldCount,
                       const TListRowHook &hook, qsizetype releaseFrom)
{
    QString owned = std::move(response);
    // A string shared with anyone else (or not allocated at all, as a literal) stays as it is.
    const bool release = owned.isDetached() && owned.size() >= std::max<qsizetype>(releaseFrom, 1);
    loadList(std::move(owned), table, columns, minFieldCount, hook, release);
}
