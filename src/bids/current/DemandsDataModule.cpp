#include "bids/current/DemandsDataModule.h"

#include "bids/workers/BidTables.h"
#include "shell/AppSettings.h"
#include "shell/ClientGlobals.h"
#include "shell/kvrZTMisc.h"

#include <QHash>

namespace {

// The table's grids see one change for a bulk edit, also when the edit fails.
class TControlsOff
{
public:
    explicit TControlsOff(TMemTable &table) : m_table(table) { m_table.DisableControls(); }
    ~TControlsOff() { m_table.EnableControls(); }
    TControlsOff(const TControlsOff &) = delete;
    TControlsOff &operator=(const TControlsOff &) = delete;

private:
    TMemTable &m_table;
};

const QString kNumLot = QStringLiteral("NumLot");
const QString kIdDemand = QStringLiteral("IdDemand");
const QString kIdGood = QStringLiteral("IdGood");

using biddata::Empty;
using biddata::FocusedInt;

} // namespace

TDemandsDataModule::TDemandsDataModule(QObject *AOwner, const TViewContext &AContext,
                                       TDemandsDataModuleCallBacks ACallBacks)
    : QObject(AOwner),
      FOwnAppSettings(AContext.AppSettings),
      FOwnSOAPHeader(AContext.SOAPHeader),
      FOwnPeriodData(AContext.PeriodData),
      FOWNHTTPRIO(AContext.HTTPRIOMAIN),
      FCallBacks(std::move(ACallBacks))
{
    if (!FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader = AContext.SendSOAPHeader;
    const TBidPeriod current = TBidPeriod::Current;
    bidtables::Define(cdsDemands, bidtables::Demands(current));
    cdsDemands.AddIndex(QStringLiteral("cdsDemandsIndex1"), kNumLot);
    cdsDemands.AddIndex(QStringLiteral("cdsDemandsIndex2"), kIdGood);
    bidtables::Define(cdsDatePost, bidtables::DatePost());
    bidtables::Define(cdsDemandInfo, bidtables::DemandInfo(current));
    bidtables::Define(cdsCombinedDemands, bidtables::CombinedDemands(current));
    cdsCombinedDemands.AddIndex(QStringLiteral("cdsCombinedDemandsIndex1"), kNumLot);
    cdsCombinedDemands.AddIndex(QStringLiteral("cdsCombinedDemandsIndex2"), kIdGood);
    cdsCombinedDemands.SetIndexFieldNames(QStringLiteral("NumLot;IdGood"));
    bidtables::Define(cdsCurrency, bidtables::Currency());
    bidtables::Define(cdsAlterDemands, bidtables::AlterDemands(current));
    cdsAlterDemands.AddIndex(QStringLiteral("cdsAlterDemandsIndex1"), kNumLot);
    cdsAlterDemands.SetIndexName(QStringLiteral("cdsAlterDemandsIndex1"));
    bidtables::Define(cdsAlterCombinedDemands, bidtables::AlterCombinedDemands());
    cdsAlterCombinedDemands.AddIndex(QStringLiteral("cdsCombinedDemandsThreadIndex1"), kIdGood);
    cdsAlterCombinedDemands.SetIndexName(QStringLiteral("cdsCombinedDemandsThreadIndex1"));
    bidtables::Define(cdsGoodAnalog, bidtables::GoodAnalog());
    bidtables::Define(cdsUslPostLink, bidtables::UslPostLink());

    AttachPriceEvents();

    const TWorkerConnection connection = TWorkerConnection::From(FOwnAppSettings, FOwnSOAPHeader);
    const auto forward = [this](const std::exception &e) { Forward(e); };

    FEventGetDemands = std::make_shared<TEvent>();
    FGetDemandsThread = StartThread<TGetDemandsThread>(
        current, FEventGetDemands, connection, FOwnPeriodData, &FDemands,
        [this](const TMemTable &d, const TMemTable &p, int count) { OnDemandsLoaded(d, p, count); },
        [this](int n) { FDemandsIsRunning = n; }, forward, this);

    FEventGetDemandInfo = std::make_shared<TEvent>();
    FGetDemandInfoThread = StartThread<TGetDemandInfoThread>(
        current, FEventGetDemandInfo, connection, SessionTypeID, &FDemandInfo,
        [this](const TMemTable &bid, const TMemTable &goods, const TMemTable &currency, const TPaymentCondition &pay,
               const TDeliveryPeriod &delivery) { OnDemandInfoLoaded(bid, goods, currency, pay, delivery); },
        [this](int n) { FDemandInfoIsRunning = n; },
        [this](const std::exception &e) {
            FWrittenBid = 0;
            ClearDemandInfo();
            Forward(e);
        },
        this);

    FEventGetAlterDemands = std::make_shared<TEvent>();
    FGetAlterDemandsThread = StartThread<TGetAlterDemandsThread>(
        current, FEventGetAlterDemands, connection, &FIdGood,
        [this](const TMemTable &queue) { OnAlterDemandsLoaded(queue); }, [this](int n) { FAlterDemansIsRunning = n; },
        forward, this);

    FEventGetAlterDemandInfo = std::make_shared<TEvent>();
    FGetAlterDemandInfoThread = StartThread<TGetAlterDemandInfoThread>(
        FEventGetAlterDemandInfo, connection, &FIdAlterDemand,
        [this](const TMemTable &goods, const TPaymentCondition &, const TDeliveryPeriod &) {
            OnAlterDemandInfoLoaded(goods);
        },
        [this](int n) { FAlterDemandInfoIsRunning = n; }, forward, this);
}

TDemandsDataModule::~TDemandsDataModule()
{
    // Each stop aborts a call under way; the workers free themselves, and nothing they still
    // had on its way reaches this object.
    for (TWorkerThread *worker : std::initializer_list<TWorkerThread *>{
             FGetDemandsThread.data(), FGetDemandInfoThread.data(), FGetAlterDemandsThread.data(),
             FGetAlterDemandInfoThread.data()})
        if (worker)
            worker->Terminate();
}

void TDemandsDataModule::Forward(const std::exception &e)
{
    if (FCallBacks.ErrorDemandsFrame)
        FCallBacks.ErrorDemandsFrame(e);
}

// ---- A2: waking rules

void TDemandsDataModule::UpdateDemands(int AFrameNum)
{
    // Page 0 (after ClearAllDataSets, or a step back from page 1) is no page: ask for the first.
    FDemands.FrameNum = std::max(1, AFrameNum);
    FPageClamp.Reset();
    FEventGetDemands->RequestNew();
}

void TDemandsDataModule::EndAlterChain(int ABtnID)
{
    if (ABtnID != 5)
        ++FAlterChain;
}

bool TDemandsDataModule::RequestDemandInfo(int AIdDemand, int ABtnID)
{
    EndAlterChain(ABtnID);
    FDemandInfo.IdDemand = AIdDemand;
    FDemandInfo.BtnID = ABtnID;
    // The queue mode compares the own lot with a counter-bid: it needs both a bid and a queue.
    const bool wake = FDemandInfo.IdDemand > 0 && (FDemandInfo.BtnID != 5 || cdsAlterDemands.RecordCount() > 0);
    if (wake) {
        FEventGetDemandInfo->RequestNew();
    } else {
        Empty(cdsDemandInfo);
        Empty(cdsCombinedDemands);
    }
    return wake;
}

void TDemandsDataModule::UpdateDemandInfo(int AIdDemand, int ABtnID)
{
    if (FDemandInfo.IdDemand <= 0 && AIdDemand <= 0)
        return;
    if (AIdDemand == FDemandInfo.IdDemand && FIdNewDemand <= 0 && ABtnID == FDemandInfo.BtnID)
        return;
    RequestDemandInfo(AIdDemand, ABtnID);
}

void TDemandsDataModule::UpdateDemandInfoForBtn(int AIdDemand, int ABtnID)
{
    if (FDemandInfo.IdDemand <= 0 && AIdDemand <= 0)
        return;
    if (ABtnID != 5 && AIdDemand == FDemandInfo.IdDemand && FIdNewDemand <= 0 && ABtnID == FDemandInfo.BtnID)
        return;
    EndAlterChain(ABtnID);
    FDemandInfo.IdDemand = AIdDemand;
    FDemandInfo.BtnID = ABtnID;
    if (AIdDemand > 0) {
        FEventGetDemandInfo->RequestNew();
    } else {
        Empty(cdsDemandInfo);
        Empty(cdsCombinedDemands);
    }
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
        FEventGetAlterDemands->RequestNew();
        return;
    }
    Empty(cdsAlterDemands);
    Empty(cdsDemandInfo);
    Empty(cdsCombinedDemands);
    Empty(cdsAlterCombinedDemands);
    if (FCallBacks.GetAlterDemandInfo)
        FCallBacks.GetAlterDemandInfo();
}

