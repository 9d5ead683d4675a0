#pragma once

// The counter-bid list worker: the queue of counter-bids placed on one good of a lot, for the
// counter-bid queue of the current or the third period's view. No retry.

#include "bids/workers/BidRules.h"
#include "core/WorkerThread.h"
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
    void GetAlterDemands(QString AAlterDemandsString); // the load takes the text over

    TMemTable cdsAlterDemandsThread;

private:
    TBidPeriod m_period;
};

class TGetAlterDemandsThread final : public TWorkerThread
{
public:
    // AIdGoodAdr (the good whose queue is asked for) belongs to AOwner and is read in the input
    // step only. Start with StartThread<TGetAlterDemandsThread>(...).
    TGetAlterDemandsThread(TBidPeriod APeriod, TEventPtr AEvent, const TWorkerConnection &AConnection,
                           const int *AIdGoodAdr, TCallBackGetAlterDemandsProcedure ACallBack,
                           TCallBackThreadIsRunningProcedure ARunning, TCallBackErrorThreadProcedure AError,
                           QObject *AOwner);

protected:
    void ReadInputs() override;
    void Poll() override;
    void DeliverData() override;

private:
    const int *FIdGoodAdr = nullptr;
    int FIdGood = 0;
    TCallBackGetAlterDemandsProcedure FCallBackGetAlterDemandsProcedure;
    std::unique_ptr<TGetAlterDemandsDataModuleThread> FDataModule;
};
