#pragma once

// What the bids data modules of both periods do alike: the four workers (a page of the bid
// list, the details of one bid with its lot's goods and currencies, the counter-bid queue of a
// lot, the goods of one counter-bid), when each is woken, how a reloaded page is merged so that
// the focused lot stays, the write path (lock the view, send once, settle, reload, say an unknown
// outcome; the reload's list, and the details it asks, unlock), the observed marks and the
// snapshot checks around a write.
//
// It owns the tables and counters both periods have. A period's module (TDemandsDataModule,
// TDemandsThirdPeriodDataModule) derives from it, keeps the tables only its period has, may name
// the shared ones in its own words (references to them), and says in the hooks below what its
// period does after an answer.

#include "bids/BidDataOps.h"
#include "bids/BidModes.h"
#include "bids/BidPeriod.h"
#include "bids/workers/GetAlterDemandInfoThread.h"
#include "bids/workers/GetAlterDemandsThread.h"
#include "bids/workers/GetDemandInfoThread.h"
#include "bids/workers/GetDemandsThread.h"
#include "core/ClientTypes.h"
#include "core/FrameInterface.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTClasses.h"
#include "table/MemTable.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <type_traits>
#include <vector>

class IZemoServer;
class TAppSettings;
class THTTPRIO;

using TCallBackRefreshIntarface = std::function<void()>;
using TCallBackGetAlterDemandInfo = std::function<void()>;
using TCallBackSetPriceStepProcedure =
    std::function<void(double AStep, const QString &AActValue, const QString &ACurrency, bool ANeedRefreshDemandInfo)>;
using TCallBackLockInterfaceProcedure = std::function<void(bool Lock)>;
using TCallBackBidsErrorProcedure = std::function<void(const std::exception &ErrorExc)>;

// The bid writes and how one ended: sent and accepted, declined (the trader said No to the
// exchange's question, or the exchange only warned), not sent (the details were still loading),
// failed (the error went to the view's error callback), or unknown (no answer came: the exchange
// may have carried it out; the trader is told and the view stays locked until the list is back).
enum class TBidWrite { Correction, Opposite, Counter };
enum class TBidWriteResult { Sent, Declined, Skipped, Failed, Unknown };

// How a look-up on the focused list bid (analog goods, the original good, linked delivery
// conditions) ended: its table has rows, has none, or the look-up failed (the error went to the
// view's error callback).
enum class TLookupResult { Loaded, Empty, Failed };

// The view's methods both modules call (each only when set); each period's callbacks add the
// error callback under the view's name.
struct TBidsDataCallBacks
{
    TCallBackSendSOAPHeader SendSOAPHeader;       // the main SOAP client's header (default: the context's)
    TCallBackRefreshIntarface RefreshIntarface;   // counters, page label and focused bid
    // Price step, VAT rate and currency of the details; true after a details delivery.
    TCallBackSetPriceStepProcedure SetPriceStep;
    TCallBackLockInterfaceProcedure LockInterface;
    TCallBackGetAlterDemandInfo GetAlterDemandInfo; // re-evaluate the counter-bid panel
};

class TBidsDataModule : public QObject
{
public:
    // Checks that the period's module has stopped the four workers (its tables are gone by now:
    // an unstopped worker is reported to the teardown check), and stops whatever is left.
    ~TBidsDataModule() override;
    // The view is going (its own part may be gone already): none of its callbacks is called from
    // now on, so that nothing the module's teardown sets off reaches it.
    void ForgetView();

    // ---- filters, order, paging: each asks for the first page ----
    void FilterOwnDemands(int AIdTrader, int AType);
    void FiltringData(int AFilterNumLot, const QString &AFilterNameGood, const QString &AFilterSort,
                      const QString &AFilterUslPost, const QString &AFilterUnit, const QString &AFilterCurrency,
                      double AFilterLotValue, double AFilterPrice, int AFilterOrderBy);
    void SetOrderBy(int AOrderBy);
    void SetFiltrCodeVal();
    // Drops what is on its way, empties the period's tables, page 0, counts 0, then the refresh
    // callback.
    void ClearAllDataSets();
    void ClearDemandInfo();
    // No bid, the default mode (Info); the period's module ends what leaving its mode ends
    // (DefaultDemandSet), whichever type the call goes through.
    void SetDefaultDemandId();
    // Sum of LotValue over the lot's goods; leaves the goods on their first row.
    double GetLotValue();

