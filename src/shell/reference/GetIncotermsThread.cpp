/*
 * Loads a set of reference lists from the server in one pass and hands them to a callback in the
 * main thread. ReadInputs takes the session id in the main thread. In the worker thread, Poll
 * clears the kept answer strings and LoadAll makes the calls in a fixed order, parsing each answer
 * into one of the data module's in-memory tables or keeping it as raw text. DeliverData then
 * passes all the tables and strings together in one TIncotermsResult. The data module defines the
 * tables' fields once at construction, and each fill method empties its own table before
 * appending.
 */
#include "shell/reference/GetIncotermsThread.h"

#include "core/ClientGlobals.h"
#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "shell/reference/ReferenceRows.h"
#include "ui/ClientFormat.h"

// ---------------------------------------------------------------------------------------------
// TGetIncotermsDataModuleThread

namespace {

// Appends one record per row of `answer` through `appendRow`, then moves to the first record.
template <typename AppendRow>
void FillTable(TMemTable &table, const QString &answer, AppendRow appendRow)
{
    // Emptying comes first, so an empty answer leaves an empty table rather than the previous
    // pass's rows.
    table.EmptyDataSet();
    if (answer.isEmpty())
        return;
    TListReader rows(answer);
    while (rows.Next())
        appendRow(rows);
    // Reached only when the answer was not empty; moves the cursor back to the first record after
    // the appends.
    table.First();
}

} // namespace

TGetIncotermsDataModuleThread::TGetIncotermsDataModuleThread()
{
    // Fields are defined once here; the fill methods only empty and append.
    CreateDataSet();
}

TGetIncotermsDataModuleThread::~TGetIncotermsDataModuleThread() = default;

void TGetIncotermsDataModuleThread::CreateDataSet()
{
    // Active tables are emptied and closed first, so the fields are always defined on closed,
    // empty tables.
    CloseDataSet();
    TraderClientRowLayout().DefineFields(cdsTraderClientsThread);
    ClientBranchRowLayout().DefineFields(cdsClientBranchesThread);
    UslPostRowLayout().DefineFields(cdsUslPostThread);
    FundRowLayout().DefineFields(cdsFundsThread);
    ActRowLayout().DefineFields(cdsActThread);
    PriceStepRowLayout().DefineFields(cdsPriceStepThread);
    LocationRowLayout().DefineFields(cdsLocationThread);
    ValutaRowLayout().DefineFields(cdsValutaThread);
    CurrencyRowLayout().DefineFields(cdsCurrencyThread);
}

void TGetIncotermsDataModuleThread::CloseDataSet()
{
    // Tables that are not active are left as they are.
    for (TMemTable *table : {&cdsTraderClientsThread, &cdsClientBranchesThread, &cdsUslPostThread, &cdsFundsThread,
                             &cdsActThread, &cdsPriceStepThread, &cdsLocationThread, &cdsValutaThread,
                             &cdsCurrencyThread}) {
        if (table->Active()) {
            table->EmptyDataSet();
            table->Close();
        }
    }
}

void TGetIncotermsDataModuleThread::GetOwnClients(const QString &answer)
{
    FillTable(cdsTraderClientsThread, answer, [this](const TListReader &row) {
        const QString code = row.Text(0);
        // The second field repeats the code, then two blanks and column 1: code "12" with name "X"
        // gives {"12", "12  X"}.
        TraderClientRowLayout().Append(cdsTraderClientsThread, {code, code + QStringLiteral("  ") + row.Text(1)});
    });
}

void TGetIncotermsDataModuleThread::GetOwnClientBranches(const QString &answer)
{
    FillTable(cdsClientBranchesThread, answer, [this](const TListReader &row) {
        const auto &layout = ClientBranchRowLayout();
        layout.Append(cdsClientBranchesThread, layout.Parse(row));
    });
}

void TGetIncotermsDataModuleThread::GetOwnUslPost(const QString &answer)
{
    FillTable(cdsUslPostThread, answer, [this](const TListReader &row) {
        const QString idEng = row.Text(0);
        // The answer's first two columns are swapped here: column 1 fills IdUslPost and column 0
        // fills IdEng.
        UslPostRowLayout().Append(cdsUslPostThread, {.IdUslPost = row.Text(1), .IdEng = idEng});
    });
}

