#pragma once

// The global data module (unit kvrZTDataModule): one instance, GlobalDataModule, for the life of
// the program. It owns the client's shared objects (settings, SOAP header, session and period
// data, the main SOAP client, the four service components, the reference tables) and runs the
// start-up chain: connection paths, endpoint, update check, sign-in, notices, session choice, the
// trader's location and direction, the currency list and the start of the reference-data loading.
//
// The program's state that the chain decides (Application()): whether the main window is to be
// shown, and whether the program was asked to end.

#include "app/MainForm.h"
#include "services/pathloader/PathLoaderForm.h"
#include "services/update/NfUpdate.h"
#include "core/AppSettings.h"
#include "core/ZemoServerIntf.h"
#include "table/MemTable.h"
#include "table/MemTableModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class TClientLogin;
class TGetIncotermsThread;
struct TIncotermsResult;
class TMessageBoard;
class TPathLoader;

// The application's show-main-form flag and its termination request. Terminate() ends the
// running message loop; asked before the loop runs, it makes Run() return at once (Qt ignores a
// quit before exec()).
class TApplicationState
{
public:
    bool ShowMainForm() const { return m_showMainForm; }
    void SetShowMainForm(bool AShow) { m_showMainForm = AShow; }
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // Runs the message loop unless the program was asked to end; returns the loop's exit code.
    int Run();
    // Back to the state at program start (tests).
    void Reset();

private:
    bool m_showMainForm = true;
    bool m_terminated = false;
    bool m_running = false;
};

TApplicationState &Application();

// The product's identifier, sent to the connection-path, update, sign-in and message-board
// services (an installation value: the build setting ZT_SOFTWARE_ID).
QString ProductSoftwareID();

// What the data module takes from its surroundings; the defaults are production's. Tests point
// the files elsewhere and keep the machine's browser settings and updater out.
struct TGlobalDataModuleEnvironment
{
    // The executable's full path (the program INI lies beside it); empty: the running program.
    QString exePath;
    TAppSettingsEnvironment settings;
    // The connection dialog's browser settings and link opener (its transport options are set by
    // the chain from the settings).
    TPathLoaderEnvironment pathLoader;
    TUpdateEnvironment update;
    // The system proxy for the sign-in and the notices; unset: the environment's.
    std::function<QString()> systemProxy;
};

// Appends a reference list: per row, the fields at `AFields` in that order. False when a row is
// too short (`AList` is then left as it was) or when `AList` is still empty afterwards.
bool ParseReferenceList(const QString &AText, const std::vector<int> &AFields, QStringList &AList);
// The currency list: per row its code, "Валюта сделки" for the code "000" or else the name with
// the ASCII letters upper-cased, the decimals and the default flag; a row with the code of the
// row accepted before it is skipped. Throws EListFormatError on a short row (`AList` unchanged).
void AppendCurrencyList(const QString &AText, QStringList &AList);

class TGlobalDataModule : public QObject
{
    Q_OBJECT

public:
    explicit TGlobalDataModule(QObject *AOwner = nullptr, TGlobalDataModuleEnvironment AEnvironment = {});
    ~TGlobalDataModule() override;

    // The start-up chain (the module's creation handler). Nothing happens when the main window is
    // already not to be shown.
    void DataModuleCreate();
    // SIGTERM or SIGINT before the main window exists: the program ends without it.
    void EndBeforeMainWindow();

    // Hands the shared header to HTTPRIOMAIN for its next call.
    void SendSOAPHeader();
    // Takes the header of HTTPRIOMAIN's last reply into the shared header: the fields the reply
    // carries; a reply without the header leaves it as it was.
    void GetSOAPHeader();
    // User_LogOff; its failure is shown and swallowed.
    // User_LogOff; its failure is shown unless AShowErrors is false.
    void LogOff(bool AShowErrors = true);

    // The chain's steps that have a result of their own.
    bool SelectSession();
    bool LoadCurrencyList();

    // The shell's calls on HTTPRIOMAIN: each sends the header and returns the server's ErrCode.
    int GetSessions(QString &AErrMsg, QString &ASessionsList);
    int CheckCurrentLog(QString &AErrMsg);
    int ResetConnection(QString &AErrMsg);
    // GetSalerBuyerState, whose reply header becomes the shared header (the trader's direction).
    int RequestSalerBuyerState(QString &AErrMsg);

    // The reference-data loader's callbacks (main thread).
    void ReceiveIncoterms(const TIncotermsResult &AResult);
    void ErrorGetIncoterms(const std::exception &ErrorExc);
    // Appends a list of delivery conditions (IdEng, IdUslPost) to cdsUslPost.
    void GetOwnUslPost(const QString &UslPostString);

    // The Russian text of a transport failure.
    static QString GetTransportErrorMessage(int AStatusCode, const QString &AMessage);

    TAppSettings *AppSettings() const { return FAppSettings.get(); }
    TTraderHeader *SOAPHeader() const { return FSOAPHeader.get(); }
    TSessionData *SessionData() const { return FSessionData.get(); }
    TPeriodData *PeriodData() const { return FPeriodData.get(); }
    THTTPRIO *HTTPRIOMAIN() const { return FHTTPRIOMAIN.get(); }
    // What the main form works with.
    TMainFormContext MainFormContext();
    // The reference tables and lists, for views and dialogs (through their context).
    const TReferenceData &ReferenceData() const { return FReferenceData; }

    // The four service components of the chain.
    TPathLoader *PathLoaderZemo = nullptr;
    TUpdateComp *CUpdateComp = nullptr;
    TClientLogin *ClientLoginZemo = nullptr;
    TMessageBoard *MessageBoardZemo = nullptr;

    // The reference tables (filled by ReceiveIncoterms) and their grid sources.
    TMemTable cdsTraderClients;
    TMemTable cdsClientBranches;
    TMemTable cdsUslPost;
    TMemTable cdsFunds;
    TMemTable cdsAct;
    TMemTable cdsPriceStep;
    TMemTable cdsLocation;
    TMemTable cdsValuta;
    TMemTableModel *dsTraderClients = nullptr;
    TMemTableModel *dsClientBranches = nullptr;
    TMemTableModel *dsUslPost = nullptr;
    TMemTableModel *dsFunds = nullptr;
    TMemTableModel *dsAct = nullptr;
    TMemTableModel *dsPriceStep = nullptr;
    TMemTableModel *dsLocation = nullptr;
    TMemTableModel *dsValuta = nullptr;

private:
    enum class TChainResult { Done, Failed };
    TChainResult RunChain();
    // A round of the chain starts from nothing of the one before.
    void ResetChainState();
    // Item AIndex of the chosen connection's addresses; raises when there is none.
    QString PathItem(int AIndex) const;
    void ShowChainError(std::exception_ptr AError) const;
    void CreateTables();

    TGlobalDataModuleEnvironment FEnvironment;
    QString FExePath;
    std::unique_ptr<TAppSettings> FAppSettings;
    std::unique_ptr<TTraderHeader> FSOAPHeader;
    std::unique_ptr<TSessionData> FSessionData;
    std::unique_ptr<TPeriodData> FPeriodData;
    std::unique_ptr<THTTPRIO> FHTTPRIOMAIN;
    QPointer<TGetIncotermsThread> FGetIncotermsThread;
    TReferenceData FReferenceData;
};

extern TGlobalDataModule *GlobalDataModule;
