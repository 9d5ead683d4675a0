/*
 * Holds the deals view's four in-memory tables and their grid models, and runs two background
 * workers that read the module's request fields through pointers: kind, currency and unit for the
 * deals worker, the deal id for the details worker. UpdateDeals and UpdateDealInfo set those
 * fields, record the question asked and then signal the worker's shared event. The workers answer
 * through OnDealsLoaded and OnDealInfoLoaded, which copy the answers into the tables and then call
 * the frame's refresh callbacks. ClearAllDataSets invalidates both events before it empties the
 * tables. The report command builds a server proxy for each call and hands the deals table to the
 * free PrepareDealAccountList.
 */
#include "shell/deals/DealsDataModule.h"

#include "core/ZemoServerIntf.h"
#include "shell/deals/DealReport.h"
#include "shell/deals/DealsThreads.h"
#include "table/MemTableModel.h"

namespace {

// The model is built over the module's own table by address, so it shows whatever the table holds
// after each CopyFrom or EmptyDataSet.
TMemTableModel *SourceOf(TMemTable &table, const char *name, QObject *owner)
{
    auto *source = new TMemTableModel(&table, owner);
    source->setObjectName(QString::fromLatin1(name));
    return source;
}

} // namespace

TDealsDataModule::TDealsDataModule(QObject *AOwner, const TWorkerConnection &AConnection, TTraderHeader *ASOAPHeader,
                                   THTTPRIO *AOWNHTTPRIO, TCallBackSendSOAPHeader ACallBackSendSOAPHeader,
                                   TCallBackRefreshInterfaceProcedure ACallBackRefreshInterfaceProcedure,
                                   TCallBackRefreshDealInfoProcedure ACallBackRefreshDealInfoProcedure,
                                   TCallBackErrorDealsFrameProcedure ACallBackErrorDealsFrameProcedure)
    : QObject(AOwner), FOwnSOAPHeader(ASOAPHeader), FOWNHTTPRIO(AOWNHTTPRIO),
      FCallBackSendSOAPHeader(std::move(ACallBackSendSOAPHeader)),
      FCallBackRefreshInterfaceProcedure(std::move(ACallBackRefreshInterfaceProcedure)),
      FCallBackRefreshDealInfoProcedure(std::move(ACallBackRefreshDealInfoProcedure)),
      FCallBackErrorDealsFrameProcedure(std::move(ACallBackErrorDealsFrameProcedure))
{
    setObjectName(QStringLiteral("DealsDataModule"));
    cdsDeals.setObjectName(QStringLiteral("cdsDeals"));
    // Each table gets its field definitions before CreateDataSet, and only the deals table is also
    // given its order.
    cdsDeals.SetFieldDefs(DealsFieldDefs());
    cdsDeals.CreateDataSet();
    SetDealsOrder(cdsDeals);
    cdsDealInfo.setObjectName(QStringLiteral("cdsDealInfo"));
    cdsDealInfo.SetFieldDefs(DealInfoFieldDefs());
    cdsDealInfo.CreateDataSet();
    cdsCombinedDeals.setObjectName(QStringLiteral("cdsCombinedDeals"));
    cdsCombinedDeals.SetFieldDefs(CombinedDealsFieldDefs());
    cdsCombinedDeals.CreateDataSet();
    cdsDealUnits.setObjectName(QStringLiteral("cdsDealUnits"));
    cdsDealUnits.SetFieldDefs(DealUnitsFieldDefs());
    cdsDealUnits.CreateDataSet();
    // The models come after the tables are created; the frame gives them their columns later, in
    // InitialisationFrame.
    dsDeals = SourceOf(cdsDeals, "dsDeals", this);
    dsDealInfo = SourceOf(cdsDealInfo, "dsDealInfo", this);
    dsCombinedDeals = SourceOf(cdsCombinedDeals, "dsCombinedDeals", this);
    dsDealUnits = SourceOf(cdsDealUnits, "dsDealUnits", this);

    // The worker reads FDealsCount, FDealsType, FDealsCurrency and FDealsUnit through these
    // pointers, so UpdateDeals sets them before it signals the event.
    FEventGetDeals = std::make_shared<TEvent>();
    FGetDealsThread = StartThread<TGetDealsThread>(
        FEventGetDeals, AConnection, &FDealsCount, &FDealsType, &FDealsCurrency, &FDealsUnit,
        [this](const TMemTable &d, const TMemTable &u, int count, double lot, double sum) {
            // The deals, the units, the count and the two totals arrive together and are taken in
            // one call.
            OnDealsLoaded(d, u, count, lot, sum);
        },
        [this](int running) { FDealsIsRunning = running; },
        [this](const std::exception &e) {
            // Errors are tagged with the worker that raised them, so the frame can keep one error
            // box per worker.
            if (FCallBackErrorDealsFrameProcedure)
                FCallBackErrorDealsFrameProcedure(e, TDealsErrorSource::Deals);
        },
        this);
    FEventGetDealInfo = std::make_shared<TEvent>();
    FGetDealInfoThread = StartThread<TGetDealInfoThread>(
        FEventGetDealInfo, AConnection, &FIdDeal,
        [this](const TMemTable &info, const TMemTable &goods) { OnDealInfoLoaded(info, goods); },
        [this](int running) { FDealInfoIsRunning = running; },
        [this](const std::exception &e) {
            if (FCallBackErrorDealsFrameProcedure)
                FCallBackErrorDealsFrameProcedure(e, TDealsErrorSource::DealInfo);
        },
        this);
}