void TGetIncotermsDataModuleThread::GetOwnFunds(const QString &answer)
{
    FillTable(cdsFundsThread, answer, [this](const TListReader &row) {
        const auto &layout = FundRowLayout();
        layout.Append(cdsFundsThread, layout.Parse(row));
    });
}

void TGetIncotermsDataModuleThread::GetAllAct(const QString &answer)
{
    FillTable(cdsActThread, answer, [this](const TListReader &row) {
        // A second field that is not a number is stored as -1.0: "abc" gives -1.0.
        ActRowLayout().Append(cdsActThread, {row.IntegerOrZero(0), StrToFloatDef(row.Field(1), -1.0), row.Text(2)});
    });
}

void TGetIncotermsDataModuleThread::GetAllPriceStep(const QString &answer)
{
    FillTable(cdsPriceStepThread, answer, [this](const TListReader &row) {
        const auto &layout = PriceStepRowLayout();
        layout.Append(cdsPriceStepThread, layout.Parse(row));
    });
}

void TGetIncotermsDataModuleThread::GetAllLocation(const QString &answer)
{
    FillTable(cdsLocationThread, answer, [this](const TListReader &row) {
        const auto &layout = LocationRowLayout();
        layout.Append(cdsLocationThread, layout.Parse(row));
    });
}

void TGetIncotermsDataModuleThread::GetOwnValutaFiltr(const QString &answer)
{
    // Lives only for this call, so only consecutive rows with the same code are merged: codes 001,
    // 001, 002, 001 give 001, 002, 001.
    QString previousCode;
    FillTable(cdsValutaThread, answer, [this, &previousCode](const TListReader &row) {
        const QString code = row.Text(0);
        if (code == previousCode)
            return;
        // Code "000" takes its name from BidCurrencyName instead of the answer.
        const QString name = code == QLatin1String("000") ? TGetIncotermsThread::BidCurrencyName() : row.Text(1);
        ValutaRowLayout().Append(cdsValutaThread, {code, name});
        previousCode = code;
    });
}

// ---------------------------------------------------------------------------------------------
// TGetIncotermsThread

QPointer<TGetIncotermsThread> TGetIncotermsThread::Create(const TWorkerConnection &AConnection,
                                                          const TSessionData *ASessionData,
                                                          TCallBackGetIncotermsProcedure ACallBackGetIncotermsProcedure,
                                                          TCallBackErrorGetIncoterms ACallBackErrorGetIncoterms,
                                                          QObject *AReceiver)
{
    return StartThread<TGetIncotermsThread>(AConnection, ASessionData, std::move(ACallBackGetIncotermsProcedure),
                                            std::move(ACallBackErrorGetIncoterms), AReceiver);
}

TGetIncotermsThread::TGetIncotermsThread(const TWorkerConnection &AConnection, const TSessionData *ASessionData,
                                         TCallBackGetIncotermsProcedure ACallBackGetIncotermsProcedure,
                                         TCallBackErrorGetIncoterms ACallBackErrorGetIncoterms, QObject *AReceiver)
    : TWorkerThread(nullptr, AConnection, {}, std::move(ACallBackErrorGetIncoterms), AReceiver),
      FSessionData(ASessionData),
      FDataModule(std::make_unique<TGetIncotermsDataModuleThread>()),
      FCallBackGetIncotermsProcedure(std::move(ACallBackGetIncotermsProcedure))
{
}

// Main thread: the session the calls are about (read here rather than from the worker thread).
void TGetIncotermsThread::ReadInputs()
{
    // Only GetFunds takes this id; it is copied here so the worker thread never reads the global.
    FSessionID = CurrentSessionID;
}

// Worker thread; a stop ends the calls quietly (nothing is delivered then).
void TGetIncotermsThread::Poll()
{
    // Cleared before each pass so that strings from an earlier pass never travel with tables from
    // this one.
    FVolumesString.clear();
    FMomentsString.clear();
    FConditionsString.clear();
    FDeliveryMethodsString.clear();
    FDeliveryTermsString.clear();
    LoadAll();
}

