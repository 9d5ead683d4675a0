#include "bids/third/DemandsThirdPeriodDataModule.h"

#include "bids/workers/BidTables.h"
#include "shell/AppSettings.h"
#include "shell/ClientGlobals.h"
#include "shell/kvrZTMisc.h"

namespace {

const QString kNumLot = QStringLiteral("NumLot");
const QString kIdDemand = QStringLiteral("IdDemand");
const QString kIdGood = QStringLiteral("IdGood");

using biddata::Empty;
using biddata::FocusedInt;
using biddata::TEventDetached;
using biddata::TGoodKept;

double Num(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsFloat();
}

} // namespace

TDemandsThirdPeriodDataModule::TDemandsThirdPeriodDataModule(QObject *AOwner, const TViewContext &AContext,
                                                             TDemandsThirdPeriodDataModuleCallBacks ACallBacks)
    : QObject(AOwner),
      FOwnAppSettings(AContext.AppSettings),
      FOwnSOAPHeader(AContext.SOAPHeader),
      FOWNHTTPRIO(AContext.HTTPRIOMAIN),
      FCallBacks(std::move(ACallBacks))
{
    if (!FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader = AContext.SendSOAPHeader;
    // No mode until the view sets one (SetDefaultDemandId gives 4).
    FDemandInfo.BtnID = 0;

    const TBidPeriod third = TBidPeriod::Third;
    bidtables::Define(cdsDemandsThird, bidtables::Demands(third));
    cdsDemandsThird.AddIndex(QStringLiteral("cdsDemandsThirdIndex1"), kNumLot);
    cdsDemandsThird.AddIndex(QStringLiteral("cdsDemandsThirdIndex2"), kIdGood);
    bidtables::Define(cdsDemandThirdInfo, bidtables::DemandInfo(third));
    bidtables::Define(cdsCombinedDemandsThird, bidtables::CombinedDemands(third));
    cdsCombinedDemandsThird.AddIndex(QStringLiteral("cdsCombinedDemandsThirdIndex1"), kNumLot);
    cdsCombinedDemandsThird.AddIndex(QStringLiteral("cdsCombinedDemandsThirdIndex2"), kIdGood);
    cdsCombinedDemandsThird.SetIndexFieldNames(QStringLiteral("NumLot;IdGood"));
    bidtables::Define(cdsCurrencyThird, bidtables::Currency());
    bidtables::Define(cdsAlterDemandsThird, bidtables::AlterDemands(third));
    cdsAlterDemandsThird.AddIndex(QStringLiteral("cdsAlterDemandsThirdIndex1"), kNumLot);
    cdsAlterDemandsThird.SetIndexName(QStringLiteral("cdsAlterDemandsThirdIndex1"));
    bidtables::Define(cdsAlterCombinedDemandsThird, bidtables::AlterCombinedDemands());
    cdsAlterCombinedDemandsThird.AddIndex(QStringLiteral("cdsAlterCombinedDemandsThirdIndex1"), kIdGood);
    cdsAlterCombinedDemandsThird.SetIndexName(QStringLiteral("cdsAlterCombinedDemandsThirdIndex1"));
    bidtables::Define(cdsGoodOriginal, bidtables::GoodOriginal());
    bidtables::Define(cdsUslPostLinkThrid, bidtables::UslPostLink());
    bidtables::Define(cdsGoodAnalog, bidtables::GoodAnalog());

    AttachPriceEvents();

    const TWorkerConnection connection = TWorkerConnection::From(FOwnAppSettings, FOwnSOAPHeader);
    const auto forward = [this](const std::exception &e) { Forward(e); };

    FEventGetDemandsThird = std::make_shared<TEvent>();
    FGetDemandsThirdThread = StartThread<TGetDemandsThread>(
        third, FEventGetDemandsThird, connection, nullptr, &FDemands,
        [this](const TMemTable &d, const TMemTable &, int count) { OnDemandsLoaded(d, count); },
        [this](int n) { FDemandsThirdIsRunning = n; }, forward, this);

    FEventGetDemandThirdInfo = std::make_shared<TEvent>();
    FGetDemandThirdInfoThread = StartThread<TGetDemandInfoThread>(
        third, FEventGetDemandThirdInfo, connection, 0, &FDemandInfo,
        [this](const TMemTable &bid, const TMemTable &goods, const TMemTable &currency, const TPaymentCondition &pay,
               const TDeliveryPeriod &delivery) { OnDemandInfoLoaded(bid, goods, currency, pay, delivery); },
        [this](int n) { FDemandThirdInfoIsRunning = n; },
        [this](const std::exception &e) {
            ClearDemandInfo();
            Forward(e);
        },
        this);

    FEventGetAlterDemandsThird = std::make_shared<TEvent>();
    FGetAlterDemandsThirdThread = StartThread<TGetAlterDemandsThread>(
        third, FEventGetAlterDemandsThird, connection, &FIdGood,
        [this](const TMemTable &queue) { OnAlterDemandsLoaded(queue); },
        [this](int n) { FAlterDemansThirdIsRunning = n; }, forward, this);

    FEventGetAlterDemandThirdInfo = std::make_shared<TEvent>();
    FGetAlterDemandThirdInfoThread = StartThread<TGetAlterDemandInfoThread>(
        FEventGetAlterDemandThirdInfo, connection, &FIdAlterDemand,
        [this](const TMemTable &goods, const TPaymentCondition &pay, const TDeliveryPeriod &delivery) {
            OnAlterDemandInfoLoaded(goods, pay, delivery);
        },
        [this](int n) { FAlterDemandThirdInfoIsRunning = n; }, forward, this);
}

TDemandsThirdPeriodDataModule::~TDemandsThirdPeriodDataModule()
{
    // Each stop aborts a call under way; the workers free themselves, and nothing they still
    // had on its way reaches this object.
    for (TWorkerThread *worker : std::initializer_list<TWorkerThread *>{
             FGetDemandsThirdThread.data(), FGetDemandThirdInfoThread.data(), FGetAlterDemandsThirdThread.data(),
             FGetAlterDemandThirdInfoThread.data()})
        if (worker)
            worker->Terminate();
}

void TDemandsThirdPeriodDataModule::Forward(const std::exception &e)
{
    if (FCallBacks.ErrorDemandsThirdFrame)
        FCallBacks.ErrorDemandsThirdFrame(e);
}

void TDemandsThirdPeriodDataModule::CallGetAlterDemandInfo()
{
    if (FCallBacks.GetAlterDemandInfo)
        FCallBacks.GetAlterDemandInfo();
}

// ---- waking rules

void TDemandsThirdPeriodDataModule::UpdateDemandsThird(int AFrameNum)
{
    // Page 0 (after ClearAllDataSets, or a step back from page 1) is no page: ask for the first.
    FDemands.FrameNum = std::max(1, AFrameNum);
    FPageClamp.Reset();
    FEventGetDemandsThird->RequestNew();
}

bool TDemandsThirdPeriodDataModule::RequestDemandThirdInfo(int ABtnID)
{
    const int id = FocusedInt(cdsDemandsThird, kIdDemand);
    if (FDemandInfo.IdDemand <= 0 && id <= 0)
        return false;
    // The queue mode always asks again: its details start the counter-bid chain.
    if (id == FDemandInfo.IdDemand && FIdNewDemand <= 0 && ABtnID == FDemandInfo.BtnID && ABtnID != 5)
        return false;
    FDemandInfo.IdDemand = id;
    FDemandInfo.BtnID = ABtnID;
    if (id > 0) {
        FEventGetDemandThirdInfo->RequestNew();
        return true;
    }
    Empty(cdsDemandThirdInfo);
    Empty(cdsCombinedDemandsThird);
    CallGetAlterDemandInfo();
    return false;
}

void TDemandsThirdPeriodDataModule::UpdateDemandThirdInfo(int ABtnID)
{
    RequestDemandThirdInfo(ABtnID);
}

void TDemandsThirdPeriodDataModule::UpdateAlterDemandsThird()
{
    FIdGood = FocusedInt(cdsDemandsThird, kIdGood);
    if (FIdGood > 0) {
        FEventGetAlterDemandsThird->RequestNew();
        return;
    }
    Empty(cdsAlterDemandsThird);
    CallGetAlterDemandInfo();
}

void TDemandsThirdPeriodDataModule::UpdateAlterDemandThirdInfo()
{
    FIdAlterDemand = FocusedInt(cdsAlterDemandsThird, kIdDemand);
    if (FIdAlterDemand > 0) {
        FEventGetAlterDemandThirdInfo->RequestNew();
        return;
    }
    Empty(cdsAlterCombinedDemandsThird);
    CallGetAlterDemandInfo();
}

// ---- filters, order, paging

void TDemandsThirdPeriodDataModule::FilterOwnDemands(int AIdTrader, int AType)
{
    FDemands.IdTrader = AIdTrader;
    FDemands.DemandType = AType;
    UpdateDemandsThird(1);
}

void TDemandsThirdPeriodDataModule::FiltringData(int AFilterNumLot, const QString &AFilterNameGood,
                                                 const QString &AFilterSort, const QString &AFilterUslPost,
                                                 const QString &AFilterUnit, const QString &AFilterCurrency,
                                                 double AFilterLotValue, double AFilterPrice, int AFilterOrderBy)
{
    const auto pattern = [](const QString &text) { return u'%' + text + u'%'; };
    FDemands.FilterNumLot = AFilterNumLot;
    FDemands.FilterNameGood = pattern(AFilterNameGood);
    FDemands.FilterSort = pattern(AFilterSort);
    FDemands.FilterUslPost = pattern(AFilterUslPost);
    FDemands.FilterUnit = pattern(AFilterUnit);
    FDemands.FilterCurrency = pattern(AFilterCurrency);
    FDemands.FilterLotValue = AFilterLotValue;
    FDemands.FilterPrice = AFilterPrice;
    FDemands.FilterOrderBy = AFilterOrderBy;
    UpdateDemandsThird(1);
}

void TDemandsThirdPeriodDataModule::SetOrderBy(int AOrderBy)
{
    FDemands.FilterOrderBy = AOrderBy;
    UpdateDemandsThird(1);
}

void TDemandsThirdPeriodDataModule::SetFiltrCodeVal()
{
    UpdateDemandsThird(1);
}

// ---- results

void TDemandsThirdPeriodDataModule::OnDemandsLoaded(const TMemTable &ADemandsThirdData, int ADemandsThirdCount)
{
    if (FPageClamp.AskAgain(FDemands.FrameNum, FDemandsThirdCount, ADemandsThirdCount, ADemandsThirdData.IsEmpty(),
                            RowsPerPage)) {
        FEventGetDemandsThird->RequestNew();
        return;
    }
    FListAnswered = FEventGetDemandsThird->Generation();
    const int focusedLot = FocusedInt(cdsDemandsThird, kNumLot);
    std::exception_ptr copyFailure;
    try {
        // The same page reloaded changes only what differs (a row is its lot), so that the grid
        // keeps its focus and scroll position; another page is one reset.
        cdsDemandsThird.MergeFrom(ADemandsThirdData, kNumLot);
    } catch (...) {
        // The focus and a waiting write are still settled; the failure is reported after.
        copyFailure = std::current_exception();
    }
    {
        TControlsDisabled quiet(cdsDemandsThird);
        // A lot gone from the page leaves the focus on the first row, not on the lot in its place.
        if (focusedLot != 0 && !cdsDemandsThird.Locate(kNumLot, QVariant(focusedLot)))
            cdsDemandsThird.First();
        if (FIdNewDemand > 0) {
            // The details of the lot now focused (a correction gave it a new bid).
            const bool loading = RequestDemandThirdInfo(FDemandInfo.BtnID);
            if (!loading && FIdNewGood != 0) {
                FIdNewGood = 0;
                if (FCallBacks.LockInterface)
                    FCallBacks.LockInterface(false);
            }
        } else if (FIdNewGood != 0 && FDemandThirdInfoIsRunning == 0) {
            // A write that named no bid to reload (failed, or answered without a new bid): no
            // details will come to unlock the view, so the list does.
            FIdNewGood = 0;
            if (FCallBacks.LockInterface)
                FCallBacks.LockInterface(false);
        }
        FIdNewDemand = 0;
    }
    FGetDemandsThirdCount = cdsDemandsThird.RecordCount();
    if (FCallBacks.RefreshIntarface)
        FCallBacks.RefreshIntarface();
    if (copyFailure)
        std::rethrow_exception(copyFailure);
}

void TDemandsThirdPeriodDataModule::OnDemandInfoLoaded(const TMemTable &ADemandthirdInfoData,
                                                       const TMemTable &ACombinedDemandsThirdData,
                                                       const TMemTable &ACurrencyThirdData,
                                                       const TPaymentCondition &APaymentConditionThird,
                                                       const TDeliveryPeriod &ADeliveryPeriodThird)
{
    {
        TControlsDisabled q1(cdsDemandThirdInfo), q2(cdsCombinedDemandsThird), q3(cdsCurrencyThird);
        cdsDemandThirdInfo.CopyFrom(ADemandthirdInfoData);
        cdsCombinedDemandsThird.CopyFrom(ACombinedDemandsThirdData);
        cdsCurrencyThird.CopyFrom(ACurrencyThirdData);
        // Copies: the worker refills its own objects at its next request, which may run while a
        // correction sends these.
        FPaymentConditionThird = APaymentConditionThird;
        FDeliveryPeriodThird = ADeliveryPeriodThird;
    }
    // In the queue mode every details delivery reloads the queue (and so the comparison).
    if (BtnID() == 5)
        UpdateAlterDemandsThird();
    if (FIdNewGood != 0 && FCallBacks.LockInterface)
        FCallBacks.LockInterface(false);
    FIdNewGood = 0;
    if (FCallBacks.SetPriceStep)
        FCallBacks.SetPriceStep(cdsDemandThirdInfo.FieldByName(QStringLiteral("PriceStep")).AsFloat(),
                                cdsDemandThirdInfo.FieldByName(QStringLiteral("ActValue")).AsString(),
                                cdsDemandThirdInfo.FieldByName(QStringLiteral("Valuta")).AsString(), true);
}

void TDemandsThirdPeriodDataModule::OnAlterDemandsLoaded(const TMemTable &AAlterDemandsThirdData)
{
    // The focus follows the counter-bid the trader chose, not its place in the queue, so that an
    // admission or rejection never acts on another one; the place serves when that bid is gone.
    const int focusedId = FocusedInt(cdsAlterDemandsThird, kIdDemand);
    const int focusedPos = cdsAlterDemandsThird.RecNo();
    {
        TControlsDisabled quiet(cdsAlterDemandsThird);
        cdsAlterDemandsThird.CopyFrom(AAlterDemandsThirdData);
        if (focusedId != 0 && !cdsAlterDemandsThird.Locate(kIdDemand, QVariant(focusedId)) && focusedPos > 0)
            cdsAlterDemandsThird.SetRecNo(std::min(focusedPos, cdsAlterDemandsThird.RecordCount()));
    }
    UpdateAlterDemandThirdInfo();
}

void TDemandsThirdPeriodDataModule::OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData,
                                                            const TPaymentCondition &AAlterPaymentConditionThird,
                                                            const TDeliveryPeriod &AAlterDeliveryPeriodThird)
{
    {
        TControlsDisabled quiet(cdsAlterCombinedDemandsThird);
        cdsAlterCombinedDemandsThird.CopyFrom(AAlterCombinedDemandData);
        FAlterPaymentConditionThird = AAlterPaymentConditionThird;
        FAlterDeliveryPeriodThird = AAlterDeliveryPeriodThird;
    }
    SetCurPriceAlter();
}

