#include "bids/current/DemandsDataModule.h"

#include "bids/workers/BidTables.h"
#include "core/AppSettings.h"
#include "core/ClientGlobals.h"
#include "core/kvrZTMisc.h"

#include <QHash>

namespace {

const QString kNumLot = QStringLiteral("NumLot");
const QString kIdDemand = QStringLiteral("IdDemand");
const QString kIdGood = QStringLiteral("IdGood");

using biddata::Empty;
using biddata::FocusedInt;

} // namespace

TDemandsDataModule::TDemandsDataModule(QObject *AOwner, const TViewContext &AContext, TSessionType ASessionType,
                                       TDemandsDataModuleCallBacks ACallBacks)
    : TBidsDataModule(AOwner, AContext, ASessionType, ACallBacks, std::move(ACallBacks.ErrorDemandsFrame)),
      FOwnPeriodData(AContext.PeriodData)
{
    DefineTables(TBidPeriod::Current);
    SetClearedTables({&cdsDemands, &cdsDemandInfo, &cdsAlterDemands, &cdsCombinedDemands, &cdsDatePost});
    // The lot times of the countdown, and the lookups' tables.
    bidtables::Define(cdsDatePost, bidtables::DatePost());
    bidtables::Define(cdsGoodAnalog, bidtables::GoodAnalog());
    bidtables::Define(cdsUslPostLink, bidtables::UslPostLink());

    AttachPriceEvents();
    StartWorkers(TBidPeriod::Current, FOwnPeriodData);
}

TDemandsDataModule::~TDemandsDataModule()
{
    StopWorkers();
}

void TDemandsDataModule::DetailsFailed()
{
    FWrittenBid = 0;
}

// ---- A2: waking rules

void TDemandsDataModule::UpdateDemands(int AFrameNum)
{
    RequestList(AFrameNum);
}

void TDemandsDataModule::EndAlterChain(TInfoPanelMode ABtnID)
{
    if (ABtnID != TInfoPanelMode::Queue)
        ++FAlterChain;
}

bool TDemandsDataModule::RequestDemandInfo(int AIdDemand, TInfoPanelMode ABtnID)
{
    EndAlterChain(ABtnID);
    FDemandInfo.IdDemand = AIdDemand;
    FDemandInfo.BtnID = ABtnID;
    // The queue mode shows the lot's own details beside the focused counter-bid, and alone when
    // the lot has none.
    const bool wake = FDemandInfo.IdDemand > 0;
    if (wake)
        RequestDetails();
    else
        EmptyDetails();
    return wake;
}

void TDemandsDataModule::UpdateDemandInfo(int AIdDemand, TInfoPanelMode ABtnID)
{
    if (FDemandInfo.IdDemand <= 0 && AIdDemand <= 0)
        return;
    if (AIdDemand == FDemandInfo.IdDemand && FIdNewDemand <= 0 && ABtnID == FDemandInfo.BtnID)
        return;
    RequestDemandInfo(AIdDemand, ABtnID);
}

void TDemandsDataModule::UpdateDemandInfoForBtn(int AIdDemand, TInfoPanelMode ABtnID)
{
    if (FDemandInfo.IdDemand <= 0 && AIdDemand <= 0)
        return;
    if (ABtnID != TInfoPanelMode::Queue && AIdDemand == FDemandInfo.IdDemand && FIdNewDemand <= 0
        && ABtnID == FDemandInfo.BtnID)
        return;
    EndAlterChain(ABtnID);
    FDemandInfo.IdDemand = AIdDemand;
    FDemandInfo.BtnID = ABtnID;
    if (AIdDemand > 0)
        RequestDetails();
    else
        EmptyDetails();
}

void TDemandsDataModule::UpdateDemandInfoForAddDemand(int AIdDemand)
{
    FDemandInfo.IdDemand = AIdDemand;
}

void TDemandsDataModule::UpdateAlterDemands()
{
    FIdGood = FocusedInt(cdsDemands, kIdGood);
    FAlterDemandsChain = ++FAlterChain;
    if (FIdGood > 0 && FocusedInt(cdsDemands, QStringLiteral("AlterDemand")) > 0) {
        RequestQueue();
        return;
    }
    // A lot without counter-bids: its own details, as after the last one was withdrawn.
    Empty(cdsAlterDemands);
    Empty(cdsAlterCombinedDemands);
    FIdAlterDemand = 0;
    const int id = FocusedInt(cdsDemands, kIdDemand);
    if (id > 0)
        UpdateDemandInfoForBtn(id, TInfoPanelMode::Queue);
    else
        EmptyDetails();
    CallGetAlterDemandInfo();
}

