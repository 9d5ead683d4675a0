// The signing service's certificate, sign and verify replies on any document, each certificate
// turned into the client's certificate record. The first byte picks the reply (modulo 3), the
// rest is the reply document. Oracle: every field of the record reads back as the service wrote
// it, on its own line (a line break inside a value is a blank), and no value adds a line.

#include "FuzzCheck.h"

#include "services/signing/CertFill.h"
#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/ResponseManager.h"

#include "ui/ClientFormat.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Each CR and each LF becomes one space, so "a\r\nb" turns into "a" plus two spaces plus "b"; the
// count of characters stays the same and the value can no longer start a line of its own.
QString oneLine(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

using TLines = std::vector<std::pair<const char *, QString>>;

// Fills a fresh record from the service's certificate and then reads every field back by its OID
// or X.500 name, comparing it with the source value made one line; verify is null for the list and
// signature replies.
void checkRecord(const TCertificateInfo &d, const TVerifyInfo *verify)
{
    TCertInfo info;
    FillCertInfoFromServiceCert(info, d, verify);

    // Nineteen fields that always take one line each in SubjectString, whether empty or not; the
    // line count checked further down starts from this table's size.
    const TLines subject{{"2.5.4.3", d.SubjectCommonName},
                         {"2.5.4.10", d.SubjectOrganizationName},
                         {"2.5.4.6", d.SubjectCountryName},
                         {"2.5.4.8", d.SubjectRegion},
                         {"2.5.4.7", d.SubjectCity},
                         {"2.5.4.9", d.SubjectStreet},
                         {"2.5.4.4", d.SubjectSurName},
                         {"2.5.4.11", d.SubjectOrganizationUnit},
                         {"2.5.4.12", d.SubjectTitle},
                         {"2.5.4.41", d.SubjectSubjectName},
                         {"2.5.4.17", d.SubjectZip},
                         {"1.3.6.1.4.1.12156.2.2.5", d.SubjectDistrict},
                         {"1.2.840.113549.1.9.1", d.IssuerMail},
                         {"1.3.6.1.4.1.12656.104.3", d.UNP},
                         {"1.3.6.1.4.1.12656.5.3", d.PassportSerial},
                         {"1.3.6.1.4.1.12156.2.2.17", d.PassportInfo},
                         {"1.3.6.1.4.1.12156.2.2.2.1", d.SubjectCredentialDocum},
                         {"1.3.6.1.4.1.12156.2.2.2.2", d.SubjectCredentialNum},
                         {"1.2.643.6.3.1.2.1", d.IncorporationForm}};
    for (const auto &[oid, value] : subject)
        FUZZ_CHECK(info.SubjectFieldByOIDName(QLatin1String(oid)) == oneLine(value));
    int dates = 0;
    for (const auto &[oid, value] : {std::pair{"1.3.6.1.4.1.12156.2.2.2.3", d.SubjectCredentialDate},
                                     std::pair{"1.3.6.1.4.1.12156.2.2.2.4", d.SubjectCredentialDateBegin},
                                     std::pair{"1.3.6.1.4.1.12156.2.2.2.5", d.SubjectCredentialDateEnd}}) {
        // A date whose whole-day part is zero counts as absent and must read back empty, so 0.75
        // is absent while 45000.5 is present and reads as FloatToStr's text for it; only present
        // dates add a line.
        const bool present = std::trunc(value) != 0;
        dates += present ? 1 : 0;
        FUZZ_CHECK(info.SubjectFieldByOIDName(QLatin1String(oid)) == (present ? FloatToStr(value) : QString()));
    }
    // Read from the certificate's IsCanBeVisitor flag, this field is one of two fixed texts and
    // takes one more subject line.
    FUZZ_CHECK(info.SubjectFieldByOIDName(QStringLiteral("1.3.6.1.4.1.40346.1"))
               == (d.IsCanBeVisitor ? QStringLiteral("99") : QStringLiteral("11")));
    // The fixed fields, the present dates and the flag line: with one date present, 19 + 1 + 1
    // gives 21 lines.
    FUZZ_CHECK(TCertInfo::SplitLines(info.SubjectString).size() == qsizetype(subject.size()) + dates + 1);
    // Joining the split lines with ListText must rebuild the OID string exactly, so no value may
    // add or lose a line.
    FUZZ_CHECK(info.SubjectOIDString() == TCertInfo::ListText(TCertInfo::SplitLines(info.SubjectString)));

    const TLines subjectX500{{"CN", d.SubjectCommonName},     {"O", d.SubjectOrganizationName},
                             {"C", d.SubjectCountryName},     {"S", d.SubjectRegion},
                             {"L", d.SubjectCity},            {"STREET", d.SubjectStreet},
                             {"OU", d.SubjectOrganizationUnit}, {"T", d.SubjectTitle},
                             {"E", d.IssuerMail}};
    for (const auto &[key, value] : subjectX500)
        FUZZ_CHECK(info.SubjectFieldByX500Name(QLatin1String(key)) == oneLine(value));
    // SN is built from two source fields, each made one line on its own and joined by a single
    // space.
    FUZZ_CHECK(info.SubjectFieldByX500Name(QStringLiteral("SN"))
               == oneLine(d.SubjectSurName) + u' ' + oneLine(d.SubjectSubjectName));
    // The nine table entries plus the SN line make ten.
    FUZZ_CHECK(TCertInfo::SplitLines(info.SubjectX500String()).size() == 10);

    const TLines issuer{{"2.5.4.3", d.IssuerCommonName}, {"2.5.4.10", d.IssuerOrganizationName},
                        {"2.5.4.6", d.IssuerCountryName}, {"2.5.4.8", d.IssuerRegion},
                        {"2.5.4.7", d.IssuerCity},        {"2.5.4.9", d.IssuerStreet},
                        {"1.2.840.113549.1.9.1", d.IssuerMail}};
    for (const auto &[oid, value] : issuer)
        FUZZ_CHECK(info.IssuerFieldByOIDName(QLatin1String(oid)) == oneLine(value));
    // The issuer string holds exactly the seven fields listed above, one per line.
    FUZZ_CHECK(TCertInfo::SplitLines(info.IssuerString).size() == 7);
    const TLines issuerX500{{"CN", d.IssuerCommonName}, {"O", d.IssuerOrganizationName}, {"C", d.IssuerCountryName},
                            {"S", d.IssuerRegion},      {"L", d.IssuerCity},             {"STREET", d.IssuerStreet},
                            {"E", d.IssuerMail}};
    for (const auto &[key, value] : issuerX500)
        FUZZ_CHECK(info.IssuerFieldByX500Name(QLatin1String(key)) == oneLine(value));
    FUZZ_CHECK(TCertInfo::SplitLines(info.IssuerX500String()).size() == 7);

    const TLines extensions{{"2.5.29.35", d.IssuerKeyldentifier}, {"2.5.29.19", d.SubjectType},
                            {"2.5.29.15", d.KeyUsage},            {"2.5.29.14", d.Keyldentifier},
                            {"2.5.29.37", d.ExtendedKeyUsage}};
    for (const auto &[oid, value] : extensions)
        FUZZ_CHECK(info.ExtensionFieldByOIDName(QLatin1String(oid)) == oneLine(value));
    // The extension string holds exactly the five fields listed above, one per line.
    FUZZ_CHECK(TCertInfo::SplitLines(info.ExtensionsOIDString()).size() == 5);

    // The provider type is fixed, the same for every input.
    FUZZ_CHECK(info.ProviderType == 99999u);
    FUZZ_CHECK(info.SerialNumber == d.IDCertificate);
    FUZZ_CHECK(info.PublicKey == d.PublicKey);
    FUZZ_CHECK(info.CertName == d.CertSubjectName());
    // The signing time exists only for the verify reply, the one case that passes a verify record.
    if (verify)
        FUZZ_CHECK(info.SigningTime == verify->SigningDate);
}

} // namespace

// The first byte, taken modulo 3, picks the reader (a first byte of 7 gives 1, the signature
// reply); the bytes after it are the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no byte to pick a reader with.
    if (size < 1)
        return 0;
    const QByteArray document(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString message;
    switch (data[0] % 3) {
    case 0: {
        TArrayCertificateInfo certs;
        // Only records from a read that succeeded are checked; a refused document is passed over
        // without looking at its message.
        if (TResponseManager::XmlBufWithCertificatesToCertificateList(document, certs, message))
            for (const TCertificateInfo &d : certs)
                checkRecord(d, nullptr);
        break;
    }
    case 1: {
        QByteArray signature;
        TCertificateInfo d;
        if (TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(document, signature, d, message))
            checkRecord(d, nullptr);
        break;
    }
    // Every first byte whose remainder is 2 reaches the verify reply.
    default: {
        TVerifyInfo verify;
        TCertificateInfo d;
        if (TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(document, verify, d, message))
            checkRecord(d, &verify);
        break;
    }
    }
    return 0;
}
