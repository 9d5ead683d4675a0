// Peak memory while a list reply is read, as a multiple of the reply's bytes, by two measures:
//   heap      every allocation of the process (malloc and friends are wrapped here), from the body's
//             to the decoded string's; blocks a program maps for itself (the table's records) are
//             not in it
//   resident  the process's resident memory at its highest during the call (the kernel's peak, reset
//             before it) less the resident memory before it; the heap's free memory and the record
//             block the tables keep for the next one are given back before each call, so that the
//             call cannot hide in memory left from the last one
// Counters (x: over the reply's bytes):
//   peak_x        highest heap in use during the call (target: at most 2.5); where the records take
//                 less than a few megabytes (10 000 rows) they come from the heap and are counted,
//                 with the room reserved for them that is never written, and the string's pages
//                 given back during the load still count: resident_x is what the call holds
//   resident_x    highest resident memory during the call, less that of the same call on a list of
//                 one row (target: at most 2.5)
//   retained_x    heap still in use after the call
//   string_x      the decoded string's own bytes
// Times are a cold heap's, as the heap is given back before each call: every page of the decoded
// string is faulted in afresh (4 KiB pages: part of a heap block is never advised to take huge
// ones). Those are the times of the program's first long lists after start: its heap policy keeps
// what the heap has grown, so later lists decode into pages it already holds, as bench_envelope and
// bench_split time the reader and the load.
// BM_ListReplyPeakMemory: the reply reader alone, the body handed over as the transport hands it.
// BM_ListCallPeakMemory: the whole call: the reply fetched by the transport from a local server,
// read, and the list handed over to the load into a new table, as the workers do (texts kept by
// reference to the string; where the string and the records would outweigh the reply's text enough,
// as for the mostly ASCII bid list, the kept text of the rows read first is gathered at the string's
// front, the memory of the rest read by then is given back about halfway, and the rows after that
// are read in place).
// Lists (the argument "list"; BenchLists.h): 0 the bid list's layout with half of its bytes
// Cyrillic, 1 a list of long Cyrillic names, 2 the bid list as it mostly is (82 % of its characters
// ASCII); each of 10 000 rows (2 to 5 MB, as a list mostly is) and of 100 000 rows (the argument
// "rows").

#include "BenchLists.h"
#include "memory/PageMemory.h"
#include "core/ListResponse.h"
#include "soap/Transport.h"
#include "table/MemTable.h"
#include "soap/SoapCodec.h"

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <malloc.h>
#include <string>
#include <thread>
#include <utility>

// Under AddressSanitizer the allocator is the sanitizer's: nothing is wrapped, nothing measured.
#if defined(__SANITIZE_ADDRESS__)
#define ZT_COUNT_HEAP 0
#else
#define ZT_COUNT_HEAP 1
#endif

#if ZT_COUNT_HEAP
extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_realloc(void *, size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_memalign(size_t, size_t);
}

#endif

namespace {

// The program's heap policy, as main() sets it.
[[maybe_unused]] const bool kHeapPolicy = (pages::useReplyHeapPolicy(), true);

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

#if ZT_COUNT_HEAP
void track(long long delta)
{
    const long long now = g_inUse.fetch_add(delta) + delta;
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

long long sizeOf(void *p)
{
    return p ? static_cast<long long>(malloc_usable_size(p)) : 0;
}
#endif

} // namespace

#if ZT_COUNT_HEAP

extern "C" void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    track(sizeOf(p));
    return p;
}

extern "C" void free(void *p)
{
    if (!p)
        return;
    track(-sizeOf(p));
    __libc_free(p);
}

extern "C" void *calloc(size_t count, size_t n)
{
    void *p = __libc_calloc(count, n);
    track(sizeOf(p));
    return p;
}

extern "C" void *realloc(void *p, size_t n)
{
    const long long before = sizeOf(p);
    void *q = __libc_realloc(p, n);
    if (q)
        track(sizeOf(q) - before);
    else if (n == 0)
        track(-before);
    return q;
}

extern "C" void *memalign(size_t alignment, size_t n)
{
    void *p = __libc_memalign(alignment, n);
    track(sizeOf(p));
    return p;
}

extern "C" void *aligned_alloc(size_t alignment, size_t n)
{
    return memalign(alignment, n);
}

