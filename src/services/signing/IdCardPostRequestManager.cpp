/*
 * Posts one JSON object to the identity-card service over an HTTP transport built from fixed
 * options, and maps transport failures to the messages the client shows.
 */
#include "services/signing/IdCardPostRequestManager.h"

#include "services/signing/IdCardOperation.h"
#include "soap/SoapErrors.h"

#include <QJsonDocument>

TIdCardPostRequestManager::TIdCardPostRequestManager(const QString &aIdCardReaderUrl, qint64 aMaxReplySize)
    : fIdCardReaderUrl(aIdCardReaderUrl), fHTTP(std::make_unique<THttpTransport>(Options(aMaxReplySize)))
{
}

TIdCardPostRequestManager::~TIdCardPostRequestManager() = default;

TTransportOptions TIdCardPostRequestManager::Options(qint64 aMaxReplySize)
{
    TTransportOptions options;
    options.proxy.clear();
    options.idleTimeoutSec = 0;
    options.userAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    // Never 0, which would take a reply of any length.
    options.maxReplyBytes = aMaxReplySize > 0 ? aMaxReplySize : IdCardMaxReplySize;
    return options;
}

void TIdCardPostRequestManager::SendRequestAndReceiveResponse(const QString &aRequest, QString &aResponse)
{
    aResponse.clear();
    // Splits at the first colon only, so "data:a:b" gives the member data with the value "a:b".
    const qsizetype colon = aRequest.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        fObjJSON.insert(aRequest.left(colon), aRequest.mid(colon + 1));
    fsJSON = QString::fromUtf8(QJsonDocument(fObjJSON).toJson(QJsonDocument::Compact));

    THttpResponse response;
    try {
        // The body is the UTF-8 of the compact JSON text kept in fsJSON, which LastRequest
        // returns.
        response = fHTTP->post(fIdCardReaderUrl, "application/json; charset=utf-8", fsJSON.toUtf8());
    } catch (const EReplyTooLarge &e) {
        throw Exception(IdCardNoSignatureText() + QStringLiteral(": ответ службы идентификационной карты больше ")
                        + EReplyTooLarge::SizeText(e.Limit()));
    } catch (const ESOAPHTTPException &e) {
        if (e.StatusCode() == 12152) // something answered on the port, but not in HTTP
            throw ESOAPHTTPException(e.StatusCode(),
                                     IdCardNoSignatureText()
                                         + QStringLiteral(": служба идентификационной карты ответила не по протоколу HTTP"));
        // The same failure, in the words the client uses for every connection.
        throw ESOAPHTTPException(e.StatusCode(), TransportMessageText(e.StatusCode(), e.message()));
    }
    // Any other status, such as 404 or 500, returns with aResponse empty, as cleared at the start.
    if ((response.status >= 200 && response.status < 300) || response.status == 400)
        aResponse = QString::fromUtf8(response.body);
}
