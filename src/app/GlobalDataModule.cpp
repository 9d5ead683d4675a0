/*
 * Holds the program's run state, the parsers for the server's list texts, and the module that
 * builds the connection components and runs the start-up chain. The constructor creates the path
 * loader, update component, login and message board, the eight in-memory tables with their models,
 * and the settings, SOAP header, session and period data and main transport. DataModuleCreate
 * resets the per-run state and runs RunChain: paths, proxy, endpoint, update check, sign-in,
 * session choice, currencies, then a background load of the reference data. Every call to the
 * trading server sends FSOAPHeader first, and some read the reply's header back into it.
 */
#include "app/GlobalDataModule.h"

#include "services/login/ClientLogin.h"
#include "services/msgboard/MessageBoard.h"
#include "services/pathloader/PathLoader.h"
#include "services/pathloader/TransportErrorText.h"
#include "core/ClientGlobals.h"
#include "core/ListResponse.h"
#include "shell/SessionsForm.h"
#include "core/kvrZTMisc.h"
#include "shell/reference/GetIncotermsThread.h"
#include "shell/reference/ReferenceRows.h"

#include "Exception.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/TerminationSignals.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <functional>

#ifndef ZT_SOFTWARE_ID
// Used only when the build does not define ZT_SOFTWARE_ID; ProductSoftwareID hands this one text
// to every component.
#define ZT_SOFTWARE_ID "{5B0E3C71-9D24-4F6A-8E13-C2A7F4D90B58}"
#endif

// The destructor clears this only while it still points at the module being destroyed.
TGlobalDataModule *GlobalDataModule = nullptr;

// ---------------------------------------------------------------------------------------------
// The application's state

void TApplicationState::Terminate()
{
    // The flag is set before anything else, so a Run that has not yet started returns 0 without
    // entering the loop. quit is called only while Run is inside exec.
    m_terminated = true;
    if (m_running)
        QCoreApplication::quit();
}

int TApplicationState::Run()
{
    // Terminate already called: the event loop is never entered and the exit code is 0.
    if (m_terminated)
        return 0;
    // m_running is true only for the length of exec, which is the only time Terminate calls quit.
    m_running = true;
    const int code = QCoreApplication::exec();
    m_running = false;
    return code;
}

void TApplicationState::Reset()
{
    // Back to start-up values: the main form is shown again and nothing is terminated or running.
    m_showMainForm = true;
    m_terminated = false;
    m_running = false;
}

TApplicationState &Application()
{
    // Function-local static: one state for the whole program, created on first call.
    static TApplicationState state;
    return state;
}

QString ProductSoftwareID()
{
    return QStringLiteral(ZT_SOFTWARE_ID);
}

// ---------------------------------------------------------------------------------------------
// List parsers

namespace {

// The currency list's code for the deal's currency; its row gets a fixed name in place of the
// server's.
const QString kBidCurrencyCode = QStringLiteral("000");

// Only a to z are raised, so any other letter stays as it is. For example, "usd ё" becomes "USD
// ё".
QString AsciiUpper(QString text)
{
    for (QChar &c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return text;
}

// Setting 1 gives the local type, 2 the custom type, and any other value, including 0 or a
// negative one, the default type.
TPathLoaderURLType PathLoaderURLTypeOf(int APathURLType)
{
    switch (APathURLType) {
    case 1: return plLocal;
    case 2: return plCustom;
    default: return plDefault;
    }
}

// The addresses of PathLoaderURL: separated by ';', an item may be quoted with '"' (then it may
// hold a ';'); blanks around an item and empty items are dropped.
QStringList SplitPathURL(const QString &AText)
{
    QStringList items;
    QString item;
    bool quoted = false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c == u'"') {
            // Two quotes inside a quoted item give one quote. For example, "a""b";c gives a"b and
            // c, and "x;y";z gives x;y and z. A quote outside quotes only toggles the mode, so
            // x"y"z gives xyz.
            if (quoted && i + 1 < AText.size() && AText[i + 1] == u'"') {
                item += c; // "" inside quotes
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == u';' && !quoted) {
            items << item.trimmed();
            item.clear();
        } else {
            item += c;
        }
    }
    items << item.trimmed();
    // Items are trimmed before empties are dropped, so " ; a ;;" gives just "a". An unclosed quote
    // makes the rest of the text part of the last item.
    items.removeAll(QString());
    return items;
}

} // namespace

