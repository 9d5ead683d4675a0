/*
 * Two workers fetch the deals view's data from the trading server. Each copies its owner's request
 * fields in ReadInputs; Poll then makes its calls on one IZemoServer, sending the SOAP header
 * before each, and parses every answer into the worker's own data module; DeliverData hands that
 * module's tables to the view's callback. TGetDealsThread asks for the units, then the count and
 * totals, then the list, since the count may use the only unit found. TGetDealInfoThread asks for
 * one deal's details, then its lot's goods.
 */
#include "shell/deals/DealsThreads.h"

#include "core/kvrZTMisc.h"

TGetDealsThread::TGetDealsThread(TEventPtr AEvent, const TWorkerConnection &AConnection, const int *ADealsCountAdr,
                                 const int *ADealsTypeAdr, const QString *ADealsCurrencyAdr,
                                 const QString *ADealsUnitAdr, TCallBackGetDealsProcedure ACallBackGetDealsProcedure,
                                 TCallBackThreadIsRunningProcedure ACallBackGetDealsIsRunningProcedure,
                                 TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ACallBackGetDealsIsRunningProcedure),
                    std::move(ACallBackErrorThreadProcedure), AOwner),
      FDealsCountAdr(ADealsCountAdr), FDealsTypeAdr(ADealsTypeAdr), FDealsCurrencyAdr(ADealsCurrencyAdr),
      FDealsUnitAdr(ADealsUnitAdr), FCallBackGetDealsProcedure(std::move(ACallBackGetDealsProcedure))
{
}

void TGetDealsThread::ReadInputs()
{
    FDealsCount = *FDealsCountAdr;
    FDealsType = *FDealsTypeAdr;
    FDealsCurrency = *FDealsCurrencyAdr;
    FDealsUnit = *FDealsUnitAdr;
}

void TGetDealsThread::Poll()
{
    IZemoServer server(HTTPRIO());
    QString response, errMsg;
    int errCode = 0;
    FSumDeal = 0;

    SendSOAPHeader();
    server.GetDealsEdIzmList(FDealsType, response, errMsg, errCode);
    // The error check comes before the parse, so an answer carrying an error code never reaches
    // the units table.
    RaiseIf(errCode, errMsg);
    FDataModule.GetDealUnits(response);
    // With one unit in the list, the count is asked for that unit whatever the view chose.
    if (FDataModule.cdsDealUnitsThread.RecordCount() == 1)
        FDealsUnit = FDataModule.cdsDealUnitsThread.StringAt(0, 0);

    SendSOAPHeader();
    // The count and both totals come back through the out parameters FLocalDealsCount, FSumDeal
    // and FSumLotValue.
    server.GetDealsCount(FDealsType, FDealsUnit, FDealsCurrency, FLocalDealsCount, FSumDeal, FSumLotValue, errMsg,
                         errCode);
    RaiseIf(errCode, errMsg);

    // response still holds the units answer, so it is emptied before the list call writes into it.
    response.clear();
    SendSOAPHeader();
    server.GetDealsListNew(FDealsType, FDealsCurrency, response, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    // GetAllDeals takes the text by value, and response is not used after this point.
    FDataModule.GetAllDeals(std::move(response));
}

void TGetDealsThread::DeliverData()
{
    if (FCallBackGetDealsProcedure)
        FCallBackGetDealsProcedure(FDataModule.cdsDealsThread, FDataModule.cdsDealUnitsThread, FLocalDealsCount,
                                   FSumLotValue, FSumDeal);
}

TGetDealInfoThread::TGetDealInfoThread(TEventPtr AEvent, const TWorkerConnection &AConnection, const int *AIdDealAdr,
                                       TCallBackGetDealInfoProcedure ACallBackGetDealInfoProcedure,
                                       TCallBackThreadIsRunningProcedure ACallBackGetDealInfoIsRunningProcedure,
                                       TCallBackErrorThreadProcedure ACallBackErrorThreadProcedure, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ACallBackGetDealInfoIsRunningProcedure),
                    std::move(ACallBackErrorThreadProcedure), AOwner),
      FIdDealAdr(AIdDealAdr), FCallBackGetDealInfoProcedure(std::move(ACallBackGetDealInfoProcedure))
{
}

void TGetDealInfoThread::ReadInputs()
{
    FIdDeal = *FIdDealAdr;
}

void TGetDealInfoThread::Poll()
{
    // Cleared first: both an early return and a call that raises leave it false, so DeliverData
    // sends nothing.
    FHasData = false;
    if (FIdDeal == 0)
        return;
    IZemoServer server(HTTPRIO());
    QString errMsg;
    int errCode = 0;
    // A fresh record for every deal: a field one answer lacks must not keep another deal's value.
    TDealInfo deal;
    deal.p_ID_Deal = FIdDeal;
    SendSOAPHeader();
    server.GetDealInfo(deal, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    FDataModule.GetDealInfo(deal);

    QString goods;
    SendSOAPHeader();
    // The goods are looked up by the good id from the details answer, so this call has to follow
    // GetDealInfo.
    server.GetCombDemandInfo(deal.p_ID_GOOD, goods, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    FDataModule.GetCombinedDeals(goods, deal.p_PRICE_STEP, deal.p_PRICE);
    // This is set only once both tables have been filled from this deal's answers.
    FHasData = true;
}

void TGetDealInfoThread::DeliverData()
{
    if (FHasData && FCallBackGetDealInfoProcedure)
        FCallBackGetDealInfoProcedure(FDataModule.cdsDealInfoThread, FDataModule.cdsCombinedDealsThread);
}
