/*
 * Runs the shared bid request loop. On each wake-up it counts up, reports running, copies the
 * header and the owner's inputs together with the request stamp, asks the server and delivers;
 * every exit path counts down once. The stamp taken in ReadInputs is compared in DeliverData, so
 * the inputs must be read before delivery.
 */
#include "bids/workers/BidWorker.h"

#include "shell/AppSettings.h"
#include "soap/SoapErrors.h"

// Without settings, the base gets an empty server URL and default transport options.
TBidWorker::TBidWorker(TEventPtr AEvent, const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader,
                       const quint64 *AGenerationAdr, bool ARetryTransport,
                       TCallBackThreadIsRunningProcedure ARunning, TCallBackErrorThreadProcedure AError,
                       QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AAppSettings ? AAppSettings->ServerURL() : QString(),
                    AAppSettings ? AAppSettings->TransportOptions() : TTransportOptions(), ASoapHeader,
                    std::move(ARunning), std::move(AError), AOwner),
      FGenerationAdr(AGenerationAdr),
      FRetryTransport(ARetryTransport)
{
}

TBidWorker::~TBidWorker() = default;

void TBidWorker::ReadInputs()
{
    FStamp = FGenerationAdr ? *FGenerationAdr : 0;
    ReadRequestInputs();
}

void TBidWorker::DeliverData()
{
    if (FGenerationAdr && *FGenerationAdr != FStamp)
        return;
    DeliverResult();
}

void TBidWorker::Execute()
{
    while (!Terminated()) {
        if (!WaitForRequest())
            break;
        CountUp();
        bool counted = true;
        // The counted flag makes the count-down and running report happen at most once per
        // request, whichever exit triggers them.
        const auto countDownAndReport = [&] {
            if (counted) {
                counted = false;
                CountDown();
                SyncReportRunning();
            }
        };
        if (Terminated()) {
            countDownAndReport();
            break;
        }
        try {
            SyncReportRunning();
            if (Terminated()) {
                countDownAndReport();
                break;
            }
            SyncCopyTraderHeaderAndInputs();
            Request();
            if (Terminated()) {
                countDownAndReport();
                break;
            }
            SyncDeliverData();
            // Only a delivered request clears the error count, so a run of failures is counted
            // across requests.
            FCountError = 0;
            countDownAndReport();
        } catch (...) {
            const std::exception_ptr e = std::current_exception();
            countDownAndReport();
            // A stop aborts the running call; its failure is nobody's business.
            if (Terminated())
                break;
            bool retried = false;
            // Only an ESOAPHTTPException is retried, and only when RetryTransportFailure agrees;
            // continue then waits for the next request without reporting. Any other exception
            // falls through to HandleThreadException.
            if (FRetryTransport) {
                try {
                    std::rethrow_exception(e);
                } catch (const ESOAPHTTPException &) {
                    retried = RetryTransportFailure();
                } catch (...) {
                }
                if (retried)
                    continue;
            }
            HandleThreadException(e);
        }
    }
}