TDealsDataModule::~TDealsDataModule()
{
    // A QPointer becomes null when its worker object is destroyed, so a worker already gone is
    // skipped.
    if (FGetDealsThread)
        FGetDealsThread->Stop();
    if (FGetDealInfoThread)
        FGetDealInfoThread->Stop();
}

void TDealsDataModule::UpdateDeals(int AType, const QString &ACurrency, const QString &AUnit)
{
    FDealsType = AType;
    // A currency of "0" is sent as "000"; any other code, such as "036", goes out unchanged.
    FDealsCurrency = ACurrency == QLatin1String("0") ? QStringLiteral("000") : ACurrency;
    FDealsUnit.clear();
    // The unit name is matched against UnitName without regard to case and replaced by that row's
    // UnitID. With no units loaded yet, or no match, the unit goes out empty.
    if (!cdsDealUnits.IsEmpty()) {
        const int row = cdsDealUnits.Find(QStringLiteral("UnitName"), {AUnit}, {.caseInsensitive = true});
        if (row >= 0)
            FDealsUnit = cdsDealUnits.StringAt(row, cdsDealUnits.FieldIndex(QStringLiteral("UnitID")));
    }
    // Another question: an answer still on its way to the old one is dropped.
    const bool same = FDealsAsked && FAskedType == FDealsType && FAskedCurrency == FDealsCurrency &&
                      FAskedUnit == FDealsUnit;
    // The question is recorded on every call, so the next call compares against this one.
    FDealsAsked = true;
    FAskedType = FDealsType;
    FAskedCurrency = FDealsCurrency;
    FAskedUnit = FDealsUnit;
    // A repeated question only wakes the worker again. A changed one goes through RequestNew.
    if (same)
        FEventGetDeals->SetEvent();
    else
        FEventGetDeals->RequestNew();
}