extern "C" int posix_memalign(void **out, size_t alignment, size_t n)
{
    void *p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
#endif

namespace {

// The bid list's 38 fields: numbers, dates, reals with a comma, a few texts.
QByteArray bidListPayload(int rows)
{
    QByteArray payload;
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < 38; ++f) {
            if (f > 0)
                payload += '\t';
            switch (f) {
            case 3: case 4: case 22:
                payload += QByteArray::number(1 + r % 28).rightJustified(2, '0') + ".01.2024 "
                    + QByteArray::number(r % 24) + ':' + QByteArray::number(r % 60).rightJustified(2, '0') + ":05";
                break;
            case 14: case 24:
                payload += QByteArray::number(r % 1000) + ',' + QByteArray::number(r % 100);
                break;
            case 6:
                payload += "Пшеница продовольственная " + QByteArray::number(r);
                break;
            case 13:
                payload += "франко-вагон станция отправления";
                break;
            case 7: case 8: case 9: case 10: case 16: case 17: case 23: case 25: case 26: case 28: case 29:
            case 30: case 31: case 32: case 35:
                payload += "знач " + QByteArray::number(f);
                break;
            default:
                payload += QByteArray::number((r * 31 + f * 7) % 100000);
            }
        }
        payload += '\n';
    }
    return payload;
}

// Long Cyrillic names with escaped characters, a few numbers.
QByteArray namesPayload(int rows)
{
    const QByteArray row = "104377\t2\tПиловочник хвойный &quot;сорт 1&quot; &amp; &lt;ГОСТ 9463-88&gt;\t"
                           "12,5\t3400,75\tFCA ст. Лесная\t01.02.2024\t10:15:00\tRUB\t0\t1\n";
    QByteArray payload;
    payload.reserve(row.size() * rows);
    for (int r = 0; r < rows; ++r)
        payload += row;
    return payload;
}

enum List { BidList, Names, AsciiBidList };

void ListsAndSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"list", "rows"});
    for (int list : {BidList, Names, AsciiBidList})
        for (int rows : {10000, 100000})
            b->Args({list, rows});
}

// The list's reply of `rows` rows, and the same reply with one row (the baseline); made before
// anything is measured, and kept.
const QByteArray &replyOf(int list, int rows)
{
    static std::map<std::pair<int, int>, QByteArray> replies;
    QByteArray &reply = replies[{list, rows}];
    if (reply.isEmpty()) {
        switch (list) {
        case BidList:
            reply = benchlists::listEnvelope(bidListPayload(rows));
            break;
        case Names:
            reply = benchlists::listEnvelope(namesPayload(rows));
            break;
        default:
            reply = benchlists::listEnvelope(benchlists::listText(benchlists::bidRow, true, 0, rows));
            break;
        }
    }
    return reply;
}

// The table each list is loaded into: every field of the row, by its kind.
struct Layout
{
    std::vector<TListColumn> columns;
    std::vector<TFieldDef> fields;
    int count = 0;
    explicit Layout(int list)
    {
        enum Kind { Int, Real, Date, Text };
        auto bidKind = [](int f) {
            switch (f) {
            case 3: case 4: case 22:
                return Date;
            case 14: case 24:
                return Real;
            case 6: case 7: case 8: case 9: case 10: case 13: case 16: case 17: case 23: case 25: case 26:
            case 28: case 29: case 30: case 31: case 32: case 35:
                return Text;
            default:
                return Int;
            }
        };
        static constexpr Kind names[] = {Int, Int, Text, Real, Real, Text, Date, Text, Text, Int, Int};
        count = list == Names ? 11 : 38;
        for (int f = 0; f < count; ++f) {
            const QString name = QStringLiteral("F%1").arg(f);
            switch (list == Names ? names[f] : bidKind(f)) {
            case Int:
                fields.push_back({name, TFieldType::Integer, 0});
                columns.push_back({f, name, TListConv::IntegerOrZero});
                break;
            case Real:
                fields.push_back({name, TFieldType::Float, 0});
                columns.push_back({f, name, TListConv::FloatOrZero});
                break;
            case Date:
                fields.push_back({name, TFieldType::DateTime, 0});
                columns.push_back({f, name, TListConv::DateTimeOrZero});
                break;
            case Text:
                fields.push_back({name, TFieldType::String, 400});
                columns.push_back({f, name, TListConv::Text});
                break;
            }
        }
    }
};

const TOperationDesc &listOp()
{
    static const TOperationDesc op = soapFunction("GetFilterDemandsNew",
                                                  {{"v_Size", TParamType::Integer},
                                                   {"Response", TParamType::String, TParamDir::Var},
                                                   {"ErrMsg", TParamType::String, TParamDir::Var},
                                                   {"ErrCode", TParamType::Integer, TParamDir::Var}});
    return op;
}

// Resident memory: the kernel's figures for this process, in bytes.
long long statusField(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, n, name) == 0)
            return std::atoll(line.c_str() + n) * 1024;
    return -1;
}

// Gives the heap's free memory (and the table's spare record block) back and starts the peak
// afresh; the resident memory now.
long long startResident()
{
    malloc_trim(0);
    TMemTable::ReleaseSpareMemory();
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusField("VmRSS:");
}

