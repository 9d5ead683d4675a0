/*
 * Fetches one page of bids on a worker and parses it into two tables: the page's rows with a
 * derived goods name, sort, state picture and countdown, and, in the current period only, the rows
 * whose countdown runs. ReadInputs copies the request, the page size, the global direction and
 * output currency, and the period's state and bid lifetime. Poll picks one of three list calls
 * from the trader id and direction and hands the answer to GetAllDemands. DeliverData passes both
 * tables and the match count to the callback.
 */
#include "bids/workers/GetDemandsThread.h"

#include "bids/workers/BidTables.h"
#include "core/ClientGlobals.h"
#include "core/ListResponse.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TGetDemandsDataModuleThread

TGetDemandsDataModuleThread::TGetDemandsDataModuleThread(TBidPeriod APeriod) : m_period(APeriod)
{
    // Fields exist from construction on, so GetAllDemands can look up field indexes on the first
    // poll.
    CreateDataSet();
}

void TGetDemandsDataModuleThread::CreateDataSet()
{
    bidtables::Define(cdsDemandsThread, bidtables::Demands(m_period));
    bidtables::Define(cdsDatePostThread, bidtables::DatePost());
    if (m_period == TBidPeriod::Third) {
        // The third period's page is shown by lot, then bid.
        cdsDemandsThread.SetIndexFieldNames(QStringLiteral("NumLot;IdDemand"));
    }
}

void TGetDemandsDataModuleThread::CloseDataSet()
{
    // Only open tables are emptied and closed, so closing twice does nothing.
    for (TMemTable *table : {&cdsDemandsThread, &cdsDatePostThread}) {
        if (table->Active()) {
            table->EmptyDataSet();
            table->Close();
        }
    }
}