bool TGetIncotermsThread::LoadAll()
{
    IZemoServer server(HTTPRIO());
    TGetIncotermsDataModuleThread &dm = *FDataModule;

    // One call: the stop check, the header, the call, the server's error code.
    const auto call = [&](auto &&invoke) {
        // A stop between calls ends the pass with false; tables filled by earlier calls keep their
        // rows and no later call is made.
        if (Stopped())
            return false;
        QString errMsg;
        int errCode = 0;
        // The header is sent again before every call.
        SendSOAPHeader();
        invoke(errMsg, errCode);
        // The server's code and text reach RaiseIf right after the call, before its answer is
        // parsed or kept.
        RaiseIf(errCode, errMsg);
        return true;
    };
    QString response;
    const auto listCall = [&](bool (IZemoServer::*op)(QString &, QString &, int &)) {
        // The answer buffer is shared by all calls and is cleared each time, so a call that fills
        // nothing leaves it empty instead of holding the last call's answer.
        response.clear();
        return call([&](QString &errMsg, int &errCode) { (server.*op)(response, errMsg, errCode); });
    };

    if (!listCall(&IZemoServer::GetBuyerClients))
        return false;
    dm.GetOwnClients(response);
    if (!listCall(&IZemoServer::GetBranchesList))
        return false;
    dm.GetOwnClientBranches(response);
    if (!listCall(&IZemoServer::GetIncotermDelivery))
        return false;
    dm.GetOwnUslPost(response);
    // GetFunds takes the session id and does not fit the listCall signature, so its buffer is
    // cleared here by hand.
    response.clear();
    if (!call([&](QString &errMsg, int &errCode) { server.GetFunds(FSessionID, response, errMsg, errCode); }))
        return false;
    dm.GetOwnFunds(response);
    if (!listCall(&IZemoServer::GetNDS))
        return false;
    dm.GetAllAct(response);
    if (!listCall(&IZemoServer::GetStepPrice))
        return false;
    dm.GetAllPriceStep(response);
    if (!listCall(&IZemoServer::GetLocationList))
        return false;
    dm.GetAllLocation(response);
    if (!listCall(&IZemoServer::GetVolumes))
        return false;
    // This answer and the next four are kept as raw text and are not parsed in this thread.
    FVolumesString = response;
    if (!listCall(&IZemoServer::GetPaymentMoments))
        return false;
    FMomentsString = response;
    if (!listCall(&IZemoServer::GetPaymentConditions))
        return false;
    FConditionsString = response;
    if (!listCall(&IZemoServer::GetDelivMethod))
        return false;
    FDeliveryMethodsString = response;
    if (!listCall(&IZemoServer::GetTerm))
        return false;
    FDeliveryTermsString = response;
    if (!listCall(&IZemoServer::GetCurrencyListFiltr))
        return false;
    dm.GetOwnValutaFiltr(response);
    return true;
}

// Main thread, only while the receiver lives and no stop was requested.
void TGetIncotermsThread::DeliverData()
{
    // Without a data callback nothing is delivered, even after a complete pass.
    if (!FCallBackGetIncotermsProcedure)
        return;
    const TGetIncotermsDataModuleThread &dm = *FDataModule;
    FCallBackGetIncotermsProcedure(TIncotermsResult{.TraderClients = dm.cdsTraderClientsThread,
                                                    .ClientBranches = dm.cdsClientBranchesThread,
                                                    .UslPost = dm.cdsUslPostThread,
                                                    .Funds = dm.cdsFundsThread,
                                                    .Act = dm.cdsActThread,
                                                    .PriceStep = dm.cdsPriceStepThread,
                                                    .Location = dm.cdsLocationThread,
                                                    .Valuta = dm.cdsValutaThread,
                                                    .PaymentVolumes = FVolumesString,
                                                    .PaymentMoments = FMomentsString,
                                                    .PaymentConditions = FConditionsString,
                                                    .DeliveryPeriodMethods = FDeliveryMethodsString,
                                                    .DeliveryPeriodTerms = FDeliveryTermsString});
}