void TDemandsDataModule::UpdateAlterDemandInfo(int AIdAlterDemand)
{
    FIdAlterDemand = AIdAlterDemand;
    FAlterDemandInfoChain = FAlterChain;
    if (FIdAlterDemand > 0) {
        FEventGetAlterDemandInfo->RequestNew();
        return;
    }
    Empty(cdsDemandInfo);
    Empty(cdsCombinedDemands);
    Empty(cdsAlterCombinedDemands);
    if (FCallBacks.GetAlterDemandInfo)
        FCallBacks.GetAlterDemandInfo();
}

void TDemandsDataModule::UpdateDemandInfoForAlter()
{
    if (cdsAlterDemands.RecordCount() > 0) {
        UpdateDemandInfoForBtn(FocusedInt(cdsDemands, kIdDemand), 5);
    } else {
        Empty(cdsDemandInfo);
        Empty(cdsCombinedDemands);
    }
}

// ---- A4: filters, order, paging

void TDemandsDataModule::FilterOwnDemands(int AIdTrader, int AType)
{
    FDemands.IdTrader = AIdTrader;
    FDemands.DemandType = AType;
    UpdateDemands(1);
}

void TDemandsDataModule::FiltringData(int AFilterNumLot, const QString &AFilterNameGood, const QString &AFilterSort,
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
    UpdateDemands(1);
}