    // ---- the price arithmetic both periods do alike ----
    // Every good's CurPrice moved by ARatio price steps, rounded by the currency, re-costed; the
    // current good kept.
    void ChangeCurPriceInCombinedLot(int ARatio);
    // The details' volume: the sum of the goods' volumes.
    void SetNewLotValue();

    // ---- writes on the focused list bid and the details being edited ----
    // The observed mark of the focused list bid (1 add, else remove); the row shows the answer
    // at once and the list is reloaded. False when the exchange refused (the error went to the
    // view) or did not answer.
    bool SetObservedDemand(int p_Add_Del_Sign);
    // The payment condition / delivery period text into the details.
    void SetPaymentCondition();
    void SetDeliveryPeriod();
    // The ID of the bid's currency by its name, in any letter case; EBidInputError when the
    // bid's currency list has no such currency.
    QString CurrencyIdByValue(const QString &AValue) const;

    // ---- state the view and the writes read or set ----
    TDemandsRequest FDemands;          // the list worker's inputs; FDemands.FrameNum is the page
    TDemandInfoRequest FDemandInfo;    // the details worker's inputs: (bid, mode) shown
    int FIdGood = 0;                   // the counter-bid list worker's input
    int FIdAlterDemand = 0;            // the counter-bid details worker's input
    int FIdNewDemand = 0;              // > 0: reload the details after the next list answer
    int FIdNewGood = 0;                // != 0: a write waits; the next details delivery unlocks
    TDemandInfoClass FDemandInfoClass; // the bid before editing

    // The list shows the answer to the latest question asked of the list worker (a page, a
    // filter, a reload); false while a newer question is on its way.
    bool ListAnswered() const;
    // A page is being taken into the list: its cursor may pass over other bids on the way (a page
    // of another size is copied whole, then the focused bid found again); the view acts on the
    // focus the page ends with, when the refresh callback comes.
    bool ListLoading() const { return FListLoading; }

    int FrameNum() const { return FDemands.FrameNum; }
    // The list as a view pages it: the page's table, the bids that match the filter, the rows of
    // the delivered page; a page asked for.
    const TMemTable &ListPageTable() const { return FList; }
    int ListCount() const { return FListCount; }
    int ListPageRows() const { return FPageRows; }
    // The trader's paging: a page asked for (a window whose work was stopped resumes first).
    void AskPage(int AFrameNum) { RequestList(AFrameNum); }
    // The window's refresh, or the grid's rows changed: the page asked again, as the window's
    // work stands (a stopped window stays stopped).
    void ReloadPage(int AFrameNum) { AskList(AFrameNum); }
    // The rows of a page: the view's grid tells them (what it shows whole); the next question of
    // the list asks for pages of this many.
    int RowsPerPage() const { return RequestRowsPerPage(FDemands); }
    void SetRowsPerPage(int ARows) { FDemands.RowsPerPage = ARows; }
    // True while the view's grid is yet to know its rows (it is about to be shown): a question of
    // the list waits until ListRowsKnown, so that the first page is asked once, of the grid's
    // rows. Without it every question is asked.
    void SetListRowsUnknown(std::function<bool()> AUnknown) { FListRowsUnknown = std::move(AUnknown); }
    // The grid has its rows: a question that waited for them is asked.
    void ListRowsKnown();
    TInfoPanelMode BtnID() const { return FDemandInfo.BtnID; }
    int IdDemand() const { return FDemandInfo.IdDemand; }
    // An integer of the list's focused bid: 0 when there is none, or the list has no such field.
    int ListInt(const char *AField) const;

protected:
    // AContext: the view's context (settings, header and the main SOAP client, for the writes),
    // whose objects outlive the module. ASessionType: the session's type as the view read it from
    // its context, which the writes and the list and details workers go by. Nothing is started
    // until StartWorkers.
    TBidsDataModule(QObject *AOwner, const TViewContext &AContext, TSessionType ASessionType,
                    const TBidsDataCallBacks &ACallBacks, TCallBackBidsErrorProcedure AError);

