#include "shell/GetPeriodStateThread.h"

#include "shell/AppSettings.h"
#include "shell/ClientGlobals.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"
#include "soap/SoapErrors.h"

void RecalcTimeRemaind(TPeriodData &period)
{
    if (period.per_ID_State == 3)
        period.per_Time_Remaind = period.per_Time_Begin + period.per_Time_Length - period.per_Cur_Time;
    else if (period.per_ID_State == 2 && period.per_Time_Pause > 0)
        period.per_Time_Remaind = period.per_Time_Length - (period.per_Time_Pause - period.per_Time_Begin);
}

bool IsSpecialFirstPeriodOf(const TPeriodData &period)
{
    return period.per_Is_Special_Trading_Period == 1 && period.per_Number_Trading_Period == 1
        && period.per_ID_Type_Period == 2;
}

TGetPeriodStateThread::TGetPeriodStateThread(TEventPtr AEvent, const TAppSettings *AAppSettings,
                                             const TTraderHeader *ASoapHeader, TPeriodData *APeriodData,
                                             TSessionData *ASessionData,
                                             TCallBackSendPeriodDataProcedure ACallBackSendPeriodDataProcedure,
                                             TCallBackThreadIsRunningProcedure ACallBackThreadIsRunningProcedure,
                                             TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner)
    : TGetPeriodStateThread(std::move(AEvent), AAppSettings ? AAppSettings->ServerURL() : QString(),
                            AAppSettings ? AAppSettings->TransportOptions() : TTransportOptions(), ASoapHeader,
                            APeriodData, ASessionData, std::move(ACallBackSendPeriodDataProcedure),
                            std::move(ACallBackThreadIsRunningProcedure), std::move(ACallBackErrorThreadProcedure),
                            AOwner)
{
}

TGetPeriodStateThread::TGetPeriodStateThread(TEventPtr AEvent, const QString &AServerURL,
                                             const TTransportOptions &AOptions, const TTraderHeader *ASoapHeader,
                                             TPeriodData *APeriodData, TSessionData *ASessionData,
                                             TCallBackSendPeriodDataProcedure ACallBackSendPeriodDataProcedure,
                                             TCallBackThreadIsRunningProcedure ACallBackThreadIsRunningProcedure,
                                             TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AServerURL, AOptions, ASoapHeader, std::move(ACallBackThreadIsRunningProcedure),
                    std::move(ACallBackErrorThreadProcedure), AOwner),
      FPeriodData(APeriodData),
      FSessionData(ASessionData),
      FCallBackSendPeriodDataProcedure(std::move(ACallBackSendPeriodDataProcedure)),
      FDataModule(std::make_unique<TGetPeriodStateDataModuleThread>())
{
    Start();
}

TGetPeriodStateThread::~TGetPeriodStateThread()
{
    // The thread body uses this class's members: it must have ended before they go.
    Terminate();
    wait();
}

void TGetPeriodStateThread::Execute()
{
    while (!Terminated()) {
        if (!WaitForRequest())
            break;
        CountUp();
        bool counted = true;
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
            Poll();
            if (Terminated()) {
                countDownAndReport();
                break;
            }
            SyncDeliverData();
            FCountError = 0;
            countDownAndReport();
        } catch (...) {
            const std::exception_ptr e = std::current_exception();
            countDownAndReport();
            // A stop aborts the running call; its failure is nobody's business.
            if (Terminated())
                break;
            HandleFailure(e);
        }
    }
}

// Runs in the worker thread on the worker's own objects only.
void TGetPeriodStateThread::Poll()
{
    IZemoServer server(HTTPRIO());
    TGetPeriodStateDataModuleThread &dm = *FDataModule;

    QString errMsg;
    int errCode = 0;
    SendSOAPHeader();
    server.GetPeriodState(dm.PeriodData, errMsg, errCode);
    RaiseIf(errCode, errMsg);

    RecalcTimeRemaind(dm.PeriodData);
    dm.IsSpecialFirstPeriod = IsSpecialFirstPeriodOf(dm.PeriodData);

    errMsg.clear();
    errCode = 0;
    SendSOAPHeader();
    server.GetSessionState(dm.SessionData, errMsg, errCode);
    RaiseIf(errCode, errMsg);
}

void TGetPeriodStateThread::HandleFailure(const std::exception_ptr &e)
{
    try {
        std::rethrow_exception(e);
    } catch (const ESOAPHTTPException &) {
        if (!RetryTransportFailure())
            HandleThreadException(e);
    } catch (const EServerError &serverError) {
        // Only this poll's own answer counts: an earlier poll's code 37 must not turn a later
        // fault into a silent retry.
        if (serverError.ErrCode() == BusyErrorCode) {
            if (Pause(BusyRetryPauseMs))
                FEvent->SetEvent();
        } else {
            HandleThreadException(e);
        }
    } catch (...) {
        HandleThreadException(e);
    }
}

// Main thread. The request objects start from the client's current values, so a reply that
// lacks an element leaves the client's value as it was.
void TGetPeriodStateThread::ReadInputs()
{
    if (FPeriodData)
        FDataModule->PeriodData = *FPeriodData;
    if (FSessionData)
        FDataModule->SessionData = *FSessionData;
}

// Main thread, only while the owner lives and no stop was requested.
void TGetPeriodStateThread::DeliverData()
{
    if (FPeriodData)
        *FPeriodData = FDataModule->PeriodData;
    if (FSessionData)
        *FSessionData = FDataModule->SessionData;
    IsSpecialFirstPeriod = FDataModule->IsSpecialFirstPeriod;
    if (FCallBackSendPeriodDataProcedure)
        FCallBackSendPeriodDataProcedure();
}
