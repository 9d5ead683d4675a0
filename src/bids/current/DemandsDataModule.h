#pragma once

// The data layer of the current-period bids view: one page of the bid list, the details of one
// bid with the goods of its lot and its currencies, the counter-bid queue of a lot and the goods
// of one counter-bid, in tables the view's grids show. It owns the four workers that load them,
// decides when each is woken and with which inputs, takes their results over in the main thread,
// keeps the page and the focused lot across reloads and runs the one-second countdown.
//
// It reaches the view only through the six callbacks of TDemandsDataModuleCallBacks. The writes
// on bids and the lot's price arithmetic work on the same tables and fields.

#include "bids/BidDataOps.h"
#include "bids/workers/GetAlterDemandInfoThread.h"
#include "bids/workers/GetAlterDemandsThread.h"
#include "bids/workers/GetDemandInfoThread.h"
#include "bids/workers/GetDemandsThread.h"
#include "shell/FrameInterface.h"
#include "shell/ZemoServerClasses.h"
#include "shell/kvrZTClasses.h"
#include "table/MemTable.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class TAppSettings;
class THTTPRIO;

using TCallBackRefreshIntarface = std::function<void()>;
using TCallBackGetAlterDemandInfo = std::function<void()>;
using TCallBackSetPriceStepProcedure =
    std::function<void(double AStep, const QString &AActValue, const QString &ACurrency, bool ANeedRefreshDemandInfo)>;
using TCallBackLockInterfaceProcedure = std::function<void(bool Lock)>;
using TCallBackErrorDemandsFrameProcedure = std::function<void(const std::exception &ErrorExc)>;

// The three bid writes and how one ended: sent and accepted, declined (the trader said No to the
// exchange's question, or the exchange only warned), not sent (the details were still loading),
// failed (the error went to the view's error callback), or unknown (no answer came: the exchange
// may have carried it out; the trader is told and the view stays locked until the list is back).
enum class TBidWrite { Correction, Opposite, Counter };
enum class TBidWriteResult { Sent, Declined, Skipped, Failed, Unknown };

// The view's six methods the data module calls (each only when set).
struct TDemandsDataModuleCallBacks
{
    TCallBackSendSOAPHeader SendSOAPHeader;       // the main SOAP client's header (default: the context's)
    TCallBackRefreshIntarface RefreshIntarface;   // counters, page label and focused bid
    TCallBackSetPriceStepProcedure SetPriceStep;  // price step, VAT rate and currency of the details
    TCallBackLockInterfaceProcedure LockInterface;
    TCallBackGetAlterDemandInfo GetAlterDemandInfo; // re-evaluate the counter-bid panel
    TCallBackErrorDemandsFrameProcedure ErrorDemandsFrame;
};

class TDemandsDataModule : public QObject
{
public:
    // AContext: the view's context (settings, header, period data and the main SOAP client, for
    // the writes), whose objects outlive the data module. The four workers start here and wait;
    // nothing is loaded until UpdateDemands.
    TDemandsDataModule(QObject *AOwner, const TViewContext &AContext, TDemandsDataModuleCallBacks ACallBacks);
    // Stops the four workers; an answer on its way is dropped.
    ~TDemandsDataModule() override;

    // ---- requests: record inputs and wake a worker, or empty tables; none waits ----
    void UpdateDemands(int AFrameNum);
    void UpdateDemandInfo(int AIdDemand, int ABtnID);
    void UpdateDemandInfoForBtn(int AIdDemand, int ABtnID);
    void UpdateDemandInfoForAddDemand(int AIdDemand);
    void UpdateAlterDemands();
    void UpdateAlterDemandInfo(int AIdAlterDemand);
    void UpdateDemandInfoForAlter();
    void FilterOwnDemands(int AIdTrader, int AType);
    void FiltringData(int AFilterNumLot, const QString &AFilterNameGood, const QString &AFilterSort,
                      const QString &AFilterUslPost, const QString &AFilterUnit, const QString &AFilterCurrency,
                      double AFilterLotValue, double AFilterPrice, int AFilterOrderBy);
    void SetOrderBy(int AOrderBy);
    void SetFiltrCodeVal();
    // One tick of the countdown (the view's one-second timer).
    void UpdateTimeInDemands();
    void ClearAllDataSets();
    void ClearDemandInfo();
    void SetDefaultDemandId();
    // Sum of LotValue over the lot's goods; leaves the goods on their first row.
    double GetLotValue();