// Each row adds one item per entry of AFields, in that order, so the result is flat with
// AFields.size() items per row. Rows go to a local list first: any exception returns false and
// leaves AList unchanged. It also returns false when AList ends up empty, so an empty text fails
// only if AList was empty too.
bool ParseReferenceList(const QString &AText, const std::vector<int> &AFields, QStringList &AList)
{
    QStringList parsed;
    try {
        TListReader rows(AText);
        while (rows.Next())
            for (int field : AFields)
                parsed << rows.Text(field);
    } catch (...) {
        return false;
    }
    AList << parsed;
    return !AList.isEmpty();
}

// Each kept row adds four items: its code, its name (ASCII-uppercased, or the fixed text for the
// deal's currency), then fields 2 and 3. Rows go to a local list first, so an exception from the
// reader leaves AList unchanged and reaches the caller.
void AppendCurrencyList(const QString &AText, QStringList &AList)
{
    QStringList parsed;
    QString previous;
    TListReader rows(AText);
    while (rows.Next()) {
        const QString code = rows.Text(0);
        // Only the last kept code is compared, so codes A, A, B, A give A, B, A. Because previous
        // starts empty, a row with an empty code is skipped while no row has been kept yet.
        if (code == previous)
            continue;
        // Checked only for rows that are kept, after the duplicate test.
        rows.RequireFields(4);
        parsed << code << (code == kBidCurrencyCode ? QStringLiteral("Валюта сделки") : AsciiUpper(rows.Text(1)))
               << rows.Text(2) << rows.Text(3);
        previous = code;
    }
    AList << parsed;
}

// ---------------------------------------------------------------------------------------------
// TGlobalDataModule

