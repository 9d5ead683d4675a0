#include "bids/common/BidsDataModule.h"

#include "bids/workers/BidTables.h"
#include "core/ClientGlobals.h"

namespace {

const QString kNumLot = QStringLiteral("NumLot");
const QString kIdDemand = QStringLiteral("IdDemand");
const QString kIdGood = QStringLiteral("IdGood");

} // namespace

TBidsDataModule::TBidsDataModule(QObject *AOwner, const TViewContext &AContext, TSessionType ASessionType,
                                 const TBidsDataCallBacks &ACallBacks, TCallBackBidsErrorProcedure AError)
    : QObject(AOwner),
      FOwnAppSettings(AContext.AppSettings),
      FOwnSOAPHeader(AContext.SOAPHeader),
      FSessionType(ASessionType),
      FCallBacks(ACallBacks),
      FOWNHTTPRIO(AContext.HTTPRIOMAIN),
      FError(std::move(AError)),
      FResumeWork(AContext.ResumeWork)
{
    if (!FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader = AContext.SendSOAPHeader;
}

void TBidsDataModule::DefineTables(TBidPeriod APeriod)
{
    TMemTable &list = FList;
    bidtables::Define(list, bidtables::Demands(APeriod));
    list.AddIndex(QStringLiteral("ListByLot"), kNumLot);
    list.AddIndex(QStringLiteral("ListByGood"), kIdGood);
    bidtables::Define(FDetails, bidtables::DemandInfo(APeriod));
    TMemTable &goods = FGoods;
    bidtables::Define(goods, bidtables::CombinedDemands(APeriod));
    goods.AddIndex(QStringLiteral("GoodsByLot"), kNumLot);
    goods.AddIndex(QStringLiteral("GoodsByGood"), kIdGood);
    goods.SetIndexFieldNames(QStringLiteral("NumLot;IdGood"));
    bidtables::Define(FCurrencies, bidtables::Currency());
    TMemTable &queue = FQueue;
    bidtables::Define(queue, bidtables::AlterDemands(APeriod));
    queue.AddIndex(QStringLiteral("QueueByLot"), kNumLot);
    queue.SetIndexName(QStringLiteral("QueueByLot"));
    TMemTable &queueGoods = FQueueGoods;
    bidtables::Define(queueGoods, bidtables::AlterCombinedDemands());
    queueGoods.AddIndex(QStringLiteral("QueueGoodsByGood"), kIdGood);
    queueGoods.SetIndexName(QStringLiteral("QueueGoodsByGood"));
}

void TBidsDataModule::StartWorkers(TBidPeriod APeriod, const TPeriodData *APeriodData)
{
    const TWorkerConnection connection = TWorkerConnection::From(FOwnAppSettings, FOwnSOAPHeader);
    const auto forward = [this](const std::exception &e) { Forward(e); };

    FEventGetDemands = std::make_shared<TEvent>();
    FGetDemandsThread = StartThread<TGetDemandsThread>(
        APeriod, FEventGetDemands, connection, FSessionType, APeriodData, &FDemands,
        [this](const TMemTable &d, const TMemTable &times, int count) { OnDemandsLoaded(d, times, count); },
        [this](int n) { FListRunning = n; }, forward, this);

    FEventGetDemandInfo = std::make_shared<TEvent>();
    FGetDemandInfoThread = StartThread<TGetDemandInfoThread>(
        APeriod, FEventGetDemandInfo, connection, FSessionType, &FDemandInfo,
        [this](const TMemTable &bid, const TMemTable &goods, const TMemTable &currency, const TPaymentCondition &pay,
               const TDeliveryPeriod &delivery) { OnDemandInfoLoaded(bid, goods, currency, pay, delivery); },
        [this](int n) { FDetailsRunning = n; },
        [this](const std::exception &e) {
            DetailsFailed();
            ClearDemandInfo();
            Forward(e);
        },
        this);

    FEventGetAlterDemands = std::make_shared<TEvent>();
    FGetAlterDemandsThread = StartThread<TGetAlterDemandsThread>(
        APeriod, FEventGetAlterDemands, connection, &FIdGood,
        [this](const TMemTable &queue) { OnAlterDemandsLoaded(queue); }, [this](int n) { FQueueRunning = n; },
        forward, this);

    FEventGetAlterDemandInfo = std::make_shared<TEvent>();
    FGetAlterDemandInfoThread = StartThread<TGetAlterDemandInfoThread>(
        FEventGetAlterDemandInfo, connection, &FIdAlterDemand,
        [this](const TMemTable &goods, const TPaymentCondition &pay, const TDeliveryPeriod &delivery) {
            OnAlterDemandInfoLoaded(goods, pay, delivery);
        },
        [this](int n) { FQueueGoodsRunning = n; }, forward, this);
}

TBidsDataModule::~TBidsDataModule()
{
    TBackgroundThread::CheckStoppedBefore(this);
    StopWorkers();
}

void TBidsDataModule::StopWorkers()
{
    // Each stop aborts a call under way; the workers free themselves, and nothing they still
    // had on its way reaches this object.
    for (TWorkerThread *worker : std::initializer_list<TWorkerThread *>{
             FGetDemandsThread.data(), FGetDemandInfoThread.data(), FGetAlterDemandsThread.data(),
             FGetAlterDemandInfoThread.data()})
        if (worker)
            worker->Stop();
}

void TBidsDataModule::ForgetView()
{
    FCallBacks = TBidsDataCallBacks();
    FError = nullptr;
}

void TBidsDataModule::Forward(const std::exception &e)
{
    if (FError)
        FError(e);
}

void TBidsDataModule::LockView(bool ALock)
{
    if (FCallBacks.LockInterface)
        FCallBacks.LockInterface(ALock);
}

void TBidsDataModule::CallGetAlterDemandInfo()
{
    if (FCallBacks.GetAlterDemandInfo)
        FCallBacks.GetAlterDemandInfo();
}

// ---- waking

void TBidsDataModule::RequestList(int AFrameNum)
{
    if (FResumeWork)
        FResumeWork();
    AskList(AFrameNum);
}

void TBidsDataModule::AskList(int AFrameNum)
{
    // Page 0 (after ClearAllDataSets, or a step back from page 1) is no page: ask for the first.
    FDemands.FrameNum = std::max(1, AFrameNum);
    FPageClamp.Reset();
    FListWanted = true;
    // The question changes now, not when the posted wake asks it: an answer to an older one that
    // arrives meanwhile (its delivery queued behind a write's call, or let through by a box) is
    // dropped, so that it neither settles a write nor shows a list the inputs no longer ask for.
    if (FEventGetDemands)
        FEventGetDemands->Invalidate();
    PostListWake();
}

void TBidsDataModule::PostListWake()
{
    if (FListWakePosted || !FListWanted)
        return;
    FListWakePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FListWakePosted = false;
            WakeList();
        },
        Qt::QueuedConnection);
}

