#pragma once

// The counter-bid details worker: one counter-bid with its payment condition and delivery
// period, and the prices and quantities of the goods of its lot, so that a bids view can set the
// counter-bid's terms beside the bid's. No retry.

#include "bids/workers/BidRules.h"
#include "core/WorkerThread.h"
#include "core/ZemoServerClasses.h"
#include "table/MemTable.h"

#include <QPointer>

#include <functional>
#include <memory>

// Data callback (main thread): the counter-bid's goods, and its payment condition and delivery
// period (which the third period applies to the bid). All stay the worker's: copy what you keep.
using TCallBackGetAlterDemandInfoProcedure =
    std::function<void(const TMemTable &AAlterCombinedDemandData, const TPaymentCondition &AAlterPaymentCondition,
                       const TDeliveryPeriod &AAlterDeliveryPeriod)>;

class TGetAlterDemandInfoDataModuleThread
{
public:
    TGetAlterDemandInfoDataModuleThread();

    void CreateDataSet();
    void CloseDataSet();

    // The goods of the counter-bid's lot (at least 19 fields a row): NumLot the position from 1,
    // IdGood field 0, CurPrice field 5, LotValue field 18; the other columns stay empty.
    void GetAlterCombinedDemandInfo(const QString &AAlterCombinedDemandsString);

    TMemTable cdsAlterCombinedDemandsThread;
};

class TGetAlterDemandInfoThread final : public TWorkerThread
{
public:
    // Both periods ask and parse alike; only what the owner takes from the delivery differs.
    // AIdAlterDemandAdr (the counter-bid) belongs to AOwner and is read in the input step only.
    // Start with StartThread<TGetAlterDemandInfoThread>(...).
    TGetAlterDemandInfoThread(TEventPtr AEvent, const TWorkerConnection &AConnection, const int *AIdAlterDemandAdr,
                              TCallBackGetAlterDemandInfoProcedure ACallBack, TCallBackThreadIsRunningProcedure ARunning,
                              TCallBackErrorThreadProcedure AError, QObject *AOwner);

protected:
    void ReadInputs() override;
    void Poll() override;
    void DeliverData() override;

private:
    const int *FIdAlterDemandAdr = nullptr;
    int FIdAlterDemandInfo = 0;
    TCallBackGetAlterDemandInfoProcedure FCallBackGetAlterDemandInfoProcedure;
    std::unique_ptr<TGetAlterDemandInfoDataModuleThread> FDataModule;
    TDemandInfo FAlterDemandInfo;
    TPaymentCondition FAlterPayCondition;
    TDeliveryPeriod FAlterDeliveryPeriod;
};