TGlobalDataModule::TGlobalDataModule(QObject *AOwner, TGlobalDataModuleEnvironment AEnvironment)
    : QObject(AOwner), FEnvironment(std::move(AEnvironment))
{
    setObjectName(QStringLiteral("GlobalDataModule"));
    // A path given in the environment replaces the running program's path here and, below, the
    // update component's AppPath.
    FExePath = FEnvironment.exePath.isEmpty() ? QCoreApplication::applicationFilePath() : FEnvironment.exePath;

    // SIGTERM and SIGINT from program start: before the main window (whose own handling takes
    // over while it exists) the program ends as the open window's "Отмена" would.
    new TTerminationSignals([this] { EndBeforeMainWindow(); }, this);

    // The components as the stored description sets them.
    PathLoaderZemo = new TPathLoader(this);
    PathLoaderZemo->setObjectName(QStringLiteral("PathLoaderZemo"));
    PathLoaderZemo->setConnectionDelay(3);
    PathLoaderZemo->setAllowSetProxy(true);
    PathLoaderZemo->setSoftwareID(ProductSoftwareID());
    PathLoaderZemo->setMenuID(QStringLiteral("KVRA"));
    PathLoaderZemo->setPathLoaderURLType(plCustom);
    // The built-in addresses are the default; RunChain replaces them only when the stored URL type
    // is 2.
    PathLoaderZemo->setPathLoaderURL(TPathLoader::BuiltInURLs());
    PathLoaderZemo->setLanguage(plRussian);
    PathLoaderZemo->setEnvironment(FEnvironment.pathLoader);

    CUpdateComp = new TUpdateComp(this, FEnvironment.update);
    CUpdateComp->setObjectName(QStringLiteral("CUpdateComp"));
    CUpdateComp->SoftwareID = ProductSoftwareID();
    CUpdateComp->Language = TLanguage::ru;
    if (!FEnvironment.exePath.isEmpty())
        CUpdateComp->AppPath = FEnvironment.exePath;

    ClientLoginZemo = new TClientLogin(this, FEnvironment.systemProxy);
    ClientLoginZemo->setObjectName(QStringLiteral("ClientLoginZemo"));
    ClientLoginZemo->SoftwareID = ProductSoftwareID();

    MessageBoardZemo = new TMessageBoard(this, FEnvironment.systemProxy);
    MessageBoardZemo->setObjectName(QStringLiteral("MessageBoardZemo"));
    MessageBoardZemo->Caption = QStringLiteral("Доска объявлений");
    MessageBoardZemo->SoftwareID = ProductSoftwareID();

    // Must come before FReferenceData is built: CreateTables sets the ds model pointers that the
    // list below copies.
    CreateTables();

    // Created before the main transport, which takes its transport options from these settings.
    FAppSettings = std::make_unique<TAppSettings>(FExePath, FEnvironment.settings);
    FSOAPHeader = std::make_unique<TTraderHeader>();
    FSessionData = std::make_unique<TSessionData>();
    FPeriodData = std::make_unique<TPeriodData>();
    FHTTPRIOMAIN = std::make_unique<THTTPRIO>(QString(), QString::fromLatin1(IZemoServerNameSpace),
                                              FAppSettings->TransportOptions());

    FReferenceData = TReferenceData{&cdsTraderClients, &cdsClientBranches, &cdsUslPost, &cdsFunds, &cdsAct,
                                    &cdsPriceStep, &cdsLocation, &cdsValuta, dsTraderClients, dsClientBranches,
                                    dsUslPost, dsFunds, dsAct, dsPriceStep, dsLocation, dsValuta,
                                    &CurrencyList, &VolumeList, &PaymentMomentList, &PaymentConditionList,
                                    &DeliveryMethodList, &DeliveryTermList};
}

// The background loader is stopped first, because its callbacks use this module's tables and
// lists.
TGlobalDataModule::~TGlobalDataModule()
{
    // The loader delivers to this module only: stopped before the module's members go.
    if (FGetIncotermsThread)
        FGetIncotermsThread->Stop();
    if (GlobalDataModule == this)
        GlobalDataModule = nullptr;
}

// For each table, field definitions come from its row layout. The table is named "cds"+name and
// its model "ds"+name. The model is a child of the table and shows one column per field, headed by
// the field's name.
void TGlobalDataModule::CreateTables()
{
    struct TTableDef
    {
        TMemTable *table;
        TMemTableModel **source;
        const char *name;
        std::vector<TFieldDef> fields;
    };
    // The loader's rows: its tables are copied into these by field name.
    const TTableDef defs[] = {
        {&cdsTraderClients, &dsTraderClients, "TraderClients", TraderClientRowLayout().FieldDefs()},
        {&cdsClientBranches, &dsClientBranches, "ClientBranches", ClientBranchRowLayout().FieldDefs()},
        {&cdsUslPost, &dsUslPost, "UslPost", UslPostRowLayout().FieldDefs()},
        {&cdsFunds, &dsFunds, "Funds", FundRowLayout().FieldDefs()},
        {&cdsAct, &dsAct, "Act", ActRowLayout().FieldDefs()},
        {&cdsPriceStep, &dsPriceStep, "PriceStep", PriceStepRowLayout().FieldDefs()},
        {&cdsLocation, &dsLocation, "Location", LocationRowLayout().FieldDefs()},
        {&cdsValuta, &dsValuta, "Valuta", ValutaRowLayout().FieldDefs()},
    };
    for (const TTableDef &def : defs) {
        def.table->setObjectName(QStringLiteral("cds") + QLatin1String(def.name));
        def.table->SetFieldDefs(def.fields);
        def.table->CreateDataSet();
        // The source lives as long as its table.
        auto *source = new TMemTableModel(def.table, def.table);
        source->setObjectName(QStringLiteral("ds") + QLatin1String(def.name));
        std::vector<TMemTableColumn> columns;
        for (const TFieldDef &field : def.fields)
            columns.push_back({field.name, {}, {}, {}});
        source->SetColumns(std::move(columns));
        *def.source = source;
    }
    // Funds gets an index on its IdF field, named after that field, and the index is made current.
    const QString idF = FundRowLayout().Name(&TFundRow::IdF);
    cdsFunds.AddIndex(idF, idF);
    cdsFunds.SetIndexName(idF);
}