void TDemandsDataModule::SetOrderBy(int AOrderBy)
{
    FDemands.FilterOrderBy = AOrderBy;
    UpdateDemands(1);
}

void TDemandsDataModule::SetFiltrCodeVal()
{
    UpdateDemands(1);
}

// ---- A3: results

void TDemandsDataModule::OnDemandsLoaded(const TMemTable &ADemandsData, const TMemTable &ADatePostData,
                                         int ADemandsCount)
{
    if (FPageClamp.AskAgain(FDemands.FrameNum, FDemandsCount, ADemandsCount, ADemandsData.IsEmpty(), RowsPerPage)) {
        FEventGetDemands->RequestNew();
        return;
    }
    FListAnswered = FEventGetDemands->Generation();

    const int focusedLot = FocusedInt(cdsDemands, kNumLot);
    std::exception_ptr copyFailure;
    try {
        // The same page reloaded changes only what differs (a row is its lot), so that the grid
        // keeps its focus and scroll position; another page is one reset.
        cdsDemands.MergeFrom(ADemandsData, kNumLot);
        cdsDatePost.CopyFrom(ADatePostData);
    } catch (...) {
        // The focus and a waiting write are still settled; the failure is reported after.
        copyFailure = std::current_exception();
    }
    {
        TControlsOff quiet(cdsDemands);
        // A lot gone from the page leaves the focus on the first row, not on the lot in its place.
        if (focusedLot != 0 && !cdsDemands.Locate(kNumLot, QVariant(focusedLot)))
            cdsDemands.First();
        if (FIdNewDemand > 0) {
            const bool loading = RequestDemandInfo(FIdNewDemand, FDemandInfo.BtnID);
            FWrittenBid = loading ? FIdNewDemand : 0;
            // A write waits for these details to unlock the view; none will come.
            if (!loading && FIdNewGood != 0) {
                FIdNewGood = 0;
                if (FCallBacks.LockInterface)
                    FCallBacks.LockInterface(false);
            }
        } else if (FIdNewGood != 0 && FDemandInfoIsRunning == 0) {
            // A write that named no bid to reload (not sent, or answered without a new bid):
            // no details will come to unlock the view, so the list does.
            FIdNewGood = 0;
            if (FCallBacks.LockInterface)
                FCallBacks.LockInterface(false);
        }
        FIdNewDemand = 0;
    }
    FGetDemandsCount = cdsDemands.RecordCount();
    if (FCallBacks.RefreshIntarface)
        FCallBacks.RefreshIntarface();
    if (copyFailure)
        std::rethrow_exception(copyFailure);
}