struct Peaks
{
    double heap = 0;     // bytes
    double resident = 0; // bytes
    double retained = 0; // bytes
    double stringBytes = 0;
};

// Runs `call` once, measuring its peaks.
template <class Call>
Peaks measure(Call &&call)
{
    const long long rssBefore = startResident();
    const long long base = g_inUse.load();
    g_peak.store(base);
    Peaks p;
    p.stringBytes = call();
    p.heap = double(g_peak.load() - base);
    p.resident = double(statusField("VmHWM:") - rssBefore);
    p.retained = double(g_inUse.load() - base);
    return p;
}

void report(benchmark::State &state, const QByteArray &reply, const Peaks &full, const Peaks &oneRow)
{
    const double bytes = double(reply.size());
    state.counters["reply_MB"] = bytes / 1e6;
    state.counters["peak_x"] = full.heap / bytes;
    state.counters["resident_x"] = (full.resident - oneRow.resident) / bytes;
    state.counters["retained_x"] = full.retained / bytes;
    state.counters["string_x"] = full.stringBytes / bytes;
}

double readOnly(const QByteArray &reply, QString &response)
{
    QString errMsg;
    int errCode = -1;
    {
        soap::TReplyBody body{QByteArrayView(reply)}; // as the transport hands it over
        soap::readReply(std::move(body), 200, listOp(), {100, &response, &errMsg, &errCode});
    }
    return double(response.size()) * 2;
}

void BM_ListReplyPeakMemory(benchmark::State &state)
{
    if (!ZT_COUNT_HEAP) {
        state.SkipWithError("the heap is counted only in a build without sanitizers");
        return;
    }
    const int list = int(state.range(0));
    const QByteArray &reply = replyOf(list, int(state.range(1)));
    const QByteArray &oneRowReply = replyOf(list, 1);
    Peaks full, oneRow;
    for (auto _ : state) {
        oneRow = measure([&] {
            QString response;
            return readOnly(oneRowReply, response);
        });
        full = measure([&] {
            QString response;
            const double bytes = readOnly(reply, response);
            benchmark::DoNotOptimize(response.size());
            return bytes;
        });
    }
    report(state, reply, full, oneRow);
}
BENCHMARK(BM_ListReplyPeakMemory)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A local server that answers every call with the reply chosen, sent from the bench's own copy.
class ListServer
{
public:
    ListServer()
    {
        m_server.Post("/soap", [this](const httplib::Request &, httplib::Response &res) {
            const QByteArray *reply = m_reply.load();
            res.set_content_provider(std::size_t(reply->size()), "text/xml; charset=\"utf-8\"",
                                     [reply](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                         sink.write(reply->constData() + offset, std::min<std::size_t>(length, 1 << 16));
                                         return true;
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ListServer()
    {
        m_server.stop();
        m_thread.join();
    }
    void answer(const QByteArray &reply) { m_reply.store(&reply); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/soap").arg(m_port); }

private:
    httplib::Server m_server;
    std::atomic<const QByteArray *> m_reply{nullptr};
    int m_port = 0;
    std::thread m_thread;
};

double wholeCall(ListServer &server, const QByteArray &reply, const Layout &layout, int &rows)
{
    server.answer(reply);
    QString response, errMsg;
    int errCode = -1;
    const TArgs args{100, &response, &errMsg, &errCode};
    THttpTransport transport;
    THttpReply r = transport.postForReply(server.url(), "text/xml; charset=\"utf-8\"",
                                          soap::writeRequest(QStringLiteral("urn:ZemoServerIntf-IZemoServer"), listOp(), args));
    soap::readReply(std::move(r.body), r.status, listOp(), args);
    TMemTable table;
    table.SetFieldDefs(layout.fields);
    const double stringBytes = double(response.size()) * 2;
    LoadListIntoTable(std::move(response), table, layout.columns, layout.count); // as the workers hand it over
    rows = table.RecordCount();
    return stringBytes;
}

void BM_ListCallPeakMemory(benchmark::State &state)
{
    if (!ZT_COUNT_HEAP) {
        state.SkipWithError("the heap is counted only in a build without sanitizers");
        return;
    }
    const int list = int(state.range(0));
    const QByteArray &reply = replyOf(list, int(state.range(1)));
    const QByteArray &oneRowReply = replyOf(list, 1);
    const Layout layout(list);
    ListServer server;
    Peaks full, oneRow;
    int rows = 0;
    for (auto _ : state) {
        oneRow = measure([&] { return wholeCall(server, oneRowReply, layout, rows); });
        full = measure([&] { return wholeCall(server, reply, layout, rows); });
    }
    report(state, reply, full, oneRow);
    if (rows != int(state.range(1)))
        state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ListCallPeakMemory)->Apply(ListsAndSizes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
