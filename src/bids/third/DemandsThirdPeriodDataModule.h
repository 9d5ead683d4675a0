#pragma once

// The data layer of the third-period bids view. In the third period a trader corrects the own
// bids and works through the counter-bids on the own lots: admits one, rejects one, or takes its
// terms over into the own bid before correcting it; a bid placed on an analog good may go back
// to the lot's initial good.
//
// Built like the current-period module: one page of the bid list, the details of one bid with
// the goods of its lot and its currencies, the counter-bid queue of a lot and the goods of one
// counter-bid, loaded by the four third-period workers; the same waking, receiving, filtering,
// paging and write-and-reload protocol, and the price arithmetic of a correction. No countdown.
//
// It reaches the view only through the callbacks of TDemandsThirdPeriodDataModuleCallBacks.

#include "bids/BidDataOps.h"
#include "bids/current/DemandsDataModule.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

using TCallBackErrorDemandsThirdFrameProcedure = std::function<void(const std::exception &ErrorExc)>;

// The view's methods the data module calls (each only when set).
struct TDemandsThirdPeriodDataModuleCallBacks
{
    TCallBackSendSOAPHeader SendSOAPHeader;       // the main SOAP client's header (default: the context's)
    TCallBackRefreshIntarface RefreshIntarface;   // counters, page label and focused bid
    // Price step, VAT rate and currency of the details; true after a details delivery (the view
    // then takes the snapshot with SaveInfoDemand).
    TCallBackSetPriceStepProcedure SetPriceStep;
    TCallBackLockInterfaceProcedure LockInterface;
    TCallBackGetAlterDemandInfo GetAlterDemandInfo; // re-evaluate the counter-bid panel
    TCallBackErrorDemandsThirdFrameProcedure ErrorDemandsThirdFrame;
};

class TDemandsThirdPeriodDataModule : public QObject
{
public:
    // AContext: the view's context (settings, header and the main SOAP client, for the writes),
    // whose objects outlive the data module. The four workers start here and wait; nothing is
    // loaded until UpdateDemandsThird.
    TDemandsThirdPeriodDataModule(QObject *AOwner, const TViewContext &AContext,
                                  TDemandsThirdPeriodDataModuleCallBacks ACallBacks);
    // Stops the four workers; an answer on its way is dropped.
    ~TDemandsThirdPeriodDataModule() override;

    // ---- requests: record inputs and wake a worker, or empty tables; none waits ----
    void UpdateDemandsThird(int AFrameNum);
    // The details of the focused list bid for the panel mode (1 correction, 5 counter-bid queue).
    void UpdateDemandThirdInfo(int ABtnID);
    // The counter-bid queue of the focused lot (asked whether or not the row shows counter-bids).
    void UpdateAlterDemandsThird();
    // The goods of the focused counter-bid.
    void UpdateAlterDemandThirdInfo();
    void FilterOwnDemands(int AIdTrader, int AType);
    void FiltringData(int AFilterNumLot, const QString &AFilterNameGood, const QString &AFilterSort,
                      const QString &AFilterUslPost, const QString &AFilterUnit, const QString &AFilterCurrency,
                      double AFilterLotValue, double AFilterPrice, int AFilterOrderBy);
    void SetOrderBy(int AOrderBy);
    void SetFiltrCodeVal();
    // Empties all nine tables, page 0, counts 0, then the refresh callback.
    void ClearAllDataSets();
    void ClearDemandInfo();
    void SetDefaultDemandId();
    // Sum of LotValue over the lot's goods; leaves the goods on their first row.
    double GetLotValue();

    // ---- the correction's price arithmetic (goods in cdsCombinedDemandsThird) ----
    void RecalcPrices(const QString &AActValue);
    void ChangeCurPriceInCombinedLot(int ARatio);
    // The focused counter-bid's values beside the own goods (none for a good it lacks).
    void SetCurPriceAlter();
    void SetNewPrice();
    void SetNewLotValue();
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
    bool SetObservedDemand(int p_Add_Del_Sign);
    // Take the focused counter-bid's terms into the own bid (nothing is sent).
    void ApplyAlterDemand();
    bool GoodsAnalog();
    bool GoodsOriginal();
    // Copy the focused row of cdsGoodOriginal into the details.
    void UpdateGoodOriginal();
    bool GetIncotermDeliveryLinkThrid();
    // The VAT rule after a change of the bid's currency.
    void SetAct();
    void SetPaymentCondition();
    void SetDeliveryPeriod();
    void SaveInfoDemand();
    bool CheckDemandBeforAdd();
    bool CheckLotValueByGoods(QString &AErrorMsg);
    bool ChechDemandOnNull();
    // The ID of the bid's currency by its name, in any letter case; EBidInputError when the
    // bid's currency list has no such currency.
    QString CurrencyIdByValue(const QString &AValue) const;

