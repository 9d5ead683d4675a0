// Certificate and container records, and a TCertInfo filled from certificates made at test time.

#include "SoftHsm.h"

#include "services/signing/CertFill.h"
#include "services/signing/Wcrypt2Errors.h"

#include <gtest/gtest.h>

using namespace TestCrypto;

namespace {

// Wraps an OpenSSL certificate made at test time in the crypto layer's certificate context, so
// FillCertInfoFromContext can read it the same way it reads a real certificate.
Crypto::TCertContext Context(X509 *cert)
{
    return Crypto::TCertContext::FromX509(cert);
}

} // namespace

// Each case loads a container certificate and a store certificate, where an empty one means none,
// and checks what CertData reports. The container's copy wins whenever it is non-empty. The
// store's copy is used only when the container's is empty. With both empty, nothing is available
// and the name is empty. The two Is...() flags follow only their own buffer.
TEST(ContainerInfo, ContainersOwnCertificateWinsOverTheStores)
{
    struct Case
    {
        QByteArray cont, stor;
        bool available;
        const char *name;
        QByteArray data;
    };
    // The second row traced: the container is empty and the store is "S". CertData then gives the
    // name "stor", the data "S" and the size 1, with IsCertInCont false and IsCertInStor true.
    const Case cases[] = {
        {"C", "S", true, "cont", "C"},
        {"", "S", true, "stor", "S"},
        {"C", "", true, "cont", "C"},
        {"", "", false, "", ""},
    };
    for (const Case &c : cases) {
        TContainerInfo info;
        info.CertContName = QStringLiteral("cont");
        info.CertStorName = QStringLiteral("stor");
        info.LoadCertAsCertCont(c.cont);
        info.LoadCertAsCertStor(c.stor);
        const TCertEncodedData data = info.CertData();
        EXPECT_EQ(data.IsAvailable, c.available);
        EXPECT_EQ(data.CertName, QString::fromLatin1(c.name));
        EXPECT_EQ(data.CertEncodedData, c.data);
        EXPECT_EQ(data.CertEncodedSize, static_cast<std::uint32_t>(c.data.size()));
        EXPECT_EQ(info.IsCertInCont(), !c.cont.isEmpty());
        EXPECT_EQ(info.IsCertInStor(), !c.stor.isEmpty());
    }
    // Loading an empty buffer after a non-empty one must not wipe what was loaded: "X" survives
    // the second LoadCertAsCertCont call.
    TContainerInfo info;
    info.LoadCertAsCertCont("X");
    info.LoadCertAsCertCont(QByteArray());
    EXPECT_EQ(info.CertContData(), QByteArray("X"));
}

// Every field is given a value first, so that after Clear each field shows which group it belongs
// to. Raw data, name, serial, key text, key length, validity and the subject OID text are reset.
// SubjectString, IssuerString, SigningTime and ProviderType keep their values.
TEST(CertInfo, ClearKeepsSubjectIssuerSigningTimeAndProviderType)
{
    TCertInfo info;
    info.LoadCertFromStream("raw");
    info.CertName = QStringLiteral("n");
    info.SerialNumber = QStringLiteral("01");
    info.PublicKey = QStringLiteral("AA");
    info.PublicKeySHA1 = QStringLiteral("BB");
    info.PublicKeyLength = 1;
    info.ValidFrom = 1;
    info.ValidTo = 2;
    info.SubjectString = QStringLiteral("s");
    info.IssuerString = QStringLiteral("i");
    info.SigningTime = 3;
    info.ProviderType = 75;
    info.setSubjectOIDString(QStringLiteral("2.5.4.3=x"));
    info.Clear();
    EXPECT_TRUE(info.CertRawData().isEmpty());
    EXPECT_TRUE(info.CertName.isEmpty() && info.SerialNumber.isEmpty() && info.PublicKey.isEmpty() && info.PublicKeySHA1.isEmpty());
    EXPECT_EQ(info.PublicKeyLength, 0);
    EXPECT_EQ(info.ValidFrom, 0);
    EXPECT_EQ(info.ValidTo, 0);
    EXPECT_TRUE(info.SubjectOIDString().isEmpty());
    EXPECT_EQ(info.SubjectString, QStringLiteral("s"));
    EXPECT_EQ(info.IssuerString, QStringLiteral("i"));
    EXPECT_EQ(info.SigningTime, 3);
    EXPECT_EQ(info.ProviderType, 75u);

    // GetCertificateRawDataFromCertContext replaces the raw data when given a non-empty buffer. It
    // leaves the stored "abc" untouched when given an empty one.
    info.GetCertificateRawDataFromCertContext("abc");
    EXPECT_EQ(info.CertRawData(), QByteArray("abc"));
    info.GetCertificateRawDataFromCertContext(QByteArray());
    EXPECT_EQ(info.CertRawData(), QByteArray("abc"));
}

