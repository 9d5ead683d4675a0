// Splitting a list response into an in-memory table, beside a bare memchr scan of the response's
// bytes that only finds the fields. Lists (the argument "list"): 0 the bid list (38 fields: numbers,
// dates, reals, a few texts, half of its bytes Cyrillic), 1 a list of long Cyrillic names (11
// fields), 2 the bid list as it mostly is (the same 38 fields, 82 % of the characters ASCII); the
// last two are the rows of BenchLists.h. Each of 10 000 rows (2 to 4 MB, as a list mostly is) and
// of 100 000 rows (the argument "rows").
//   BM_MemchrFieldScan       memchr for LF and TAB over the response's own bytes: the UTF-16 data of
//                            the QString the loader reads (a byte hit that is not a whole UTF-16 unit
//                            is passed over). The floor the load is measured against.
//   BM_MemchrFieldScanUtf8   the same over a UTF-8 copy of the response (half the bytes for digits;
//                            the load never sees these bytes): a stricter reference
//   BM_ListReaderSplit       the reader's own single pass over the QString (rows and fields found
//                            in one scan, 32 characters a step), nothing converted: the floor of
//                            finding the fields, below the memchr scan (one memchr per field)
//   BM_LoadIntoTable         split, convert (int, real with ",", date, text) and append to TMemTable
//                            (emptied and filled again, as the program reloads its lists); the
//                            target is at least half the speed of BM_MemchrFieldScan
//   BM_LoadIntoFreshTable    the same into a new table each time: the table's memory is taken
//                            and given back as well (the last record block given back is kept for
//                            the next table, as a program reloading its lists finds it); the
//                            target is at least half the speed of BM_MemchrFieldScan here too
//   BM_LoadIntoFreshMemory   the same, the kept block given back to the system first: every
//                            record page is new to the process (cleared by the system as it is
//                            first written)
//   BM_LoadHandedOver        into a new table, the response handed over to the load as the
//                            workers hand theirs (a copy of its own made untimed): a list of 2 MB
//                            of text or more whose string and records outweigh its UTF-8 size
//                            enough (the mostly ASCII bid list, of either length) has the kept
//                            text of the rows read first gathered at the string's front, the rest
//                            read by then given back about halfway, and the rows after that read in
//                            place; the others are read in place (the target: at least half the
//                            speed of BM_MemchrFieldScan)

#include "BenchLists.h"
#include "memory/PageMemory.h"
#include "core/ListResponse.h"
#include "table/MemTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The program's heap policy, as main() sets it.
[[maybe_unused]] const bool kHeapPolicy = (pages::useReplyHeapPolicy(), true);

constexpr int Fields = 38;

enum class Kind { Int, Real, Date, Text };

// The bid list's row layout: what each position holds.
Kind kindOf(int position)
{
    switch (position) {
    case 3: case 4: case 22:
        return Kind::Date;
    case 14: case 24:
        return Kind::Real;
    case 6: case 7: case 8: case 9: case 10: case 13: case 16: case 17: case 23: case 25: case 26:
    case 28: case 29: case 30: case 31: case 32: case 35:
        return Kind::Text;
    default:
        return Kind::Int;
    }
}

QString bidResponse(int rows)
{
    QString s;
    s.reserve(rows * 330);
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < Fields; ++f) {
            if (f > 0)
                s += u'\t';
            switch (kindOf(f)) {
            case Kind::Int:
                s += QString::number((r * 31 + f * 7) % 100000);
                break;
            case Kind::Real:
                s += QString::number(r % 1000) + u',' + QString::number(r % 100);
                break;
            case Kind::Date:
                s += QStringLiteral("%1.01.2024 %2:%3:05").arg(1 + r % 28, 2, 10, QChar(u'0')).arg(r % 24).arg(r % 60, 2, 10, QChar(u'0'));
                break;
            case Kind::Text:
                s += f == 6 ? QStringLiteral("Пшеница продовольственная %1").arg(r)
                     : f == 13 ? QStringLiteral("франко-вагон станция отправления")
                     : f == 16 ? QStringLiteral("BYN")
                               : QStringLiteral("знач %1").arg(f);
                break;
            }
        }
        s += u'\n';
    }
    return s;
}

