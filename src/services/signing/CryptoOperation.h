#pragma once

// The operations of the local signing service, one exchange each. Every operation clears its
// outputs, answers true when all of them are filled, or false with a Russian text; none raises.
// Streams are byte arrays owned by the caller.

#include "services/signing/CryptoClassesKVRE.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class TRequestsCreatorForCS;

// The name of the system certificate store that the signing core opens.
inline constexpr const char *MY = "MY";

class TCryptoOperation
{
public:
    // host: the service's dotted IPv4 address; time-outs in seconds.
    TCryptoOperation(const QString &hostCriptoservise, int portCryptoservise, int sendTimeout, int reciveTimeout);
    ~TCryptoOperation();
    TCryptoOperation(const TCryptoOperation &) = delete;
    TCryptoOperation &operator=(const TCryptoOperation &) = delete;

    bool GetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage);
    bool SignStream(const QString &AIDCertificate, const QString &APassword, TDateTime ANow, const QByteArray &AContent,
                    QByteArray &ASignature, TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
    bool SignFile(const QString &AIDCertificate, const QString &APassword, TDateTime ANow, const QString &AFileName,
                  QByteArray &ASignature, TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
    bool VerifySignature(const QByteArray &AContent, const QByteArray &ASignature, TVerifyInfo &AVerifyInfo,
                         TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
    bool EnvelopSubscriberStream(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                                 const QByteArray &ASubscriber, QByteArray &ASoap, QString &AErrorMessage);
    bool EnvelopSubscriberFile(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                               const QString &ASubscriberFileName, QByteArray &ASoap, QString &AErrorMessage);
    bool CreateIAPFromStream(const QByteArray &ASoap, QByteArray &AIap, QString &ASignPublicKey,
                             QString &ACrptPublicKey, QString &AErrorMessage);
    bool CreateIAPFromFile(const QString &ASoapFileName, QByteArray &AIap, QString &ASignPublicKey,
                           QString &ACrptPublicKey, QString &AErrorMessage);

private:
    bool SignString(const QString &AIDCertificate, const QString &APassword, TDateTime ANow, const QString &content,
                    QByteArray &ASignature, TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
    bool EnvelopSubscriberString(const QString &AIDCertificate, const QString &APassword, TDateTime ANow,
                                 const QString &subscriber, QByteArray &ASoap, QString &AErrorMessage);
    bool CreateIAPFromString(const QString &soap, QByteArray &AIap, QString &ASignPublicKey, QString &ACrptPublicKey,
                             QString &AErrorMessage);
    // One exchange of the request built last; the reply document in reply.
    bool exchange(std::uint8_t op, bool passwordInRequest, QByteArray &reply, QString &AErrorMessage);

    int m_portCS;
    QString m_hostCS;
    int m_reciveTimeout;
    int m_sendTimeout;
    std::unique_ptr<TRequestsCreatorForCS> m_requestCreator;
};

// What the signing core calls: one fresh operation object per call, and a last catch of errors.
bool CSGetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage, const QString &host, int port,
                          int sendTimeout, int reciveTimeout);
bool CSSignStream(const QString &AIDCertificate, const QString &APassword, const QByteArray &AContent, TDateTime ANow,
                  QByteArray &ASignature, TCertificateInfo &ACertificateInfo, QString &AErrorMessage,
                  const QString &host, int port, int sendTimeout, int reciveTimeout);
bool CSVerifySignature(const QByteArray &AContent, const QByteArray &ASignature, TVerifyInfo &AVerifyInfo,
                       TCertificateInfo &ACertificateInfo, QString &AErrorMessage, const QString &host, int port,
                       int sendTimeout, int reciveTimeout);
bool CSCreateIAP(const QByteArray &ASoap, QByteArray &AIap, QString &ASignPublicKey, QString &ACrptPublicKey,
                 QString &AErrorMessage, const QString &host, int port, int sendTimeout, int reciveTimeout);
