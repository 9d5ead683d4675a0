#pragma once

// The data layer of the current-period bids view: one page of the bid list with its lot times,
// the details of one bid with the goods of its lot and its currencies, the counter-bid queue of a
// lot and the goods of one counter-bid, in tables the view's grids show. The workers, the merge
// of a reloaded page and the write path are those of both periods (TBidsDataModule); this module
// adds its period's rules: the panel modes' requests, the counter-bid chain, the one-second
// countdown, the bid on a lot and the counter-bid, and the lot's price arithmetic.
//
// It reaches the view only through the six callbacks of TDemandsDataModuleCallBacks.

#include "bids/common/BidsDataModule.h"

using TCallBackErrorDemandsFrameProcedure = TCallBackBidsErrorProcedure;

// The view's six methods the data module calls (each only when set).
struct TDemandsDataModuleCallBacks : TBidsDataCallBacks
{
    TCallBackErrorDemandsFrameProcedure ErrorDemandsFrame;
};

class TDemandsDataModule : public TBidsDataModule
{
public:
    // AContext: the view's context (settings, header, period data and the main SOAP client, for
    // the writes), whose objects outlive the data module. ASessionType: the session's type. The
    // four workers start here and wait; nothing is loaded until UpdateDemands. They stop with the
    // module.
    TDemandsDataModule(QObject *AOwner, const TViewContext &AContext, TSessionType ASessionType,
                       TDemandsDataModuleCallBacks ACallBacks);
    // Stops the workers before the tables they fill go.
    ~TDemandsDataModule() override;

    // ---- requests: record inputs and wake a worker, or empty tables; none waits ----
    void UpdateDemands(int AFrameNum);
    void UpdateDemandInfo(int AIdDemand, TInfoPanelMode ABtnID);
    void UpdateDemandInfoForBtn(int AIdDemand, TInfoPanelMode ABtnID);
    void UpdateDemandInfoForAddDemand(int AIdDemand);
    void UpdateAlterDemands();
    void UpdateAlterDemandInfo(int AIdAlterDemand);
    void UpdateDemandInfoForAlter();
    // One tick of the countdown (the view's one-second timer).
    void UpdateTimeInDemands();

    // ---- the lot's price arithmetic (goods in cdsCombinedDemands, totals in cdsDemandInfo) ----
    void RecalcPrices(bool AEdit, const QString &AActValue);
    void ChangePriceOfferInCombinedLot(int ARatio, double Price, bool ACheckMaxCost);
    void SaveMaxCurPrice();
    void SetMaxCurPrice();
    void SetMaxCost(const QString &AActValue);
    void SetNewPrice();
    void SetNewPriceOffer();
    void SetNewCost();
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
    // Lookups (L1-L3): each fills its table, empty after a failure, which goes to the view.
    // L1: the analogs of the focused list bid (in the counter-bid mode: the counter-bid variants).
    TLookupResult GoodsAnalog(TInfoPanelMode pr_button);
    // L2: the focused analog into the details.
    void UpdateGoodAnalog();
    // L3: the delivery conditions linked to the focused list good.
    TLookupResult GetIncotermDeliveryLink();
    void SaveInfoDemand();
    // AButton: the panel mode of the write (a correction compares the current prices, a bid the
    // offers).
    bool CheckDemandBeforAdd(TInfoPanelMode AButton);
    bool CheckLotValueByGoods(const QString &APriceField, const QString &AFieldCaption, QString &AErrorMsg);
    bool ChechDemandOnNull();

    // ---- tables: the shared ones (TBidsDataModule's) under this view's names, then its own ----
    TMemTable &cdsDemands = FList;
    TMemTable &cdsDemandInfo = FDetails;
    TMemTable &cdsCombinedDemands = FGoods;
    TMemTable &cdsCurrency = FCurrencies;
    TMemTable &cdsAlterDemands = FQueue;
    TMemTable &cdsAlterCombinedDemands = FQueueGoods;
    TMemTable cdsDatePost; // the lot times of the countdown
    TMemTable cdsGoodAnalog;
    TMemTable cdsUslPostLink;

    // ---- state the view and the writes read or set (the shared counters and records) ----
    int &FDemandsCount = FListCount;     // bids that match the filter
    int &FGetDemandsCount = FPageRows;   // rows of the delivered page
    // The payment condition and delivery period of the bid being edited.
    TPaymentCondition &FPaymentCondition = FPayment;
    TDeliveryPeriod &FDeliveryPeriod = FDelivery;
    // An analog was chosen for the bid being edited (the view clears it when a mode opens).
    bool PrAnalog = false;
    int &FDemandsIsRunning = FListRunning;
    int &FDemandInfoIsRunning = FDetailsRunning;
    int &FAlterDemansIsRunning = FQueueRunning;
    int &FAlterDemandInfoIsRunning = FQueueGoodsRunning;

    // The details asked for are those of the bid a write named (a correction's new bid), and
    // have not arrived yet: the list may still show the bid it replaced.
    bool WrittenBidAwaited() const { return FWrittenBid > 0 && FWrittenBid == FDemandInfo.IdDemand; }

private:
    // The period's rules after an answer.
    void ListTimesDelivered(const TMemTable &ADatePostData) override;
    bool ReloadWrittenBid() override;
    void DetailsDelivered() override;
    void DetailsFailed() override;
    // Leaving the queue mode ends the counter-bid chain.
    void DefaultDemandSet() override;
    void OnAlterDemandsLoaded(const TMemTable &AAlterDemandsData) override;
    void OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData, const TPaymentCondition &,
                                 const TDeliveryPeriod &) override;

    // The details request of UpdateDemandInfo; true when the worker was woken.
    bool RequestDemandInfo(int AIdDemand, TInfoPanelMode ABtnID);
    int ListIdDemand() const;
    TDemandInfo BuildDemandInfo(TBidWrite AWrite, const QString &AActValue);
    // The correction (W1) or the counter-bid (W3), the bid on a lot (W2), the withdrawal of the own
    // counter-bid (W4): each inside Write.
    TBidWriteResult SendWithTerms(TWrite &write, TBidWrite AWrite, const QString &AActValue);
    TBidWriteResult SendBidOnLot(TWrite &write, const QString &AActValue);
    bool WithdrawCounterBid(TWrite &write);
    // The end of every write: reload the list, which reloads the written bid's details and so
    // unlocks the view.
    void FinishWrite(int AIdNewDemand, int AIdGood);
    void AttachPriceEvents();
    void ShowPriceMessage(const QString &AText) const;

    const TPeriodData *FOwnPeriodData;
    int FWrittenBid = 0; // the bid a write named, while its details are on their way

    // The counter-bid chain (queue, goods of a counter-bid, the own lot's details in mode 5) is
    // numbered like a worker's questions: a new queue asked for, or the panel leaving the queue
    // mode, starts a new number, and a queue or goods answer stamped with an older one is
    // dropped, so a chain answered late never switches the panel back to the queue mode.
    quint64 FAlterChain = 0;
    quint64 FAlterDemandsChain = 0;    // the chain the queue was asked for
    quint64 FAlterDemandInfoChain = 0; // the chain the counter-bid's goods were asked for
    void EndAlterChain(TInfoPanelMode ABtnID);
};