void TDealsDataModule::UpdateDealInfo()
{
    // RecNo counts from 1, and 0 means no current record; then the id is 0 and the details are
    // emptied below.
    FIdDeal = cdsDeals.RecNo() > 0 ? cdsDeals.FieldByName(QStringLiteral("IdDeal")).AsInteger() : 0;
    if (FIdDeal > 0) {
        // The same deal asked again only re-signals; a different deal goes through RequestNew.
        if (FIdDeal == FAskedIdDeal)
            FEventGetDealInfo->SetEvent();
        else
            FEventGetDealInfo->RequestNew();
        FAskedIdDeal = FIdDeal;
        return;
    }
    // Resetting the asked id makes any later deal count as a new question, even the one asked
    // before.
    FAskedIdDeal = 0;
    // An answer for a deal asked before must not fill the emptied details.
    FEventGetDealInfo->RequestNew();
    // Only the details and the goods are emptied; the deals and the units stay.
    cdsDealInfo.EmptyDataSet();
    cdsCombinedDeals.EmptyDataSet();
}

void TDealsDataModule::OnDealsLoaded(const TMemTable &ADeals, const TMemTable &AUnits, int ACount,
                                     double ASumLotValue, double ASumDeal)
{
    // The count and totals are stored first, so the interface callback at the end reads them
    // together with the new tables.
    FDealsCount = ACount;
    FSumLotValue = ASumLotValue;
    FSumDeal = ASumDeal;

    // The units are replaced before the deals. When the unit asked for is no longer among them,
    // the first unit's UnitID is taken instead, or empty when there are none. For example, with
    // units [kg, t] and an asked unit missing, FDealsUnit becomes the kg row's UnitID.
    cdsDealUnits.CopyFrom(AUnits);
    const int unitId = cdsDealUnits.FieldIndex(QStringLiteral("UnitID"));
    if (cdsDealUnits.Find(QStringLiteral("UnitID"), {FDealsUnit}, {.caseInsensitive = true}) < 0)
        FDealsUnit = cdsDealUnits.IsEmpty() ? QString() : cdsDealUnits.StringAt(0, unitId);

    {
        // The focused deal stays focused when it is still listed; otherwise the first one.
        TKeepCurrentByKey keep(cdsDeals, QStringLiteral("NumLot;IdDeal"));
        // The keeper's block ends right after the copy, so its work is done before the frame is
        // refreshed.
        cdsDeals.CopyFrom(ADeals);
    }
    if (FCallBackRefreshInterfaceProcedure)
        FCallBackRefreshInterfaceProcedure();
}

void TDealsDataModule::OnDealInfoLoaded(const TMemTable &AInfo, const TMemTable &AGoods)
{
    // The details and the goods are both replaced before the frame refreshes the panel.
    cdsDealInfo.CopyFrom(AInfo);
    cdsCombinedDeals.CopyFrom(AGoods);
    if (FCallBackRefreshDealInfoProcedure)
        FCallBackRefreshDealInfoProcedure();
}

TDealReportOutcome TDealsDataModule::PrepareDealAccountList(int ABeginRow, int ALastRow, bool AAllRow, bool AExcel)
{
    // A new proxy over the owned HTTP object is made for each report command; the report sends the
    // header through FCallBackSendSOAPHeader before each server call.
    IZemoServer server(*FOWNHTTPRIO);
    return ::PrepareDealAccountList(cdsDeals, ABeginRow, ALastRow, AAllRow, AExcel, *FOwnSOAPHeader, server,
                                    FCallBackSendSOAPHeader);
}

void TDealsDataModule::ClearAllDataSets()
{
    // A clear starts afresh: an answer still on its way must not fill the emptied tables again.
    for (const TEventPtr &event : {FEventGetDeals, FEventGetDealInfo})
        if (event)
            event->Invalidate();
    // Tables that are not active are skipped. cdsDealUnits is never emptied here, so the unit box
    // keeps its items.
    for (TMemTable *t : {&cdsDeals, &cdsDealInfo, &cdsCombinedDeals})
        if (t->Active())
            t->EmptyDataSet();
    // The zeros are shown by the interface refresh that follows.
    FDealsCount = 0;
    FSumLotValue = 0;
    FSumDeal = 0;
    if (FCallBackRefreshInterfaceProcedure)
        FCallBackRefreshInterfaceProcedure();
}
