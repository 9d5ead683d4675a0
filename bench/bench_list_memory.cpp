// Peak heap while a 100 000-row list reply is read by the SOAP reply reader, as a multiple of the
// reply's bytes. The body is handed over as the transport hands it (moved, exact size); every
// allocation of the process is counted (malloc and friends are wrapped here), from the body's to
// the decoded string's. Counters:
//   peak_x      highest heap in use during the read, over the reply's bytes (target: at most 2.5)
//   retained_x  heap still in use after the read (the decoded string only: the body is released)
//   string_x    the decoded string's own bytes, over the reply's bytes (the floor's second part)
// Two lists: the bid list's layout (38 fields, mostly digits) and a list of long Cyrillic names
// with escaped characters. The bid list's string (1.5 times its reply) is decoded in halves that
// give the body back in between; the names list's (1.35 times) at once.

#include "soap/SoapCodec.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>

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

constexpr int Rows = 100000;

QByteArray envelope(const QByteArray &payload)
{
    return QByteArray("<?xml version=\"1.0\"?>\n"
                      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                      "<SOAP-ENV:Body SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<NS1:GetFilterDemandsNewResponse xmlns:NS1=\"urn:ZemoServerIntf-IZemoServer\">"
                      "<return xsi:type=\"xsd:boolean\">true</return>"
                      "<Response xsi:type=\"xsd:string\">")
        + payload
        + "</Response><ErrMsg xsi:type=\"xsd:string\"/><ErrCode xsi:type=\"xsd:int\">0</ErrCode>"
          "</NS1:GetFilterDemandsNewResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The bid list's 38 fields: numbers, dates, reals with a comma, a few texts.
const QByteArray &bidList()
{
    static const QByteArray reply = [] {
        QByteArray payload;
        for (int r = 0; r < Rows; ++r) {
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
        return envelope(payload);
    }();
    return reply;
}

// Long Cyrillic names with escaped characters, a few numbers.
const QByteArray &namesList()
{
    static const QByteArray reply = [] {
        const QByteArray row = "104377\t2\tПиловочник хвойный &quot;сорт 1&quot; &amp; &lt;ГОСТ 9463-88&gt;\t"
                               "12,5\t3400,75\tFCA ст. Лесная\t01.02.2024\t10:15:00\tRUB\t0\t1\n";
        QByteArray payload;
        payload.reserve(row.size() * Rows);
        for (int r = 0; r < Rows; ++r)
            payload += row;
        return envelope(payload);
    }();
    return reply;
}

const TOperationDesc &listOp()
{
    static const TOperationDesc op = soapFunction("GetFilterDemandsNew",
                                                  {{"v_Size", TParamType::Integer},
                                                   {"Response", TParamType::String, TParamDir::Var},
                                                   {"ErrMsg", TParamType::String, TParamDir::Var},
                                                   {"ErrCode", TParamType::Integer, TParamDir::Var}});
    return op;
}

void readList(benchmark::State &state, const QByteArray &reply)
{
    if (!ZT_COUNT_HEAP) {
        state.SkipWithError("the heap is counted only in a build without sanitizers");
        return;
    }
    double peakX = 0, retainedX = 0, stringX = 0;
    for (auto _ : state) {
        const long long base = g_inUse.load();
        g_peak.store(base);
        QString response, errMsg;
        int errCode = -1;
        {
            QByteArray body(reply.constData(), reply.size()); // as the transport hands it over
            soap::readReply(std::move(body), 200, listOp(), {100, &response, &errMsg, &errCode});
        }
        const double bytes = double(reply.size());
        peakX = double(g_peak.load() - base) / bytes;
        retainedX = double(g_inUse.load() - base) / bytes;
        stringX = double(response.size()) * 2 / bytes;
        benchmark::DoNotOptimize(response.size());
    }
    state.counters["reply_MB"] = double(reply.size()) / 1e6;
    state.counters["peak_x"] = peakX;
    state.counters["retained_x"] = retainedX;
    state.counters["string_x"] = stringX;
}

void BM_ListReplyPeakMemory_BidList(benchmark::State &state)
{
    readList(state, bidList());
}
BENCHMARK(BM_ListReplyPeakMemory_BidList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListReplyPeakMemory_Names(benchmark::State &state)
{
    readList(state, namesList());
}
BENCHMARK(BM_ListReplyPeakMemory_Names)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
