/*
 * Loads the reference lists a bid form needs from the server on a worker thread and hands them to
 * the main thread. Poll runs LoadAll, which makes thirteen server calls in a fixed order. The data
 * module parses each answer into one of its in-memory tables, or the answer is kept as a raw
 * string. ReadInputs takes the session ID on the main thread before the worker uses it for the
 * funds call. DeliverData then passes the eight filled tables and the five strings to the callback
 * in one TIncotermsResult.
 */
#include "bids/GetIncotermsThread.h"

#include "shell/ClientGlobals.h"
#include "shell/ListResponse.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"
#include "ui/ClientFormat.h"

// ---------------------------------------------------------------------------------------------
// TGetIncotermsDataModuleThread

namespace {

// Appends one record per row of `answer` through `appendRow`, then moves to the first record.
template <typename AppendRow>
void FillTable(TMemTable &table, const QString &answer, AppendRow appendRow)
{
    // Emptying first means an empty answer leaves an empty table rather than the previous run's
    // rows.
    table.EmptyDataSet();
    if (answer.isEmpty())
        return;
    // Each Next step is one row, and appendRow reads that row's columns by index.
    TListReader rows(answer);
    while (rows.Next())
        appendRow(rows);
    // The cursor moves to the first record only when rows were read, since an empty answer returns
    // before this.
    table.First();
}

} // namespace

TGetIncotermsDataModuleThread::TGetIncotermsDataModuleThread()
{
    // The tables get their fields here, so the Get methods can append rows from the first run on.
    CreateDataSet();
}

TGetIncotermsDataModuleThread::~TGetIncotermsDataModuleThread() = default;

void TGetIncotermsDataModuleThread::CreateDataSet()
{
    // Closing first lets CreateDataSet run again on tables that are already open, redefining them
    // from scratch.
    CloseDataSet();
    // Each definition gives a field's name, type and size, and the numeric fields take size 0.
    const auto define = [](TMemTable &table, const std::vector<TFieldDef> &defs) {
        table.ClearFields();
        table.SetFieldDefs(defs);
        table.CreateDataSet();
    };
    define(cdsTraderClientsThread, {{QStringLiteral("CodeClient"), TFieldType::String, 20},
                                    {QStringLiteral("NameClient"), TFieldType::String, 500}});
    define(cdsClientBranchesThread, {{QStringLiteral("CodeClient"), TFieldType::String, 20},
                                     {QStringLiteral("BranchID"), TFieldType::Integer, 0},
                                     {QStringLiteral("BranchName"), TFieldType::String, 500}});
    define(cdsUslPostThread, {{QStringLiteral("IdUslPost"), TFieldType::String, 30},
                              {QStringLiteral("IdEng"), TFieldType::String, 30}});
    define(cdsFundsThread, {{QStringLiteral("IdF"), TFieldType::Integer, 0},
                            {QStringLiteral("NameF"), TFieldType::String, 250}});
    define(cdsActThread, {{QStringLiteral("ID"), TFieldType::Integer, 0},
                          {QStringLiteral("Value"), TFieldType::Float, 0},
                          {QStringLiteral("StrValue"), TFieldType::String, 32}});
    define(cdsPriceStepThread, {{QStringLiteral("Value"), TFieldType::Float, 0}});
    define(cdsLocationThread, {{QStringLiteral("ID"), TFieldType::Integer, 0},
                               {QStringLiteral("Name"), TFieldType::String, 255}});
    define(cdsValutaThread, {{QStringLiteral("CodeVal"), TFieldType::String, 20},
                             {QStringLiteral("NameVal"), TFieldType::String, 20}});
    define(cdsCurrencyThread, {{QStringLiteral("ID"), TFieldType::Integer, 0},
                               {QStringLiteral("Value"), TFieldType::String, 20}});
}

void TGetIncotermsDataModuleThread::CloseDataSet()
{
    // Only open tables are emptied and closed, and a table that was never opened is skipped.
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
        // NameClient joins the code and the name with two spaces, so code "7" and name "X" give "7
        // X".
        cdsTraderClientsThread.AppendRecord({code, code + QStringLiteral("  ") + row.Text(1)});
    });
}

void TGetIncotermsDataModuleThread::GetOwnClientBranches(const QString &answer)
{
    FillTable(cdsClientBranchesThread, answer, [this](const TListReader &row) {
        cdsClientBranchesThread.AppendRecord({row.Text(0), row.IntegerOrZero(1), row.Text(2)});
    });
}