int rowsOf(const benchmark::State &state)
{
    return int(state.range(1));
}

const QString &response(const benchmark::State &state)
{
    static const QString texts[3][2] = {
        {bidResponse(10000), bidResponse(100000)},
        {QString::fromUtf8(benchlists::listText(benchlists::namesRow, false, 0, 10000)),
         QString::fromUtf8(benchlists::listText(benchlists::namesRow, false, 0, 100000))},
        {QString::fromUtf8(benchlists::listText(benchlists::bidRow, false, 0, 10000)),
         QString::fromUtf8(benchlists::listText(benchlists::bidRow, false, 0, 100000))},
    };
    return texts[std::clamp(int(state.range(0)), 0, 2)][rowsOf(state) == 10000 ? 0 : 1];
}

struct Layout
{
    std::vector<TListColumn> columns;
    std::vector<TFieldDef> fields;
    int count;
    explicit Layout(const benchmark::State &state) : count(state.range(0) == 1 ? 11 : Fields)
    {
        static constexpr Kind names[] = {Kind::Int, Kind::Int, Kind::Text, Kind::Real, Kind::Real, Kind::Text,
                                         Kind::Date, Kind::Text, Kind::Text, Kind::Int, Kind::Int};
        for (int f = 0; f < count; ++f) {
            const QString name = QStringLiteral("F%1").arg(f);
            switch (count == Fields ? kindOf(f) : names[f]) {
            case Kind::Int:
                fields.push_back({name, TFieldType::Integer, 0});
                columns.push_back({f, name, TListConv::IntegerOrZero});
                break;
            case Kind::Real:
                fields.push_back({name, TFieldType::Float, 0});
                columns.push_back({f, name, TListConv::FloatOrZero});
                break;
            case Kind::Date:
                fields.push_back({name, TFieldType::DateTime, 0});
                columns.push_back({f, name, TListConv::DateTimeOrZero});
                break;
            case Kind::Text:
                fields.push_back({name, TFieldType::String, 400});
                columns.push_back({f, name, TListConv::Text});
                break;
            }
        }
    }
};

void ListsAndSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"list", "rows"});
    for (int list : {0, 1, 2})
        for (int rows : {10000, 100000})
            b->Args({list, rows});
}

static_assert(std::endian::native == std::endian::little);

// The first `c` (below U+0100) in [p, end) found with memchr over the bytes, or nullptr.
inline const char16_t *findUnit(const char16_t *p, const char16_t *end, char c)
{
    const char *from = reinterpret_cast<const char *>(p);
    const char *to = reinterpret_cast<const char *>(end);
    for (;;) {
        const char *hit = static_cast<const char *>(std::memchr(from, c, std::size_t(to - from)));
        if (!hit)
            return nullptr;
        const std::size_t offset = std::size_t(hit - reinterpret_cast<const char *>(p));
        if (offset % 2 == 0 && hit[1] == 0)
            return p + offset / 2;
        from = hit + 1; // the low or high byte of another character
    }
}

void BM_MemchrFieldScan(benchmark::State &state)
{
    const QString &text = response(state);
    for (auto _ : state) {
        const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
        const char16_t *end = p + text.size();
        std::size_t fields = 0;
        std::size_t lengths = 0;
        while (p < end) {
            const char16_t *eol = findUnit(p, end, '\n');
            if (!eol)
                eol = end;
            const char16_t *f = p;
            for (;;) {
                const char16_t *tab = findUnit(f, eol, '\t');
                const char16_t *fe = tab ? tab : eol;
                ++fields;
                lengths += std::size_t(fe - f);
                if (!tab)
                    break;
                f = tab + 1;
            }
            p = eol + 1;
        }
        benchmark::DoNotOptimize(fields);
        benchmark::DoNotOptimize(lengths);
    }
    state.SetItemsProcessed(state.iterations() * rowsOf(state));
}
BENCHMARK(BM_MemchrFieldScan)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

