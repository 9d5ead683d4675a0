/*
 * Loads the counter-bid queue of one good. ReadInputs copies the good id, and Poll makes one list
 * call and passes the answer to the data module. The module's table layout and column map depend
 * on the period given at construction. DeliverData hands the table to the callback. Most columns
 * are copied straight from one field of the answer; the queue position, name, sort, VAT and amount
 * without VAT are composed per row through the BidRules functions.
 */
#include "bids/workers/GetAlterDemandsThread.h"

#include "bids/workers/BidTables.h"
#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"

TGetAlterDemandsDataModuleThread::TGetAlterDemandsDataModuleThread(TBidPeriod APeriod) : m_period(APeriod)
{
    CreateDataSet();
}

void TGetAlterDemandsDataModuleThread::CreateDataSet()
{
    // The period is fixed for the module's life, so the layout and the column map below always
    // agree.
    bidtables::Define(cdsAlterDemandsThread, bidtables::AlterDemands(m_period));
    cdsAlterDemandsThread.SetIndexFieldNames(QStringLiteral("NumLot"));
}

void TGetAlterDemandsDataModuleThread::CloseDataSet()
{
    if (cdsAlterDemandsThread.Active()) {
        cdsAlterDemandsThread.EmptyDataSet();
        cdsAlterDemandsThread.Close();
    }
}

void TGetAlterDemandsDataModuleThread::GetAlterDemands(QString AAlterDemandsString)
{
    TMemTable &t = cdsAlterDemandsThread;
    t.EmptyDataSet();
    if (AAlterDemandsString.isEmpty())
        return;
    const bool current = m_period == TBidPeriod::Current;
    using C = TListConv;
    // Field 4 fills three columns, CurPrice, StartPrice and Cost, so all three start equal.
    std::vector<TListColumn> columns = {
        {0, QStringLiteral("IdGood"), C::IntegerOrZero},     {1, QStringLiteral("AddGood"), C::IntegerOrZero},
        {2, QStringLiteral("CodeTNVED"), C::Text},           {4, QStringLiteral("CurPrice"), C::FloatOrZero},
        {4, QStringLiteral("StartPrice"), C::FloatOrZero},   {4, QStringLiteral("Cost"), C::FloatOrZero},
        {5, QStringLiteral("PriceStep"), C::FloatOrZero},    {7, QStringLiteral("SizeGood"), C::Text},
        {8, QStringLiteral("Wood"), C::Text},                {9, QStringLiteral("Marka"), C::Text},
        {10, QStringLiteral("DeliveryCondition"), C::Text},  {11, QStringLiteral("DeliveryPeriod"), C::Text},
        {12, QStringLiteral("UslOpl"), C::Text},             {13, QStringLiteral("AddInformation"), C::Text},
        {14, QStringLiteral("BaseGood"), C::IntegerOrZero},  {16, QStringLiteral("IdUslPost"), C::Text},
        {17, QStringLiteral("LotValue"), C::FloatOrZero},    {19, QStringLiteral("EdIzm"), C::Text},
        {20, QStringLiteral("Valuta"), C::Text},             {21, QStringLiteral("IdDemand"), C::IntegerOrZero},
        {22, QStringLiteral("IdTrader"), C::IntegerOrZero},  {24, QStringLiteral("Location"), C::Text},
        {26, QStringLiteral("Standart"), C::Text},           {27, QStringLiteral("Act"), C::IntegerOrZero},
        {29, QStringLiteral("ActValue"), C::Text},           {38, QStringLiteral("packet"), C::Text},
    };
    // Field 42 lands in status for Current and in StatusDemand otherwise; field 18 is copied as
    // NameGoodRef only outside Current, but it always feeds NameGood.
    if (current) {
        columns.push_back({42, QStringLiteral("status"), C::Text});
    } else {
        columns.push_back({18, QStringLiteral("NameGoodRef"), C::Text});
        columns.push_back({39, QStringLiteral("CodeEdIzm"), C::Text});
        columns.push_back({42, QStringLiteral("StatusDemand"), C::Text});
    }
    const int fNumLot = t.FieldIndex(QStringLiteral("NumLot"));
    const int fNumLot1 = t.FieldIndex(QStringLiteral("NumLot1"));
    const int fName = t.FieldIndex(QStringLiteral("NameGood"));
    const int fSort = t.FieldIndex(QStringLiteral("Sort"));
    const int fSumAct = t.FieldIndex(QStringLiteral("SumAct"));
    // This index is negative when the layout has no sum_without_NDS, which is the case outside
    // Current; the row callback checks for that.
    const int fWithoutVat = t.FieldIndex(QStringLiteral("sum_without_NDS"));
    // Rows are parsed as 43 fields wide, so fields 0 to 42 can be read.
    LoadListIntoTable(std::move(AAlterDemandsString), t, columns, 43, [&](const TListReader &row, TMemTable &table) {
        const int position = int(row.RowNumber());
        const int baseGood = row.IntegerOrZero(14);
        table.Fields(fNumLot).SetAsInteger(position);
        // Position 2 with field 37 "4" gives "2/4"; the count text is used unparsed.
        table.Fields(fNumLot1).SetAsString(QueuePositionText(position, row.Field(37)));
        // With field 14 (baseGood) at 0, fields 18, 8, 9 and 7 of "Board", "pine", "A" and
        // "50x150" give "Board pine A 50x150"; with baseGood 1 the name is "Board" alone.
        table.Fields(fName).SetAsString(
            DemandGoodsName(baseGood, row.Field(18), row.Field(8), row.Field(9), row.Field(7)));
        table.Fields(fSort).SetAsString(AlterDemandSort(baseGood, row.Field(6)));
        // Field 29 is both ActValue and the rate tested here; field 20, the currency, picks the
        // mask of the zero amount.
        table.Fields(fSumAct).SetAsString(ZeroVatText(row.Field(29), row.Text(20)));
        if (fWithoutVat >= 0)
            table.Fields(fWithoutVat).SetAsString(AmountWithoutVatText(row.Field(30)));
    });
    t.First();
}

TGetAlterDemandsThread::TGetAlterDemandsThread(TBidPeriod APeriod, TEventPtr AEvent,
                                               const TWorkerConnection &AConnection, const int *AIdGoodAdr,
                                               TCallBackGetAlterDemandsProcedure ACallBack,
                                               TCallBackThreadIsRunningProcedure ARunning,
                                               TCallBackErrorThreadProcedure AError, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ARunning), std::move(AError), AOwner),
      FIdGoodAdr(AIdGoodAdr),
      FCallBackGetAlterDemandsProcedure(std::move(ACallBack)),
      FDataModule(std::make_unique<TGetAlterDemandsDataModuleThread>(APeriod))
{
}

void TGetAlterDemandsThread::ReadInputs()
{
    // A null address keeps the previous good id, which is 0 before the first read.
    if (FIdGoodAdr)
        FIdGood = *FIdGoodAdr;
}

void TGetAlterDemandsThread::Poll()
{
    IZemoServer server(HTTPRIO());
    QString response;
    QString errMsg;
    int errCode = 0;
    SendSOAPHeader();
    server.GetBuyerDemands(FIdGood, response, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    // The answer is moved into the loader, which empties the table even when the answer is empty.
    FDataModule->GetAlterDemands(std::move(response));
}

void TGetAlterDemandsThread::DeliverData()
{
    // The callback gets the worker's own table, which the next poll refills.
    if (FCallBackGetAlterDemandsProcedure)
        FCallBackGetAlterDemandsProcedure(FDataModule->cdsAlterDemandsThread);
}