    // ---- the lot's price arithmetic (goods in cdsCombinedDemands, totals in cdsDemandInfo) ----
    void RecalcPrices(bool AEdit, const QString &AActValue);
    void ChangeCurPriceInCombinedLot(int ARatio);
    void ChangePriceOfferInCombinedLot(int ARatio, double Price, bool ACheckMaxCost);
    void SaveMaxCurPrice();
    void SetMaxCurPrice();
    void SetMaxCost(const QString &AActValue);
    void SetNewPrice();
    void SetNewPriceOffer();
    void SetNewCost();
    void SetNewLotValue();
    void FillCounterBidComparison();
    // The field-change events (attached in the constructor).
    void cdsCombinedDemandsCurPriceChange(TField &Sender);
    void cdsCombinedDemandsLotValueChange(TField &Sender);
    void cdsCombinedDemandsPriceOfferChange(TField &Sender);
    void cdsDemandInfoLotValueChange(TField &Sender);

    // ---- writes (main thread, on the main SOAP client); each forwards its errors to the view ----
    TBidWriteResult UpdateEditDemand(const QString &AActValue);
    TBidWriteResult UpdateAddDemand(const QString &AActValue);
    TBidWriteResult UpdateAddAlterDemand(const QString &AActValue);
    bool DelAlterDemand();
    bool SetObservedDemand(int p_Add_Del_Sign);
    // Lookups (L1-L3): each fills its table, empty after a failure, which goes to the view.
    // L1: the analogs of the focused list bid (pr_button 3: the counter-bid variants).
    bool GoodsAnalog(int pr_button);
    // L2: the focused analog into the details.
    void UpdateGoodAnalog();
    // L3: the delivery conditions linked to the focused list good.
    bool GetIncotermDeliveryLink();
    void SetPaymentCondition();
    void SetDeliveryPeriod();
    void SaveInfoDemand();
    bool CheckDemandBeforAdd(int AButton);
    bool CheckLotValueByGoods(const QString &APriceField, const QString &AFieldCaption, QString &AErrorMsg);
    bool ChechDemandOnNull();
    // The ID of the bid's currency by its name, in any letter case; EBidInputError when the
    // bid's currency list has no such currency.
    QString CurrencyIdByValue(const QString &AValue) const;

    // ---- tables ----
    TMemTable cdsDemands;
    TMemTable cdsDatePost;
    TMemTable cdsDemandInfo;
    TMemTable cdsCombinedDemands;
    TMemTable cdsCurrency;
    TMemTable cdsAlterDemands;
    TMemTable cdsAlterCombinedDemands;
    TMemTable cdsGoodAnalog;
    TMemTable cdsUslPostLink;

    // ---- state the view and the writes read or set ----
    TDemandsRequest FDemands;          // the list worker's inputs; FDemands.FrameNum is the page
    TDemandInfoRequest FDemandInfo;    // the details worker's inputs: (bid, mode) shown
    int FIdGood = 0;                   // the counter-bid list worker's input
    int FIdAlterDemand = 0;            // the counter-bid details worker's input
    int FIdNewDemand = 0;              // > 0: reload the details after the next list answer
    int FIdNewGood = 0;                // != 0: a write waits; the next details delivery unlocks
    int FDemandsCount = 0;             // bids that match the filter
    int FGetDemandsCount = 0;          // rows of the delivered page
    TDemandInfoClass FDemandInfoClass; // the bid before editing
    // The payment condition and delivery period of the bid being edited: copies of what the
    // details worker delivered, or what the view's dialogs returned.
    TPaymentCondition FPaymentCondition;
    TDeliveryPeriod FDeliveryPeriod;
    // An analog was chosen for the bid being edited (the view clears it when a mode opens).
    bool PrAnalog = false;
    int FDemandsIsRunning = 0;
    int FDemandInfoIsRunning = 0;
    int FAlterDemansIsRunning = 0;
    int FAlterDemandInfoIsRunning = 0;

