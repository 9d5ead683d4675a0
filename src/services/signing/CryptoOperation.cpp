/*
 * Wraps each request of the local signing service in one round trip. A CreateBufFor... call on the
 * shared request creator fills its buffer, exchange sends that buffer with an operation code
 * through a fresh network manager and returns the reply document, and a response manager parses it
 * into the caller's outputs. Stream and file variants first turn their content into base64 text
 * and hand it to a private string variant that does the exchange. Steps run inside guarded, which
 * turns an exception into false with a prefixed message. The free CS functions build one operation
 * object per call and wrap it in lastCatch.
 */
#include "services/signing/CryptoOperation.h"

#include "services/signing/Base64Converter.h"
#include "services/signing/RequestsCreatorForCS.h"
#include "services/signing/ResponseManager.h"
#include "services/signing/WinsockNetworkManager.h"

namespace {

// Runs a step; an unexpected error ends it with the prefix followed by the text set so far.
template <typename Body>
bool guarded(const char *prefix, QString &AErrorMessage, Body body)
{
    // Only exceptions are handled here; a body that returns false keeps whatever message it set,
    // without the prefix.
    try {
        return body();
    } catch (...) {
        // The prefix goes in front of the text the body had already written: a body that set "no
        // reply" and then threw yields the prefix followed by "no reply"; with nothing set it is
        // the prefix alone.
        AErrorMessage = QString::fromUtf8(prefix) + AErrorMessage;
        return false;
    }
}

// Unlike guarded, an exception here replaces the message with the fixed text and drops anything
// set so far. It sees only exceptions that escape a member's own guarded blocks, such as those
// raised while building the operation object or in steps a member runs outside guarded.
template <typename Body>
bool lastCatch(const char *fixedText, QString &AErrorMessage, Body body)
{
    try {
        return body();
    } catch (...) {
        AErrorMessage = QString::fromUtf8(fixedText);
        return false;
    }
}

} // namespace

// Only stores the settings and makes the request creator; nothing is sent until an operation runs.
TCryptoOperation::TCryptoOperation(const QString &hostCriptoservise, int portCryptoservise, int sendTimeout,
                                   int reciveTimeout)
    : m_portCS(portCryptoservise), m_hostCS(hostCriptoservise), m_reciveTimeout(reciveTimeout),
      m_sendTimeout(sendTimeout), m_requestCreator(std::make_unique<TRequestsCreatorForCS>())
{
}

TCryptoOperation::~TCryptoOperation() = default;

bool TCryptoOperation::exchange(std::uint8_t op, bool passwordInRequest, QByteArray &reply, QString &AErrorMessage)
{
    // A new network manager is built for each exchange from the stored host, port and time-outs;
    // none of it is kept in the object.
    TWinsockNetworkManager network(m_hostCS, m_portCS, m_sendTimeout, m_reciveTimeout);
    network.SetPasswordInRequest(passwordInRequest);
    // Sends the buffer filled by the latest CreateBufFor... call, so that call must come first. On
    // failure AErrorMessage carries the manager's text and reply is left untouched.
    if (!network.SendRequstAndReciveResponse(op, m_requestCreator->BufferForPackage(), AErrorMessage))
        return false;
    // The reply document is read only after a successful send and receive.
    reply = network.XmlBufferFromCS();
    return true;
}

bool TCryptoOperation::GetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage)
{
    // Outputs are emptied before anything can fail, so a false result never leaves a list from an
    // earlier call.
    ACetificateList.clear();
    AErrorMessage.clear();
    return guarded("Ошибка при выполнении криптооперации", AErrorMessage, [&] {
        m_requestCreator->CreateBufForSignCertificateList();
        QByteArray reply;
        // The list request carries no password, hence false for passwordInRequest.
        if (!exchange(static_cast<std::uint8_t>(TCryptoServiceOp::CertificateList), false, reply, AErrorMessage))
            return false;
        // The parser's result is the method's result; it fills the list and may set its own
        // message.
        return TResponseManager::XmlBufWithCertificatesToCertificateList(reply, ACetificateList, AErrorMessage);
    });
}

bool TCryptoOperation::SignString(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                                  const QString &content, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                                  QString &AErrorMessage)
{
    // Does not clear its outputs; SignStream and SignFile do that before calling it.
    return guarded("Ошибка подписи. ", AErrorMessage, [&] {
        m_requestCreator->CreateBufForSignString(AIDCertificate, APassword, ANow, content);
        QByteArray reply;
        // The sign request includes the password, so true is passed for passwordInRequest; the
        // envelop request does the same.
        if (!exchange(static_cast<std::uint8_t>(TCryptoServiceOp::Sign), true, reply, AErrorMessage))
            return false;
        // One reply yields both the signature and the description of the certificate that made it.
        return TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(reply, ASignature, ACertificateInfo,
                                                                           AErrorMessage);
    });
}

