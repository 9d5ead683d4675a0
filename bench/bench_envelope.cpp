// Reading a 20 MB list reply (one string out-parameter) through the SOAP reply reader, side by
// side with a bare pugixml parse of the same bytes.
//   BM_PugixmlBareParse         pugixml's load_buffer: its own copy of the bytes, then the parse
//   BM_PugixmlBareParseInPlace  the parse alone, in the body's own bytes
//   BM_SoapReadReply            the reader on a body handed over as the transport hands it, in
//                               memory of its own (the copy that stands for the transport is made
//                               outside the timing):
//                               parse, reading the elements, decoding the 20 MB string. Target: at
//                               least 0.8 of the bare parse's speed (bytes per second).
//   .../list:1                  the same for a reply of the bid list's layout (38 fields, half of
//                               its bytes Cyrillic)
//   .../list:2                  the bid list as it mostly is (BenchLists.h: 82 % of its characters
//                               ASCII), whose string takes 1.7 times the reply's bytes: decoded in
//                               blocks that give the body's pages back as they go
//   BM_FreshTextMemory          writing a new string of the decoded text's length (no decoding),
//                               under the program's heap policy (memory/PageMemory.h), which keeps
//                               the memory of the last one: without it every call takes fresh pages
//                               from the system, whose first touch costs many times the bare parse
//   BM_Utf8Decode/<path>        the text's decoding alone, by each of the decoder's paths (Qt's
//                               decoder, scalar, SSE2, SSSE3, AVX2)

#include "BenchLists.h"
#include "memory/PageMemory.h"
#include "soap/SoapCodec.h"
#include "soap/Utf8Text.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstring>

namespace {

// The program's heap policy, as main() sets it.
[[maybe_unused]] const bool kHeapPolicy = (pages::useReplyHeapPolicy(), true);

// A typical row of a bid list: numbers, names with escaped characters, dates, a decimal comma.
QByteArray listPayload(const QByteArray &row)
{
    QByteArray payload;
    payload.reserve(21 * 1024 * 1024);
    while (payload.size() < 20 * 1024 * 1024)
        payload += row;
    return payload;
}

// The list reply (BenchLists.h) around a payload.
QByteArray withEnvelope(const QByteArray &payload)
{
    return benchlists::listEnvelope(payload);
}

const QByteArray &listEnvelope()
{
    static const QByteArray envelope =
        withEnvelope(listPayload("104377\t2\tПиловочник хвойный &quot;сорт 1&quot; &amp; &lt;ГОСТ 9463-88&gt;\t"
                                 "12,5\t3400,75\tFCA ст. Лесная\t01.02.2024\t10:15:00\tRUB\t0\t1\n"));
    return envelope;
}

const QByteArray &bidListEnvelope()
{
    static const QByteArray envelope = withEnvelope(
        listPayload("7\t104377\t2\t05.01.2024 10:15:05\t05.01.2024 10:15:05\t1543\tПшеница продовольственная 17\t"
                    "знач 7\tзнач 8\tзнач 9\tзнач 10\t0\t0\tфранко-вагон станция отправления\t543,21\t8812\t"
                    "знач 16\tзнач 17\t0\t3\t8812\t1\t05.01.2024 10:15:05\tзнач 23\t3400,75\tзнач 25\t"
                    "знач 26\t100000\tзнач 28\tзнач 29\tзнач 30\tзнач 31\tзнач 32\t0\t0\tзнач 35\t1\t0\n"));
    return envelope;
}

// The mostly-ASCII bid list at 20 MB.
const QByteArray &asciiBidListEnvelope()
{
    static const QByteArray envelope =
        benchlists::listEnvelope(benchlists::listText(benchlists::bidRow, true, 20 * 1024 * 1024, 1 << 30));
    return envelope;
}

const TOperationDesc &listOp()
{
    static const TOperationDesc op{"GetFilterDemandsNew",
                                   {{"v_Size", TParamType::Integer},
                                    {"Response", TParamType::String, TParamDir::Var},
                                    {"ErrMsg", TParamType::String, TParamDir::Var},
                                    {"ErrCode", TParamType::Integer, TParamDir::Var}}};
    return op;
}

const QByteArray &envelopeOf(const benchmark::State &state)
{
    switch (state.range(0)) {
    case 1:
        return bidListEnvelope();
    case 2:
        return asciiBidListEnvelope();
    default:
        return listEnvelope();
    }
}

void BM_PugixmlBareParse(benchmark::State &state)
{
    const QByteArray &env = envelopeOf(state);
    for (auto _ : state) {
        pugi::xml_document doc;
        const pugi::xml_parse_result r =
            doc.load_buffer(env.constData(), std::size_t(env.size()), pugi::parse_default, pugi::encoding_utf8);
        benchmark::DoNotOptimize(r.status);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * env.size());
}

void BM_PugixmlBareParseInPlace(benchmark::State &state)
{
    const QByteArray &env = envelopeOf(state);
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray body(env.constData(), env.size());
        state.ResumeTiming();
        pugi::xml_document doc;
        const pugi::xml_parse_result r =
            doc.load_buffer_inplace(body.data(), std::size_t(body.size()), pugi::parse_default, pugi::encoding_utf8);
        benchmark::DoNotOptimize(r.status);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * env.size());
}

