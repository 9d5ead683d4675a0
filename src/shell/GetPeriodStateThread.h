#pragma once

// The period-state poller: on each request it asks the trading server for the current period
// and session state and hands them to the main thread, where they replace the shared period and
// session objects. Owned by the top frame.

#include "core/WorkerThread.h"
#include "core/ZemoServerClasses.h"

#include <functional>
#include <memory>

class TAppSettings;

// Data callback: the shared period and session objects (and IsSpecialFirstPeriod) have just
// been updated.
using TCallBackSendPeriodDataProcedure = std::function<void()>;

// The poller's own results: the SOAP calls fill these in the worker thread; the main thread
// copies them into the shared objects when they are delivered.
class TGetPeriodStateDataModuleThread
{
public:
    TPeriodData PeriodData;
    TSessionData SessionData;
    bool IsSpecialFirstPeriod = false;
};

// The remaining time as the client counts it: in the active state from begin + length - server
// time, in a pause from the length minus the time run before the pause; otherwise as received.
void RecalcTimeRemaind(TPeriodData &period);
// The special first period: special flag 1, period number 1, period type 2.
bool IsSpecialFirstPeriodOf(const TPeriodData &period);

class TGetPeriodStateThread final : public TWorkerThread
{
public:
    // Retry pause of the server's busy answer (ms, before the delay provider maps it); transport
    // failures follow TBackgroundThread::TransportRetry.
    static constexpr int BusyRetryPauseMs = 15000;
    // The server's answer that asks to repeat the request later.
    static constexpr int BusyErrorCode = 37;

    // APeriodData, ASessionData: the shared objects, written only in the main thread when a poll
    // is delivered; they and the connection's header must outlive AOwner.
    // Start with StartThread<TGetPeriodStateThread>(...).
    TGetPeriodStateThread(TEventPtr AEvent, const TWorkerConnection &AConnection, TPeriodData *APeriodData,
                          TSessionData *ASessionData, TCallBackSendPeriodDataProcedure ACallBackSendPeriodDataProcedure,
                          TCallBackThreadIsRunningProcedure ACallBackThreadIsRunningProcedure,
                          TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner);

protected:
    void Poll() override;
    TRetry RetryOf(const std::exception_ptr &failure) const override;
    void ReadInputs() override;
    void DeliverData() override;

private:
    TPeriodData *FPeriodData = nullptr;
    TSessionData *FSessionData = nullptr;
    TCallBackSendPeriodDataProcedure FCallBackSendPeriodDataProcedure;
    std::unique_ptr<TGetPeriodStateDataModuleThread> FDataModule;
};
