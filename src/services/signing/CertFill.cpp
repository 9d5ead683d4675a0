/*
 * Builds the display record TCertInfo in two ways: from a parsed certificate through the Crypto
 * helpers, or from the signing service's field-by-field description. Both paths write the subject,
 * issuer and extension texts as CR LF separated "OID=value" lines, which TCertInfo's look-ups
 * later search by OID. FillCertInfoFromContext calls Clear first and sets SubjectString only after
 * the extension loop, because that loop appends subject lines. CertDisplayName reads those same
 * lines back, so it must run after the names are set. Crypto steps go through CheckCryptoResult,
 * so the first failing step throws.
 */
#include "services/signing/CertFill.h"

#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/Wcrypt2Errors.h"
#include "services/signing/kvrSSVCore.h"
#include "ui/ClientFormat.h"

#include <cmath>

namespace {

// Extensions that carry a plain text value and belong to the holder's attributes.
bool IsTextAttributeExtension(const QString &oid)
{
    // Matched by exact string equality; an extension not in this list is formatted by
    // FormatExtension instead of being decoded as a string.
    static const char *oids[] = {"1.3.6.1.4.1.12656.104.3", "1.2.112.1.2.1.1.1.1.2", "1.3.6.1.4.1.12656.106.101",
                                 "1.3.6.1.4.1.12656.5.3",   "1.2.112.1.2.1.1.1.1.1", "1.3.6.1.4.1.12656.5.1",
                                 "1.2.112.1.2.1.1.5.1"};
    for (const char *known : oids) {
        if (oid == QLatin1String(known))
            return true;
    }
    return false;
}

// The date is read only after the crypto call has filled utc; if that call fails, value keeps what
// Clear set (0) and the text is empty.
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
    // Two empty fields give a single blank, which never equals a trimmed holder, so such a
    // certificate always takes the rewritten form below.
    const QString personal = TrimControls(subject("2.5.4.4")) + u' ' + TrimControls(subject("2.5.4.41"));
    if (AsciiUpperCase(TrimControls(holder)) != AsciiUpperCase(personal)) {
        const QString first = !subject("2.5.4.4").isEmpty() ? TrimControls(subject("2.5.4.4")) : TrimControls(subject("2.5.4.3"));
        holder = QStringLiteral("%1 %2 (%3)").arg(first, TrimControls(subject("2.5.4.41")), holder);
    }
    QString issuerName = issuer("2.5.4.10");
    if (issuerName.isEmpty())
        issuerName = issuer("2.5.4.3");
    return CertNameOnOneLine(QStringLiteral("%1 на период с %2 по %3 выдан %4").arg(holder, validFromText, validToText, issuerName));
}

void FillCertInfoFromContext(const Crypto::TCertContext &cert, TCertInfo &certInfo)
{
    if (cert.IsNull())
        throw Exception(QStringLiteral("Assertion failed"));
    // Clear resets the raw data, names, key and validity fields, so nothing from a previously
    // loaded certificate remains in them.
    certInfo.Clear();
    certInfo.LoadCertFromStream(cert.Encoded());

    // The content octets as encoded, most significant first: what CryptoAPI's reversed bytes read
    // back to.
    certInfo.SerialNumber = Crypto::ToUpperHex(Crypto::SerialNumberContent(cert.x509()));

    const QByteArray publicKey = Crypto::SubjectPublicKey(cert.x509());
    // The length counts bytes of the key as returned, before hex encoding doubles the size of the
    // text.
    certInfo.PublicKeyLength = static_cast<int>(publicKey.size());
    certInfo.PublicKey = PublicKeyToHex(publicKey);

    QByteArray hash;
    // CheckCryptoResult throws on a failed result, so the steps after this one are skipped and
    // certInfo stays partly filled.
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
    // IssuerString gets the OID form, the same text as the issuer OID string.
    certInfo.IssuerString = issuerOID;

    QString extensionsText;
    for (const Crypto::TCertExtension &extension : Crypto::CertExtensions(cert.x509())) {
        QString text;
        // Listed text attributes become subject lines, with their OIDs mapped through
        // MapAttributeOID to the names that look-ups expect.
        if (IsTextAttributeExtension(extension.OID)) {
            CheckCryptoResult(Crypto::DecodeAnyString(extension.Value, text));
            certInfo.AddSubjectOIDLine(MapAttributeOID(extension.OID) + u'=' + text);
            continue;
        }
        CheckCryptoResult(Crypto::FormatExtension(extension, text));
        // This is a substring test, not a prefix test, so any OID containing this text is
        // formatted and then moved into the subject lines.
        if (extension.OID.contains(QStringLiteral("1.3.6.1.4.1.12"))) {
            certInfo.AddSubjectOIDLine(MapAttributeOID(extension.OID) + u'=' + text);
        } else {
            // The remaining extensions are joined with CR LF, with no break after the last one.
            if (!extensionsText.isEmpty())
                extensionsText += QStringLiteral("\r\n");
            extensionsText += extension.OID + u'=' + text;
        }
    }
    certInfo.setExtensionsOIDString(extensionsText);
    // Taken after the loop so SubjectString includes the lines that the extensions added.
    certInfo.SubjectString = certInfo.SubjectOIDString();

    // Needs the subject and issuer strings filled above, because CertDisplayName looks its fields
    // up in them.
    certInfo.CertName = CertDisplayName(certInfo, fromText, toText);
}