    // The four workers of APeriod start here and wait; nothing is loaded until RequestList.
    // APeriodData: what the period's list worker is told (the current period's countdown).
    void StartWorkers(TBidPeriod APeriod, const TPeriodData *APeriodData);
    // Stops the four workers; an answer on its way is dropped. The period's module calls it first
    // thing in its destructor, before the tables the workers fill go (the teardown rule).
    void StopWorkers();

    // The tables both periods have, with their indexes (the period's own tables are the
    // module's to define).
    void DefineTables(TBidPeriod APeriod);
    // What ClearAllDataSets empties, in this order: shared tables and the period's own (set once,
    // by the period's constructor).
    void SetClearedTables(std::vector<TMemTable *> ATables) { FClearedAll = std::move(ATables); }

    // ---- the period's rules after an answer ----
    // The list page's lot times came with it (an empty table where the period has no countdown).
    virtual void ListTimesDelivered(const TMemTable &) {}
    // The list answer carried a write's new bid (FIdNewDemand > 0): ask for its details; true
    // when they were asked for (their delivery unlocks the view).
    virtual bool ReloadWrittenBid() = 0;
    // The details are in the tables.
    virtual void DetailsDelivered() = 0;
    // The details worker failed (the details are emptied and the failure reported after).
    virtual void DetailsFailed() {}
    // SetDefaultDemandId has set no bid and the default mode.
    virtual void DefaultDemandSet() {}
    virtual void OnAlterDemandsLoaded(const TMemTable &AQueue) = 0;
    virtual void OnAlterDemandInfoLoaded(const TMemTable &AGoods, const TPaymentCondition &APayment,
                                         const TDeliveryPeriod &ADelivery) = 0;

    // ---- waking ----
    // Ask for page AFrameNum (page 0 is no page: the first is asked): the trader's own question (a
    // filter, an order, a write's reload), so a window whose work was stopped resumes first
    // (TViewContext::ResumeWork).
    void RequestList(int AFrameNum);
    void RequestDetails() { FEventGetDemandInfo->RequestNew(); }
    void RequestQueue() { FEventGetAlterDemands->RequestNew(); }
    void RequestQueueGoods() { FEventGetAlterDemandInfo->RequestNew(); }
    // Empties the details and the goods of the lot.
    void EmptyDetails();
    // A queue answer into the queue table; the focus follows the counter-bid the trader chose,
    // not its place in the queue, so that a decision never acts on another one; the place
    // serves when that bid is gone.
    void TakeQueue(const TMemTable &AQueue);
    void CallGetAlterDemandInfo();

    // ---- the write path ----
    // Tells the view; each failure a module does not handle itself goes here.
    void Forward(const std::exception &e);
    void LockView(bool ALock);
    // A write that locks the view until its reload has answered: locks it.
    void BeginLockedWrite();
    // The unlock rule at a details delivery: a write that waits unlocks the view once the list
    // asked after it has answered (details asked before then settle nothing).
    void SettleWrite();
    // The price step, VAT rate and currency of the delivered details (the view then takes its
    // snapshot).
    void ReportPriceStep();
    THTTPRIO &MainRIO() const;
    void SendHeader();

    // One write on the exchange, made only by Write below: Send marks the call whose failure
    // leaves the outcome unknown; Failed sorts a caught failure: an unknown outcome is kept, and
    // said when the write ends, any other goes to the view.
    class TWrite
    {
    public:
        // The header sent, then ACall on the main SOAP client: the call whose failure may leave
        // the outcome unknown.
        void Send(const std::function<void(IZemoServer &)> &ACall);
        TBidWriteResult Failed(const std::exception &e);
        bool Unknown() const { return static_cast<bool>(m_module.FUnknownOutcome); }

