/*
 * Builds the third-period module on the shared bids base and adds this period's request and answer
 * rules. The constructor defines the tables, attaches the price handlers and starts the workers.
 * Update* methods record the focused row's keys, then wake a worker or empty tables. Answers come
 * back through the overrides: a details delivery reloads the queue in queue mode, a loaded queue
 * asks for the goods of its focused counter-bid, and those goods fill the comparison and set
 * CounterBidTermsIn.
 */
#include "bids/third/DemandsThirdPeriodDataModule.h"

#include "bids/workers/BidTables.h"
#include "core/AppSettings.h"
#include "core/ClientGlobals.h"
#include "core/kvrZTMisc.h"

namespace {

// The focused counter-bid's key.
const QString kIdDemand = QStringLiteral("IdDemand");

} // namespace

TDemandsThirdPeriodDataModule::TDemandsThirdPeriodDataModule(QObject *AOwner, const TViewContext &AContext,
                                                             TSessionType ASessionType,
                                                             TDemandsThirdPeriodDataModuleCallBacks ACallBacks)
    : TBidsDataModule(AOwner, AContext, ASessionType, ACallBacks, std::move(ACallBacks.ErrorDemandsThirdFrame))
{
    // No mode until the view sets one (SetDefaultDemandId gives Info).
    FDemandInfo.BtnID = TInfoPanelMode::None;

    DefineTables(TBidPeriod::Third);
    SetClearedTables({&cdsDemandsThird, &cdsDemandThirdInfo, &cdsCombinedDemandsThird, &cdsCurrencyThird,
                      &cdsAlterDemandsThird, &cdsAlterCombinedDemandsThird, &cdsGoodOriginal, &cdsUslPostLinkThrid,
                      &cdsGoodAnalog});
    // The lookups' tables.
    bidtables::Define(cdsGoodOriginal, bidtables::GoodOriginal());
    bidtables::Define(cdsUslPostLinkThrid, bidtables::UslPostLink());
    bidtables::Define(cdsGoodAnalog, bidtables::GoodAnalog());

    AttachPriceEvents();
    // The third period's list has no lot times.
    StartWorkers(TBidPeriod::Third, nullptr);
}

TDemandsThirdPeriodDataModule::~TDemandsThirdPeriodDataModule()
{
    StopWorkers();
}

// ---- waking rules

void TDemandsThirdPeriodDataModule::UpdateDemandsThird(int AFrameNum)
{
    RequestList(AFrameNum);
}

bool TDemandsThirdPeriodDataModule::RequestDemandThirdInfo(TInfoPanelMode ABtnID)
{
    const int id = ListInt("IdDemand");
    // Nothing to do when there is neither a remembered bid nor a focused one.
    if (FDemandInfo.IdDemand <= 0 && id <= 0)
        return false;
    // The queue mode always asks again: its details start the counter-bid chain.
    if (id == FDemandInfo.IdDemand && FIdNewDemand <= 0 && ABtnID == FDemandInfo.BtnID
        && ABtnID != TInfoPanelMode::Queue)
        return false;
    // Reached when the bid, the mode or a pending new bid differs. Bid 42 shown in Correct and
    // asked again in Correct stopped above; 42 asked in Queue, or asked after a correction set
    // FIdNewDemand, arrives here.
    FDemandInfo.IdDemand = id;
    FDemandInfo.BtnID = ABtnID;
    if (id > 0) {
        RequestDetails();
        return true;
    }
    // The focus has left the list's bids: the details are emptied, and false tells the caller that
    // no worker was woken.
    EmptyDetails();
    CallGetAlterDemandInfo();
    return false;
}

void TDemandsThirdPeriodDataModule::UpdateDemandThirdInfo(TInfoPanelMode ABtnID)
{
    RequestDemandThirdInfo(ABtnID);
}

void TDemandsThirdPeriodDataModule::UpdateAlterDemandsThird()
{
    // The lot's good is the queue worker's input; without one the queue is emptied instead of
    // requested.
    FIdGood = ListInt("IdGood");
    if (FIdGood > 0) {
        RequestQueue();
        return;
    }
    biddata::Empty(cdsAlterDemandsThird);
    CallGetAlterDemandInfo();
}

void TDemandsThirdPeriodDataModule::UpdateAlterDemandThirdInfo()
{
    // Cleared before the new focus is followed, so the previous counter-bid's terms can't be taken
    // while the new goods are on their way.
    FCounterBidTermsIn = false;
    FIdAlterDemand = biddata::FocusedInt(cdsAlterDemandsThird, kIdDemand);
    if (FIdAlterDemand > 0) {
        RequestQueueGoods();
        return;
    }
    biddata::Empty(cdsAlterCombinedDemandsThird);
    // No counter-bid: the goods show none of its values.
    biddata::FillCounterBidComparison(cdsCombinedDemandsThird, cdsAlterCombinedDemandsThird, cdsAlterDemandsThird);
    CallGetAlterDemandInfo();
}