    // The list shows the answer to the latest question asked of the list worker (a page, a
    // filter, a reload); false while a newer question is on its way.
    bool ListAnswered() const;

    int FrameNum() const { return FDemands.FrameNum; }
    int BtnID() const { return FDemandInfo.BtnID; }
    int IdDemand() const { return FDemandInfo.IdDemand; }
    // The details asked for are those of the bid a write named (a correction's new bid), and
    // have not arrived yet: the list may still show the bid it replaced.
    bool WrittenBidAwaited() const { return FWrittenBid > 0 && FWrittenBid == FDemandInfo.IdDemand; }

private:
    void OnDemandsLoaded(const TMemTable &ADemandsData, const TMemTable &ADatePostData, int ADemandsCount);
    void OnDemandInfoLoaded(const TMemTable &ADemandInfoData, const TMemTable &ACombinedDemandData,
                            const TMemTable &ACurrencyData, const TPaymentCondition &APaymentCondition,
                            const TDeliveryPeriod &ADeliveryPeriod);
    void OnAlterDemandsLoaded(const TMemTable &AAlterDemandsData);
    void OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData);
    void Forward(const std::exception &e);

    // The details request of UpdateDemandInfo; true when the worker was woken.
    bool RequestDemandInfo(int AIdDemand, int ABtnID);
    int ListIdDemand() const;
    THTTPRIO &MainRIO() const;
    void SendHeader();
    TDemandInfo BuildDemandInfo(TBidWrite AWrite, const QString &AActValue);
    // The correction (W1) or the counter-bid (W3).
    TBidWriteResult SendWithTerms(TBidWrite AWrite, const QString &AActValue);
    // The end of every write: reload the list, which reloads the written bid's details and so
    // unlocks the view.
    void FinishWrite(int AIdNewDemand, int AIdGood);
    void AttachPriceEvents();
    // The VAT text of the details (empty when null) and their currency.
    QString DetailsActValue() const;
    QString DetailsValuta() const;
    void ShowPriceMessage(const QString &AText) const;

    const TAppSettings *FOwnAppSettings;
    const TTraderHeader *FOwnSOAPHeader;
    const TPeriodData *FOwnPeriodData;
    THTTPRIO *FOWNHTTPRIO;
    TDemandsDataModuleCallBacks FCallBacks;
    TPageClamp FPageClamp;
    int FWrittenBid = 0; // the bid a write named, while its details are on their way

    TEventPtr FEventGetDemands;
    quint64 FListAnswered = 0; // the list worker's question the list shows the answer to
    // The counter-bid chain (queue, goods of a counter-bid, the own lot's details in mode 5) is
    // numbered like a worker's questions: a new queue asked for, or the panel leaving the queue
    // mode, starts a new number, and a queue or goods answer stamped with an older one is
    // dropped, so a chain answered late never switches the panel back to the queue mode.
    quint64 FAlterChain = 0;
    quint64 FAlterDemandsChain = 0;    // the chain the queue was asked for
    quint64 FAlterDemandInfoChain = 0; // the chain the counter-bid's goods were asked for
    void EndAlterChain(int ABtnID);
    TEventPtr FEventGetDemandInfo;
    TEventPtr FEventGetAlterDemands;
    TEventPtr FEventGetAlterDemandInfo;
    QPointer<TGetDemandsThread> FGetDemandsThread;
    QPointer<TGetDemandInfoThread> FGetDemandInfoThread;
    QPointer<TGetAlterDemandsThread> FGetAlterDemandsThread;
    QPointer<TGetAlterDemandInfoThread> FGetAlterDemandInfoThread;
};
