// A local process on the identity-card service's port streams a reply far larger than any
// signature: how soon the client refuses it, and how much memory the client holds meanwhile.
// The stand-in runs in a process of its own, so what is measured here is the client alone.
// Counters:
//   refused        1 when every call ended in the cap's refusal
//   resident_MB    the client process's highest resident memory during the calls (the kernel's
//                  peak, reset before them), whole process
// The time per iteration is the wall time of one refused call (target: under a second, with the
// process under 200 MB).
// Arguments: announced 1 (the reply says its length), 0 (a chunked reply that never says it).

#include "IdCardService.h"
#include "services/signing/IdCardOperation.h"

#include "Exception.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t StreamedBytes = 200ull * 1024 * 1024;

struct TStandIn {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

TStandIn StandIns[2];

// Starts the stand-in in a child process, before this process has any threads.
TStandIn StartStandIn(bool announced)
{
    int portPipe[2];
    if (pipe(portPipe) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the measure
        close(portPipe[0]);
        idcardservice::IdCardService service;
        service.setStreamedReply(StreamedBytes, announced);
        std::uint16_t port = service.start() ? service.port() : 0;
        if (write(portPipe[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(portPipe[1]);
        pause(); // until the measure ends it
        _exit(0);
    }
    close(portPipe[1]);
    TStandIn standIn{pid, 0};
    if (read(portPipe[0], &standIn.port, sizeof standIn.port) != sizeof standIn.port || standIn.port == 0)
        std::abort();
    close(portPipe[0]);
    return standIn;
}

long ResidentPeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void ResetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_IdCardStreamRefused(benchmark::State &state)
{
    const TStandIn &standIn = StandIns[state.range(0) ? 1 : 0];
    const QString url = QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(standIn.port);
    bool refused = true;
    ResetResidentPeak();
    for (auto _ : state) {
        QString signature;
        try {
            IdCardSignString(QStringLiteral("AQID"), signature, url);
            refused = false;
        } catch (const Exception &e) {
            refused = refused && e.message().contains(QStringLiteral("больше 64 МБ"));
        }
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["resident_MB"] = double(ResidentPeakKb()) / 1024.0;
}
BENCHMARK(BM_IdCardStreamRefused)->ArgName("announced")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    StandIns[0] = StartStandIn(false);
    StandIns[1] = StartStandIn(true);
    benchmark::Initialize(&argc, argv);
    const bool unrecognised = benchmark::ReportUnrecognizedArguments(argc, argv);
    if (!unrecognised)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (TStandIn &standIn : StandIns) {
        kill(standIn.pid, SIGTERM);
        waitpid(standIn.pid, nullptr, 0);
    }
    return unrecognised ? 1 : 0;
}