// The context holds raw pointers to objects this module owns, and lambdas that capture this, so it
// must not be used after the module is gone. LogOffAtExit passes false, so logging off at exit
// shows no error.
TMainFormContext TGlobalDataModule::MainFormContext()
{
    TMainFormContext context;
    context.AppSettings = FAppSettings.get();
    context.SOAPHeader = FSOAPHeader.get();
    context.PeriodData = FPeriodData.get();
    context.SessionData = FSessionData.get();
    context.HTTPRIOMAIN = FHTTPRIOMAIN.get();
    context.ReferenceData = &FReferenceData;
    context.SendSOAPHeader = [this] { SendSOAPHeader(); };
    context.LogOff = [this] { LogOff(); };
    context.LogOffAtExit = [this] { LogOff(false); };
    // The loader got ProductSoftwareID in the constructor, so this is the same identifier the
    // other components use.
    context.SoftwareID = PathLoaderZemo->SoftwareID();
    return context;
}

// ---- the start-up chain

void TGlobalDataModule::EndBeforeMainWindow()
{
    // The main form is hidden before Terminate, so DataModuleCreate's loop and the caller see a
    // program that is ending.
    Application().SetShowMainForm(false);
    Application().Terminate();
    // The chain's open window is cancelled (the session list then resets the connection, as its
    // "Отмена" does), and so is every later one: the chain fails at the step it is in.
    RejectModalDialogsFromNowOn(this);
}

// Nothing happens if the main form is already off. A chain that ends Done returns with
// ShowMainForm still true. A Failed chain hides it and terminates. An exception restarts the loop,
// which makes it the only path that repeats the chain.
void TGlobalDataModule::DataModuleCreate()
{
    if (!Application().ShowMainForm())
        return;
    for (;;) {
        try {
            // Each attempt starts from empty state, so a retry does not keep the header, session,
            // lists or tables of the attempt that threw.
            ResetChainState();
            if (RunChain() == TChainResult::Failed) {
                Application().SetShowMainForm(false);
                Application().Terminate();
            }
            return;
        } catch (...) {
            // Shown, and the chain starts again from the connection paths, unless the program
            // was asked to end meanwhile.
            ShowException(std::current_exception());
            if (Application().Terminated()) {
                Application().SetShowMainForm(false);
                return;
            }
        }
    }
}

// Settings and components keep their values: only what the chain fills in is cleared. That covers
// the header, session and period data, session fields, the six lists and the eight tables.
void TGlobalDataModule::ResetChainState()
{
    *FSOAPHeader = TTraderHeader();
    *FSessionData = TSessionData();
    *FPeriodData = TPeriodData();
    CurrentSessionID = 0;
    SessionTypeID = TSessionType::BuyBids;
    IsGroupAnalogues = 0;
    TraderDirection = TTraderSide::None;
    for (QStringList *list : {&CurrencyList, &VolumeList, &PaymentMomentList, &PaymentConditionList,
                              &DeliveryMethodList, &DeliveryTermList})
        list->clear();
    for (TMemTable *table : {&cdsTraderClients, &cdsClientBranches, &cdsUslPost, &cdsFunds, &cdsAct, &cdsPriceStep,
                             &cdsLocation, &cdsValuta})
        table->EmptyDataSet();
}