    private:
        friend class TBidsDataModule;
        explicit TWrite(TBidsDataModule &AModule) : m_module(AModule) { m_module.FUnknownOutcome = nullptr; }
        TBidsDataModule &m_module;
        bool m_sending = false;
    };
    // Runs a write: AWrite sends it through the TWrite it gets and asks for what it reloads. When
    // its answer never came, the trader is told as it ends, also when AWrite throws: the reload is
    // asked by then, so that the list shows what the exchange did before anything can be sent
    // again. Every write goes through here, so none leaves its notice unsaid.
    template <class F>
    std::invoke_result_t<F &, TWrite &> Write(F &&AWrite)
    {
        TWrite write(*this);
        std::invoke_result_t<F &, TWrite &> result{};
        std::exception_ptr escaped;
        try {
            result = AWrite(write);
        } catch (...) {
            escaped = std::current_exception();
        }
        SayUnknownOutcome();
        if (escaped)
            std::rethrow_exception(escaped);
        return result;
    }
    // The edit of a bid with its payment condition and delivery period, for a single good or a
    // combined lot: a correction of the own bid, or a counter-bid (AKind). ANewGood and
    // ANewDemand: the pending ones in, the exchange's answer out; the error is not raised.
    void SendWithConditions(TWrite &AWrite, TBidWrite AKind, const TDemandInfo &AInfo, int &ANewGood, int &ANewDemand,
                            QString &AErrMsg, int &AErrCode);
    // One call that names a bid; false when it failed (see TWrite::Failed).
    bool CallOnBid(TWrite &AWrite, const std::function<void(IZemoServer &, QString &, int &)> &ACall);
    // The request's fields every bid write carries, from the details; AOwnBid: a correction of
    // the own bid (else a bid on another trader's lot).
    TDemandInfo DetailsOfWrite(bool AOwnBid) const;
    // The delivery and payment texts, each on one line, the condition code and the currency.
    void AddTerms(TDemandInfo &AInfo) const;
    // The good's own texts (unit code, wood, mark, size, standard).
    void AddGoodTexts(TDemandInfo &AInfo) const;

    // ---- look-ups on the focused list bid ----
    // What a failed look-up leaves in its table: nothing, or what it showed before.
    enum class TLookupFailure { Emptied, Kept };
    // AFill asks the exchange and fills ATable; its failure goes to the view (and nothing
    // escapes).
    TLookupResult Lookup(TMemTable &ATable, TLookupFailure AOnFailure, const std::function<void()> &AFill);
    // A goods list of the bid (its analogs, the counter-bid variants, its original good):
    // AList is the exchange's call; its error is raised.
    using TGoodsListCall = bool (IZemoServer::*)(int, int, int, int, QString &, QString &, int &);
    void AskGoodsList(TGoodsListCall AList, QString &AResponse);
    // The delivery conditions linked to the bid's good. The exchange names a failure by its text
    // here; a code without one is no failure.
    void AskDeliveryLinks(QString &AResponse);

    // ---- prices ----
    // The change events both periods handle: a good's price and volume, the details' volume.
    void AttachPriceHandlers(TField::ChangeHandler AGoodsPrice, TField::ChangeHandler AGoodsVolume,
                             TField::ChangeHandler ADetailsVolume);
    // A good's change event whose answer walks the goods (sums, re-costs, the view's limits)
    // leaves the good it changed current: the goods grid follows the current good, and the
    // trader's next keys go where he typed, not into the good a walk ended on.
    TField::ChangeHandler KeepingTheGood(TField::ChangeHandler AHandler);
    // The VAT text of the details (empty when null) and their currency.
    QString DetailsActValue() const;
    QString DetailsValuta() const;
    // After a price change: the view learns the price step, VAT rate and currency again.
    void ReportPriceChange();
    // The corrected prices taken as the bid's: the details' Price := Cost, every good's Price :=
    // its CurPrice.
    void TakeCurPrices();
    // A single-good lot's details volume into its good; false when the lot is combined or has no
    // goods (nothing changes).
    bool SpreadSingleLotValue(double AVolume);

