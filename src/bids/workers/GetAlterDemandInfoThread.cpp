/*
 * Loads one counter-bid for its owner. ReadInputs copies the counter-bid id. Poll asks for the
 * counter-bid's details, then for the goods of its lot, and parses those goods into the data
 * module's table. DeliverData hands that table, with the payment condition and delivery period, to
 * the callback. The data module owns the only table and keeps it open from construction on.
 */
#include "bids/workers/GetAlterDemandInfoThread.h"

#include "bids/workers/BidTables.h"
#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"

TGetAlterDemandInfoDataModuleThread::TGetAlterDemandInfoDataModuleThread()
{
    // The table is defined and opened here because GetAlterCombinedDemandInfo empties it without
    // checking that it is open.
    CreateDataSet();
}

void TGetAlterDemandInfoDataModuleThread::CreateDataSet()
{
    bidtables::Define(cdsAlterCombinedDemandsThread, bidtables::AlterCombinedDemands());
    cdsAlterCombinedDemandsThread.SetIndexFieldNames(QStringLiteral("IdGood"));
}

void TGetAlterDemandInfoDataModuleThread::CloseDataSet()
{
    if (cdsAlterCombinedDemandsThread.Active()) {
        cdsAlterCombinedDemandsThread.EmptyDataSet();
        cdsAlterCombinedDemandsThread.Close();
    }
}

void TGetAlterDemandInfoDataModuleThread::GetAlterCombinedDemandInfo(const QString &AAlterCombinedDemandsString)
{
    TMemTable &t = cdsAlterCombinedDemandsThread;
    // The table is emptied before the empty check, so an empty answer leaves none of the previous
    // counter-bid's goods.
    t.EmptyDataSet();
    if (AAlterCombinedDemandsString.isEmpty())
        return;
    const int fNumLot = t.FieldIndex(QStringLiteral("NumLot"));
    LoadListIntoTable(AAlterCombinedDemandsString, t,
                      {{0, QStringLiteral("IdGood"), TListConv::IntegerOrZero},
                       {5, QStringLiteral("CurPrice"), TListConv::FloatOrZero},
                       {18, QStringLiteral("LotValue"), TListConv::FloatOrZero}},
                      19, [&](const TListReader &row, TMemTable &table) {
                          // The field index is looked up once, outside the row callback; the third
                          // row of the answer gets NumLot 3.
                          table.Fields(fNumLot).SetAsInteger(int(row.RowNumber()));
                      });
    t.First();
}

TGetAlterDemandInfoThread::TGetAlterDemandInfoThread(TEventPtr AEvent, const TWorkerConnection &AConnection,
                                                     const int *AIdAlterDemandAdr,
                                                     TCallBackGetAlterDemandInfoProcedure ACallBack,
                                                     TCallBackThreadIsRunningProcedure ARunning,
                                                     TCallBackErrorThreadProcedure AError, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ARunning), std::move(AError), AOwner),
      FIdAlterDemandAdr(AIdAlterDemandAdr),
      FCallBackGetAlterDemandInfoProcedure(std::move(ACallBack)),
      FDataModule(std::make_unique<TGetAlterDemandInfoDataModuleThread>())
{
}

void TGetAlterDemandInfoThread::ReadInputs()
{
    // A null address leaves the id from the previous read, which is 0 before the first read.
    if (FIdAlterDemandAdr)
        FIdAlterDemandInfo = *FIdAlterDemandAdr;
}

void TGetAlterDemandInfoThread::Poll()
{
    IZemoServer server(HTTPRIO());
    QString errMsg;
    int errCode = 0;
    // A fresh bid object each time: a stale p_ID_GOOD would load another lot's goods.
    FAlterDemandInfo = TDemandInfo();
    ResetPaymentCondition(FAlterPayCondition);
    ResetDeliveryPeriod(FAlterDeliveryPeriod);
    SendSOAPHeader();
    server.GetDemandInfo(FIdAlterDemandInfo, FAlterDemandInfo, FAlterPayCondition, FAlterDeliveryPeriod, errMsg,
                         errCode);
    RaiseIf(errCode, errMsg);
    // A text that came without an error is not sent back with the next request.
    errMsg.clear();
    errCode = 0;
    QString goods;
    SendSOAPHeader();
    // The lot's good id comes from the first answer, so the two calls cannot be swapped or made in
    // parallel.
    server.GetCombDemandInfo(FAlterDemandInfo.p_ID_GOOD, goods, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    FDataModule->GetAlterCombinedDemandInfo(goods);
}

void TGetAlterDemandInfoThread::DeliverData()
{
    // An empty callback drops the delivery; otherwise the callback gets references to members that
    // the next poll overwrites.
    if (FCallBackGetAlterDemandInfoProcedure)
        FCallBackGetAlterDemandInfoProcedure(FDataModule->cdsAlterCombinedDemandsThread, FAlterPayCondition,
                                             FAlterDeliveryPeriod);
}