// ---- clearing

void TDemandsThirdPeriodDataModule::ClearAllDataSets()
{
    // A clear starts afresh: an answer still on its way must not fill the emptied tables again.
    for (const TEventPtr &event : {FEventGetDemandsThird, FEventGetDemandThirdInfo, FEventGetAlterDemandsThird,
                                   FEventGetAlterDemandThirdInfo})
        if (event)
            event->Invalidate();
    for (TMemTable *table : {&cdsDemandsThird, &cdsDemandThirdInfo, &cdsCombinedDemandsThird, &cdsCurrencyThird,
                             &cdsAlterDemandsThird, &cdsAlterCombinedDemandsThird, &cdsGoodOriginal,
                             &cdsUslPostLinkThrid, &cdsGoodAnalog})
        if (table->Active())
            table->EmptyDataSet();
    FDemandsThirdCount = 0;
    FGetDemandsThirdCount = 0;
    FDemands.FrameNum = 0;
    if (FCallBacks.RefreshIntarface)
        FCallBacks.RefreshIntarface();
}

void TDemandsThirdPeriodDataModule::ClearDemandInfo()
{
    for (TMemTable *table : {&cdsDemandThirdInfo, &cdsAlterDemandsThird, &cdsCombinedDemandsThird})
        if (table->Active())
            table->EmptyDataSet();
}

