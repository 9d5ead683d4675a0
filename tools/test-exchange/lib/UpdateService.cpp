// The update service of the test exchange.
#include "UpdateService.h"

#include "TestExchange.h"

namespace testexchange {

namespace {

// Builds the contract from UpdateService's interface, namespace and path constants. Each
// declaration writes parameters as name:type, marks with "io" those the client reads back, and
// puts the result type after the closing parenthesis.
ServiceDef updateServiceDef()
{
    ServiceDef s;
    s.interfaceName = UpdateService::kInterface;
    s.ns = UpdateService::kNamespace;
    s.pathName = UpdateService::kPathName;
    // Four functions: the two check operations answer an Integer, the two link operations a string.
    s.operations = declareOperations({
        QStringLiteral("CheckVersion(strModuleName:string, strVersion:string, iBaseType:int, iSection:int, "
                       "io strErrMsg:string, io iErrCode:int): int"),
        QStringLiteral("CheckVersionNew(strSoftwareID:string, strVersion:string, io strErrMsg:string, io iErrCode:int): int"),
        QStringLiteral("GetDownloadLink(strModuleName:string, iSection:int, io strErrMsg:string, io iErrCode:int): string"),
        QStringLiteral("GetDownloadLinkNew(strSoftwareID:string, io strErrMsg:string, io iErrCode:int): string"),
    });
    return s;
}

} // namespace

// Puts the same status code in both the function result and the io iErrCode parameter, so a client
// reading either one gets the same value.
SoapReply UpdateService::checkAnswer(int errCode, const QString &errMsg)
{
    return SoapReply()
        .setReturn(errCode)
        .set(QStringLiteral("strErrMsg"), errMsg)
        .set(QStringLiteral("iErrCode"), errCode);
}

// The link is the function result. The one-argument call in getDownloadLinkNew relies on defaults
// for errCode and errMsg declared with the method.
SoapReply UpdateService::linkAnswer(const QString &link, int errCode, const QString &errMsg)
{
    return SoapReply()
        .setReturn(link)
        .set(QStringLiteral("strErrMsg"), errMsg)
        .set(QStringLiteral("iErrCode"), errCode);
}

QString UpdateService::noLinkText()
{
    return QStringLiteral("Ссылка для загрузки обновления не найдена");
}

// Each handler lambda holds its own copy of the shared pointer, so the service lives as long as
// those handler objects do. The returned pointer lets a test set the version and link and read
// back what clients sent. Every handler ignores its Market argument.
std::shared_ptr<UpdateService> UpdateService::install(TestExchange &exchange)
{
    std::shared_ptr<UpdateService> service(new UpdateService);
    std::map<QString, TestExchange::Handler> handlers;
    handlers[QStringLiteral("CheckVersionNew")] = [service](const SoapRequest &rq, Market &) {
        return service->checkVersionNew(rq);
    };
    handlers[QStringLiteral("GetDownloadLinkNew")] = [service](const SoapRequest &rq, Market &) {
        return service->getDownloadLinkNew(rq);
    };
    // The old operations are still served; their clients are gone.
    handlers[QStringLiteral("CheckVersion")] = [](const SoapRequest &, Market &) {
        // Answers kError without reading the request, so calls to the old operations leave
        // lastSoftwareID and lastVersion unchanged.
        return checkAnswer(kError, QStringLiteral("Операция не поддерживается"));
    };
    handlers[QStringLiteral("GetDownloadLink")] = [](const SoapRequest &, Market &) {
        return linkAnswer(QString(), kError, QStringLiteral("Операция не поддерживается"));
    };
    exchange.addService(updateServiceDef(), std::move(handlers));
    return service;
}

// Records the caller's ID and version before deciding. An empty configured version reports every
// client as current. Otherwise the texts must match exactly: with "2.0" configured, a client
// sending "1.9" or "2.00" gets kOutdated with "2.0" in strErrMsg.
SoapReply UpdateService::checkVersionNew(const SoapRequest &request)
{
    std::lock_guard lock(m_mutex);
    m_lastSoftwareID = request.text(QStringLiteral("strSoftwareID"));
    m_lastVersion = request.text(QStringLiteral("strVersion"));
    if (m_currentVersion.isEmpty() || m_lastVersion == m_currentVersion)
        return checkAnswer(kCurrent, QString());
    return checkAnswer(kOutdated, m_currentVersion);
}

// Records only the software ID, so lastVersion keeps what the last CheckVersionNew stored. If no
// link is set, the reply is an empty link, kError and noLinkText().
SoapReply UpdateService::getDownloadLinkNew(const SoapRequest &request)
{
    std::lock_guard lock(m_mutex);
    m_lastSoftwareID = request.text(QStringLiteral("strSoftwareID"));
    if (m_downloadLink.isEmpty())
        return linkAnswer(QString(), kError, noLinkText());
    return linkAnswer(m_downloadLink);
}

void UpdateService::setCurrentVersion(const QString &version)
{
    std::lock_guard lock(m_mutex);
    m_currentVersion = version;
}

QString UpdateService::currentVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_currentVersion;
}

void UpdateService::setDownloadLink(const QString &link)
{
    std::lock_guard lock(m_mutex);
    m_downloadLink = link;
}

QString UpdateService::downloadLink() const
{
    std::lock_guard lock(m_mutex);
    return m_downloadLink;
}

// Both new operations write this field, so it holds the value from whichever of them ran last.
QString UpdateService::lastSoftwareID() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSoftwareID;
}

QString UpdateService::lastVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_lastVersion;
}

} // namespace testexchange
