#pragma once

// The update check the start-up chain drives, and the start of the external updater.
//
//     CUpdateComp.PrepareFiles(QCoreApplication::applicationFilePath()); // result not read
//     CUpdateComp.ProxyServer = settings.ProxyServer(); ProxyUser = ...; ProxyPass = ...;
//     CUpdateComp.ServerPath = pathLoader.Paths()[1];
//     CUpdateComp.TransportOptions = settings.TransportOptions();
//     switch (CUpdateComp.Execute()) { case 1: case 2: fail the chain; default: go on; }
//
// Execute reads the program's version, asks the update service behind a splash whether it is
// current and, when it is not and the user agrees, asks for the download link and starts the
// external updater with its ten arguments. The updater is another program, shipped beside this
// one as "_NfUpdate"; PrepareFiles copies it into the per-user folder as "NfUpdate", because it
// replaces the program's own files. Checking what it downloads is the updater's job.

#include "soap/HTTPRIO.h"
#include "soap/Transport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

enum class TLanguage { en, ru };

// What Execute tells the shell.
enum TUpdateResult : int {
    urContinue = 0,       // current version, or the check's answer is not "outdated" / "error"
    urUpdaterStarted = 1, // the updater runs; the program ends
    urStop = 2,           // error, declined or updater missing; the program ends
};

// Starts Program with Arguments, without a shell and without waiting; true when it started.
using TProcessLauncher = std::function<bool(const QString &Program, const QStringList &Arguments)>;
// The production launcher (QProcess::startDetached).
bool StartDetachedProcess(const QString &Program, const QStringList &Arguments);

// The program's internal name (what Windows kept as the version resource's InternalName).
inline constexpr const char *ProgramInternalName = "ZemoTrader";
// The updater beside the program, and its copy in the per-user folder.
inline constexpr const char *UpdaterSourceFileName = "_NfUpdate";
inline constexpr const char *UpdaterFileName = "NfUpdate";

// Where the component looks and what it starts; the defaults are production's.
struct TUpdateEnvironment
{
    // The folder under which "KVRA/<program name>/" is; empty: the user's configuration folder
    // ($XDG_CONFIG_HOME, else ~/.config), the same per-user folder as the settings'.
    QString userAppDir;
    // The program's internal name and file version; empty: read from the program file.
    QString internalName;
    QString fileVersion;
    // Empty: StartDetachedProcess.
    TProcessLauncher launcher;
    // The system proxy used when ProxyServer is empty; unset: the environment's (http_proxy...).
    std::function<QString()> systemProxy;
};

// The external updater's arguments, in the order it reads them.
struct TUpdaterParams
{
    QString ModuleName;  // 1 the program's internal name
    QString CurVersion;  // 2 its version
    QString ActVersion;  // 3 the current version the service reported
    QString ProxyServer; // 4 host and 5 port, from "host:port"
    QString ProxyUser;   // 6
    QString ProxyPass;   // 7
    QString InitialDir;  // 8 the program's folder, with a trailing separator
    QString DownloadURL; // 9
    QString LanguageCode; // 10 "ru" or "en"
};

// "host:port" split at the first colon; a text without a colon is all host, with port 0; a port
// that is not a number is 0.
void SplitProxy(const QString &Proxy, QString &Host, int &Port);

// The ten arguments. An empty proxy host, user or password is passed as a single blank, which is
// what the updater has always received for "none". The proxy password is argument 7 because the
// updater reads it there; it is visible to the machine's other users while the updater runs.
QStringList UpdaterArguments(const TUpdaterParams &Params);

// Whether a download link may be handed to the updater: an absolute http or https address.
bool IsAcceptableDownloadURL(const QString &URL);
// Whether a link's text has only visible characters: no control or format character (Unicode
// categories Cc and Cf), no blank or separator of any kind, no half of a surrogate pair.
bool IsPlainLinkText(QStringView text);

class TUpdateComp : public QObject
{
    Q_OBJECT

public:
    explicit TUpdateComp(QObject *AOwner = nullptr, TUpdateEnvironment AEnvironment = {});
    ~TUpdateComp() override;

    // Settings.
    QString SoftwareID;  // the product's identifier, a GUID in braces
    QString ProxyServer; // host:port; empty: the system's proxy
    QString ProxyUser;
    QString ProxyPass;
    QString ServerPath;  // the update service's base address
    TLanguage Language = TLanguage::en;
    TTransportOptions TransportOptions; // time-outs and TLS; its proxy fields are not used
    QString AppPath; // the program's full file name; empty: the running program's

    // Copies the updater from the program's folder into the per-user folder, unless a ".loc" file
    // beside the program says it runs from a folder of its own. Never fails; returns 0.
    int PrepareFiles(const QString &strAppPath);

    // The check (see the top of this file): a TUpdateResult. Throws when the download-link request
    // fails (a service error code or a transport failure); the shell shows it.
    int Execute();

    // A ".loc" file with the program's path and name exists beside it.
    bool IsKVRATrader(const QString &strAppPath) const;
    // The user's application-data folder (see TUpdateEnvironment::userAppDir), no trailing separator.
    QString GetUserAppDir() const;
    // The updater Execute starts for the program: the per-user copy in "KVRA/<program file
    // name>/", the folder PrepareFiles copies into; with a ".loc" file the one beside the program.
    QString GetUpdaterPath(const QString &strAppPath) const;
    QString GetLanguageCode() const;

    // Read by Execute.
    const QString &ModuleName() const { return FModuleName; }
    const QString &CurVersion() const { return FCurVersion; }
    const QString &ActVersion() const { return FActVersion; }
    const QString &InitialDir() const { return FInitialDir; }
    const QString &DownloadURL() const { return FDownloadURL; }
    int ProxyPort() const { return FProxyPort; }

private:
    QString ProgramPath() const;
    QString SystemProxy() const;
    bool CheckParams(QString &ErrorText) const;
    void ReadVersionInfo();
    void InitModuleInfo();
    int StartUpdater();

    TUpdateEnvironment FEnvironment;
    QString FModuleName;
    QString FCurVersion;
    QString FActVersion;
    int FProxyPort = 0;
    QString FInitialDir;
    QString FDownloadURL;
    std::unique_ptr<THTTPRIO> FService; // the main thread's client on IUpdateSrv
};
