/*
 * Runs the start-up update check and launches the external updater. Execute clears its earlier
 * results, reads the program's version and internal name, checks the required settings and asks
 * the update service behind a splash. If the service says the program is outdated and the user
 * accepts, Execute requests a download link and calls StartUpdater. PrepareFiles and StartUpdater
 * both take the updater's path from GetUpdaterPath, so the copy PrepareFiles makes is the file
 * StartUpdater looks for. The environment struct can replace the folder, version, name, launcher
 * and system proxy.
 */
#include "services/update/NfUpdate.h"

#include "services/pathloader/BrowserProxy.h"
#include "services/update/FileVersion.h"
#include "services/update/NfUpdateCheckVers.h"
#include "services/update/NfUpdateSplashForm.h"
#include "services/update/UpdateSrvIntf.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Appends a slash only when one is missing, so "/opt/app" and "/opt/app/" both become "/opt/app/".
QString withSeparator(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The program's name as its per-user folder is named: the file name without its extension.
QString programName(const QString &appPath)
{
    // For "/opt/zt/Trader.bin" this is "Trader"; completeBaseName drops only the last suffix, so
    // "a.b.c" gives "a.b".
    return QFileInfo(appPath).completeBaseName();
}

} // namespace

bool StartDetachedProcess(const QString &Program, const QStringList &Arguments)
{
    return QProcess::startDetached(Program, Arguments);
}

TUpdateComp::TUpdateComp(QObject *AOwner, TUpdateEnvironment AEnvironment)
    : QObject(AOwner), FEnvironment(std::move(AEnvironment))
{
}

TUpdateComp::~TUpdateComp() = default;

QString TUpdateComp::ProgramPath() const
{
    // A non-empty AppPath other than the running file makes GetFileVersion return empty, so the
    // version must then come from the environment.
    return AppPath.isEmpty() ? QCoreApplication::applicationFilePath() : AppPath;
}

QString TUpdateComp::SystemProxy() const
{
    // An injected provider wins over GetIEProxy; the result is read on every Execute and passed
    // along with the explicit proxy settings.
    return FEnvironment.systemProxy ? FEnvironment.systemProxy() : GetIEProxy();
}