void TGetIncotermsDataModuleThread::GetOwnUslPost(const QString &answer)
{
    FillTable(cdsUslPostThread, answer, [this](const TListReader &row) {
        const QString idEng = row.Text(0);
        // The columns are swapped here: column 1 goes to IdUslPost and column 0 to IdEng.
        cdsUslPostThread.AppendRecord({row.Text(1), idEng});
    });
}

void TGetIncotermsDataModuleThread::GetOwnFunds(const QString &answer)
{
    FillTable(cdsFundsThread, answer, [this](const TListReader &row) {
        cdsFundsThread.AppendRecord({row.Integer(0), row.Text(1)});
    });
}

void TGetIncotermsDataModuleThread::GetAllAct(const QString &answer)
{
    FillTable(cdsActThread, answer, [this](const TListReader &row) {
        // A value in column 1 that does not convert is stored as the default -1.0 passed here, not
        // as zero.
        cdsActThread.AppendRecord({row.IntegerOrZero(0), StrToFloatDef(row.Field(1), -1.0), row.Text(2)});
    });
}

void TGetIncotermsDataModuleThread::GetAllPriceStep(const QString &answer)
{
    FillTable(cdsPriceStepThread, answer, [this](const TListReader &row) {
        cdsPriceStepThread.AppendRecord({row.FloatOrZero(0)});
    });
}

void TGetIncotermsDataModuleThread::GetAllLocation(const QString &answer)
{
    FillTable(cdsLocationThread, answer, [this](const TListReader &row) {
        cdsLocationThread.AppendRecord({row.IntegerOrZero(0), row.Text(1)});
    });
}

void TGetIncotermsDataModuleThread::GetOwnValutaFiltr(const QString &answer)
{
    QString previousCode;
    FillTable(cdsValutaThread, answer, [this, &previousCode](const TListReader &row) {
        const QString code = row.Text(0);
        // Only a row that repeats the code just before it is dropped, so codes a, a, b, a give the
        // three records a, b, a.
        if (code == previousCode)
            return;
        // Code "000" takes its name from BidCurrencyName rather than from the answer's second
        // column.
        const QString name = code == QLatin1String("000") ? TGetIncotermsThread::BidCurrencyName() : row.Text(1);
        cdsValutaThread.AppendRecord({code, name});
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
    // The QPointer becomes null once the worker object is destroyed, so callers can test it before
    // use.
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
    FSessionID = CurrentSessionID;
}

// Worker thread; a stop ends the calls quietly (nothing is delivered then).
void TGetIncotermsThread::Poll()
{
    // These are cleared before each run, so a string whose call is not reached this time does not
    // keep the previous run's answer.
    FVolumesString.clear();
    FMomentsString.clear();
    FConditionsString.clear();
    FDeliveryMethodsString.clear();
    FDeliveryTermsString.clear();
    LoadAll();
}

bool TGetIncotermsThread::LoadAll()
{
    // One proxy serves all thirteen calls of this run.
    IZemoServer server(HTTPRIO());
    TGetIncotermsDataModuleThread &dm = *FDataModule;

    // One call: the stop check, the header, the call, the server's error code.
    const auto call = [&](auto &&invoke) {
        // A stop is seen only between calls: the call under way finishes, and false makes LoadAll
        // return without filling the tables and strings that come later.
        if (Terminated())
            return false;
        QString errMsg;
        int errCode = 0;
        // The header goes out before every call, not once per run.
        SendSOAPHeader();
        invoke(errMsg, errCode);
        // The server's error code and message go to RaiseIf before the caller reads the response.
        RaiseIf(errCode, errMsg);
        return true;
    };
    QString response;
    const auto listCall = [&](bool (IZemoServer::*op)(QString &, QString &, int &)) {
        // This is cleared so that a call which writes nothing does not leave the previous call's
        // answer to be parsed as its own.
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
    // GetFunds takes the session ID and so has a different signature; it goes through call
    // directly, and response is cleared here by hand.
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
    // The payment and delivery lists are kept as the server's raw text and are not parsed into
    // tables.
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
    // The currency list is the last call, and true means every call ran.
    dm.GetOwnValutaFiltr(response);
    return true;
}

// Main thread, only while the receiver lives and no stop was requested.
void TGetIncotermsThread::DeliverData()
{
    // With no callback set, the loaded data is not passed on.
    if (!FCallBackGetIncotermsProcedure)
        return;
    const TGetIncotermsDataModuleThread &dm = *FDataModule;
    // The result names the eight tables the answers filled and the five raw strings taken in
    // LoadAll.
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