bool TCryptoOperation::SignStream(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                                  const QByteArray &AContent, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                                  QString &AErrorMessage)
{
    ASignature.clear();
    ACertificateInfo = TCertificateInfo();
    AErrorMessage.clear();
    QString content;
    // The encoding runs outside guarded, so a false return here carries the converter's message
    // without any prefix.
    if (!TBase64Converter::EncodeMemoryStreamToBase64(AContent, content, AErrorMessage))
        return false;
    // SignString builds the request from the base64 text and does the exchange.
    return SignString(AIDCertificate, APassword, ANow, content, ASignature, ACertificateInfo, AErrorMessage);
}

bool TCryptoOperation::SignFile(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                                const QString &AFileName, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                                QString &AErrorMessage)
{
    ASignature.clear();
    ACertificateInfo = TCertificateInfo();
    AErrorMessage.clear();
    QString content;
    // Reading and encoding the file is the converter's job; any failure of it ends the call with
    // the converter's message.
    if (!TBase64Converter::EncodeFileToBase64(AFileName, content, AErrorMessage))
        return false;
    return SignString(AIDCertificate, APassword, ANow, content, ASignature, ACertificateInfo, AErrorMessage);
}

bool TCryptoOperation::VerifySignature(const QByteArray &AContent, const QByteArray &ASignature,
                                       TVerifyInfo &AVerifyInfo, TCertificateInfo &ACertificateInfo,
                                       QString &AErrorMessage)
{
    // All three outputs are reset first, so they start empty whatever the steps below do.
    AVerifyInfo = TVerifyInfo();
    ACertificateInfo = TCertificateInfo();
    AErrorMessage.clear();
    return guarded("Ошибка при проверке подписи. ", AErrorMessage, [&] {
        QString content;
        if (!TBase64Converter::EncodeMemoryStreamToBase64(AContent, content, AErrorMessage))
            return false;
        // Only the content is turned into base64 here; the signature bytes go to the request
        // creator as given.
        m_requestCreator->CreateBufForVerifySignature(content, ASignature);
        QByteArray reply;
        // Verification carries no password, so passwordInRequest is false.
        if (!exchange(static_cast<std::uint8_t>(TCryptoServiceOp::Verify), false, reply, AErrorMessage))
            return false;
        return TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(reply, AVerifyInfo, ACertificateInfo,
                                                                            AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberString(const QString &AIDCertificate, const QString &APassword,
                                               TDateTime ANow, const QString &subscriber, QByteArray &ASoap,
                                               QString &AErrorMessage)
{
    // When this runs inside EnvelopSubscriberStream or EnvelopSubscriberFile, an exception here is
    // caught by this inner guarded and gets only this prefix; the outer guarded then sees a plain
    // false.
    return guarded("Ошибка envelop subscriber. ", AErrorMessage, [&] {
        m_requestCreator->CreateBufForEnvelopSubscriberString(AIDCertificate, APassword, ANow, subscriber);
        QByteArray reply;
        if (!exchange(static_cast<std::uint8_t>(TCryptoServiceOp::EnvelopSubscriber), true, reply, AErrorMessage))
            return false;
        QByteArray encoded;
        // The reply holds the envelope as base64; it is extracted here and decoded into the
        // caller's bytes by the next step.
        if (!TResponseManager::GetSoapFromXmlBuff(reply, &encoded, AErrorMessage))
            return false;
        return TBase64Converter::DecodeMemoryStreamFromBase64(encoded, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberStream(const QString &AIDCertificate, const QString &APassword,
                                               TDateTime ANow, const QByteArray &ASubscriber, QByteArray &ASoap,
                                               QString &AErrorMessage)
{
    // Cleared first so that a failure before the exchange returns with ASoap empty.
    ASoap.clear();
    AErrorMessage.clear();
    return guarded("Ошибка EnvelopSubscriberStream. ", AErrorMessage, [&] {
        QString subscriber;
        if (!TBase64Converter::EncodeMemoryStreamToBase64(ASubscriber, subscriber, AErrorMessage))
            return false;
        // The outer prefix applies only to an exception from the encoding step; one from the
        // exchange gets the inner prefix instead.
        return EnvelopSubscriberString(AIDCertificate, APassword, ANow, subscriber, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberFile(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                                             const QString &ASubscriberFileName, QByteArray &ASoap,
                                             QString &AErrorMessage)
{
    ASoap.clear();
    AErrorMessage.clear();
    return guarded("Ошибка EnvelopSubscriberFile. ", AErrorMessage, [&] {
        QString subscriber;
        if (!TBase64Converter::EncodeFileToBase64(ASubscriberFileName, subscriber, AErrorMessage))
            return false;
        return EnvelopSubscriberString(AIDCertificate, APassword, ANow, subscriber, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPFromString(const QString &soap, QByteArray &AIap, QString &ASignPublicKey,
                                           QString &ACrptPublicKey, QString &AErrorMessage)
{
    // Same path as the envelop operation, but the reply also holds the two public key texts,
    // written straight into the caller's strings.
    return guarded("Ошибка iap. ", AErrorMessage, [&] {
        m_requestCreator->CreateBufForCreateIapString(soap);
        QByteArray reply;
        // No password travels with the IAP request.
        if (!exchange(static_cast<std::uint8_t>(TCryptoServiceOp::CreateIAP), false, reply, AErrorMessage))
            return false;
        QByteArray encoded;
        if (!TResponseManager::GetIapFromXmlBuff(reply, &encoded, ASignPublicKey, ACrptPublicKey, AErrorMessage))
            return false;
        // The IAP comes back as base64 and is decoded into AIap only after both key texts were
        // read.
        return TBase64Converter::DecodeMemoryStreamFromBase64(encoded, AIap, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPFromStream(const QByteArray &ASoap, QByteArray &AIap, QString &ASignPublicKey,
                                           QString &ACrptPublicKey, QString &AErrorMessage)
{
    // All four outputs are reset before the guarded steps.
    AIap.clear();
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    AErrorMessage.clear();
    return guarded("Ошибка CreateIAPFromStream. ", AErrorMessage, [&] {
        QString soap;
        if (!TBase64Converter::EncodeMemoryStreamToBase64(ASoap, soap, AErrorMessage))
            return false;
        return CreateIAPFromString(soap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPFromFile(const QString &ASoapFileName, QByteArray &AIap, QString &ASignPublicKey,
                                         QString &ACrptPublicKey, QString &AErrorMessage)
{
    AIap.clear();
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    AErrorMessage.clear();
    return guarded("Ошибка CreateIAPFromFile. ", AErrorMessage, [&] {
        QString soap;
        if (!TBase64Converter::EncodeFileToBase64(ASoapFileName, soap, AErrorMessage))
            return false;
        return CreateIAPFromString(soap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
    });
}

bool CSGetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage, const QString &host, int port,
                          int sendTimeout, int reciveTimeout)
{
    // The operation is built inside lastCatch, so an exception while creating it also ends in
    // false with the fixed text.
    return lastCatch("Ошибка при получении списка сертификатов", AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.GetCertificateList(ACetificateList, AErrorMessage);
    });
}

bool CSSignStream(const QString &AIDCertificate, const QString &APassword, const QByteArray &AContent, TDateTime ANow,
                  QByteArray &ASignature, TCertificateInfo &ACertificateInfo, QString &AErrorMessage,
                  const QString &host, int port, int sendTimeout, int reciveTimeout)
{
    // The argument order differs from SignStream: ANow follows AContent here and is passed on in
    // SignStream's order.
    return lastCatch("Ошибка при подписи потока", AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.SignStream(AIDCertificate, APassword, ANow, AContent, ASignature, ACertificateInfo,
                                    AErrorMessage);
    });
}

bool CSVerifySignature(const QByteArray &AContent, const QByteArray &ASignature, TVerifyInfo &AVerifyInfo,
                       TCertificateInfo &ACertificateInfo, QString &AErrorMessage, const QString &host, int port,
                       int sendTimeout, int reciveTimeout)
{
    return lastCatch("Ошибка при проверки подписи", AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.VerifySignature(AContent, ASignature, AVerifyInfo, ACertificateInfo, AErrorMessage);
    });
}

bool CSCreateIAP(const QByteArray &ASoap, QByteArray &AIap, QString &ASignPublicKey, QString &ACrptPublicKey,
                 QString &AErrorMessage, const QString &host, int port, int sendTimeout, int reciveTimeout)
{
    return lastCatch("Ошибка CreateIAP потока", AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.CreateIAPFromStream(ASoap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
    });
}
