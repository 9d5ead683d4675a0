#pragma once

// The deals view's data module: the tables the view shows (deals, units, the focused deal's
// details and goods), the request fields its two workers read, the workers themselves and the
// deal report's run.

#include "core/FrameInterface.h"
#include "shell/deals/DealReport.h"
#include "core/WorkerThread.h"
#include "table/MemTable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TMemTableModel;
class TGetDealsThread;
class TGetDealInfoThread;

using TCallBackRefreshInterfaceProcedure = std::function<void()>;
using TCallBackRefreshDealInfoProcedure = std::function<void()>;
// Which worker failed: its errors are shown one box at a time.
enum class TDealsErrorSource { Deals, DealInfo };
using TCallBackErrorDealsFrameProcedure = std::function<void(const std::exception &ErrorExc, TDealsErrorSource)>;

class TDealsDataModule : public QObject
{
    Q_OBJECT

public:
    TDealsDataModule(QObject *AOwner, const TWorkerConnection &AConnection, TTraderHeader *ASOAPHeader,
                     THTTPRIO *AOWNHTTPRIO, TCallBackSendSOAPHeader ACallBackSendSOAPHeader,
                     TCallBackRefreshInterfaceProcedure ACallBackRefreshInterfaceProcedure,
                     TCallBackRefreshDealInfoProcedure ACallBackRefreshDealInfoProcedure,
                     TCallBackErrorDealsFrameProcedure ACallBackErrorDealsFrameProcedure);
    // Stops both workers.
    ~TDealsDataModule() override;

    TMemTable cdsDeals;
    TMemTable cdsDealInfo;
    TMemTable cdsCombinedDeals;
    TMemTable cdsDealUnits;
    TMemTableModel *dsDeals = nullptr;
    TMemTableModel *dsDealInfo = nullptr;
    TMemTableModel *dsCombinedDeals = nullptr;
    TMemTableModel *dsDealUnits = nullptr;

    // Asks for the deals of a kind (display code + 10 x analog code), a currency code and a unit
    // name (looked up among the units without regard to case; empty or unknown: none).
    void UpdateDeals(int AType, const QString &ACurrency, const QString &AUnit);
    // Asks for the details of the current deal; without one, empties the details.
    void UpdateDealInfo();
    // The deal report (DealReport.h): the current deal or all deals, optionally opened; what it
    // did, for the frame to say.
    TDealReportOutcome PrepareDealAccountList(int ABeginRow, int ALastRow, bool AAllRow, bool AExcel);
    // Empties the deals, the details and the goods (the units stay); count and totals 0.
    void ClearAllDataSets();

    int DealsCount() const { return FDealsCount; }
    double SumLotValue() const { return FSumLotValue; }
    double SumDeal() const { return FSumDeal; }
    QString DealsUnit() const { return FDealsUnit; }
    QString DealsCurrency() const { return FDealsCurrency; }
    int DealsType() const { return FDealsType; }
    int IdDeal() const { return FIdDeal; }
    int DealsIsRunning() const { return FDealsIsRunning; }
    int DealInfoIsRunning() const { return FDealInfoIsRunning; }

private:
    void OnDealsLoaded(const TMemTable &ADeals, const TMemTable &AUnits, int ACount, double ASumLotValue,
                       double ASumDeal);
    void OnDealInfoLoaded(const TMemTable &AInfo, const TMemTable &AGoods);

    TTraderHeader *FOwnSOAPHeader;
    THTTPRIO *FOWNHTTPRIO;
    TCallBackSendSOAPHeader FCallBackSendSOAPHeader;
    TCallBackRefreshInterfaceProcedure FCallBackRefreshInterfaceProcedure;
    TCallBackRefreshDealInfoProcedure FCallBackRefreshDealInfoProcedure;
    TCallBackErrorDealsFrameProcedure FCallBackErrorDealsFrameProcedure;

    int FIdDeal = 0;
    double FSumLotValue = 0;
    double FSumDeal = 0;
    int FDealsCount = 0;
    int FDealsType = 0;
    QString FDealsCurrency;
    QString FDealsUnit;
    TEventPtr FEventGetDeals;
    QPointer<TGetDealsThread> FGetDealsThread;
    int FDealsIsRunning = 0;
    TEventPtr FEventGetDealInfo;
    QPointer<TGetDealInfoThread> FGetDealInfoThread;
    int FDealInfoIsRunning = 0;
    // The question last asked of each worker: a different one makes older answers stale.
    bool FDealsAsked = false;
    int FAskedType = 0;
    QString FAskedCurrency, FAskedUnit;
    int FAskedIdDeal = 0;
};
