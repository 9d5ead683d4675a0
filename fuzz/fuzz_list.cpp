// The list reader and the table loader on any text. Oracles: rows and fields as a plain reference
// splitter finds them; every value the loader's quick conversions put into the table is the one the
// general readers of the client format give for the same field.

#include "FuzzCheck.h"

#include "core/ListResponse.h"
#include "table/MemTable.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Rows end at LF, CR or a CR LF pair; fields are separated by TAB.
std::vector<std::vector<QStringView>> referenceRows(QStringView text)
{
    std::vector<std::vector<QStringView>> rows;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        std::vector<QStringView> fields;
        qsizetype start = i;
        for (;;) {
            if (i == n || text[i] == u'\n' || text[i] == u'\r') {
                fields.push_back(text.mid(start, i - start));
                break;
            }
            if (text[i] == u'\t') {
                fields.push_back(text.mid(start, i - start));
                start = i + 1;
            }
            ++i;
        }
        if (i < n) {
            if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            ++i;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

bool sameDouble(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest becomes text: UTF-8, or UTF-16 units as they stand
    // (which reaches every character, those from U+8000 up included).
    QString text;
    if (data[0] & 1)
        text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    else {
        text = QString(qsizetype((size - 1) / 2), Qt::Uninitialized);
        std::memcpy(text.data(), data + 1, std::size_t(text.size()) * 2);
    }

    const auto expected = referenceRows(text);
    TListReader reader(text);
    std::size_t row = 0;
    TListFields split;
    while (reader.Next()) {
        FUZZ_CHECK(row < expected.size());
        FUZZ_CHECK(reader.RowNumber() == qsizetype(row + 1));
        const auto fields = reader.Fields();
        FUZZ_CHECK(fields.size() == expected[row].size());
        for (std::size_t f = 0; f < fields.size(); ++f)
            FUZZ_CHECK(fields[f].utf16() == expected[row][f].utf16() && fields[f].size() == expected[row][f].size());
        SplitListRow(reader.RowText(), split);
        FUZZ_CHECK(split.size() == fields.size());
        ++row;
    }
    FUZZ_CHECK(row == expected.size());

    // The loader: an integer, a real, a date and a text column, the quick paths.
    TMemTable table;
    table.SetFieldDefs({{QStringLiteral("I"), TFieldType::Integer, 0},
                        {QStringLiteral("R"), TFieldType::Float, 0},
                        {QStringLiteral("D"), TFieldType::DateTime, 0},
                        {QStringLiteral("T"), TFieldType::String, 12}});
    const std::vector<TListColumn> columns{{0, QStringLiteral("I"), TListConv::IntegerOrZero},
                                           {1, QStringLiteral("R"), TListConv::FloatOrZero},
                                           {2, QStringLiteral("D"), TListConv::DateTimeOrZero},
                                           {3, QStringLiteral("T"), TListConv::Text}};
    bool failed = false;
    try {
        LoadListIntoTable(text, table, columns);
    } catch (const EListFormatError &) {
        failed = true;
    }
    // Every row up to the first one with fewer than four fields is loaded.
    std::size_t loadable = 0;
    while (loadable < expected.size() && expected[loadable].size() >= 4)
        ++loadable;
    FUZZ_CHECK(failed == (loadable < expected.size()));
    FUZZ_CHECK(table.RecordCount() == int(loadable));
    table.First();
    for (std::size_t r = 0; r < loadable; ++r, table.Next()) {
        const auto &f = expected[r];
        FUZZ_CHECK(table.Fields(0).AsInteger() == StrToIntDef(f[0], 0));
        FUZZ_CHECK(sameDouble(table.Fields(1).AsFloat(), StrToFloatDef(f[1], 0.0)));
        FUZZ_CHECK(sameDouble(table.Fields(2).AsDateTime(), StrToDateTimeDef(f[2], 0.0)));
        FUZZ_CHECK(table.Fields(3).AsStringView() == f[3].left(12));
    }

    // The same text handed over to the load, which gathers the kept texts at the string's front
    // from the first row on: the same records, the same failure.
    TMemTable handed;
    handed.SetFieldDefs({{QStringLiteral("I"), TFieldType::Integer, 0},
                         {QStringLiteral("R"), TFieldType::Float, 0},
                         {QStringLiteral("D"), TFieldType::DateTime, 0},
                         {QStringLiteral("T"), TFieldType::String, 12},
                         {QStringLiteral("U"), TFieldType::String, 3}});
    std::vector<TListColumn> twice = columns;
    twice.push_back({3, QStringLiteral("U"), TListConv::Text}); // one position in two fields
    bool handedFailed = false;
    try {
        LoadListIntoTable(QString(text.constData(), text.size()), handed, twice, 0, {}, 1);
    } catch (const EListFormatError &) {
        handedFailed = true;
    }
    FUZZ_CHECK(handedFailed == failed);
    FUZZ_CHECK(handed.RecordCount() == table.RecordCount());
    table.First();
    handed.First();
    for (std::size_t r = 0; r < loadable; ++r, table.Next(), handed.Next()) {
        for (int f = 0; f < 3; ++f)
            FUZZ_CHECK(sameDouble(handed.Fields(f).AsFloat(), table.Fields(f).AsFloat()));
        FUZZ_CHECK(handed.Fields(3).AsStringView() == table.Fields(3).AsStringView());
        FUZZ_CHECK(handed.Fields(4).AsStringView() == expected[r][3].left(3));
    }
    return 0;
}
