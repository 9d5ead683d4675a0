#pragma once

// The counter-bid list worker: the queue of counter-bids placed on one good of a lot, for the
// counter-bid queue of the current or the third period's view. No retry.

#include "bids/workers/BidRules.h"
#include "bids/workers/BidWorker.h"
#include "table/MemTable.h"

#include <QPointer>

#include <functional>
#include <memory>

// Data callback (main thread): the queue. The table stays the worker's: copy it.
using TCallBackGetAlterDemandsProcedure = std::function<void(const TMemTable &AAlterDemandsData)>;

class TGetAlterDemandsDataModuleThread
{
public:
    explicit TGetAlterDemandsDataModuleThread(TBidPeriod APeriod);

    void CreateDataSet();
    void CloseDataSet();

    // Parses the queue (43 fields a row) in the server's order; NumLot is the position from 1.
    void GetAlterDemands(const QString &AAlterDemandsString);

    TMemTable cdsAlterDemandsThread;

private:
    TBidPeriod m_period;
};

class TGetAlterDemandsThread final : public TBidWorker
{
public:
    // AIdGoodAdr (the good whose queue is asked for) and AGenerationAdr belong to AOwner and are
    // read in the input step only.
    static QPointer<TGetAlterDemandsThread> Create(TBidPeriod APeriod, TEventPtr AEvent,
                                                   const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader,
                                                   const int *AIdGoodAdr, const quint64 *AGenerationAdr,
                                                   TCallBackGetAlterDemandsProcedure ACallBack,
                                                   TCallBackThreadIsRunningProcedure ARunning,
                                                   TCallBackErrorThreadProcedure AError, QObject *AOwner);
    ~TGetAlterDemandsThread() override;

protected:
    void ReadRequestInputs() override;
    void Request() override;
    void DeliverResult() override;

private:
    TGetAlterDemandsThread(TBidPeriod APeriod, TEventPtr AEvent, const TAppSettings *AAppSettings,
                           const TTraderHeader *ASoapHeader, const int *AIdGoodAdr, const quint64 *AGenerationAdr,
                           TCallBackGetAlterDemandsProcedure ACallBack, TCallBackThreadIsRunningProcedure ARunning,
                           TCallBackErrorThreadProcedure AError, QObject *AOwner);

    const int *FIdGoodAdr = nullptr;
    int FIdGood = 0;
    TCallBackGetAlterDemandsProcedure FCallBackGetAlterDemandsProcedure;
    std::unique_ptr<TGetAlterDemandsDataModuleThread> FDataModule;
};