void TGetDemandsDataModuleThread::GetAllDemands(QString DemandsString, int IdTrader, int &DemandsCount,
                                                TDateTime TimeLifeDemand, int IDState)
{
    // Both tables are cleared before the empty check, so an empty answer gives an empty page with
    // no countdowns; DemandsCount is not touched in that case.
    cdsDemandsThread.EmptyDataSet();
    cdsDatePostThread.EmptyDataSet();
    if (DemandsString.isEmpty())
        return;

    using C = TListConv;
    // Field 24 fills both Price and Cost. Fields 6 to 10, 22, 27 and 36 are not mapped here; the
    // row callback reads them. Field 33 is kept null rather than zero.
    std::vector<TListColumn> columns = {
        {0, QStringLiteral("IdGood"), C::IntegerOrZero},
        {1, QStringLiteral("IdDemand"), C::IntegerOrZero},
        {2, QStringLiteral("IdStatus"), C::IntegerOrZero},
        {3, QStringLiteral("DatePost"), C::DateTimeOrZero},
        {4, QStringLiteral("DateRas"), C::DateTimeOrZero},
        {5, QStringLiteral("NumLot"), C::IntegerOrZero},
        {11, QStringLiteral("PrCorrect"), C::IntegerOrZero},
        {12, QStringLiteral("BaseGood"), C::IntegerOrZero},
        {13, QStringLiteral("DeliveryCondition"), C::Text},
        {14, QStringLiteral("LotValue"), C::FloatOrZero},
        {15, QStringLiteral("IdTrader"), C::IntegerOrZero},
        {16, QStringLiteral("Valuta"), C::Text},
        {17, QStringLiteral("EdIzm"), C::Text},
        {18, QStringLiteral("CrossDemandCount"), C::IntegerOrZero},
        {19, QStringLiteral("BuyCount"), C::IntegerOrZero},
        {20, QStringLiteral("IdTraderBuy"), C::IntegerOrZero},
        {21, QStringLiteral("AlterDemand"), C::IntegerOrZero},
        {23, QStringLiteral("IdUslPost"), C::Text},
        {24, QStringLiteral("Price"), C::FloatOrZero},
        {24, QStringLiteral("Cost"), C::FloatOrZero},
        {25, QStringLiteral("PriceWithAct"), C::Text},
        {26, QStringLiteral("GoodPrice"), C::Text},
        {32, QStringLiteral("PR_ANALOG"), C::Text},
        {33, QStringLiteral("IS_Group_Analogues"), C::IntegerOrNull},
        {34, QStringLiteral("PrObserved"), C::IntegerOrZero},
        {37, QStringLiteral("DestinationVis"), C::IntegerOrZero},
    };
    // The field indexes are looked up once; the callback writes by position.
    const int fName = cdsDemandsThread.FieldIndex(QStringLiteral("NameGood"));
    const int fSort = cdsDemandsThread.FieldIndex(QStringLiteral("Sort"));
    const int fImage = cdsDemandsThread.FieldIndex(QStringLiteral("IdImage"));
    const int fTime = cdsDemandsThread.FieldIndex(QStringLiteral("Time"));
    // Countdowns, and with them cdsDatePostThread rows, are made only in the current period.
    const bool countdowns = m_period == TBidPeriod::Current;
    int count = 0;

    const auto derive = [&](const TListReader &row, TMemTable &table) {
        const int baseGood = row.IntegerOrZero(12);
        table.Fields(fName).SetAsString(
            DemandGoodsName(baseGood, row.Field(6), row.Field(8), row.Field(9), row.Field(7)));
        table.Fields(fSort).SetAsString(DemandSort(baseGood, row.Field(10)));
        const int buyCount = row.IntegerOrZero(19);
        // The picture is set only when DemandStateImage yields one; otherwise IdImage is left
        // unset for that row.
        if (const std::optional<int> image =
                DemandStateImage(row.IntegerOrZero(21), buyCount, row.IntegerOrZero(20), IdTrader, row.IntegerOrZero(36)))
            table.Fields(fImage).SetAsInteger(*image);
        // Each row overwrites count, so the last parsed row's field 27 is the one reported.
        count = row.IntegerOrZero(27);
        // In the third period the callback stops here: no countdown text and no cdsDatePostThread
        // row.
        if (!countdowns)
            return;
        std::optional<TDateTime> serverTime;
        TDateTime t = 0;
        // A server time in field 22 that does not parse is passed on as absent rather than as
        // zero.
        if (TryStrToDateTime(row.Field(22), t))
            serverTime = t;
        const std::optional<TDateTime> left = DemandTimeLeft(IDState, TimeLifeDemand, row.DateTimeOrZero(3),
                                                             row.DateTimeOrZero(4), serverTime);
        // When DemandTimeLeft gives no time, the row gets no countdown text and is left out of
        // cdsDatePostThread.
        if (!left)
            return;
        table.Fields(fTime).SetAsString(CountdownText(buyCount, *left));
        // The name is read back from the field set above, so that assignment must stay before this
        // line.
        const QString name = table.Fields(fName).AsString();
        // One countdown row: lot number (field 5), good (field 0), name, sort, price (field 24)
        // and lot value (field 14).
        cdsDatePostThread.AppendRecord({row.IntegerOrZero(5), row.IntegerOrZero(0), name, DemandSort(baseGood, row.Field(10)),
                                        row.FloatOrZero(24), row.FloatOrZero(14)});
    };
    // A failing row, such as a short one, propagates, but DemandsCount first gets the count from
    // the rows parsed before it.
    try {
        LoadListIntoTable(std::move(DemandsString), cdsDemandsThread, columns, 38, derive);
    } catch (...) {
        DemandsCount = count;
        throw;
    }
    DemandsCount = count;
    // Both cursors go back to the first row for the consumer.
    cdsDemandsThread.First();
    cdsDatePostThread.First();
}

// ---------------------------------------------------------------------------------------------
// TGetDemandsThread

int RequestRowsPerPage(const TDemandsRequest &ARequest)
{
    // A positive request value wins; otherwise the client-wide RowsPerPage is used, and the result
    // is at least 1. Example: 0 with RowsPerPage 20 gives 20; -3 with RowsPerPage 0 gives 1.
    return std::max(1, ARequest.RowsPerPage > 0 ? ARequest.RowsPerPage : RowsPerPage);
}