// An index outside the loader's path list throws. In RunChain that exception reaches
// DataModuleCreate, which shows it and restarts the chain. In SelectSession it lands in the
// catch-all, which also resets the connection.
QString TGlobalDataModule::PathItem(int AIndex) const
{
    const QStringList &paths = PathLoaderZemo->Paths();
    if (AIndex < 0 || AIndex >= paths.size())
        throw Exception(QStringLiteral("Индекс списка вне допустимого диапазона (%1)").arg(AIndex));
    return paths[AIndex];
}

TGlobalDataModule::TChainResult TGlobalDataModule::RunChain()
{
    TAppSettings &settings = *FAppSettings;
    // The file name without its last suffix. For example, "/opt/app/trader.exe" gives "trader".
    const QString exeName = QFileInfo(FExePath).completeBaseName();

    // 1. Connection paths.
    PathLoaderZemo->setCaption(QStringLiteral("%1 %2").arg(exeName, settings.VersionString()));
    PathLoaderZemo->setAllowSetProxy(settings.PathAllowSetProxy());
    PathLoaderZemo->setMenuID(settings.PathMenuID());
    PathLoaderZemo->setPathLoaderURLType(PathLoaderURLTypeOf(settings.PathURLType()));
    // Only the custom type reads the stored address list; other types keep whatever list the
    // loader already has.
    if (settings.PathURLType() == 2)
        PathLoaderZemo->setPathLoaderURL(SplitPathURL(settings.PathURL()));
    PathLoaderZemo->setProxy(settings.ProxyServer());
    PathLoaderZemo->setProxyUserName(settings.ProxyUser());
    PathLoaderZemo->setProxyPassword(settings.ProxyPassword());
    // The environment is copied out, its transport options replaced, then set back whole.
    TPathLoaderEnvironment pathEnvironment = PathLoaderZemo->Environment();
    pathEnvironment.transportOptions = settings.TransportOptions();
    PathLoaderZemo->setEnvironment(pathEnvironment);
    if (!PathLoaderZemo->Execute())
        return TChainResult::Failed;

    // 2. The proxy the user ended with.
    settings.setProxyServer(PathLoaderZemo->Proxy());
    settings.setProxyUser(PathLoaderZemo->ProxyUserName());
    settings.setProxyPassword(PathLoaderZemo->ProxyPassword());
    // The proxy values are copied into the settings either way, but written to storage only when
    // the user was allowed to change them.
    if (PathLoaderZemo->AllowSetProxy())
        settings.SaveUserSettings();

    // 3. The trading server's endpoint.
    settings.setServerURL(QStringLiteral("%1/soap/IZemoServer").arg(PathLoaderZemo->BasePath()));
    FHTTPRIOMAIN->setOptions(settings.TransportOptions());
    FHTTPRIOMAIN->setURL(settings.ServerURL());

    // 4. Update check.
    CUpdateComp->PrepareFiles(FExePath);
    CUpdateComp->ProxyServer = settings.ProxyServer();
    CUpdateComp->ProxyUser = settings.ProxyUser();
    CUpdateComp->ProxyPass = settings.ProxyPassword();
    // Path item 1 feeds the update check, 2 the login and 3 the message board.
    CUpdateComp->ServerPath = PathItem(1);
    CUpdateComp->TransportOptions = settings.TransportOptions();
    const int update = CUpdateComp->Execute();
    // A started updater or a stop result ends the chain; any other result goes on.
    if (update == urUpdaterStarted || update == urStop)
        return TChainResult::Failed;

    // 5. The caption with the chosen connection.
    settings.setAppCaption(QStringLiteral("%1 %2 - %3").arg(exeName, settings.VersionString(), PathLoaderZemo->MenuCaption()));

    // 6. Sign-in.
    ClientLoginZemo->Caption = settings.AppCaption();
    ClientLoginZemo->LoginURL = PathItem(2);
    ClientLoginZemo->Proxy = settings.ProxyServer();
    ClientLoginZemo->ProxyUserName = settings.ProxyUser();
    ClientLoginZemo->ProxyPassword = settings.ProxyPassword();
    ClientLoginZemo->TransportOptions = settings.TransportOptions();
    if (!ClientLoginZemo->Execute())
        return TChainResult::Failed;

    // 7. Notices, session, location and direction.
    if (!SelectSession())
        return TChainResult::Failed;

    // 8. Currencies. Without them the main window would only poll a client that cannot show a
    // bid, so a failure ends the program like the other steps.
    if (!LoadCurrencyList())
        return TChainResult::Failed;

    // 9. The reference lists load in the background.
    FGetIncotermsThread = TGetIncotermsThread::Create(
        TWorkerConnection::From(FAppSettings.get(), FSOAPHeader.get()), FSessionData.get(),
        std::bind_front(&TGlobalDataModule::ReceiveIncoterms, this),
        [this](const std::exception &e) { ErrorGetIncoterms(e); }, this);
    return TChainResult::Done;
}