void BM_SoapReadReply(benchmark::State &state)
{
    const QByteArray &env = envelopeOf(state);
    for (auto _ : state) {
        state.PauseTiming();
        soap::TReplyBody body{QByteArrayView(env)}; // the bytes as the transport receives them
        QString response, errMsg;
        int errCode = -1;
        state.ResumeTiming();
        const bool ok = soap::readReply(std::move(body), 200, listOp(), {100, &response, &errMsg, &errCode});
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(response.size());
        state.PauseTiming();
        response = QString();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * env.size());
}

// The same text as the reader decodes it (escapes resolved).
void BM_Utf8Decode(benchmark::State &state)
{
    static const QByteArray text = listPayload("104377\t2\tПиловочник хвойный \"сорт 1\" & <ГОСТ 9463-88>\t"
                                               "12,5\t3400,75\tFCA ст. Лесная\t01.02.2024\t10:15:00\tRUB\t0\t1\n");
    const auto path = soap::Utf8Path(state.range(0));
    if (!soap::utf8PathSupported(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    for (auto _ : state) {
        QString s = soap::decodeUtf8TextWith(path, text.constData(), std::size_t(text.size()));
        benchmark::DoNotOptimize(s.constData());
        state.PauseTiming();
        s = QString();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_FreshTextMemory(benchmark::State &state)
{
    const QByteArray &env = envelopeOf(state);
    const qsizetype units = QString::fromUtf8(env).size();
    for (auto _ : state) {
        QString s(units, Qt::Uninitialized);
        std::memset(static_cast<void *>(s.data()), 0x20, std::size_t(units) * 2);
        benchmark::DoNotOptimize(s.constData());
        state.PauseTiming();
        s = QString();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * env.size());
}

} // namespace

BENCHMARK(BM_Utf8Decode)
    ->ArgName("path")
    ->Arg(int(soap::Utf8Path::Qt))
    ->Arg(int(soap::Utf8Path::Scalar))
    ->Arg(int(soap::Utf8Path::Sse2))
    ->Arg(int(soap::Utf8Path::Ssse3))
    ->Arg(int(soap::Utf8Path::Avx2))
    ->Unit(benchmark::kMillisecond);
// 0: the names list, 1: the bid list's layout with half of its bytes Cyrillic, 2: the bid list as it
// mostly is. The target: BM_SoapReadReply at least 0.8 of BM_PugixmlBareParse's bytes per second.
BENCHMARK(BM_PugixmlBareParse)->ArgName("list")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlBareParseInPlace)->ArgName("list")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapReadReply)->ArgName("list")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshTextMemory)->ArgName("list")->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