void TBidsDataModule::WakeList()
{
    if (!FListWanted || !FEventGetDemands || (FListRowsUnknown && FListRowsUnknown()))
        return;
    FListWanted = false;
    FEventGetDemands->RequestNew();
}

void TBidsDataModule::ListRowsKnown()
{
    PostListWake();
}

void TBidsDataModule::EmptyDetails()
{
    biddata::Empty(FDetails);
    biddata::Empty(FGoods);
}

// ---- filters, order, paging

void TBidsDataModule::FilterOwnDemands(int AIdTrader, int AType)
{
    FDemands.IdTrader = AIdTrader;
    FDemands.DemandType = AType;
    RequestList(1);
}

void TBidsDataModule::FiltringData(int AFilterNumLot, const QString &AFilterNameGood, const QString &AFilterSort,
                                   const QString &AFilterUslPost, const QString &AFilterUnit,
                                   const QString &AFilterCurrency, double AFilterLotValue, double AFilterPrice,
                                   int AFilterOrderBy)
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
    RequestList(1);
}

void TBidsDataModule::SetOrderBy(int AOrderBy)
{
    FDemands.FilterOrderBy = AOrderBy;
    RequestList(1);
}

void TBidsDataModule::SetFiltrCodeVal()
{
    RequestList(1);
}

// ---- answers

