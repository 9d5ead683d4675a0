#pragma once

// The two workers of the deals view: TGetDealsThread fetches the deals of the session with the
// units of measure among them, their number and the two totals; TGetDealInfoThread fetches one
// deal's details and the goods of its lot. Both are owned by TDealsDataModule.

#include "core/WorkerThread.h"
#include "core/ZemoServerClasses.h"
#include "shell/deals/DealsThreadData.h"

#include <functional>

// Data callback of the deals worker: its deals and units tables (copy them; they are the
// worker's), the number of deals and the totals of quantity and amount.
using TCallBackGetDealsProcedure = std::function<void(const TMemTable &ADealsData, const TMemTable &ADealUnitsData,
                                                      int ADealsCount, double ASumLotValue, double ASumDeal)>;
// Data callback of the info worker: the details row and the lot's goods (copy them).
using TCallBackGetDealInfoProcedure =
    std::function<void(const TMemTable &ADealInfoData, const TMemTable &ACombinedDealsData)>;

class TGetDealsThread final : public TWorkerThread
{
public:
    // The Adr pointers are the owner's request fields, read only in ReadInputs (main thread).
    TGetDealsThread(TEventPtr AEvent, const TWorkerConnection &AConnection, const int *ADealsCountAdr,
                    const int *ADealsTypeAdr, const QString *ADealsCurrencyAdr, const QString *ADealsUnitAdr,
                    TCallBackGetDealsProcedure ACallBackGetDealsProcedure,
                    TCallBackThreadIsRunningProcedure ACallBackGetDealsIsRunningProcedure,
                    TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner);

protected:
    void ReadInputs() override;
    void Poll() override;
    void DeliverData() override;
    TRetry RetryOf(const std::exception_ptr &failure) const override { return TransportRetry(failure); }

private:
    const int *FDealsCountAdr;
    const int *FDealsTypeAdr;
    const QString *FDealsCurrencyAdr;
    const QString *FDealsUnitAdr;
    int FDealsCount = 0;
    int FDealsType = 0;
    QString FDealsCurrency;
    QString FDealsUnit;
    int FLocalDealsCount = 0;
    double FSumLotValue = 0;
    double FSumDeal = 0;
    TCallBackGetDealsProcedure FCallBackGetDealsProcedure;
    TGetDealsDataModuleThread FDataModule;
};

class TGetDealInfoThread final : public TWorkerThread
{
public:
    TGetDealInfoThread(TEventPtr AEvent, const TWorkerConnection &AConnection, const int *AIdDealAdr,
                       TCallBackGetDealInfoProcedure ACallBackGetDealInfoProcedure,
                       TCallBackThreadIsRunningProcedure ACallBackGetDealInfoIsRunningProcedure,
                       TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner);

protected:
    void ReadInputs() override;
    void Poll() override;
    void DeliverData() override;

private:
    const int *FIdDealAdr;
    int FIdDeal = 0;
    bool FHasData = false; // a deal id of 0 asks nothing and delivers nothing
    TCallBackGetDealInfoProcedure FCallBackGetDealInfoProcedure;
    TGetDealInfoDataModuleThread FDataModule;
};