    // ---- tables ----
    TMemTable cdsDemandsThird;
    TMemTable cdsDemandThirdInfo;
    TMemTable cdsCombinedDemandsThird;
    TMemTable cdsCurrencyThird;
    TMemTable cdsAlterDemandsThird;
    TMemTable cdsAlterCombinedDemandsThird;
    TMemTable cdsGoodOriginal;
    TMemTable cdsUslPostLinkThrid;
    TMemTable cdsGoodAnalog;
    // The goods-analog chooser's sources.
    TMemTable *dsGoodAnalog() { return &cdsGoodAnalog; }
    TMemTable *dsGoodOriginal() { return &cdsGoodOriginal; }

    // ---- state the view and the writes read or set ----
    TDemandsRequest FDemands;          // the list worker's inputs; FDemands.FrameNum is the page
    TDemandInfoRequest FDemandInfo;    // (bid, mode) shown; the worker reads the bid only
    int FIdGood = 0;                   // the counter-bid list worker's input
    int FIdAlterDemand = 0;            // the counter-bid details worker's input
    int FIdNewDemand = 0;              // > 0: reload the details after the next list answer
    int FIdNewGood = 0;                // != 0: a write waits; the next details delivery unlocks
    int FDemandsThirdCount = 0;        // bids that match the filter
    int FGetDemandsThirdCount = 0;     // rows of the delivered page
    TDemandInfoClass FDemandInfoClass; // the bid before editing
    // The bid's payment condition and delivery period (copies of the details worker's, of the
    // counter-bid's after ApplyAlterDemand, or what the view's dialogs returned), and those of
    // the focused counter-bid.
    TPaymentCondition FPaymentConditionThird;
    TDeliveryPeriod FDeliveryPeriodThird;
    TPaymentCondition FAlterPaymentConditionThird;
    TDeliveryPeriod FAlterDeliveryPeriodThird;
    int FDemandsThirdIsRunning = 0;
    int FDemandThirdInfoIsRunning = 0;
    int FAlterDemansThirdIsRunning = 0;
    int FAlterDemandThirdInfoIsRunning = 0;

    // The list shows the answer to the latest question asked of the list worker; false while a
    // newer question is on its way.
    bool ListAnswered() const
    {
        return FEventGetDemandsThird && FListAnswered == FEventGetDemandsThird->Generation();
    }

    int FrameNum() const { return FDemands.FrameNum; }
    int BtnID() const { return FDemandInfo.BtnID; }
    int IdDemand() const { return FDemandInfo.IdDemand; }

private:
    void OnDemandsLoaded(const TMemTable &ADemandsThirdData, int ADemandsThirdCount);
    void OnDemandInfoLoaded(const TMemTable &ADemandthirdInfoData, const TMemTable &ACombinedDemandsThirdData,
                            const TMemTable &ACurrencyThirdData, const TPaymentCondition &APaymentConditionThird,
                            const TDeliveryPeriod &ADeliveryPeriodThird);
    void OnAlterDemandsLoaded(const TMemTable &AAlterDemandsThirdData);
    void OnAlterDemandInfoLoaded(const TMemTable &AAlterCombinedDemandData,
                                 const TPaymentCondition &AAlterPaymentConditionThird,
                                 const TDeliveryPeriod &AAlterDeliveryPeriodThird);
    void Forward(const std::exception &e);
    void CallGetAlterDemandInfo();
    // The details request of UpdateDemandThirdInfo; true when the worker was woken.
    bool RequestDemandThirdInfo(int ABtnID);
    // A goods list of ten fields a row (analogs, the original good) into the table.
    void FillGoodsList(TMemTable &ATable, const QString &AResponse, bool AWithBuyUnit);
    // Admit, reject or withdraw: one call by bid id, errors to the view.
    enum class TDecision { Accept, Reject, Withdraw };
    bool DecideDemand(TDecision ADecision, int AIdDemand);
    THTTPRIO &MainRIO() const;
    void SendHeader();
    TDemandInfo BuildDemandInfo(const QString &AActValue);
    void AttachPriceEvents();
    QString DetailsActValue() const;
    QString DetailsValuta() const;

    const TAppSettings *FOwnAppSettings;
    const TTraderHeader *FOwnSOAPHeader;
    THTTPRIO *FOWNHTTPRIO;
    TDemandsThirdPeriodDataModuleCallBacks FCallBacks;
    TPageClamp FPageClamp;

    TEventPtr FEventGetDemandsThird;
    quint64 FListAnswered = 0; // the list worker's question the list shows the answer to
    TEventPtr FEventGetDemandThirdInfo;
    TEventPtr FEventGetAlterDemandsThird;
    TEventPtr FEventGetAlterDemandThirdInfo;
    QPointer<TGetDemandsThread> FGetDemandsThirdThread;
    QPointer<TGetDemandInfoThread> FGetDemandThirdInfoThread;
    QPointer<TGetAlterDemandsThread> FGetAlterDemandsThirdThread;
    QPointer<TGetAlterDemandInfoThread> FGetAlterDemandThirdInfoThread;
};
