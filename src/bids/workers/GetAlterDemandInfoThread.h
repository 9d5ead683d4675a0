#pragma once

// The counter-bid details worker: one counter-bid with its payment condition and delivery
// period, and the prices and quantities of the goods of its lot, so that a bids view can set the
// counter-bid's terms beside the bid's. No retry.

#include "bids/workers/BidRules.h"
#include "bids/workers/BidWorker.h"
#include "shell/ZemoServerClasses.h"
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

class TGetAlterDemandInfoThread final : public TBidWorker
{
public:
    // AIdAlterDemandAdr (the counter-bid) and AGenerationAdr belong to AOwner and are read in the
    // input step only.
    static QPointer<TGetAlterDemandInfoThread> Create(TBidPeriod APeriod, TEventPtr AEvent,
                                                      const TAppSettings *AAppSettings,
                                                      const TTraderHeader *ASoapHeader, const int *AIdAlterDemandAdr,
                                                      const quint64 *AGenerationAdr,
                                                      TCallBackGetAlterDemandInfoProcedure ACallBack,
                                                      TCallBackThreadIsRunningProcedure ARunning,
                                                      TCallBackErrorThreadProcedure AError, QObject *AOwner);
    ~TGetAlterDemandInfoThread() override;

protected:
    void ReadRequestInputs() override;
    void Request() override;
    void DeliverResult() override;

private:
    TGetAlterDemandInfoThread(TEventPtr AEvent, const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader,
                              const int *AIdAlterDemandAdr, const quint64 *AGenerationAdr,
                              TCallBackGetAlterDemandInfoProcedure ACallBack, TCallBackThreadIsRunningProcedure ARunning,
                              TCallBackErrorThreadProcedure AError, QObject *AOwner);

    const int *FIdAlterDemandAdr = nullptr;
    int FIdAlterDemandInfo = 0;
    TCallBackGetAlterDemandInfoProcedure FCallBackGetAlterDemandInfoProcedure;
    std::unique_ptr<TGetAlterDemandInfoDataModuleThread> FDataModule;
    TDemandInfo FAlterDemandInfo;
    TPaymentCondition FAlterPayCondition;
    TDeliveryPeriod FAlterDeliveryPeriod;
};
