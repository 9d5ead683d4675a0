#pragma once

// The data layer of the third-period bids view. In the third period a trader corrects the own
// bids and works through the counter-bids on the own lots: admits one, rejects one, or takes its
// terms over into the own bid before correcting it; a bid placed on an analog good may go back
// to the lot's initial good.
//
// The list, details, queue and counter-bid goods, their workers, the merge of a reloaded page
// and the write path are those of both periods (TBidsDataModule), here on the third-period
// tables; this module adds its period's rules: the panel modes' requests, the queue reloaded
// with every details delivery in the queue mode, the decisions on counter-bids and the price
// arithmetic of a correction. No countdown.
//
// It reaches the view only through the callbacks of TDemandsThirdPeriodDataModuleCallBacks.

#include "bids/common/BidsDataModule.h"

using TCallBackErrorDemandsThirdFrameProcedure = TCallBackBidsErrorProcedure;

// The view's methods the data module calls (each only when set). Its price step callback's
// true (after a details delivery) makes the view take the snapshot with SaveInfoDemand.
struct TDemandsThirdPeriodDataModuleCallBacks : TBidsDataCallBacks
{
    TCallBackErrorDemandsThirdFrameProcedure ErrorDemandsThirdFrame;
};

class TDemandsThirdPeriodDataModule : public TBidsDataModule
{
public:
    // AContext: the view's context (settings, header and the main SOAP client, for the writes),
    // whose objects outlive the data module. ASessionType: the session's type. The four workers
    // start here and wait; nothing is loaded until UpdateDemandsThird.
    TDemandsThirdPeriodDataModule(QObject *AOwner, const TViewContext &AContext, TSessionType ASessionType,
                                  TDemandsThirdPeriodDataModuleCallBacks ACallBacks);
    // Stops the workers before the tables they fill go.
    ~TDemandsThirdPeriodDataModule() override;

    // ---- requests: record inputs and wake a worker, or empty tables; none waits ----
    void UpdateDemandsThird(int AFrameNum);
    // The details of the focused list bid for the panel mode (Correct or Queue).
    void UpdateDemandThirdInfo(TInfoPanelMode ABtnID);
    // The counter-bid queue of the focused lot (asked whether or not the row shows counter-bids).
    void UpdateAlterDemandsThird();
    // The goods of the focused counter-bid.
    void UpdateAlterDemandThirdInfo();

    // ---- the correction's price arithmetic (goods in cdsCombinedDemandsThird) ----
    void RecalcPrices(const QString &AActValue);
    // The focused counter-bid's values beside the own goods (none for a good it lacks).
    void SetCurPriceAlter();
    void SetNewPrice();
    // The field-change events (attached in the constructor).
    void cdsDemandThirdInfoLotValueChange(TField &Sender);
    void cdsCombinedDemandsThirdCurPriceChange(TField &Sender);
    void cdsCombinedDemandsThirdLotValueChange(TField &Sender);

    // ---- writes and lookups (main thread, on the main SOAP client) ----
    // Correct the own bid shown in the details; its errors go to the view's error callback.
    TBidWriteResult UpdateEditDemand(const QString &AActValue);
    // Admit / reject the focused counter-bid; the queue is reloaded in any case. False when the
    // exchange refused (the error went to the view).
    bool DopuskDemandCrossAnalog();
    bool DeleteDemandCrossAnalog();
    // Withdraw the focused list bid (not offered by the view).
    bool DeleteDemand();
    // Take the focused counter-bid's terms into the own bid (nothing is sent). Nothing is taken
    // while CounterBidTermsIn() is false.
    void ApplyAlterDemand();
    // The focused counter-bid's goods stand beside the own goods now shown: they came after the
    // last details delivery (which reloads the goods without them) and after the last change of
    // the counter-bid in focus.
    bool CounterBidTermsIn() const { return FCounterBidTermsIn; }
    // The look-ups: a failure keeps what the table showed.
    TLookupResult GoodsAnalog();
    TLookupResult GoodsOriginal();
    // Copy the focused row of cdsGoodOriginal into the details.
    void UpdateGoodOriginal();
    TLookupResult GetIncotermDeliveryLinkThrid();
    // The VAT rule after a change of the bid's currency.
    void SetAct();
    void SaveInfoDemand();
    bool CheckDemandBeforAdd();
    bool CheckLotValueByGoods(QString &AErrorMsg);
    bool ChechDemandOnNull();

    // ---- tables: the shared ones (TBidsDataModule's) under this view's names, then its own ----
    TMemTable &cdsDemandsThird = FList;
    TMemTable &cdsDemandThirdInfo = FDetails;
    TMemTable &cdsCombinedDemandsThird = FGoods;
    TMemTable &cdsCurrencyThird = FCurrencies;
    TMemTable &cdsAlterDemandsThird = FQueue;
    TMemTable &cdsAlterCombinedDemandsThird = FQueueGoods;
    TMemTable cdsGoodOriginal;
    TMemTable cdsUslPostLinkThrid;
    TMemTable cdsGoodAnalog;
    // The goods-analog chooser's sources.
    TMemTable *dsGoodAnalog() { return &cdsGoodAnalog; }
    TMemTable *dsGoodOriginal() { return &cdsGoodOriginal; }

    // ---- state the view and the writes read or set (the shared counters and records first) ----
    int &FDemandsThirdCount = FListCount;    // bids that match the filter
    int &FGetDemandsThirdCount = FPageRows;  // rows of the delivered page
    // The bid's payment condition and delivery period (the details worker's, the counter-bid's
    // after ApplyAlterDemand, or what the view's dialogs returned), and those of the focused
    // counter-bid.
    TPaymentCondition &FPaymentConditionThird = FPayment;
    TDeliveryPeriod &FDeliveryPeriodThird = FDelivery;
    TPaymentCondition FAlterPaymentConditionThird;
    TDeliveryPeriod FAlterDeliveryPeriodThird;
    int &FDemandsThirdIsRunning = FListRunning;
    int &FDemandThirdInfoIsRunning = FDetailsRunning;
    int &FAlterDemansThirdIsRunning = FQueueRunning;
    int &FAlterDemandThirdInfoIsRunning = FQueueGoodsRunning;

private:
    // The period's rules after an answer.
    bool ReloadWrittenBid() override;
    void DetailsDelivered() override;
    void OnAlterDemandsLoaded(const TMemTable &AAlterDemandsThirdData) override;
    void OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData,
                                 const TPaymentCondition &AAlterPaymentConditionThird,
                                 const TDeliveryPeriod &AAlterDeliveryPeriodThird) override;
    // The details request of UpdateDemandThirdInfo; true when the worker was woken.
    bool RequestDemandThirdInfo(TInfoPanelMode ABtnID);
    // A goods list of ten fields a row (analogs, the original good) into the table.
    void FillGoodsList(TMemTable &ATable, const QString &AResponse, bool AWithBuyUnit);
    // Asks for a goods list and fills the table.
    TLookupResult LoadGoodsList(TGoodsListCall AList, TMemTable &ATable, bool AWithBuyUnit);
    // Admit, reject or withdraw: one call by bid id, errors to the view.
    enum class TDecision { Accept, Reject, Withdraw };
    bool DecideDemand(TWrite &write, TDecision ADecision, int AIdDemand);
    // The correction, inside Write.
    TBidWriteResult SendCorrection(TWrite &write, const QString &AActValue);
    TDemandInfo BuildDemandInfo(const QString &AActValue);
    void AttachPriceEvents();

    bool FCounterBidTermsIn = false;
};