void TDemandsDataModule::UpdateAlterDemandInfo(int AIdAlterDemand)
{
    FIdAlterDemand = AIdAlterDemand;
    FAlterDemandInfoChain = FAlterChain;
    if (FIdAlterDemand > 0) {
        RequestQueueGoods();
        return;
    }
    EmptyDetails();
    Empty(cdsAlterCombinedDemands);
    CallGetAlterDemandInfo();
}

void TDemandsDataModule::UpdateDemandInfoForAlter()
{
    if (cdsAlterDemands.RecordCount() > 0)
        UpdateDemandInfoForBtn(FocusedInt(cdsDemands, kIdDemand), TInfoPanelMode::Queue);
    else
        EmptyDetails();
}

// ---- A3: results

void TDemandsDataModule::ListTimesDelivered(const TMemTable &ADatePostData)
{
    cdsDatePost.CopyFrom(ADatePostData);
}

bool TDemandsDataModule::ReloadWrittenBid()
{
    const bool loading = RequestDemandInfo(FIdNewDemand, FDemandInfo.BtnID);
    FWrittenBid = loading ? FIdNewDemand : 0;
    return loading;
}

void TDemandsDataModule::DetailsDelivered()
{
    // In the counter-bid mode the own lot's goods get the focused counter-bid's values beside
    // theirs, before the view compares them.
    if (BtnID() == TInfoPanelMode::Queue)
        FillCounterBidComparison();
    ReportPriceStep();
    FWrittenBid = 0;
    SettleWrite();
}

void TDemandsDataModule::OnAlterDemandsLoaded(const TMemTable &AAlterDemandsData)
{
    if (FAlterDemandsChain != FAlterChain)
        return;
    TakeQueue(AAlterDemandsData);
    if (cdsAlterDemands.IsEmpty()) {
        // The lot has no counter-bid left (the last one was withdrawn): the panel shows the
        // lot's own details, with nothing to compare them with.
        FIdAlterDemand = 0;
        Empty(cdsAlterCombinedDemands);
        UpdateDemandInfoForBtn(FocusedInt(cdsDemands, kIdDemand), TInfoPanelMode::Queue);
        CallGetAlterDemandInfo();
        return;
    }
    UpdateAlterDemandInfo(FocusedInt(cdsAlterDemands, kIdDemand));
}

void TDemandsDataModule::OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData, const TPaymentCondition &,
                                                 const TDeliveryPeriod &)
{
    if (FAlterDemandInfoChain != FAlterChain)
        return;
    {
        TControlsDisabled quiet(cdsAlterCombinedDemands);
        cdsAlterCombinedDemands.CopyFrom(AAlterCombinedDemandData);
        FQueueGoodsOf = FIdAlterDemand;
    }
    UpdateDemandInfoForAlter();
}

// ---- A5, A6 and the small helpers

void TDemandsDataModule::UpdateTimeInDemands()
{
    if (cdsDatePost.IsEmpty())
        return;
    const TDateTime now = ServerClockNow() + (FOwnAppSettings ? FOwnAppSettings->DeltaTime() : 0.0);
    const TDateTime lifetime = FOwnPeriodData ? FOwnPeriodData->per_Sound_Time_Begin : 0.0;
    const int focused = cdsDemands.RecNo();
    // Each lot's row found once per tick, not by a search per lot.
    QHash<int, int> rowOfLot;
    const int fDemandsLot = cdsDemands.FieldIndex(kNumLot);
    rowOfLot.reserve(cdsDemands.RecordCount());
    for (int pos = cdsDemands.RecordCount() - 1; pos >= 0; --pos)
        rowOfLot.insert(cdsDemands.IntegerAt(pos, fDemandsLot), pos); // the first row of a lot wins
    // Only the countdowns whose text changes reach the grid, one cell each.
    TControlsDisabled quiet(cdsDemands);
    const int fLot = cdsDatePost.FieldIndex(kNumLot);
    TField &time = cdsDemands.FieldByName(QStringLiteral("Time"));
    TField &buyCount = cdsDemands.FieldByName(QStringLiteral("BuyCount"));
    TField &datePost = cdsDemands.FieldByName(QStringLiteral("DatePost"));
    for (int row = 0; row < cdsDatePost.RecordCount(); ++row) {
        // A lot no longer on the page has no row to count down.
        const auto at = rowOfLot.constFind(cdsDatePost.IntegerAt(row, fLot));
        if (at == rowOfLot.cend())
            continue;
        cdsDemands.SetRecNo(*at + 1);
        double left = lifetime - (now - datePost.AsDateTime());
        if (left < 0)
            left = 0;
        cdsDemands.Edit();
        time.SetAsString(CountdownText(buyCount.AsInteger(), left));
        cdsDemands.Post();
    }
    if (focused > 0)
        cdsDemands.SetRecNo(focused);
}

void TDemandsDataModule::DefaultDemandSet()
{
    EndAlterChain(TInfoPanelMode::Info);
}