// HTTP transport errors get a text chosen by their status code; any other exception shows its own
// message.
void TGlobalDataModule::ShowChainError(std::exception_ptr AError) const
{
    QString text;
    try {
        std::rethrow_exception(AError);
    } catch (const ESOAPHTTPException &e) {
        text = GetTransportErrorMessage(e.StatusCode(), e.message());
    } catch (...) {
        text = ExceptionMessage(std::current_exception());
    }
    ShowMessage(FAppSettings->AppCaption(), text, TMsgDlgType::Error);
}

bool TGlobalDataModule::SelectSession()
{
    TAppSettings &settings = *FAppSettings;
    try {
        // The header takes the identity returned by the successful sign-in; later calls send it.
        FSOAPHeader->ID_Trader = ClientLoginZemo->TraderID();
        FSOAPHeader->ID_Firm = ClientLoginZemo->FirmID();
        FSOAPHeader->SessionKey = ClientLoginZemo->SessionKey();
        FSOAPHeader->Role = ClientLoginZemo->Role();

        MessageBoardZemo->Caption = QStringLiteral("Доска объявлений") + settings.AppCaption();
        MessageBoardZemo->URL = PathItem(3);
        MessageBoardZemo->Proxy = settings.ProxyServer();
        MessageBoardZemo->ProxyUserName = settings.ProxyUser();
        MessageBoardZemo->ProxyPassword = settings.ProxyPassword();
        MessageBoardZemo->TransportOptions = settings.TransportOptions();
        // The notices are a courtesy: whatever happens there, the chain goes on.
        Guarded([this] { MessageBoardZemo->Execute(); }, [](std::exception_ptr) {});

        QString errMsg;
        QString sessions;
        RaiseIf(GetSessions(errMsg, sessions), errMsg);

        int idSession = 0;
        int idSection = 0;
        int isGroupAnalogues = 0;
        // The form is given GetSessions so it can fetch the list again. Closing it without a
        // choice resets the server connection and ends the chain.
        if (!TSessionsForm::ShowSessionsForm(
                sessions, FAppSettings.get(), FSessionData.get(),
                [this](QString &AResponse, QString &ASessions) { return GetSessions(AResponse, ASessions); },
                idSession, idSection, isGroupAnalogues)) {
            RaiseIf(ResetConnection(errMsg), errMsg);
            return false;
        }

        FSOAPHeader->Session_ID = idSession;
        CurrentSessionID = idSession;
        FSOAPHeader->Section_ID = idSection;
        IsGroupAnalogues = isGroupAnalogues;
        SessionTypeID = SessionTypeFromWire(FSessionData->s_ID_Session_Type);

        RaiseIf(CheckCurrentLog(errMsg), errMsg);
        // This call reads the reply's header back, so the direction used below is the one it
        // returned.
        RaiseIf(RequestSalerBuyerState(errMsg), errMsg);

        // The trader's side by the header's direction and the session's type; where they name none
        // it stays as it was.
        if (const TTraderSide side = TraderSideIn(SessionTypeID, DirectionFromWire(FSOAPHeader->ID_Naprav));
            side != TTraderSide::None)
            TraderDirection = side;
        return true;
    } catch (const ESOAPHTTPException &) {
        ShowChainError(std::current_exception());
    } catch (const ERemotableException &) {
        ShowChainError(std::current_exception());
    } catch (...) {
        ShowChainError(std::current_exception());
        try {
            QString errMsg;
            RaiseIf(ResetConnection(errMsg), errMsg);
        } catch (...) {
            ShowChainError(std::current_exception());
        }
    }
    return false;
}