// ---- results

bool TDemandsThirdPeriodDataModule::ReloadWrittenBid()
{
    // The details of the lot now focused (a correction gave it a new bid).
    return RequestDemandThirdInfo(FDemandInfo.BtnID);
}

void TDemandsThirdPeriodDataModule::DetailsDelivered()
{
    // The goods came again, without the counter-bid's values.
    FCounterBidTermsIn = false;
    // In the queue mode every details delivery reloads the queue (and so the comparison).
    if (BtnID() == TInfoPanelMode::Queue)
        UpdateAlterDemandsThird();
    SettleWrite();
    ReportPriceStep();
}

void TDemandsThirdPeriodDataModule::OnAlterDemandsLoaded(const TMemTable &AAlterDemandsThirdData)
{
    TakeQueue(AAlterDemandsThirdData);
    // A new queue changes the counter-bid in focus, so its goods are asked for at once.
    UpdateAlterDemandThirdInfo();
}

void TDemandsThirdPeriodDataModule::OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData,
                                                            const TPaymentCondition &AAlterPaymentConditionThird,
                                                            const TDeliveryPeriod &AAlterDeliveryPeriodThird)
{
    {
        TControlsDisabled quiet(cdsAlterCombinedDemandsThird);
        cdsAlterCombinedDemandsThird.CopyFrom(AAlterCombinedDemandData);
        // Records which counter-bid these goods belong to: the one focused when they were asked
        // for.
        FQueueGoodsOf = FIdAlterDemand;
        FAlterPaymentConditionThird = AAlterPaymentConditionThird;
        FAlterDeliveryPeriodThird = AAlterDeliveryPeriodThird;
    }
    SetCurPriceAlter();
}

// ---- the correction's price arithmetic

void TDemandsThirdPeriodDataModule::AttachPriceEvents()
{
    AttachPriceHandlers([this](TField &f) { cdsCombinedDemandsThirdCurPriceChange(f); },
                        [this](TField &f) { cdsCombinedDemandsThirdLotValueChange(f); },
                        [this](TField &f) { cdsDemandThirdInfoLotValueChange(f); });
}

void TDemandsThirdPeriodDataModule::RecalcPrices(const QString &AActValue)
{
    // Goods first, then the details' totals from the goods just recosted.
    biddata::RecostGoods(cdsCombinedDemandsThird, QStringLiteral("CurPrice"), AActValue, DetailsValuta());
    biddata::RecalcTotals(cdsDemandThirdInfo, cdsCombinedDemandsThird, AActValue, true, QStringLiteral("Cost"));
}

void TDemandsThirdPeriodDataModule::SetCurPriceAlter()
{
    biddata::FillCounterBidComparison(cdsCombinedDemandsThird, cdsAlterCombinedDemandsThird, cdsAlterDemandsThird);
    // True only when the queue has rows and its focused counter-bid is still the one whose goods
    // these are. Goods of 7 that arrive after the focus moved to 9 leave it false.
    FCounterBidTermsIn = cdsAlterDemandsThird.Active() && !cdsAlterDemandsThird.IsEmpty()
                         && biddata::FocusedInt(cdsAlterDemandsThird, kIdDemand) == FIdAlterDemand;
    if (cdsAlterDemandsThird.Active() && !cdsAlterDemandsThird.IsEmpty())
        CallGetAlterDemandInfo();
}

void TDemandsThirdPeriodDataModule::SetNewPrice()
{
    TakeCurPrices();
}

void TDemandsThirdPeriodDataModule::cdsCombinedDemandsThirdCurPriceChange(TField &)
{
    RecalcPrices(DetailsActValue());
    SetNewPrice();
    ReportPriceChange();
}

void TDemandsThirdPeriodDataModule::cdsCombinedDemandsThirdLotValueChange(TField &)
{
    // SetNewLotValue runs before the recost, so the recost sees the changed lot value.
    SetNewLotValue();
    RecalcPrices(DetailsActValue());
    SetNewPrice();
    ReportPriceChange();
}

void TDemandsThirdPeriodDataModule::cdsDemandThirdInfoLotValueChange(TField &Sender)
{
    // The goods' LotValue handler is detached while the single value is spread, so writing each
    // good's volume doesn't recalculate per row; the recalculation runs once below.
    const biddata::TEventDetached off(cdsCombinedDemandsThird.FieldByName(QStringLiteral("LotValue")));
    if (!SpreadSingleLotValue(Sender.AsFloat()))
        return;
    RecalcPrices(DetailsActValue());
    SetNewPrice();
}