TEST(CertInfo, LineListsAndFieldLookup)
{
    TCertInfo info;
    // The input mixes CRLF and bare LF line ends and has no final break. The stored text has every
    // line ending in CRLF, including an added final one after "no separator".
    info.setSubjectOIDString(QStringLiteral("2.5.4.3=A=B\r\nCN=lower\ncn=second\r\nno separator"));
    EXPECT_EQ(info.SubjectOIDString(), QStringLiteral("2.5.4.3=A=B\r\nCN=lower\r\ncn=second\r\nno separator\r\n"));
    // The lookup splits each line at its first '=' only, so the value "A=B" keeps its second '='.
    // Names are compared without regard to case, so "Cn" finds the earlier line "CN=lower", not
    // "cn=second". A line without '=' never matches, and an absent name gives a null QString.
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("A=B"));
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("Cn")), QStringLiteral("lower"));
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("no separator")), QString());
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("2.5.4.10")), QString());
    info.setExtensionsOIDString(QStringLiteral("a=1\r\n"));
    EXPECT_EQ(info.ExtensionsOIDString(), QStringLiteral("a=1\r\n"));
    // "a\r\n\r\nb\r" gives three entries. The empty line between the two CRLFs is kept as an empty
    // string, and the lone trailing CR is dropped from "b" without adding a fourth entry.
    EXPECT_EQ(TCertInfo::SplitLines(QStringLiteral("a\r\n\r\nb\r")), QStringList({QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

TEST(CertInfo, AliasTableSerialAndKeyHex)
{
    const std::pair<const char *, const char *> aliases[] = {
        {"1.3.6.1.4.1.12656.113.1", "1.3.6.1.4.1.12156.2.2.2.1"},   {"1.3.6.1.4.1.12656.113.2", "1.3.6.1.4.1.12156.2.2.2.2"},
        {"1.3.6.1.4.1.12656.113.3", "1.3.6.1.4.1.12156.2.2.2.3"},   {"1.3.6.1.4.1.12656.113.4.1", "1.3.6.1.4.1.12156.2.2.2.4"},
        {"1.3.6.1.4.1.12656.113.4.2", "1.3.6.1.4.1.12156.2.2.2.5"}, {"1.3.6.1.4.1.12656.113.6", "1.3.6.1.4.1.12156.2.2.17"},
        {"1.3.6.1.4.1.12656.113.5", "1.3.6.1.4.1.12156.2.2.5"},     {"1.2.643.6.3.1.2.2", "1.2.643.6.3.1.2.1"},
        {"1.2.643.6.3.1.2.3", "1.2.643.6.3.1.2.1"},                 {"1.2.643.6.3.1.2.1", "1.2.643.6.3.1.2.1"},
        {"2.5.4.3", "2.5.4.3"},
    };
    for (const auto &[from, to] : aliases)
        EXPECT_EQ(MapAttributeOID(QString::fromLatin1(from)), QString::fromLatin1(to)) << from;
    // SerialNumberToHex reverses the byte order before writing upper-case hex, so bytes 01 02 0A
    // become "0A0201". PublicKeyToHex keeps the byte order and only upper-cases, so "0a0b" becomes
    // "0A0B".
    EXPECT_EQ(SerialNumberToHex(QByteArray::fromHex("01020A")), QStringLiteral("0A0201"));
    EXPECT_EQ(PublicKeyToHex(QByteArray::fromHex("0a0b")), QStringLiteral("0A0B"));
}

TEST(CertInfo, FilledFromAPersonalCertificateOfAnOrganization)
{
    // caKey signs the certificate and key is the holder's key, so the issuer name below belongs to
    // a different key than the subject.
    TKey caKey = MakeRsaKey(1024);
    TKey key = MakeRsaKey(1024);
    TCertSpec certSpec;
    // The subject is given in this order, but SubjectString and SubjectX500String are expected in
    // reverse, with CN first and C last. The surname's outer blanks survive into both texts.
    certSpec.Subject = {{QStringLiteral("2.5.4.6"), QStringLiteral("BY")},
                    {QStringLiteral("2.5.4.10"), QStringLiteral("ООО Зерно")},
                    {QStringLiteral("2.5.4.4"), QStringLiteral(" Петров ")},
                    {QStringLiteral("2.5.4.41"), QStringLiteral("Пётр")},
                    {QStringLiteral("2.5.4.3"), QStringLiteral("Петров Пётр")}};
    certSpec.Issuer = {{QStringLiteral("2.5.4.10"), QStringLiteral("РУЦ")}, {QStringLiteral("2.5.4.3"), QStringLiteral("Root CA")}};
    certSpec.Serial = QByteArray::fromHex("00A1B2");
    certSpec.Extensions = {{QStringLiteral("2.5.29.19"), QByteArray::fromHex("3000")},
                       {QStringLiteral("1.3.6.1.4.1.12656.104.3"), Utf8StringDer(QStringLiteral("190000001"))},
                       {QStringLiteral("1.3.6.1.4.1.12656.113.1"), QByteArray::fromHex("0401aa")},
                       {QStringLiteral("1.2.3.4"), QByteArray::fromHex("0500")}};
    TCert cert = MakeCert(certSpec, key.get(), caKey.get());

    TCertInfo info;
    // SigningTime is set before the fill, and the later check that it is still 7 shows that
    // filling from a certificate leaves it alone.
    info.SigningTime = 7;
    FillCertInfoFromContext(Context(cert.get()), info);
    EXPECT_EQ(info.CertRawData(), CertDer(cert.get()));
    EXPECT_EQ(info.SerialNumber, QStringLiteral("00A1B2"));
    // PublicKey is the hex of PublicKeyLength bytes, so 140 bytes give 280 characters.
    // PublicKeySHA1 is a 20-byte digest, which is 40 hex characters, and it must already be upper
    // case.
    EXPECT_EQ(info.PublicKeyLength, 140);
    EXPECT_EQ(info.PublicKey.size(), 280);
    EXPECT_EQ(info.PublicKeySHA1.size(), 40);
    EXPECT_EQ(info.PublicKeySHA1, info.PublicKeySHA1.toUpper());
    EXPECT_EQ(info.ValidFrom, EncodeDate(2024, 1, 15) + EncodeTime(8, 30, 0));
    EXPECT_EQ(info.ValidTo, EncodeDate(2027, 1, 15) + EncodeTime(8, 30, 0));
    EXPECT_EQ(info.SigningTime, 7);
    EXPECT_EQ(info.SubjectX500String(),
              QStringLiteral("CN=Петров Пётр\r\nOID.2.5.4.41=Пётр\r\nSN= Петров \r\nO=ООО Зерно\r\nC=BY\r\n"));
    // The issuer's OID text has no trailing CRLF, unlike the subject's. IssuerFieldByX500Name
    // resolves the short name "O" to 2.5.4.10.
    EXPECT_EQ(info.IssuerString, QStringLiteral("2.5.4.3=Root CA\r\n2.5.4.10=РУЦ"));
    EXPECT_EQ(info.IssuerFieldByX500Name(QStringLiteral("O")), QStringLiteral("РУЦ"));
    // The two vendor attributes went to the subject (the second by its alias), the others stay
    // extensions; the subject text ends with a line break, the extensions' does not.
    EXPECT_EQ(info.SubjectString, QStringLiteral("2.5.4.3=Петров Пётр\r\n2.5.4.41=Пётр\r\n2.5.4.4= Петров \r\n2.5.4.10=ООО Зерно\r\n"
                                                 "2.5.4.6=BY\r\n1.3.6.1.4.1.12656.104.3=190000001\r\n"
                                                 "1.3.6.1.4.1.12156.2.2.2.1=04 01 aa\r\n"));
    EXPECT_EQ(info.SubjectOIDString(), info.SubjectString);
    EXPECT_EQ(info.ExtensionsOIDString(),
              QStringLiteral("2.5.29.19=Subject Type=End Entity, Path Length Constraint=None\r\n1.2.3.4=05 00\r\n"));
    // The display name is the common name, then the organization in brackets, then the validity
    // dates as dd.MM.yyyy, then the issuer's organization after "выдан".
    EXPECT_EQ(info.CertName, QStringLiteral("Петров Пётр (ООО Зерно) на период с 15.01.2024 по 15.01.2027 выдан РУЦ"));
}

// Each case makes a self-signed certificate with only the listed names and compares the whole
// display name CertName built from it.
TEST(CertInfo, DisplayNameHolderRules)
{
    struct Case
    {
        std::vector<std::pair<QString, QString>> subject;
        std::vector<std::pair<QString, QString>> issuer;
        const char *expected;
    };
    const QString O = QStringLiteral("2.5.4.10"), CN = QStringLiteral("2.5.4.3"), SN = QStringLiteral("2.5.4.4"),
                  G = QStringLiteral("2.5.4.41");
    // In the first case the common name keeps its own blanks, so its trailing space and the
    // separator make a double space before "на период". The issuer has no organization, so its
    // common name is used. In the second case the issuer has both, and "Org CA", its organization,
    // is used.
    const Case cases[] = {
        // Common name equal to surname and given name (ASCII case and outer blanks aside): kept.
        {{{SN, QStringLiteral("Smith")}, {G, QStringLiteral("John")}, {CN, QStringLiteral(" SMITH john ")}},
         {{CN, QStringLiteral("Issuer CN")}},
         " SMITH john  на период с 15.01.2024 по 15.01.2027 выдан Issuer CN"},
        // No surname: the common name leads, the holder goes in brackets.
        {{{CN, QStringLiteral("Server")}}, {{O, QStringLiteral("Org CA")}, {CN, QStringLiteral("CA")}},
         "Server  (Server) на период с 15.01.2024 по 15.01.2027 выдан Org CA"},
    };
    for (const Case &c : cases) {
        TKey key = MakeRsaKey(1024);
        TCertSpec certSpec;
        certSpec.Subject = c.subject;
        certSpec.Issuer = c.issuer;
        // The certificate is signed by its own key even though the issuer name differs from the
        // subject. Only the names feed the display text.
        TCert cert = MakeCert(certSpec, key.get(), key.get());
        TCertInfo info;
        FillCertInfoFromContext(Context(cert.get()), info);
        EXPECT_EQ(info.CertName, QString::fromUtf8(c.expected));
    }
}

// An extension under the 12656 arc whose value cannot be decoded makes the fill raise
// CRYPT_E_BAD_ENCODE. The subject's common name, read before the failure, is already in info.
// CertName, which is built only at the end, stays empty.
TEST(CertInfo, UndecodableAttributeRaisesWithThePartFilled)
{
    TKey key = MakeRsaKey(1024);
    TCertSpec certSpec;
    certSpec.Subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("x")}};
    certSpec.Extensions = {{QStringLiteral("1.3.6.1.4.1.12656.5.3"), QByteArray::fromHex("0500")}};
    TCert cert = MakeCert(certSpec, key.get(), key.get());
    TCertInfo info;
    try {
        FillCertInfoFromContext(Context(cert.get()), info);
        // Reaching this line means the fill returned without raising.
        FAIL() << "no error";
    } catch (const ECryptoError &e) {
        EXPECT_EQ(e.ErrorCode, Crypto::CRYPT_E_BAD_ENCODE);
    }
    // These checks run after the catch, so they see info exactly as the failed fill left it.
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("x"));
    EXPECT_TRUE(info.CertName.isEmpty());
}