void TBidsDataModule::OnDemandsLoaded(const TMemTable &ADemandsData, const TMemTable &ADatePostData, int ADemandsCount)
{
    TMemTable &list = FList;
    if (FPageClamp.AskAgain(FDemands.FrameNum, FListCount, ADemandsCount, ADemandsData.IsEmpty(), RowsPerPage())) {
        FEventGetDemands->RequestNew();
        return;
    }
    FListAnswered = FEventGetDemands->Generation();

    const int focusedLot = biddata::FocusedInt(list, kNumLot);
    std::exception_ptr copyFailure;
    FListLoading = true;
    try {
        // The same page reloaded changes only what differs (a row is its lot), so that the grid
        // keeps its focus and scroll position; another page is one reset.
        list.MergeFrom(ADemandsData, kNumLot);
        ListTimesDelivered(ADatePostData);
    } catch (...) {
        // The focus and a waiting write are still settled; the failure is reported after.
        copyFailure = std::current_exception();
    }
    {
        TControlsDisabled quiet(list);
        // A lot gone from the page leaves the focus on the first row, not on the lot in its place.
        if (focusedLot != 0 && !list.Locate(kNumLot, QVariant(focusedLot)))
            list.First();
        // Asked after the write ended (older answers are dropped then): the write's reload.
        if (FIdNewGood != 0)
            FWriteListIn = true;
        if (FIdNewDemand > 0) {
            // A write waits for these details to unlock the view; when none will come, the list does.
            if (!ReloadWrittenBid() && FIdNewGood != 0) {
                FIdNewGood = 0;
                LockView(false);
            }
        } else if (FIdNewGood != 0 && FDetailsRunning == 0) {
            // A write that named no bid to reload (not sent, failed, or answered without a new
            // bid): no details will come to unlock the view, so the list does.
            FIdNewGood = 0;
            LockView(false);
        }
        FIdNewDemand = 0;
    }
    FListLoading = false;
    FPageRows = list.RecordCount();
    if (FCallBacks.RefreshIntarface)
        FCallBacks.RefreshIntarface();
    if (copyFailure)
        std::rethrow_exception(copyFailure);
}

void TBidsDataModule::OnDemandInfoLoaded(const TMemTable &ADemandInfoData, const TMemTable &ACombinedDemandData,
                                         const TMemTable &ACurrencyData, const TPaymentCondition &APaymentCondition,
                                         const TDeliveryPeriod &ADeliveryPeriod)
{
    {
        TControlsDisabled q1(FDetails), q2(FGoods), q3(FCurrencies);
        FDetails.CopyFrom(ADemandInfoData);
        FGoods.CopyFrom(ACombinedDemandData);
        FCurrencies.CopyFrom(ACurrencyData);
        // Copies: the worker refills its own objects at its next request, which may run while a
        // write sends these.
        FPayment = APaymentCondition;
        FDelivery = ADeliveryPeriod;
    }
    DetailsDelivered();
}

void TBidsDataModule::BeginLockedWrite()
{
    FWriteListIn = false;
    LockView(true);
}

void TBidsDataModule::SettleWrite()
{
    // Details asked before the write's reload has answered (a bid focused before the write, its
    // answer let through while the write's box was open) are not the written bid's.
    if (FIdNewGood == 0 || !FWriteListIn)
        return;
    FIdNewGood = 0;
    LockView(false);
}

void TBidsDataModule::ReportPriceStep()
{
    if (!FCallBacks.SetPriceStep)
        return;
    const TMemTable &d = FDetails;
    FCallBacks.SetPriceStep(d.FieldByName(QStringLiteral("PriceStep")).AsFloat(),
                            d.FieldByName(QStringLiteral("ActValue")).AsString(),
                            d.FieldByName(QStringLiteral("Valuta")).AsString(), true);
}

void TBidsDataModule::TakeQueue(const TMemTable &AQueue)
{
    TMemTable &queue = FQueue;
    const int focusedId = biddata::FocusedInt(queue, kIdDemand);
    const int focusedPos = queue.RecNo();
    TControlsDisabled quiet(queue);
    queue.CopyFrom(AQueue);
    if (focusedId != 0 && !queue.Locate(kIdDemand, QVariant(focusedId)) && focusedPos > 0)
        queue.SetRecNo(focusedPos);
    // The list gives a counter-bid's totals (its cost, its VAT) only as placeholders: they are
    // reckoned from its goods. While the goods held are the focused counter-bid's, its row gets
    // them again at once, rather than showing zeros until its goods have come again.
    if (FQueueGoodsOf > 0 && FQueueGoods.Active() && !FQueueGoods.IsEmpty()
        && biddata::FocusedInt(queue, kIdDemand) == FQueueGoodsOf)
        biddata::FillCounterBidComparison(FGoods, FQueueGoods, queue);
}

// ---- clearing

bool TBidsDataModule::ListAnswered() const
{
    return !FListWanted && FEventGetDemands && FListAnswered == FEventGetDemands->Generation();
}

void TBidsDataModule::ClearAllDataSets()
{
    // A clear starts afresh: an answer still on its way must not fill the emptied tables again.
    for (const TEventPtr &event : {FEventGetDemands, FEventGetDemandInfo, FEventGetAlterDemands, FEventGetAlterDemandInfo})
        if (event)
            event->Invalidate();
    FListWanted = false;
    for (TMemTable *table : FClearedAll)
        if (table->Active())
            table->EmptyDataSet();
    FListCount = 0;
    FPageRows = 0;
    FDemands.FrameNum = 0;
    if (FCallBacks.RefreshIntarface)
        FCallBacks.RefreshIntarface();
}