void TDemandsDataModule::OnDemandInfoLoaded(const TMemTable &ADemandInfoData, const TMemTable &ACombinedDemandData,
                                            const TMemTable &ACurrencyData, const TPaymentCondition &APaymentCondition,
                                            const TDeliveryPeriod &ADeliveryPeriod)
{
    {
        TControlsOff q1(cdsDemandInfo), q2(cdsCombinedDemands), q3(cdsCurrency);
        cdsDemandInfo.CopyFrom(ADemandInfoData);
        cdsCombinedDemands.CopyFrom(ACombinedDemandData);
        cdsCurrency.CopyFrom(ACurrencyData);
        // Copies: the worker refills its own objects at its next request.
        FPaymentCondition = APaymentCondition;
        FDeliveryPeriod = ADeliveryPeriod;
    }
    // In the counter-bid mode the own lot's goods get the focused counter-bid's values beside
    // theirs, before the view compares them.
    if (BtnID() == 5)
        FillCounterBidComparison();
    if (FCallBacks.SetPriceStep)
        FCallBacks.SetPriceStep(cdsDemandInfo.FieldByName(QStringLiteral("PriceStep")).AsFloat(),
                                cdsDemandInfo.FieldByName(QStringLiteral("ActValue")).AsString(),
                                cdsDemandInfo.FieldByName(QStringLiteral("Valuta")).AsString(), true);
    FWrittenBid = 0;
    if (FIdNewGood != 0 && FCallBacks.LockInterface)
        FCallBacks.LockInterface(false);
    FIdNewGood = 0;
}

void TDemandsDataModule::OnAlterDemandsLoaded(const TMemTable &AAlterDemandsData)
{
    if (FAlterDemandsChain != FAlterChain)
        return;
    // The focus follows the counter-bid the trader chose, not its place in the queue, so that an
    // accept or reject never acts on another one; the place serves when that bid is gone.
    const int focusedId = FocusedInt(cdsAlterDemands, kIdDemand);
    const int focusedPos = cdsAlterDemands.RecNo();
    {
        TControlsOff quiet(cdsAlterDemands);
        cdsAlterDemands.CopyFrom(AAlterDemandsData);
        if (focusedId != 0 && !cdsAlterDemands.Locate(kIdDemand, QVariant(focusedId)) && focusedPos > 0)
            cdsAlterDemands.SetRecNo(focusedPos);
    }
    if (cdsAlterDemands.IsEmpty()) {
        // The lot has no counter-bid left (the last one was withdrawn): the panel shows the
        // lot's own details, with nothing to compare them with.
        FIdAlterDemand = 0;
        Empty(cdsAlterCombinedDemands);
        UpdateDemandInfoForBtn(FocusedInt(cdsDemands, kIdDemand), 5);
        if (FCallBacks.GetAlterDemandInfo)
            FCallBacks.GetAlterDemandInfo();
        return;
    }
    UpdateAlterDemandInfo(FocusedInt(cdsAlterDemands, kIdDemand));
}

void TDemandsDataModule::OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData)
{
    if (FAlterDemandInfoChain != FAlterChain)
        return;
    {
        TControlsOff quiet(cdsAlterCombinedDemands);
        cdsAlterCombinedDemands.CopyFrom(AAlterCombinedDemandData);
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
    TControlsOff quiet(cdsDemands);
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

bool TDemandsDataModule::ListAnswered() const
{
    return FEventGetDemands && FListAnswered == FEventGetDemands->Generation();
}

void TDemandsDataModule::ClearAllDataSets()
{
    // A clear starts afresh: an answer still on its way must not fill the emptied tables again.
    for (const TEventPtr &event : {FEventGetDemands, FEventGetDemandInfo, FEventGetAlterDemands, FEventGetAlterDemandInfo})
        if (event)
            event->Invalidate();
    for (TMemTable *table : {&cdsDemands, &cdsDemandInfo, &cdsAlterDemands, &cdsCombinedDemands, &cdsDatePost})
        if (table->Active())
            table->EmptyDataSet();
    FDemandsCount = 0;
    FGetDemandsCount = 0;
    FDemands.FrameNum = 0;
    if (FCallBacks.RefreshIntarface)
        FCallBacks.RefreshIntarface();
}

void TDemandsDataModule::ClearDemandInfo()
{
    for (TMemTable *table : {&cdsDemandInfo, &cdsAlterDemands, &cdsCombinedDemands})
        if (table->Active())
            table->EmptyDataSet();
}

void TDemandsDataModule::SetDefaultDemandId()
{
    EndAlterChain(4);
    FDemandInfo.IdDemand = 0;
    FDemandInfo.BtnID = 4;
}

double TDemandsDataModule::GetLotValue()
{
    return biddata::LotValueOf(cdsCombinedDemands);
}