    // ---- the snapshot before editing and the checks against it ----
    // The fields both periods keep (APriceField: where the snapshot's PriceOffer is read).
    void SaveCommonInfo(const char *APriceField);
    bool CommonInfoChanged(const char *APriceField) const;
    // A good whose price field differs from its base, or whose volume differs from its base.
    bool GoodsChanged(const QString &APriceField, const QString &ABaseField) const;
    // The four condition texts are all filled.
    bool ConditionsFilled() const;
    // A text into the details (nothing without a bid).
    void SetDetailsText(const char *AField, const QString &AText);
    // A goods-list row (analog or original good) into the details: the good alone (the bid's unit
    // stays), or with its unit.
    enum class TGoodTaken { Good, GoodAndUnit };
    void TakeGoodIntoDetails(const TMemTable &ARow, TGoodTaken ATaken);

    const TAppSettings *FOwnAppSettings;
    const TTraderHeader *FOwnSOAPHeader;
    const TSessionType FSessionType;
    TBidsDataCallBacks FCallBacks;

    // ---- the tables and counters both periods have, which the shared cycle fills and reads ----
    TMemTable FList;       // the page of bids (a row is its lot)
    TMemTable FDetails;    // the one bid shown
    TMemTable FGoods;      // the goods of its lot
    TMemTable FCurrencies; // its currencies
    TMemTable FQueue;      // the counter-bid queue of the focused lot
    TMemTable FQueueGoods; // the goods of the focused counter-bid
    int FQueueGoodsOf = 0; // the counter-bid whose goods FQueueGoods holds, as asked when they came
    int FListCount = 0;    // bids that match the filter
    int FPageRows = 0;     // rows of the delivered page
    // The four workers' running counters: list, details, queue, counter-bid goods.
    int FListRunning = 0, FDetailsRunning = 0, FQueueRunning = 0, FQueueGoodsRunning = 0;
    // The bid's payment condition and delivery period: copies of the details worker's, or what
    // the view's dialogs returned.
    TPaymentCondition FPayment;
    TDeliveryPeriod FDelivery;

private:
    void OnDemandsLoaded(const TMemTable &ADemandsData, const TMemTable &ADatePostData, int ADemandsCount);
    void OnDemandInfoLoaded(const TMemTable &ADemandInfoData, const TMemTable &ACombinedDemandData,
                            const TMemTable &ACurrencyData, const TPaymentCondition &APaymentCondition,
                            const TDeliveryPeriod &ADeliveryPeriod);

    // The end of every write (Write): the failure of a write whose answer never came, said once.
    void SayUnknownOutcome();

    THTTPRIO *FOWNHTTPRIO;
    TCallBackBidsErrorProcedure FError;
    TCallBackResumeWork FResumeWork;
    std::exception_ptr FUnknownOutcome; // the running write's, until it ends
    // A write waits (FIdNewGood != 0) and the list asked after it has answered: the details it
    // asks (or any still on their way then) may unlock.
    bool FWriteListIn = false;
    std::vector<TMemTable *> FClearedAll;
    TPageClamp FPageClamp;
    quint64 FListAnswered = 0; // the list worker's question the list shows the answer to
    bool FListLoading = false;
    // A question of the list waits to be asked: the questions of one turn of the event loop (a
    // refresh, the tab shown, the display currency set back) are one request, with the inputs the
    // last of them left, asked once the turn is over and the grid knows its rows.
    bool FListWanted = false;
    bool FListWakePosted = false;
    std::function<bool()> FListRowsUnknown;
    // RequestList without the resume.
    void AskList(int AFrameNum);
    void PostListWake();
    void WakeList();

    TEventPtr FEventGetDemands;
    TEventPtr FEventGetDemandInfo;
    TEventPtr FEventGetAlterDemands;
    TEventPtr FEventGetAlterDemandInfo;
    QPointer<TGetDemandsThread> FGetDemandsThread;
    QPointer<TGetDemandInfoThread> FGetDemandInfoThread;
    QPointer<TGetAlterDemandsThread> FGetAlterDemandsThread;
    QPointer<TGetAlterDemandInfoThread> FGetAlterDemandInfoThread;
};
