#pragma once

// Readers of the local signing service's reply documents. Each answers true, or false with a
// Russian error text; nothing is raised. The reply is untrusted input: any document, however
// damaged, ends in one of these two answers.

#include "services/signing/CryptoClassesKVRE.h"

#include <QByteArray>
#include <QString>

class TResponseManager
{
public:
    // Every "Certificate" of the reply's certificate container, in document order.
    static bool XmlBufWithCertificatesToCertificateList(const QByteArray &xmlBufferWithCertificates,
                                                        TArrayCertificateInfo &ACetificateList,
                                                        QString &AErrorMessage);
    // The signature text into ASignature (as single-byte text), the signer into ACertificateInfo.
    static bool GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray &xmlBufferWithSignature,
                                                          QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                                                          QString &AErrorMessage);
    static bool GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray &xmlBufferWithVerifyData,
                                                           TVerifyInfo &AVerifyInfo, TCertificateInfo &ACertificateInfo,
                                                           QString &AErrorMessage);
    // The envelope's base64 text into ASoap; a null ASoap is an internal error.
    static bool GetSoapFromXmlBuff(const QByteArray &xmlBufferWithSoap, QByteArray *ASoap, QString &AErrorMessage);
    // The IAP's base64 text into AIap and the two key texts.
    static bool GetIapFromXmlBuff(const QByteArray &xmlBufferWithIap, QByteArray *AIap, QString &ASignPublicKey,
                                  QString &ACrptPublicKey, QString &AErrorMessage);
};
