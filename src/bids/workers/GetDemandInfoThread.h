#pragma once

// The bid-details worker: one bid with its payment condition and delivery period, the currencies
// its good may be offered in, a buyer's fund and the goods of its lot with VAT and totals, for
// the information panel of the current or the third period's view. No retry.

#include "bids/BidModes.h"
#include "bids/workers/BidRules.h"
#include "core/ClientTypes.h"
#include "core/WorkerThread.h"
#include "core/ZemoServerClasses.h"
#include "table/MemTable.h"

#include <QPointer>

#include <functional>
#include <memory>

// The owner's request fields the worker reads in its input step.
struct TDemandInfoRequest
{
    int IdDemand = 0; // the bid
    TInfoPanelMode BtnID = TInfoPanelMode::Info; // the panel mode the details are for (current period only)
};

// Data callback (main thread): the bid row, the goods of its lot, the offered currencies, and
// the bid's payment condition and delivery period. All stay the worker's: copy what you keep.
using TCallBackGetDemandInfoProcedure =
    std::function<void(const TMemTable &ADemandInfoData, const TMemTable &ACombinedDemandData,
                       const TMemTable &ACurrencyData, const TPaymentCondition &APaymentCondition,
                       const TDeliveryPeriod &ADeliveryPeriod)>;

// The worker's result tables and their fillers.
class TGetDemandInfoDataModuleThread
{
public:
    explicit TGetDemandInfoDataModuleThread(TBidPeriod APeriod);

    void CreateDataSet();
    void CloseDataSet();

    // The currency list: ID = field 0, Value = field 1 (at least two fields a row).
    void GetOwnCurrency(const QString &CurrencyString);
    // Empties the bid and goods tables and maps the bid object into one bid row. ABtnID, ANaprav
    // (the trader's direction) and ATypeSession choose the VAT fields and the client (current
    // period only).
    void GetOwnDemandInfo(int AIdDemand, TInfoPanelMode ABtnID, TDirection ANaprav, TSessionType ATypeSession,
                          const TDemandInfo &ADemandInfo);
    // The goods of the lot (27 fields a row) with VAT per row, then the totals into the bid row.
    void GetOwnCombinedDemandInfo(TInfoPanelMode ABtnID, const QString &ACombinedDemandsString);

    TBidPeriod Period() const { return m_period; }

    TMemTable cdsDemandInfoThread;
    TMemTable cdsCombinedDemandsThread;
    TMemTable cdsCurrencyThread;

private:
    TBidPeriod m_period;
};

class TGetDemandInfoThread final : public TWorkerThread
{
public:
    // ATypeSession: the session's type when created (current period only).
    // ARequestAdr belongs to AOwner and is read in the input step only.
    // Start with StartThread<TGetDemandInfoThread>(...).
    TGetDemandInfoThread(TBidPeriod APeriod, TEventPtr AEvent, const TWorkerConnection &AConnection,
                         TSessionType ATypeSession,
                         const TDemandInfoRequest *ARequestAdr, TCallBackGetDemandInfoProcedure ACallBack,
                         TCallBackThreadIsRunningProcedure ARunning, TCallBackErrorThreadProcedure AError,
                         QObject *AOwner);

protected:
    void ReadInputs() override;
    void Poll() override;
    void DeliverData() override;

private:
    TBidPeriod FPeriod;
    TSessionType FTypeSession = TSessionType::BuyBids;
    const TDemandInfoRequest *FRequestAdr = nullptr;
    TCallBackGetDemandInfoProcedure FCallBackGetDemandInfoProcedure;
    std::unique_ptr<TGetDemandInfoDataModuleThread> FDataModule;
    TDemandInfo FDemandInfo;
    TPaymentCondition FPayCondition;
    TDeliveryPeriod FDeliveryPeriod;

    // Copies taken in the input step.
    int FIdDemandInfo = 0;
    TInfoPanelMode FBtnID = TInfoPanelMode::Info;
    bool FAddDemandMode = false;
};
