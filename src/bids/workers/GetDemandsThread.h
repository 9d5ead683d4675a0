#pragma once

// The bid-list worker: one page of the bid list of the current or the third period, with the
// chosen filters and order, turned into a table with goods names, state pictures and (current
// period) countdowns. Transport failures are retried five times, 5 s apart.

#include "bids/workers/BidRules.h"
#include "core/WorkerThread.h"
#include "table/MemTable.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TPeriodData;

// The owner's request fields the worker reads in its input step.
struct TDemandsRequest
{
    int DemandType = 0;  // display filter code + 10 x analog filter code (v_Flt)
    int FrameNum = 1;    // page, from 1
    int IdTrader = 0;    // 0 all bids; the trader's id for the own-bid lists
    int FilterNumLot = 0;
    QString FilterNameGood = QStringLiteral("%%"); // SQL LIKE patterns
    QString FilterSort = QStringLiteral("%%");
    QString FilterUslPost = QStringLiteral("%%");
    QString FilterUnit = QStringLiteral("%%");
    QString FilterCurrency = QStringLiteral("%%");
    double FilterLotValue = 0;
    double FilterPrice = 0;
    int FilterOrderBy = 0;
    // Rows of a page (v_Size): those the view's grid shows whole; 0 until the view has measured
    // its grid, and then the client-wide RowsPerPage.
    int RowsPerPage = 0;
};

// The rows of a page the request asks for.
int RequestRowsPerPage(const TDemandsRequest &ARequest);

// Data callback (main thread): the page, the rows whose countdown runs (always empty in the
// third period) and the number of bids that match. The tables stay the worker's: copy them.
using TCallBackGetDemandsProcedure =
    std::function<void(const TMemTable &ADemandsData, const TMemTable &ADatePostData, int ADemandsCount)>;

// The worker's result tables and the list parser.
class TGetDemandsDataModuleThread
{
public:
    explicit TGetDemandsDataModuleThread(TBidPeriod APeriod);

    void CreateDataSet();
    void CloseDataSet();

    // Parses one list answer (38 fields a row) into cdsDemandsThread, and for the current period
    // the running countdowns into cdsDatePostThread. IdTrader: the signed-in trader (state
    // pictures); DemandsCount: field 27 of the last row (0 for an empty answer); TimeLifeDemand
    // and IDState: the period's bid lifetime and state (current period only). A short row or a
    // field 33 that is neither empty nor an integer raises EListFormatError. The load takes the text
    // over.
    void GetAllDemands(QString DemandsString, int IdTrader, int &DemandsCount, TDateTime TimeLifeDemand, int IDState);

    TBidPeriod Period() const { return m_period; }

    TMemTable cdsDemandsThread;
    TMemTable cdsDatePostThread;

private:
    TBidPeriod m_period;
};

class TGetDemandsThread final : public TWorkerThread
{
public:
    // ASessionType: the session's type as the owner's view has it (the own buy bids are asked in
    // its direction). ARequestAdr and APeriodData (current period; nullptr for the third) belong
    // to AOwner and are read in the input step only. Start with StartThread<TGetDemandsThread>(...).
    TGetDemandsThread(TBidPeriod APeriod, TEventPtr AEvent, const TWorkerConnection &AConnection,
                      TSessionType ASessionType, const TPeriodData *APeriodData, const TDemandsRequest *ARequestAdr,
                      TCallBackGetDemandsProcedure ACallBackGetDemandsProcedure,
                      TCallBackThreadIsRunningProcedure ACallBackGetDemandsIsRunningProcedure,
                      TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner);

protected:
    void ReadInputs() override;
    void Poll() override;
    TRetry RetryOf(const std::exception_ptr &failure) const override;
    void DeliverData() override;

private:
    const TSessionType FSessionType;
    const TPeriodData *FPeriodData = nullptr;
    const TDemandsRequest *FRequestAdr = nullptr;
    TCallBackGetDemandsProcedure FCallBackGetDemandsProcedure;
    std::unique_ptr<TGetDemandsDataModuleThread> FDataModule;
    int FDemandsCount = 0;

    // Copies taken in the input step.
    TDemandsRequest FRequest;
    int FRowsPerPage = 0;
    TTraderSide FTraderDirection{};
    QString FCodeValOut;
    int FIdState = 0;
    TDateTime FTimeLifeDemand = 0;
};