QString TUpdateComp::GetUserAppDir() const
{
    QString folder = FEnvironment.userAppDir;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Trailing slashes are stripped but a lone "/" is kept, so "/home/u/.config//" becomes
    // "/home/u/.config" and "/KVRA/" can be appended without doubling.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

bool TUpdateComp::IsKVRATrader(const QString &strAppPath) const
{
    const QFileInfo app(strAppPath);
    // For "/opt/zt/Trader.bin" the marker is "/opt/zt/Trader.loc"; only its existence matters, not
    // its content.
    return QFileInfo::exists(withSeparator(app.absolutePath()) + app.completeBaseName() + QStringLiteral(".loc"));
}

QString TUpdateComp::GetUpdaterPath(const QString &strAppPath) const
{
    // One name for the folder PrepareFiles fills and the one Execute looks in: the program file's.
    // A local installation (".loc") gets no copy, so its updater runs from the program's folder.
    if (IsKVRATrader(strAppPath))
        return withSeparator(QFileInfo(strAppPath).absolutePath()) + QLatin1String(UpdaterSourceFileName);
    // An empty path makes PrepareFiles skip the copy and makes StartUpdater report the file as
    // missing.
    const QString appDir = GetUserAppDir();
    if (appDir.isEmpty())
        return QString();
    // With folder "/home/u/.config" and program "/opt/zt/Trader.bin" the result is
    // "/home/u/.config/KVRA/Trader/NfUpdate".
    return appDir + QStringLiteral("/KVRA/") + programName(strAppPath) + u'/' + QLatin1String(UpdaterFileName);
}

int TUpdateComp::PrepareFiles(const QString &strAppPath)
{
    // A local installation runs the updater in place, so there is nothing to copy.
    if (IsKVRATrader(strAppPath))
        return 0;
    const QString target = GetUpdaterPath(strAppPath);
    if (target.isEmpty())
        return 0;
    const QString folder = QFileInfo(target).absolutePath();
    // mkpath creates every missing level and also succeeds when the folder exists; this failure
    // and each later one skip the copy without a message, since the result is always 0.
    if (!QDir().mkpath(folder))
        return 0;
    const QString source = withSeparator(QFileInfo(strAppPath).absolutePath()) + QLatin1String(UpdaterSourceFileName);
    if (!QFileInfo::exists(source))
        return 0;
    // Copied beside the target and renamed over it, so that a failed copy leaves the old one.
    const QString partial = target + QStringLiteral(".part");
    // A partial file left by an earlier run would make QFile::copy fail, because copy does not
    // overwrite.
    QFile::remove(partial);
    if (!QFile::copy(source, partial))
        return 0;
    // The owner gets read, write and execute bits, so the copy can be started now and replaced
    // next time.
    QFile::setPermissions(partial, QFile::permissions(partial) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // QFile::rename does not overwrite either, so the old copy is removed first; if the rename
    // still fails, the partial file is deleted too.
    QFile::remove(target);
    if (!QFile::rename(partial, target))
        QFile::remove(partial);
    return 0;
}

QString TUpdateComp::GetLanguageCode() const
{
    return Language == TLanguage::ru ? QStringLiteral("ru") : QStringLiteral("en");
}

void TUpdateComp::ReadVersionInfo()
{
    // Only the program's own file carries a version and the internal name; for any other file
    // both stay empty and the parameter check names the missing one.
    const bool ownFile = !GetFileVersion(ProgramPath()).isEmpty();
    // Neither field is cleared here, so a value from an earlier Execute remains when both sources
    // are empty.
    if (!FEnvironment.fileVersion.isEmpty())
        FCurVersion = FEnvironment.fileVersion;
    else if (ownFile)
        FCurVersion = GetFileVersion(ProgramPath());
    if (!FEnvironment.internalName.isEmpty())
        FModuleName = FEnvironment.internalName;
    else if (ownFile)
        FModuleName = QString::fromLatin1(ProgramInternalName);
}

void TUpdateComp::InitModuleInfo()
{
    ReadVersionInfo();
    FInitialDir = withSeparator(QFileInfo(ProgramPath()).absolutePath());
}

bool TUpdateComp::CheckParams(QString &ErrorText) const
{
    // These are checked in this order and the first empty one is named; a foreign program file
    // with no environment values reports "InternalName".
    const std::pair<const char *, const QString *> params[] = {
        {"InternalName", &FModuleName}, {"CurVersion", &FCurVersion}, {"SoftwareID", &SoftwareID},
        {"InitialDir", &FInitialDir},   {"ServerPath", &ServerPath},
    };
    for (const auto &[name, value] : params) {
        if (value->isEmpty()) {
            ErrorText = QStringLiteral("Не задан параметр \"%1\"").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

int TUpdateComp::Execute()
{
    // These are cleared first so that a stopped check leaves no link, version or port from an
    // earlier run.
    FActVersion.clear();
    FDownloadURL.clear();
    FProxyPort = 0;
    InitModuleInfo();
    QString errorText;
    if (!CheckParams(errorText)) {
        // A missing setting is shown as information, not as an error, and still ends the program
        // through urStop.
        ShowMessage(FModuleName, errorText, TMsgDlgType::Information);
        return urStop;
    }

    int ErrCode = 0;
    QString ErrMsg;
    const QString systemProxy = SystemProxy();
    try {
        FService = GetUpdateService(ServerPath, ProxyServer, ProxyUser, ProxyPass, TransportOptions, systemProxy);
        ShowUpdateSplash(SoftwareID, FCurVersion, ServerPath, ProxyServer, ProxyUser, ProxyPass, ErrCode, ErrMsg,
                         TransportOptions, systemProxy);
        // ErrMsg is stored as the reported version whatever the code; for ucError it holds the
        // error text shown below.
        FActVersion = ErrMsg;
    } catch (...) {
        ShowMessage(FModuleName,
                    QStringLiteral("В процессе проверки версии произошла ошибка: ") + ExceptionMessage(std::current_exception()),
                    TMsgDlgType::Information);
        FService.reset();
        return urStop;
    }

    switch (ErrCode) {
    // Only an outdated answer with the user's Yes goes on; a failed link request throws out of
    // Execute instead of returning urStop.
    case ucOutdated: {
        if (ShowMessage(FModuleName, QStringLiteral("Версия программы устарела. Обновить программу?"),
                        TMsgDlgType::Confirmation, mbYes | mbNo, mbYes) != mrYes)
            return urStop;
        int linkCode = 0;
        QString linkMsg;
        IUpdateSrv service(*FService);
        FDownloadURL = RequestDownloadLink(service, SoftwareID, linkCode, linkMsg);
        if (linkCode != 0)
            throw Exception(linkMsg);
        return StartUpdater();
    }
    case ucError:
        ShowMessage(FModuleName, ErrMsg, TMsgDlgType::Error);
        return urStop;
    // Any other code, including one this switch does not know, lets the program continue.
    default:
        return urContinue;
    }
}

int TUpdateComp::StartUpdater()
{
    // The updater downloads and runs what the link names: only a web address goes to it.
    if (!IsAcceptableDownloadURL(FDownloadURL)) {
        ShowMessage(FModuleName,
                    QStringLiteral("Служба обновлений выдала недопустимую ссылку для загрузки: ") + FDownloadURL,
                    TMsgDlgType::Error);
        return urStop;
    }
    QString host;
    // The host is not used here; FProxyPort is kept for ProxyPort(), and UpdaterArguments splits
    // ProxyServer itself.
    SplitProxy(ProxyServer, host, FProxyPort);

    const QString updater = GetUpdaterPath(ProgramPath());
    // isFile rejects a folder of that name as well as a missing file.
    if (updater.isEmpty() || !QFileInfo(updater).isFile()) {
        ShowMessage(FModuleName, QStringLiteral("Невозможно найти файл: ") + updater, TMsgDlgType::Error);
        return urStop;
    }

    const QStringList arguments = UpdaterArguments({FModuleName, FCurVersion, FActVersion, ProxyServer, ProxyUser,
                                                    ProxyPass, FInitialDir, FDownloadURL.trimmed(), GetLanguageCode()});
    // Binding the reference to the temporary keeps it alive until the end of the call; an injected
    // launcher replaces QProcess.
    const TProcessLauncher &launch = FEnvironment.launcher ? FEnvironment.launcher : TProcessLauncher(StartDetachedProcess);
    if (!launch(updater, arguments)) {
        ShowMessage(FModuleName, QStringLiteral("Не удалось запустить программу обновления: ") + updater,
                    TMsgDlgType::Error);
        return urStop;
    }
    return urUpdaterStarted;
}
