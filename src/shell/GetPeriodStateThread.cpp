#include "shell/GetPeriodStateThread.h"

#include "core/ClientGlobals.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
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

TGetPeriodStateThread::TGetPeriodStateThread(TEventPtr AEvent, const TWorkerConnection &AConnection,
                                             TPeriodData *APeriodData, TSessionData *ASessionData,
                                             TCallBackSendPeriodDataProcedure ACallBackSendPeriodDataProcedure,
                                             TCallBackThreadIsRunningProcedure ACallBackThreadIsRunningProcedure,
                                             TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ACallBackThreadIsRunningProcedure),
                    std::move(ACallBackErrorThreadProcedure), AOwner),
      FPeriodData(APeriodData),
      FSessionData(ASessionData),
      FCallBackSendPeriodDataProcedure(std::move(ACallBackSendPeriodDataProcedure)),
      FDataModule(std::make_unique<TGetPeriodStateDataModuleThread>())
{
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

TBackgroundThread::TRetry TGetPeriodStateThread::RetryOf(const std::exception_ptr &failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const EServerError &serverError) {
        // Only this poll's own answer counts: an earlier poll's code 37 must not turn a later
        // fault into a silent retry.
        if (serverError.ErrCode() == BusyErrorCode)
            return TRetry::Unlimited(BusyRetryPauseMs);
    } catch (...) {
    }
    return TransportRetry(failure);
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