void TDemandsThirdPeriodDataModule::SetDefaultDemandId()
{
    FDemandInfo.IdDemand = 0;
    FDemandInfo.BtnID = 4;
}

double TDemandsThirdPeriodDataModule::GetLotValue()
{
    return biddata::LotValueOf(cdsCombinedDemandsThird);
}

// ---- the correction's price arithmetic

void TDemandsThirdPeriodDataModule::AttachPriceEvents()
{
    cdsCombinedDemandsThird.FieldByName(QStringLiteral("CurPrice"))
        .SetOnChange([this](TField &f) { cdsCombinedDemandsThirdCurPriceChange(f); });
    cdsCombinedDemandsThird.FieldByName(QStringLiteral("LotValue"))
        .SetOnChange([this](TField &f) { cdsCombinedDemandsThirdLotValueChange(f); });
    cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue"))
        .SetOnChange([this](TField &f) { cdsDemandThirdInfoLotValueChange(f); });
}

QString TDemandsThirdPeriodDataModule::DetailsActValue() const
{
    if (cdsDemandThirdInfo.IsEmpty())
        return QString();
    const TField &f = cdsDemandThirdInfo.FieldByName(QStringLiteral("ActValue"));
    return f.IsNull() ? QString() : f.AsString();
}

QString TDemandsThirdPeriodDataModule::DetailsValuta() const
{
    return cdsDemandThirdInfo.IsEmpty() ? QString() : cdsDemandThirdInfo.FieldByName(QStringLiteral("Valuta")).AsString();
}

