// The message-board service IKVRAInfo on the test exchange: the exchange's current notices for
// any product, or a refusal with its reason, as GetNotices gives them.
//
//   auto board = MessageBoardService::install(exchange);  // serves ".../soap/IKVRAInfo"
//   board->setNotices("Торги 15.03 переносятся\nЗаявки принимаются до 10:00");
//   board->setRefusal("Доступ к объявлениям закрыт");     // GetNotices answers False
//   exchange.on(MessageBoardService::kInterface, "GetNotices", SoapReply::httpStatus(502));
#pragma once

#include "ExchangeSoap.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace testexchange {

class TestExchange;

class MessageBoardService
{
public:
    static inline const QString kInterface = QStringLiteral("IKVRAInfo");
    static inline const QString kNamespace = QStringLiteral("urn:KVRAInfoIntf-IKVRAInfo");
    static inline const QString kPathName = QStringLiteral("IKVRAInfo");

    // Notices of the run command's exchange: lines separated by LF, with characters from outside
    // the Windows Cyrillic code page.
    static QString demoNotices();

    // Adds IKVRAInfo and its handler to `exchange`, with the demo notices. The service state stays
    // alive as long as the exchange or the returned pointer does.
    static std::shared_ptr<MessageBoardService> install(TestExchange &exchange);

    // The notices (lines separated by LF; empty: none); clears a refusal.
    void setNotices(const QString &notices);
    // GetNotices answers False with this reason.
    void setRefusal(const QString &reason);

    // The Request of the last call (the product's identifier) and the number of calls answered.
    QString lastRequest() const;
    int requestCount() const;

    // GetNotices answers: True with the notices, False with the reason.
    static SoapReply notices(const QString &text);
    static SoapReply refusal(const QString &reason);

private:
    MessageBoardService() = default;
    SoapReply getNotices(const SoapRequest &request);

    mutable std::mutex m_mutex;
    QString m_notices;
    std::optional<QString> m_refusal;
    QString m_lastRequest;
    int m_requests = 0;
};

} // namespace testexchange