bool TGlobalDataModule::LoadCurrencyList()
{
    // A chain that starts again does not list the currencies twice.
    CurrencyList.clear();
    try {
        SendSOAPHeader();
        QString response;
        QString errMsg;
        int errCode = 0;
        // A bad reply or a parse failure lands in the catch below as one message box, and the
        // chain then ends.
        IZemoServer(*FHTTPRIOMAIN).GetCurrencyListFiltr(response, errMsg, errCode);
        RaiseIf(errCode, errMsg);
        AppendCurrencyList(response, CurrencyList);
        return true;
    } catch (...) {
        ShowMessage(FAppSettings->AppCaption(), ExceptionMessage(std::current_exception()), TMsgDlgType::Error);
        return false;
    }
}

// ---- the shell's calls

void TGlobalDataModule::SendSOAPHeader()
{
    // Each call to the trading server calls this first, so every request carries the header's
    // current values.
    FHTTPRIOMAIN->addOutgoingHeader(FSOAPHeader.get());
}

void TGlobalDataModule::GetSOAPHeader()
{
    // Only what the reply carries: a reply without the session key must not wipe it.
    FHTTPRIOMAIN->readReplyHeader(*FSOAPHeader);
}

int TGlobalDataModule::GetSessions(QString &AErrMsg, QString &ASessionsList)
{
    SendSOAPHeader();
    int errCode = 0;
    IZemoServer(*FHTTPRIOMAIN).Get_Sessions(7, errCode, AErrMsg, ASessionsList);
    return errCode;
}

int TGlobalDataModule::CheckCurrentLog(QString &AErrMsg)
{
    SendSOAPHeader();
    int errCode = 0;
    IZemoServer(*FHTTPRIOMAIN).Check_Current_Log(FAppSettings->Place(), AErrMsg, errCode);
    return errCode;
}

int TGlobalDataModule::ResetConnection(QString &AErrMsg)
{
    SendSOAPHeader();
    int errCode = 0;
    IZemoServer(*FHTTPRIOMAIN).ResetConnsection(errCode, AErrMsg);
    return errCode;
}

int TGlobalDataModule::RequestSalerBuyerState(QString &AErrMsg)
{
    SendSOAPHeader();
    int errCode = 0;
    IZemoServer(*FHTTPRIOMAIN).GetSalerBuyerState(AErrMsg, errCode);
    // Read after the call, so the header takes whatever the reply carried.
    GetSOAPHeader();
    return errCode;
}

// Errors of the call and of its result are shown only when AShowErrors is true, and never passed
// on.
void TGlobalDataModule::LogOff(bool AShowErrors)
{
    try {
        SendSOAPHeader();
        int errCode = 0;
        QString errMsg;
        IZemoServer(*FHTTPRIOMAIN).User_LogOff(errCode, errMsg);
        RaiseIf(errCode, errMsg);
    } catch (...) {
        if (AShowErrors)
            ShowException(std::current_exception());
    }
}

// ---- the reference data