void TDemandsThirdPeriodDataModule::RecalcPrices(const QString &AActValue)
{
    biddata::RecostGoods(cdsCombinedDemandsThird, QStringLiteral("CurPrice"), AActValue, DetailsValuta());
    biddata::RecalcTotals(cdsDemandThirdInfo, cdsCombinedDemandsThird, AActValue, true, QStringLiteral("Cost"));
}

void TDemandsThirdPeriodDataModule::ChangeCurPriceInCombinedLot(int ARatio)
{
    biddata::StepCurPrices(cdsCombinedDemandsThird, DetailsValuta(), DetailsActValue(), ARatio);
}

void TDemandsThirdPeriodDataModule::SetCurPriceAlter()
{
    biddata::FillCounterBidComparison(cdsCombinedDemandsThird, cdsAlterCombinedDemandsThird, cdsAlterDemandsThird);
    if (cdsAlterDemandsThird.Active() && !cdsAlterDemandsThird.IsEmpty())
        CallGetAlterDemandInfo();
}

void TDemandsThirdPeriodDataModule::SetNewPrice()
{
    if (!cdsDemandThirdInfo.IsEmpty()) {
        const double cost = Num(cdsDemandThirdInfo, "Cost");
        cdsDemandThirdInfo.Edit();
        cdsDemandThirdInfo.FieldByName(QStringLiteral("Price")).SetAsFloat(cost);
        cdsDemandThirdInfo.Post();
    }
    const TControlsDisabled quiet(cdsCombinedDemandsThird);
    const TGoodKept keep(cdsCombinedDemandsThird);
    for (cdsCombinedDemandsThird.First(); !cdsCombinedDemandsThird.Eof(); cdsCombinedDemandsThird.Next()) {
        const double price = Num(cdsCombinedDemandsThird, "CurPrice");
        cdsCombinedDemandsThird.Edit();
        cdsCombinedDemandsThird.FieldByName(QStringLiteral("Price")).SetAsFloat(price);
        cdsCombinedDemandsThird.Post();
    }
}

