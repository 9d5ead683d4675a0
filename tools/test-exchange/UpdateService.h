// The update service IUpdateSrv on the test exchange: a current version (a client of any other
// version is told it is outdated and gets the current version number), a download link, and
// answers a test scripts (an error code with its text, a fault, an HTTP status, a delay).
//
//   auto update = UpdateService::install(exchange);       // serves ".../soap/IUpdateSrv"
//   update->setCurrentVersion("2.0.0");                   // "1.0.0" is now outdated
//   update->setDownloadLink("https://example.invalid/ZemoTrader-2.0.0.tar.gz");
//   exchange.on(UpdateService::kInterface, "GetDownloadLinkNew", UpdateService::linkAnswer({}, 3, "Нет доступа"));
#pragma once

#include "ExchangeSoap.h"

#include <QString>

#include <memory>
#include <mutex>

namespace testexchange {

class TestExchange;

class UpdateService
{
public:
    static inline const QString kInterface = QStringLiteral("IUpdateSrv");
    static inline const QString kNamespace = QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");
    static inline const QString kPathName = QStringLiteral("IUpdateSrv");

    // The check's codes as the service answers them (iErrCode).
    static constexpr int kCurrent = 0;
    static constexpr int kError = 1;
    static constexpr int kOutdated = 2;

    // Adds IUpdateSrv and its handlers to `exchange`. Every version is current until a current
    // version is set. The service state stays alive as long as the exchange or the pointer does.
    static std::shared_ptr<UpdateService> install(TestExchange &exchange);

    // Empty: every version is current.
    void setCurrentVersion(const QString &version);
    QString currentVersion() const;
    // Empty: the link request answers with an error code.
    void setDownloadLink(const QString &link);
    QString downloadLink() const;

    // What the client last sent.
    QString lastSoftwareID() const;
    QString lastVersion() const;

    // A CheckVersionNew answer with this code and message (the function's result is the code).
    static SoapReply checkAnswer(int errCode, const QString &errMsg);
    // A GetDownloadLinkNew answer: the link as the result, with the code and message.
    static SoapReply linkAnswer(const QString &link, int errCode = 0, const QString &errMsg = {});

    // The text of the link request's error when no link is set.
    static QString noLinkText();

private:
    UpdateService() = default;
    SoapReply checkVersionNew(const SoapRequest &request);
    SoapReply getDownloadLinkNew(const SoapRequest &request);

    mutable std::mutex m_mutex;
    QString m_currentVersion;
    QString m_downloadLink = QStringLiteral("https://updates.example.invalid/ZemoTrader/latest.tar.gz");
    QString m_lastSoftwareID;
    QString m_lastVersion;
};

} // namespace testexchange