void TBidsDataModule::ClearDemandInfo()
{
    for (TMemTable *table : {&FDetails, &FQueue, &FGoods})
        if (table->Active())
            table->EmptyDataSet();
}

void TBidsDataModule::SetDefaultDemandId()
{
    FDemandInfo.IdDemand = 0;
    FDemandInfo.BtnID = TInfoPanelMode::Info;
    DefaultDemandSet();
}

double TBidsDataModule::GetLotValue()
{
    return biddata::LotValueOf(FGoods);
}

// ---- prices

void TBidsDataModule::AttachPriceHandlers(TField::ChangeHandler AGoodsPrice, TField::ChangeHandler AGoodsVolume,
                                          TField::ChangeHandler ADetailsVolume)
{
    FGoods.FieldByName(QStringLiteral("CurPrice")).SetOnChange(KeepingTheGood(std::move(AGoodsPrice)));
    FGoods.FieldByName(QStringLiteral("LotValue")).SetOnChange(KeepingTheGood(std::move(AGoodsVolume)));
    FDetails.FieldByName(QStringLiteral("LotValue")).SetOnChange(std::move(ADetailsVolume));
}

TField::ChangeHandler TBidsDataModule::KeepingTheGood(TField::ChangeHandler AHandler)
{
    return [this, handler = std::move(AHandler)](TField &AField) {
        TMemTable &goods = FGoods;
        const QString key = QStringLiteral("NumLot;IdGood");
        const int at = goods.RecNo() - 1;
        const QVariantList good = at >= 0 ? QVariantList{goods.FieldByName(QStringLiteral("NumLot")).Value(),
                                                         goods.FieldByName(QStringLiteral("IdGood")).Value()}
                                          : QVariantList();
        if (handler)
            handler(AField);
        // A walk has moved on (and posted the good on its way); the good's own place otherwise.
        if (!good.isEmpty() && goods.RecNo() - 1 != goods.Find(key, good))
            goods.Locate(key, good);
    };
}

QString TBidsDataModule::DetailsActValue() const
{
    const TMemTable &d = FDetails;
    if (d.IsEmpty())
        return QString();
    const TField &f = d.FieldByName(QStringLiteral("ActValue"));
    return f.IsNull() ? QString() : f.AsString();
}

QString TBidsDataModule::DetailsValuta() const
{
    const TMemTable &d = FDetails;
    return d.IsEmpty() ? QString() : d.FieldByName(QStringLiteral("Valuta")).AsString();
}

void TBidsDataModule::ReportPriceChange()
{
    if (FCallBacks.SetPriceStep && !FDetails.IsEmpty())
        FCallBacks.SetPriceStep(biddata::Num(FDetails, "PriceStep"), DetailsActValue(), DetailsValuta(), false);
}

void TBidsDataModule::ChangeCurPriceInCombinedLot(int ARatio)
{
    biddata::StepCurPrices(FGoods, DetailsValuta(), DetailsActValue(), ARatio);
}

void TBidsDataModule::SetNewLotValue()
{
    TMemTable &d = FDetails;
    if (d.IsEmpty())
        return;
    const biddata::TEventDetached off(d.FieldByName(QStringLiteral("LotValue")));
    const double total = GetLotValue();
    d.Edit();
    d.FieldByName(QStringLiteral("LotValue")).SetAsFloat(total);
    d.Post();
}

void TBidsDataModule::TakeCurPrices()
{
    TMemTable &d = FDetails;
    if (!d.IsEmpty()) {
        const double cost = biddata::Num(d, "Cost");
        d.Edit();
        d.FieldByName(QStringLiteral("Price")).SetAsFloat(cost);
        d.Post();
    }
    TMemTable &goods = FGoods;
    const TControlsDisabled quiet(goods);
    const biddata::TGoodKept keep(goods);
    for (goods.First(); !goods.Eof(); goods.Next()) {
        const double price = biddata::Num(goods, "CurPrice");
        goods.Edit();
        goods.FieldByName(QStringLiteral("Price")).SetAsFloat(price);
        goods.Post();
    }
}

bool TBidsDataModule::SpreadSingleLotValue(double AVolume)
{
    const TMemTable &list = FList;
    TMemTable &goods = FGoods;
    const bool single = list.Active() && !list.IsEmpty() && biddata::Int(list, "BaseGood") == 0;
    if (!single || goods.IsEmpty())
        return false;
    goods.First();
    goods.Edit();
    goods.FieldByName(QStringLiteral("LotValue")).SetAsFloat(AVolume);
    goods.Post();
    return true;
}