void BM_MemchrFieldScanUtf8(benchmark::State &state)
{
    const QByteArray bytes = response(state).toUtf8();
    for (auto _ : state) {
        const char *p = bytes.constData();
        const char *end = p + bytes.size();
        std::size_t fields = 0;
        std::size_t lengths = 0;
        while (p < end) {
            const char *eol = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!eol)
                eol = end;
            const char *f = p;
            for (;;) {
                const char *tab = static_cast<const char *>(std::memchr(f, '\t', std::size_t(eol - f)));
                const char *fe = tab ? tab : eol;
                ++fields;
                lengths += std::size_t(fe - f);
                if (!tab)
                    break;
                f = tab + 1;
            }
            p = eol + 1;
        }
        benchmark::DoNotOptimize(fields);
        benchmark::DoNotOptimize(lengths);
    }
    state.SetItemsProcessed(state.iterations() * rowsOf(state));
}
BENCHMARK(BM_MemchrFieldScanUtf8)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

void BM_ListReaderSplit(benchmark::State &state)
{
    const QString &text = response(state);
    for (auto _ : state) {
        TListReader rows(text);
        std::size_t fields = 0;
        std::size_t lengths = 0;
        while (rows.Next()) {
            fields += rows.Fields().size();
            for (QStringView f : rows.Fields())
                lengths += std::size_t(f.size());
        }
        benchmark::DoNotOptimize(fields);
        benchmark::DoNotOptimize(lengths);
    }
    state.SetItemsProcessed(state.iterations() * rowsOf(state));
}
BENCHMARK(BM_ListReaderSplit)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

void BM_LoadIntoTable(benchmark::State &state)
{
    const QString &text = response(state);
    const Layout layout(state);
    TMemTable table;
    table.SetFieldDefs(layout.fields);
    for (auto _ : state) {
        table.EmptyDataSet();
        LoadListIntoTable(text, table, layout.columns, layout.count);
        benchmark::DoNotOptimize(table.RecordCount());
    }
    if (table.RecordCount() != rowsOf(state))
        state.SkipWithError("wrong row count");
    state.SetItemsProcessed(state.iterations() * rowsOf(state));
}
BENCHMARK(BM_LoadIntoTable)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

// Into a new table each time: as it comes, with the record block kept for the next table given
// back first, or the response handed over (a copy of its own made untimed).
enum class Fresh { Table, Memory, HandedOver };

void loadIntoFresh(benchmark::State &state, Fresh how)
{
    const QString &text = response(state);
    const Layout layout(state);
    for (auto _ : state) {
        QString owned;
        if (how != Fresh::Table) {
            state.PauseTiming();
            if (how == Fresh::Memory)
                TMemTable::ReleaseSpareMemory();
            else
                owned = QString(text.constData(), text.size()); // a string of its own, as a reply's is
            state.ResumeTiming();
        }
        TMemTable table;
        table.SetFieldDefs(layout.fields);
        if (how == Fresh::HandedOver)
            LoadListIntoTable(std::move(owned), table, layout.columns, layout.count);
        else
            LoadListIntoTable(text, table, layout.columns, layout.count);
        if (table.RecordCount() != rowsOf(state))
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * rowsOf(state));
}

void BM_LoadIntoFreshTable(benchmark::State &state)
{
    loadIntoFresh(state, Fresh::Table);
}
BENCHMARK(BM_LoadIntoFreshTable)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

void BM_LoadIntoFreshMemory(benchmark::State &state)
{
    loadIntoFresh(state, Fresh::Memory);
}
BENCHMARK(BM_LoadIntoFreshMemory)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

void BM_LoadHandedOver(benchmark::State &state)
{
    loadIntoFresh(state, Fresh::HandedOver);
}
BENCHMARK(BM_LoadHandedOver)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
