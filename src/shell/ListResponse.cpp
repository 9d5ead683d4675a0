/*
 * Reads the server's list answers, whose rows end at LF, CR or CR LF and whose fields are
 * separated by TAB. findSpecial finds the next of these characters, eight at a time under SSE2,
 * and both SplitListRow and TListReader::Next cut fields where it stops. A TListReader holds the
 * text, a position in it, the current row's field views and a row count. Next must return true
 * before fields are read, and the strict getters throw EListFormatError naming the row and field.
 * SplitListResponse copies every row into strings, and LoadListIntoTable posts each row as a
 * record, converting each field by its column.
 */
#include "shell/ListResponse.h"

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
        // Each 16-bit lane that compares true sets two adjacent mask bits, so bit / 2 is the lane:
        // a TAB in lane 3 sets bits 6 and 7, ctz gives 6 and q is p + 3.
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmplt_epi16(v, limit)));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            const char16_t *q = p + bit / 2;
            if (isBreakOrTab(*q))
                return q;
            // Both bits of a rejected lane are cleared together, so the next ctz lands on the
            // following flagged lane.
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
    // A quoted field is cut to its first 60 characters plus an ellipsis.
    constexpr qsizetype shown = 60;
    return QStringLiteral("«") + (text.size() > shown ? text.left(shown).toString() + QStringLiteral("…") : text.toString())
           + QStringLiteral("»");
}

} // namespace

// Unlike TListReader::Next, TAB, LF and CR all separate fields here. There is always at least one
// field: an empty row gives one empty field, and "a\t" gives "a" and an empty one. The views point
// into `row`.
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
    m_fields.clear();
    const qsizetype size = m_text.size();
    if (m_pos >= size) {
        m_rowText = QStringView();
        return false;
    }
    const char16_t *base = m_text.utf16();
    const char16_t *end = base + size;
    const char16_t *rowStart = base + m_pos;
    const char16_t *fieldStart = rowStart;
    // Only TAB continues the row; LF or CR ends it, and the end of the text ends the last row
    // without any line break.
    for (;;) {
        const char16_t *q = findSpecial(fieldStart, end);
        m_fields.emplace_back(fieldStart, q - fieldStart);
        if (q == end) {
            m_rowText = QStringView(rowStart, end - rowStart);
            m_pos = size;
            break;
        }
        if (*q == u'\t') {
            fieldStart = q + 1;
            continue;
        }
        m_rowText = QStringView(rowStart, q - rowStart);
        m_pos = (q - base) + 1;
        // CR LF counts as one line end, while a lone CR or LF ends a row by itself, so "a\n\nb"
        // gives three rows, the middle one a single empty field.
        if (*q == u'\r' && m_pos < size && base[m_pos] == u'\n')
            ++m_pos;
        break;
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
    // A position past the last field fails through RequireFields, which names the count it needed:
    // position 5 on a 3-field row reports 3 fields, at least 6 required.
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

void LoadListIntoTable(QStringView response, TMemTable &table, const std::vector<TListColumn> &columns, int minFieldCount,
                       const TListRowHook &hook)
{
    struct Bound
    {
        int position;
        TField *field;
        TListConv conv;
    };
    std::vector<Bound> bound;
    bound.reserve(columns.size());
    // The larger of minFieldCount and the highest position plus one: columns at 0 and 4 with
    // minFieldCount 3 need 5 fields.
    int required = minFieldCount;
    for (const TListColumn &c : columns) {
        bound.push_back({c.position, &table.FieldByName(c.fieldName), c.conv});
        required = std::max(required, c.position + 1);
    }

    TListReader rows(response);
    while (rows.Next()) {
        // Checked before Append, so a short row throws without opening a record, and every
        // f[position] below stays in range.
        rows.RequireFields(required);
        table.Append();
        try {
            const TListFields &f = rows.Fields();
            for (const Bound &b : bound) {
                const QStringView text = f[std::size_t(b.position)];
                // The lenient kinds read the view directly; the strict ones go through the reader
                // so that a bad value throws naming row and field.
                switch (b.conv) {
                case TListConv::Text:
                    b.field->SetAsString(text);
                    break;
                case TListConv::Integer:
                    b.field->SetAsInteger(rows.Integer(b.position));
                    break;
                case TListConv::IntegerOrZero:
                    b.field->SetAsInteger(StrToIntDef(text, 0));
                    break;
                case TListConv::IntegerOrNull:
                    if (text.isEmpty())
                        b.field->Clear();
                    else
                        b.field->SetAsInteger(rows.Integer(b.position));
                    break;
                case TListConv::Float:
                    b.field->SetAsFloat(rows.Float(b.position));
                    break;
                case TListConv::FloatOrZero:
                    b.field->SetAsFloat(StrToFloatDef(text, 0.0));
                    break;
                case TListConv::DateTime:
                    b.field->SetAsDateTime(rows.DateTime(b.position));
                    break;
                case TListConv::DateTimeOrZero:
                    b.field->SetAsDateTime(StrToDateTimeDef(text, 0.0));
                    break;
                }
            }
            if (hook)
                hook(rows, table);
        } catch (...) {
            // Any failure, in a conversion or in the hook, cancels the half-filled record before
            // rethrowing; rows already posted stay.
            table.Cancel();
            throw;
        }
        table.Post();
    }
}