namespace {

// A value of one "OID=value" line: line breaks inside it become blanks, so that a field of the
// service's reply cannot end its line and add another (a second "2.5.4.10=" that a look-up would
// then find).
QString OneLine(QString value)
{
    for (QChar &c : value) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return value;
}

} // namespace

void FillCertInfoFromServiceCert(TCertInfo &certInfo, const TCertificateInfo &d, const TVerifyInfo *verifyInfo)
{
    // Values are copied as the service sends them; no crypto step runs, so nothing here throws.
    certInfo.ValidFrom = d.ValidFrom;
    certInfo.ValidTo = d.ValidTo;
    certInfo.ProviderType = ServiceProviderType;
    certInfo.PublicKey = d.PublicKey;
    certInfo.PublicKeyLength = static_cast<int>(d.PublicKey.size());
    certInfo.SerialNumber = d.IDCertificate;

    // Every entry gives a line even when its value is empty, in this fixed order; each value goes
    // through OneLine, so it stays on a single line.
    const std::pair<const char *, QString> subject[] = {
        {"2.5.4.3=", OneLine(d.SubjectCommonName)},
        {"2.5.4.10=", OneLine(d.SubjectOrganizationName)},
        {"2.5.4.6=", OneLine(d.SubjectCountryName)},
        {"2.5.4.8=", OneLine(d.SubjectRegion)},
        {"2.5.4.7=", OneLine(d.SubjectCity)},
        {"2.5.4.9=", OneLine(d.SubjectStreet)},
        {"2.5.4.4=", OneLine(d.SubjectSurName)},
        {"2.5.4.11=", OneLine(d.SubjectOrganizationUnit)},
        {"2.5.4.12=", OneLine(d.SubjectTitle)},
        {"2.5.4.41=", OneLine(d.SubjectSubjectName)},
        {"2.5.4.17=", OneLine(d.SubjectZip)},
        {"1.3.6.1.4.1.12156.2.2.5=", OneLine(d.SubjectDistrict)},
        {"1.2.840.113549.1.9.1=", OneLine(d.IssuerMail)},
        {"1.3.6.1.4.1.12656.104.3=", OneLine(d.UNP)},
        {"1.3.6.1.4.1.12656.5.3=", OneLine(d.PassportSerial)},
        {"1.3.6.1.4.1.12156.2.2.17=", OneLine(d.PassportInfo)},
        {"1.3.6.1.4.1.12156.2.2.2.1=", OneLine(d.SubjectCredentialDocum)},
        {"1.3.6.1.4.1.12156.2.2.2.2=", OneLine(d.SubjectCredentialNum)},
        {"1.2.643.6.3.1.2.1=", OneLine(d.IncorporationForm)},
    };
    QStringList lines;
    for (const auto &[prefix, value] : subject)
        lines << QString::fromLatin1(prefix) + value;
    // join puts CR LF between lines only, so the date and visitor lines below each start with
    // their own break.
    QString text = lines.join(QStringLiteral("\r\n"));
    const std::pair<const char *, TDateTime> dates[] = {
        {"1.3.6.1.4.1.12156.2.2.2.3=", d.SubjectCredentialDate},
        {"1.3.6.1.4.1.12156.2.2.2.4=", d.SubjectCredentialDateBegin},
        {"1.3.6.1.4.1.12156.2.2.2.5=", d.SubjectCredentialDateEnd},
    };
    for (const auto &[prefix, value] : dates) {
        // A date whose whole part is 0 is left out, so a zero date, or a time-only value such as
        // 0.75, gives no line.
        if (std::trunc(value) != 0)
            text += QStringLiteral("\r\n") + QString::fromLatin1(prefix) + FloatToStr(value);
    }
    // Always the last subject line: "99" when IsCanBeVisitor is set, "11" when it is not.
    text += QStringLiteral("\r\n1.3.6.1.4.1.40346.1=") + (d.IsCanBeVisitor ? QStringLiteral("99") : QStringLiteral("11"));
    certInfo.SubjectString = text;
    certInfo.setSubjectOIDString(text);

    certInfo.setSubjectX500String(QStringList({QStringLiteral("CN=") + OneLine(d.SubjectCommonName),
                                               QStringLiteral("O=") + OneLine(d.SubjectOrganizationName),
                                               QStringLiteral("C=") + OneLine(d.SubjectCountryName), QStringLiteral("S=") + OneLine(d.SubjectRegion),
                                               QStringLiteral("L=") + OneLine(d.SubjectCity), QStringLiteral("STREET=") + OneLine(d.SubjectStreet),
                                               QStringLiteral("OU=") + OneLine(d.SubjectOrganizationUnit), QStringLiteral("T=") + OneLine(d.SubjectTitle),
                                               QStringLiteral("SN=") + OneLine(d.SubjectSurName) + u' ' + OneLine(d.SubjectSubjectName),
                                               QStringLiteral("E=") + OneLine(d.IssuerMail)})
                                      .join(QStringLiteral("\r\n")));
    // The issuer OID text is used both as IssuerString and as the issuer OID string.
    const QString issuer = QStringList({QStringLiteral("2.5.4.3=") + OneLine(d.IssuerCommonName),
                                        QStringLiteral("2.5.4.10=") + OneLine(d.IssuerOrganizationName),
                                        QStringLiteral("2.5.4.6=") + OneLine(d.IssuerCountryName), QStringLiteral("2.5.4.8=") + OneLine(d.IssuerRegion),
                                        QStringLiteral("2.5.4.7=") + OneLine(d.IssuerCity), QStringLiteral("2.5.4.9=") + OneLine(d.IssuerStreet),
                                        QStringLiteral("1.2.840.113549.1.9.1=") + OneLine(d.IssuerMail)})
                               .join(QStringLiteral("\r\n"));
    certInfo.IssuerString = issuer;
    certInfo.setIssuerOIDString(issuer);
    certInfo.setIssuerX500String(QStringList({QStringLiteral("CN=") + OneLine(d.IssuerCommonName),
                                              QStringLiteral("O=") + OneLine(d.IssuerOrganizationName),
                                              QStringLiteral("C=") + OneLine(d.IssuerCountryName), QStringLiteral("S=") + OneLine(d.IssuerRegion),
                                              QStringLiteral("L=") + OneLine(d.IssuerCity), QStringLiteral("STREET=") + OneLine(d.IssuerStreet),
                                              QStringLiteral("E=") + OneLine(d.IssuerMail)})
                                     .join(QStringLiteral("\r\n")));
    // The five extension values are passed through unparsed, one "OID=value" line each.
    certInfo.setExtensionsOIDString(QStringList({QStringLiteral("2.5.29.35=") + OneLine(d.IssuerKeyldentifier),
                                                 QStringLiteral("2.5.29.19=") + OneLine(d.SubjectType),
                                                 QStringLiteral("2.5.29.15=") + OneLine(d.KeyUsage),
                                                 QStringLiteral("2.5.29.14=") + OneLine(d.Keyldentifier),
                                                 QStringLiteral("2.5.29.37=") + OneLine(d.ExtendedKeyUsage)})
                                        .join(QStringLiteral("\r\n")));
    certInfo.CertName = d.CertSubjectName();
    // Without a verification result, SigningTime keeps its earlier value.
    if (verifyInfo)
        certInfo.SigningTime = verifyInfo->SigningDate;
}