// The period data is dropped for the third period, so ReadInputs leaves FIdState and
// FTimeLifeDemand at 0 there; only the current period's countdowns use them.
TGetDemandsThread::TGetDemandsThread(TBidPeriod APeriod, TEventPtr AEvent, const TWorkerConnection &AConnection,
                                     TSessionType ASessionType, const TPeriodData *APeriodData,
                                     const TDemandsRequest *ARequestAdr,
                                     TCallBackGetDemandsProcedure ACallBackGetDemandsProcedure,
                                     TCallBackThreadIsRunningProcedure ARunning, TCallBackErrorThreadProcedure AError,
                                     QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ARunning), std::move(AError), AOwner),
      FSessionType(ASessionType),
      FPeriodData(APeriod == TBidPeriod::Current ? APeriodData : nullptr),
      FRequestAdr(ARequestAdr),
      FCallBackGetDemandsProcedure(std::move(ACallBackGetDemandsProcedure)),
      FDataModule(std::make_unique<TGetDemandsDataModuleThread>(APeriod))
{
}

// Main thread. The period state and bid lifetime are taken here, from the shared period object
// that the poller replaces whole in the main thread, so the two values always belong together.
void TGetDemandsThread::ReadInputs()
{
    // Without a request object the last copied request, or the defaults, are used.
    if (FRequestAdr)
        FRequest = *FRequestAdr;
    FRowsPerPage = RequestRowsPerPage(FRequest);
    // Poll works from these copies, not from the globals.
    FTraderDirection = TraderDirection;
    FCodeValOut = CodeValOut;
    if (FPeriodData) {
        FIdState = FPeriodData->per_ID_State;
        FTimeLifeDemand = FPeriodData->per_Sound_Time_Begin;
    }
}

void TGetDemandsThread::Poll()
{
    IZemoServer server(HTTPRIO());
    QString response;
    QString errMsg;
    int errCode = 0;
    SendSOAPHeader();
    const TDemandsRequest &r = FRequest;
    // The call is chosen from the trader id and the trader's direction; the own-buy call also
    // sends a direction derived from the session type.
    switch (SelectDemandsOperation(r.IdTrader, FTraderDirection)) {
    case TDemandsOperation::GetFilterDemandsNew:
        server.GetFilterDemandsNew(FRowsPerPage, r.FrameNum, r.FilterNumLot, r.FilterOrderBy, r.DemandType,
                                   r.FilterLotValue, r.FilterPrice, r.FilterNameGood, r.FilterSort, r.FilterUslPost,
                                   r.FilterUnit, r.FilterCurrency, FCodeValOut, response, errMsg, errCode);
        break;
    case TDemandsOperation::GetOwnFilterDemandsNew:
        server.GetOwnFilterDemandsNew(FRowsPerPage, r.IdTrader, r.FrameNum, r.FilterNumLot, r.FilterOrderBy,
                                      r.DemandType, r.FilterLotValue, r.FilterPrice, r.FilterNameGood, r.FilterSort,
                                      r.FilterUslPost, r.FilterUnit, r.FilterCurrency, FCodeValOut, response, errMsg,
                                      errCode);
        break;
    case TDemandsOperation::GetOwnBuyFilterDemandsNew:
        server.GetOwnBuyFilterDemandsNew(FRowsPerPage, ToWire(OwnBuyNaprav(FSessionType)), r.IdTrader, r.FrameNum,
                                         r.FilterNumLot, r.FilterOrderBy, r.DemandType, r.FilterLotValue,
                                         r.FilterPrice, r.FilterNameGood, r.FilterSort, r.FilterUslPost, r.FilterUnit,
                                         r.FilterCurrency, FCodeValOut, response, errMsg, errCode);
        break;
    // No call is made: response stays empty and errCode 0, so GetAllDemands empties both tables
    // and the callback gets an empty page with count 0.
    case TDemandsOperation::None:
        break;
    }
    RaiseIf(errCode, errMsg);
    // Zeroed before each parse, because GetAllDemands leaves DemandsCount untouched on an empty
    // answer.
    FDemandsCount = 0;
    // The response text is moved into the parser and not used afterwards.
    FDataModule->GetAllDemands(std::move(response), FLocalHeader.ID_Trader, FDemandsCount, FTimeLifeDemand, FIdState);
}

TBackgroundThread::TRetry TGetDemandsThread::RetryOf(const std::exception_ptr &failure) const
{
    return TransportRetry(failure);
}

void TGetDemandsThread::DeliverData()
{
    // Without a callback nothing is delivered.
    if (FCallBackGetDemandsProcedure)
        FCallBackGetDemandsProcedure(FDataModule->cdsDemandsThread, FDataModule->cdsDatePostThread, FDemandsCount);
}
