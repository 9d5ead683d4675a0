#include "services/signing/IdCardPostRequestManager.h"

#include "soap/SoapErrors.h"

#include <QJsonDocument>

TIdCardPostRequestManager::TIdCardPostRequestManager(const QString &aIdCardReaderUrl)
    : fIdCardReaderUrl(aIdCardReaderUrl), fHTTP(std::make_unique<THttpTransport>(Options()))
{
}

TIdCardPostRequestManager::~TIdCardPostRequestManager() = default;

TTransportOptions TIdCardPostRequestManager::Options()
{
    TTransportOptions options;
    options.proxy.clear();
    options.idleTimeoutSec = 0;
    options.userAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    return options;
}

void TIdCardPostRequestManager::SendRequestAndReceiveResponse(const QString &aRequest, QString &aResponse)
{
    aResponse.clear();
    const qsizetype colon = aRequest.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        fObjJSON.insert(aRequest.left(colon), aRequest.mid(colon + 1));
    fsJSON = QString::fromUtf8(QJsonDocument(fObjJSON).toJson(QJsonDocument::Compact));

    THttpResponse response;
    try {
        response = fHTTP->post(fIdCardReaderUrl, "application/json; charset=utf-8", fsJSON.toUtf8());
    } catch (const ESOAPHTTPException &e) {
        // The same failure, in the words the client uses for every connection.
        throw ESOAPHTTPException(e.StatusCode(), TransportMessageText(e.StatusCode(), e.message()));
    }
    if ((response.status >= 200 && response.status < 300) || response.status == 400)
        aResponse = QString::fromUtf8(response.body);
}
