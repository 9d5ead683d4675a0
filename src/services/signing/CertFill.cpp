#include "services/signing/CertFill.h"

#include "services/signing/Wcrypt2Errors.h"

namespace {

// Extensions that carry a plain text value and belong to the holder's attributes.
bool IsTextAttributeExtension(const QString &oid)
{
    static const char *oids[] = {"1.3.6.1.4.1.12656.104.3", "1.2.112.1.2.1.1.1.1.2", "1.3.6.1.4.1.12656.106.101",
                                 "1.3.6.1.4.1.12656.5.3",   "1.2.112.1.2.1.1.1.1.1", "1.3.6.1.4.1.12656.5.1",
                                 "1.2.112.1.2.1.1.5.1"};
    for (const char *known : oids) {
        if (oid == QLatin1String(known))
            return true;
    }
    return false;
}

QString ValidityText(const QDateTime &utc, bool ok, TDateTime &value)
{
    if (!ok)
        return QString();
    value = QDateTimeToDateTime(utc);
    return DateToStr(value);
}

} // namespace

QString CertDisplayName(const TCertInfo &certInfo, const QString &validFromText, const QString &validToText)
{
    const auto subject = [&](const char *oid) { return certInfo.SubjectFieldByOIDName(QString::fromLatin1(oid)); };
    const auto issuer = [&](const char *oid) { return certInfo.IssuerFieldByOIDName(QString::fromLatin1(oid)); };

    QString holder = subject("2.5.4.10");
    if (holder.isEmpty())
        holder = subject("2.5.4.3");
    const QString personal = TrimControls(subject("2.5.4.4")) + u' ' + TrimControls(subject("2.5.4.41"));
    if (AsciiUpperCase(TrimControls(holder)) != AsciiUpperCase(personal)) {
        const QString first = !subject("2.5.4.4").isEmpty() ? TrimControls(subject("2.5.4.4")) : TrimControls(subject("2.5.4.3"));
        holder = QStringLiteral("%1 %2 (%3)").arg(first, TrimControls(subject("2.5.4.41")), holder);
    }
    QString issuerName = issuer("2.5.4.10");
    if (issuerName.isEmpty())
        issuerName = issuer("2.5.4.3");
    return QStringLiteral("%1 на период с %2 по %3 выдан %4").arg(holder, validFromText, validToText, issuerName);
}

void FillCertInfoFromContext(const Crypto::TCertContext &cert, TCertInfo &certInfo)
{
    if (cert.IsNull())
        throw Exception(QStringLiteral("Assertion failed"));
    certInfo.Clear();
    certInfo.LoadCertFromStream(cert.Encoded());

    // The content octets as encoded, most significant first: what CryptoAPI's reversed bytes read
    // back to.
    certInfo.SerialNumber = Crypto::ToUpperHex(Crypto::SerialNumberContent(cert.x509()));

    const QByteArray publicKey = Crypto::SubjectPublicKey(cert.x509());
    certInfo.PublicKeyLength = static_cast<int>(publicKey.size());
    certInfo.PublicKey = PublicKeyToHex(publicKey);

    QByteArray hash;
    CheckCryptoResult(Crypto::HashPublicKeyInfoSHA1(cert.x509(), hash));
    certInfo.PublicKeySHA1 = Crypto::ToUpperHex(hash);

    QDateTime notBefore;
    QDateTime notAfter;
    const QString fromText = ValidityText(notBefore, Crypto::CertNotBefore(cert.x509(), notBefore), certInfo.ValidFrom);
    const QString toText = ValidityText(notAfter, Crypto::CertNotAfter(cert.x509(), notAfter), certInfo.ValidTo);

    certInfo.setSubjectX500String(Crypto::NameToStr(cert.x509(), false, Crypto::TNameForm::X500));
    certInfo.setIssuerX500String(Crypto::NameToStr(cert.x509(), true, Crypto::TNameForm::X500));
    certInfo.setSubjectOIDString(Crypto::NameToStr(cert.x509(), false, Crypto::TNameForm::OID));
    const QString issuerOID = Crypto::NameToStr(cert.x509(), true, Crypto::TNameForm::OID);
    certInfo.setIssuerOIDString(issuerOID);
    certInfo.IssuerString = issuerOID;

    QString extensionsText;
    for (const Crypto::TCertExtension &extension : Crypto::CertExtensions(cert.x509())) {
        QString text;
        if (IsTextAttributeExtension(extension.OID)) {
            CheckCryptoResult(Crypto::DecodeAnyString(extension.Value, text));
            certInfo.AddSubjectOIDLine(MapAttributeOID(extension.OID) + u'=' + text);
            continue;
        }
        CheckCryptoResult(Crypto::FormatExtension(extension, text));
        if (extension.OID.contains(QStringLiteral("1.3.6.1.4.1.12"))) {
            certInfo.AddSubjectOIDLine(MapAttributeOID(extension.OID) + u'=' + text);
        } else {
            if (!extensionsText.isEmpty())
                extensionsText += QStringLiteral("\r\n");
            extensionsText += extension.OID + u'=' + text;
        }
    }
    certInfo.setExtensionsOIDString(extensionsText);
    certInfo.SubjectString = certInfo.SubjectOIDString();

    certInfo.CertName = CertDisplayName(certInfo, fromText, toText);
}