void TDemandsThirdPeriodDataModule::SetNewLotValue()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return;
    const TEventDetached off(cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue")));
    const double total = GetLotValue();
    cdsDemandThirdInfo.Edit();
    cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue")).SetAsFloat(total);
    cdsDemandThirdInfo.Post();
}

void TDemandsThirdPeriodDataModule::cdsCombinedDemandsThirdCurPriceChange(TField &)
{
    RecalcPrices(DetailsActValue());
    SetNewPrice();
    if (FCallBacks.SetPriceStep && !cdsDemandThirdInfo.IsEmpty())
        FCallBacks.SetPriceStep(Num(cdsDemandThirdInfo, "PriceStep"), DetailsActValue(), DetailsValuta(), false);
}

void TDemandsThirdPeriodDataModule::cdsCombinedDemandsThirdLotValueChange(TField &)
{
    SetNewLotValue();
    RecalcPrices(DetailsActValue());
    SetNewPrice();
    if (FCallBacks.SetPriceStep && !cdsDemandThirdInfo.IsEmpty())
        FCallBacks.SetPriceStep(Num(cdsDemandThirdInfo, "PriceStep"), DetailsActValue(), DetailsValuta(), false);
}

void TDemandsThirdPeriodDataModule::cdsDemandThirdInfoLotValueChange(TField &Sender)
{
    const TEventDetached off(cdsCombinedDemandsThird.FieldByName(QStringLiteral("LotValue")));
    const bool single = cdsDemandsThird.Active() && !cdsDemandsThird.IsEmpty()
                        && cdsDemandsThird.FieldByName(QStringLiteral("BaseGood")).AsInteger() == 0;
    if (!single || cdsCombinedDemandsThird.IsEmpty())
        return;
    const double volume = Sender.AsFloat();
    cdsCombinedDemandsThird.First();
    cdsCombinedDemandsThird.Edit();
    cdsCombinedDemandsThird.FieldByName(QStringLiteral("LotValue")).SetAsFloat(volume);
    cdsCombinedDemandsThird.Post();
    RecalcPrices(DetailsActValue());
    SetNewPrice();
}
