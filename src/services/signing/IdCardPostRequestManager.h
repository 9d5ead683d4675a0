#pragma once

// One POST of a JSON object to the local identity-card service. The call goes to this machine,
// so no proxy is used; there is no transfer time-out, since the service waits while the trader
// enters the card's PIN.

#include "soap/Transport.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class TIdCardPostRequestManager
{
public:
    // aMaxReplySize: the longest reply body taken (bytes; 0 or less means IdCardMaxReplySize); a
    // longer one raises Exception "...: ответ службы идентификационной карты больше <size>".
    explicit TIdCardPostRequestManager(const QString &aIdCardReaderUrl, qint64 aMaxReplySize);
    ~TIdCardPostRequestManager();

    // aRequest is "name:value": the JSON object gets the string member name = value (without ":"
    // the object stays empty). aResponse is the reply body; for an HTTP error status other than
    // 400 it is empty. Failures to reach the service raise ESOAPHTTPException.
    void SendRequestAndReceiveResponse(const QString &aRequest, QString &aResponse);

    // The last request body (JSON text).
    const QString &LastRequest() const { return fsJSON; }

    // Transport settings of the identity-card calls.
    static TTransportOptions Options(qint64 aMaxReplySize);

private:
    QString fIdCardReaderUrl;
    QString fsJSON;
    std::unique_ptr<THttpTransport> fHTTP;
    QJsonObject fObjJSON;
};
