#include "bids/workers/GetAlterDemandInfoThread.h"

#include "bids/workers/BidTables.h"
#include "shell/ListResponse.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"

TGetAlterDemandInfoDataModuleThread::TGetAlterDemandInfoDataModuleThread()
{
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
    t.EmptyDataSet();
    if (AAlterCombinedDemandsString.isEmpty())
        return;
    const int fNumLot = t.FieldIndex(QStringLiteral("NumLot"));
    LoadListIntoTable(AAlterCombinedDemandsString, t,
                      {{0, QStringLiteral("IdGood"), TListConv::IntegerOrZero},
                       {5, QStringLiteral("CurPrice"), TListConv::FloatOrZero},
                       {18, QStringLiteral("LotValue"), TListConv::FloatOrZero}},
                      19, [&](const TListReader &row, TMemTable &table) {
                          table.Fields(fNumLot).SetAsInteger(int(row.RowNumber()));
                      });
    t.First();
}

QPointer<TGetAlterDemandInfoThread> TGetAlterDemandInfoThread::Create(
    TBidPeriod, TEventPtr AEvent, const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader,
    const int *AIdAlterDemandAdr, const quint64 *AGenerationAdr, TCallBackGetAlterDemandInfoProcedure ACallBack,
    TCallBackThreadIsRunningProcedure ARunning, TCallBackErrorThreadProcedure AError, QObject *AOwner)
{
    // Both periods ask and parse alike; only what the owner takes from the delivery differs.
    return new TGetAlterDemandInfoThread(std::move(AEvent), AAppSettings, ASoapHeader, AIdAlterDemandAdr,
                                         AGenerationAdr, std::move(ACallBack), std::move(ARunning), std::move(AError),
                                         AOwner);
}

TGetAlterDemandInfoThread::TGetAlterDemandInfoThread(TEventPtr AEvent, const TAppSettings *AAppSettings,
                                                     const TTraderHeader *ASoapHeader, const int *AIdAlterDemandAdr,
                                                     const quint64 *AGenerationAdr,
                                                     TCallBackGetAlterDemandInfoProcedure ACallBack,
                                                     TCallBackThreadIsRunningProcedure ARunning,
                                                     TCallBackErrorThreadProcedure AError, QObject *AOwner)
    : TBidWorker(std::move(AEvent), AAppSettings, ASoapHeader, AGenerationAdr, false, std::move(ARunning),
                 std::move(AError), AOwner),
      FIdAlterDemandAdr(AIdAlterDemandAdr),
      FCallBackGetAlterDemandInfoProcedure(std::move(ACallBack)),
      FDataModule(std::make_unique<TGetAlterDemandInfoDataModuleThread>())
{
    Start();
}

TGetAlterDemandInfoThread::~TGetAlterDemandInfoThread()
{
    Terminate();
    wait();
}

void TGetAlterDemandInfoThread::ReadRequestInputs()
{
    if (FIdAlterDemandAdr)
        FIdAlterDemandInfo = *FIdAlterDemandAdr;
}

void TGetAlterDemandInfoThread::Request()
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
    QString goods;
    SendSOAPHeader();
    server.GetCombDemandInfo(FAlterDemandInfo.p_ID_GOOD, goods, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    FDataModule->GetAlterCombinedDemandInfo(goods);
}

void TGetAlterDemandInfoThread::DeliverResult()
{
    if (FCallBackGetAlterDemandInfoProcedure)
        FCallBackGetAlterDemandInfoProcedure(FDataModule->cdsAlterCombinedDemandsThread, FAlterPayCondition,
                                             FAlterDeliveryPeriod);
}