void TGlobalDataModule::ReceiveIncoterms(const TIncotermsResult &AResult)
{
    // This runs inside the loader's delivery step: a box opened here would hold the loader inside
    // it. A failure is said, and the program ended, from a posted call once the step has returned.
    const auto afterStep = [this](std::function<void()> AAction) {
        // Queued, so the action runs from this module's event loop after the current delivery step
        // has returned.
        QMetaObject::invokeMethod(this, std::move(AAction), Qt::QueuedConnection);
    };
    try {
        // Tables are copied first. The lists are then parsed in order, and the first failure stops
        // the rest: lists already parsed keep their rows and later ones stay empty.
        cdsTraderClients.CopyFrom(AResult.TraderClients);
        cdsClientBranches.CopyFrom(AResult.ClientBranches);
        cdsUslPost.CopyFrom(AResult.UslPost);
        cdsFunds.CopyFrom(AResult.Funds);
        cdsAct.CopyFrom(AResult.Act);
        cdsPriceStep.CopyFrom(AResult.PriceStep);
        cdsLocation.CopyFrom(AResult.Location);
        cdsValuta.CopyFrom(AResult.Valuta);

        struct TListDef
        {
            const QString &text;
            QStringList &list;
            std::vector<int> fields;
            const char *message;
        };
        // The field numbers say which fields go into the list and in what order. For delivery
        // terms, field 1 comes before field 0 in each row's items.
        const TListDef lists[] = {
            {AResult.PaymentVolumes, VolumeList, {0, 1},
             "Возникла ошибка при получении объёмов поставки. Пожалуйста, перезапустите программу."},
            {AResult.PaymentMoments, PaymentMomentList, {0, 1, 2},
             "Возникла ошибка при получении моментов оплаты. Пожалуйста, перезапустите программу."},
            {AResult.PaymentConditions, PaymentConditionList, {0, 2, 3, 4, 5},
             "Возникла ошибка при получении условий оплаты. Пожалуйста, перезапустите программу."},
            {AResult.DeliveryPeriodMethods, DeliveryMethodList, {0, 1, 2},
             "Возникла ошибка при получении вариантов начала поставки. Пожалуйста, перезапустите программу."},
            {AResult.DeliveryPeriodTerms, DeliveryTermList, {1, 0, 2, 3},
             "Возникла ошибка при получении сроков поставки. Пожалуйста, перезапустите программу."},
        };
        for (const TListDef &def : lists) {
            if (!ParseReferenceList(def.text, def.fields, def.list)) {
                // After a list failure only Terminate is called, while the catch branch below also
                // hides the main form.
                afterStep([message = QString::fromUtf8(def.message)] {
                    ShowMessage(QStringLiteral("ZemoTrader"), message, TMsgDlgType::Information);
                    Application().Terminate();
                });
                return;
            }
        }
    } catch (...) {
        // The exception is kept as an exception_ptr, so it can be shown after the step has
        // returned.
        afterStep([failure = std::current_exception()] {
            ShowException(failure);
            Application().SetShowMainForm(false);
            Application().Terminate();
        });
    }
}

// For this program's own Exception type its message is shown; for any other, what() is read as
// UTF-8.
void TGlobalDataModule::ErrorGetIncoterms(const std::exception &ErrorExc)
{
    const auto *own = dynamic_cast<const Exception *>(&ErrorExc);
    ShowError(own ? own->message() : QString::fromUtf8(ErrorExc.what()));
    Application().SetShowMainForm(false);
    Application().Terminate();
}

// Field 0 of each row goes to IdEng and field 1 to IdUslPost, both as text.
void TGlobalDataModule::GetOwnUslPost(const QString &UslPostString)
{
    const auto &layout = UslPostRowLayout();
    LoadListIntoTable(UslPostString, cdsUslPost,
                      {{0, layout.Name(&TUslPostRow::IdEng), TListConv::Text},
                       {1, layout.Name(&TUslPostRow::IdUslPost), TListConv::Text}});
}

// The transport's status code and message become the trading server's error text.
QString TGlobalDataModule::GetTransportErrorMessage(int AStatusCode, const QString &AMessage)
{
    return ServiceTransportErrorText(TServiceKind::TradingServer, AStatusCode, AMessage);
}
