// The signing service's frames and documents, against a scripted socket.

#include "FakeCryptoServer.h"
#include "TestPrint.h"

#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/CryptoOperation.h"
#include "services/signing/RequestsCreatorForCS.h"
#include "services/signing/ResponseManager.h"
#include "services/signing/TimeManager.h"
#include "services/signing/WinsockNetworkManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The exchange tests connect here, where FakeCryptoServer listens.
const QString kHost = QStringLiteral("127.0.0.1");
// Every reply document starts with this declaration; EnvelopeChecks shows that one without it is
// refused.
const QByteArray kDecl = R"(<?xml version="1.0" encoding="utf-8"?>)";

// For example, reply("sign", "<Signature>U0lH</Signature>") gives the declaration followed by
// <OperationResponse Type="sign"><Signature>U0lH</Signature></OperationResponse>.
QByteArray reply(const QByteArray &type, const QByteArray &inner)
{
    return kDecl + "<OperationResponse Type=\"" + type + "\">" + inner + "</OperationResponse>";
}

// The date and the time of day are added together into one TDateTime. A zero value prints as
// 30.12.1899, as CertificateRecordEmptyParts shows.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// The frame a builder made: code, little-endian length, document.
void expectFrame(const QByteArray &frame, std::uint8_t code, const QByteArray &document)
{
    // Stops the test before the header bytes are indexed on a frame that is too short.
    ASSERT_GE(frame.size(), 5);
    EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), code);
    // Rebuilds the length low byte first, in the same way FakeCryptoServer::serve does.
    const auto n = std::uint32_t(std::uint8_t(frame[1])) | std::uint32_t(std::uint8_t(frame[2])) << 8
                   | std::uint32_t(std::uint8_t(frame[3])) << 16 | std::uint32_t(std::uint8_t(frame[4])) << 24;
    EXPECT_EQ(n, static_cast<std::uint32_t>(document.size()));
    EXPECT_EQ(frame.mid(5), document);
}

TEST(CryptoServiceRequest, EveryRequestByteForByte)
{
    // A single template serves all three list requests; only the usage mask differs: 0x80 for
    // signing, 0xFF for all, 0x08 for encryption.
    const QByteArray list = kDecl + "<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>%1</KeyUsageMask>"
                                    "<Restrictions>valid</Restrictions><ReturnCertType>xml</ReturnCertType></OperationRequest>";
    {
        TRequestsCreatorForCS b;
        EXPECT_TRUE(b.CreateBufForSignCertificateList());
        expectFrame(b.BufferForPackage(), 97, QByteArray(list).replace("%1", "0x80"));
        // The reported size is that of the whole frame, including the five header bytes.
        EXPECT_EQ(b.SizeBufferForPackage(), b.BufferForPackage().size());
    }
    {
        TRequestsCreatorForCS b;
        EXPECT_TRUE(b.CreateBufForAllCertificateList());
        expectFrame(b.BufferForPackage(), 97, QByteArray(list).replace("%1", "0xFF"));
    }
    {
        TRequestsCreatorForCS b;
        EXPECT_TRUE(b.CreateBufForCryptCertificateList());
        expectFrame(b.BufferForPackage(), 97, QByteArray(list).replace("%1", "0x08"));
    }
    {
        TRequestsCreatorForCS b;
        // The password's <, > and & are escaped as entities. The signing time is written without
        // zero padding, and the 900 ms are dropped.
        EXPECT_TRUE(b.CreateBufForSignString(QStringLiteral("AB12"), QStringLiteral("п<а>&с"),
                                             at(2024, 8, 5, 9, 3, 7, 900), QStringLiteral("AQID")));
        expectFrame(b.BufferForPackage(), 98,
                    kDecl + "<OperationRequest Type=\"sign\"><CertificateId>AB12</CertificateId>"
                            "<Password>п&lt;а&gt;&amp;с</Password><SigningTime>2024-8-5T9:3:7Z</SigningTime>"
                            "<Content>AQID</Content><ReturnCertType>xml</ReturnCertType></OperationRequest>");
    }
    {
        TRequestsCreatorForCS b;
        EXPECT_TRUE(b.CreateBufForVerifySignature(QStringLiteral("AQID"), QByteArray("MIIB+/==")));
        expectFrame(b.BufferForPackage(), 99,
                    kDecl + "<OperationRequest Type=\"verify\"><Content>AQID</Content><Signature>MIIB+/==</Signature>"
                            "<ReturnCertType>xml</ReturnCertType></OperationRequest>");
    }
    {
        TRequestsCreatorForCS b;
        // A time one second before 2000 is raised to 2000-1-1T0:0:0Z, the lower bound that
        // SigningTimeTexts also shows. The subscriber text is inserted as given.
        EXPECT_TRUE(b.CreateBufForEnvelopSubscriberString(QStringLiteral("AB12"), QStringLiteral("pw"),
                                                          at(1999, 12, 31, 23, 59, 59), QStringLiteral("PGE+")));
        expectFrame(b.BufferForPackage(), 100,
                    kDecl + "<OperationRequest Type=\"envelopSubscriber\"><CertificateId>AB12</CertificateId>"
                            "<Password>pw</Password><SigningTime>2000-1-1T0:0:0Z</SigningTime>"
                            "<Subscriber Encoding=\"Base64\">PGE+</Subscriber></OperationRequest>");
    }
    {
        TRequestsCreatorForCS b;
        EXPECT_TRUE(b.CreateBufForCreateIapString(QStringLiteral("PHM+")));
        expectFrame(b.BufferForPackage(), 101,
                    kDecl + "<OperationRequest Type=\"createIAP\"><SOAP Encoding=\"Base64\">PHM+</SOAP></OperationRequest>");
    }
}

TEST(CryptoServiceRequest, LengthIsLittleEndian)
{
    TRequestsCreatorForCS b;
    // 70000 characters make the length larger than 0xFFFF, so the third length byte is non-zero
    // and the byte order is tested beyond the low two bytes.
    b.CreateBufForCreateIapString(QString(70000, QLatin1Char('A')));
    const QByteArray &f = b.BufferForPackage();
    const std::uint32_t n = static_cast<std::uint32_t>(f.size() - 5);
    EXPECT_GT(n, 0xFFFFu);
    EXPECT_EQ(std::uint8_t(f[1]), n & 0xFF);
    EXPECT_EQ(std::uint8_t(f[2]), (n >> 8) & 0xFF);
    EXPECT_EQ(std::uint8_t(f[3]), (n >> 16) & 0xFF);
    EXPECT_EQ(std::uint8_t(f[4]), n >> 24);
}

TEST(CryptoServiceTime, SigningTimeTexts)
{
    struct Case {
        TDateTime value;
        const char *forService;
        const char *withoutColon;
    };
    // FormattedTimeForCS holds the time between 2000-1-1T0:0:0Z and 2127-12-31T23:59:59Z, does not
    // zero-pad, and drops milliseconds: 23:59:59.999 stays at 59. ConvertWithoutColon writes
    // underscores instead and keeps out-of-range times as they are.
    const Case cases[] = {
        {at(2024, 8, 5, 9, 3, 7), "2024-8-5T9:3:7Z", "2024-8-5T9_3_7Z"},
        {at(2024, 12, 31, 23, 59, 59, 999), "2024-12-31T23:59:59Z", "2024-12-31T23_59_59Z"},
        {at(2000, 1, 1), "2000-1-1T0:0:0Z", "2000-1-1T0_0_0Z"},
        {at(1999, 6, 1, 12), "2000-1-1T0:0:0Z", "1999-6-1T12_0_0Z"},
        {at(2127, 12, 31, 1), "2127-12-31T1:0:0Z", "2127-12-31T1_0_0Z"},
        {at(2128, 1, 1), "2127-12-31T23:59:59Z", "2128-1-1T0_0_0Z"},
        {at(2200, 5, 5), "2127-12-31T23:59:59Z", "2200-5-5T0_0_0Z"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TTimeManager::FormattedTimeForCS(c.value), QString::fromLatin1(c.forService));
        EXPECT_EQ(TTimeManager::ConvertWithoutColon(c.value), QString::fromLatin1(c.withoutColon));
    }
}

TEST(CryptoServiceTime, ReplyDates)
{
    using O = TTimeManager::TDateOrder;
    struct Case {
        const char *text;
        O order;
        TDateTime expected;
    };
    // Empty text gives 0. The caller chooses the field order. The time part is optional, may
    // follow "T" or a space, and may omit the seconds, so "7:5" is 07:05:00.
    const Case cases[] = {
        {"", O::YearMonthDay, 0},
        {"2024-03-01", O::YearMonthDay, at(2024, 3, 1)},
        {"01-03-2024", O::DayMonthYear, at(2024, 3, 1)},
        {"2024-03-01T10:20:30Z", O::YearMonthDay, at(2024, 3, 1, 10, 20, 30)},
        {"2024-3-1T7:5", O::YearMonthDay, at(2024, 3, 1, 7, 5)},
        {"2024-03-01 10:20:30", O::YearMonthDay, at(2024, 3, 1, 10, 20, 30)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TTimeManager::ConvertDateTimeStringToTDateTime(QString::fromLatin1(c.text), c.order), c.expected)
            << c.text;
    // Each is refused: month 13, slashes, day-first text read as year-first, 30 February, hour 25,
    // letters, and a "+03" offset.
    for (const char *bad : {"2024-13-01", "2024/03/01", "01-03-2024", "2024-02-30", "2024-03-01T25:00:00Z", "сегодня",
                            "2024-03-01T10:20:30+03"})
        EXPECT_THROW(TTimeManager::ConvertDateTimeStringToTDateTime(QString::fromUtf8(bad), O::YearMonthDay),
                     EConvertError) << bad;
}

// The reply envelope, whatever the operation.
TEST(CryptoServiceReply, EnvelopeChecks)
{
    struct Case {
        QByteArray document;
        bool ok;
        const char *message;
    };
    const QByteArray list = "<Certificates ValidAmount=\"0\"/>";
    // Only an OperationResponse that is the first node after the declaration is found, so a
    // comment before it counts as a missing tag. An errorReport yields its Error text, or the
    // whole text when there is no Error element. In the second errorReport case the newlines and
    // tab go, but the space and the CR from &#13; stay. An empty Type is still a success.
    const Case cases[] = {
        {"<OperationResponse Type=\"x\">" + list + "</OperationResponse>", false,
         "НЕ удалось получить корневой элемент из xml: "},
        {kDecl + "<!-- a comment --><OperationResponse Type=\"x\">" + list + "</OperationResponse>", false,
         "НЕ удалось найти тэг: OperationResponse"},
        {kDecl + "<Response Type=\"x\">" + list + "</Response>", false, "НЕ удалось найти тэг: OperationResponse"},
        {kDecl + "<OperationResponse>" + list + "</OperationResponse>", false,
         "НЕ удалось определить тип ответа от CryptoService"},
        {reply("errorReport", "<Error>Неверный пароль</Error>"), false, "Неверный пароль"},
        {reply("errorReport", "<Error>\n\tКлюч не найден &#13;\n</Error><More/>"), false, "Ключ не найден \r"},
        {reply("errorReport", "Текст без элемента"), false, "Текст без элемента"},
        {reply("errorReport", ""), false, "НЕ удалось прочесть ошибку от CryptoService"},
        {reply("errorReport", "<Error></Error>"), false, "НЕ удалось прочесть ошибку от CryptoService"},
        {reply("sign", list), true, ""},
        {reply("", list), true, ""},
        {"<<<not xml", false, "Ошибка при получении списка сертификатов из xml-буфера. "},
        {"", false, "Ошибка при получении списка сертификатов из xml-буфера. "},
        {kDecl + "<OperationResponse Type=\"x\">" + list, false,
         "Ошибка при получении списка сертификатов из xml-буфера. "},
    };
    for (const Case &c : cases) {
        TArrayCertificateInfo certs;
        QString message = QStringLiteral("stale");
        EXPECT_EQ(TResponseManager::XmlBufWithCertificatesToCertificateList(c.document, certs, message), c.ok)
            << c.document.toStdString();
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.document.toStdString();
        // The list stays empty in every case, including the successes, because ValidAmount is 0
        // there.
        EXPECT_TRUE(certs.empty());
    }
}

// The name is both the common name and the tail of the extension that the reader turns into
// IDCertificate. For example, "A" yields SubjectCommonName "A" and IDCertificate "ID-A".
QByteArray certificateXml(const QByteArray &commonName, const QByteArray &extra = {})
{
    return "<Certificate><CertificateValidity><NotBefore>2024-01-15T08:00:00Z</NotBefore>"
           "<NotAfter>2026-01-15</NotAfter></CertificateValidity>"
           "<Subject><A Oid=\"2.5.4.3\">" + commonName + "</A></Subject>"
           "<Extensions><E Oid=\"2.5.29.14\">ID-" + commonName + "</E>" + extra + "</Extensions></Certificate>";
}

TEST(CryptoServiceReply, CertificateListCounts)
{
    struct Case {
        QByteArray container;
        bool ok;
        std::vector<const char *> names;
        const char *message;
    };
    // ValidAmount bounds the count: 0 keeps none, 2 keeps the first two Certificate elements and
    // skips other elements. A smaller count than announced is not padded, and the container's name
    // does not matter. Negative, non-numeric and too-large counts fail. A missing attribute gets
    // its own message, which has no space before "в тэге".
    const Case cases[] = {
        {"<Certificates ValidAmount=\"0\">" + certificateXml("A") + "</Certificates>", true, {}, ""},
        {"<Certificates ValidAmount=\"2\"><Other/>" + certificateXml("A") + "<x/>" + certificateXml("B")
             + certificateXml("C") + "</Certificates>", true, {"A", "B"}, ""},
        // Fewer certificates than announced: no empty records.
        {"<Certificates ValidAmount=\"3\">" + certificateXml("A") + "</Certificates>", true, {"A"}, ""},
        {"<Certificates ValidAmount=\"2147483647\">" + certificateXml("A") + "</Certificates>", true, {"A"}, ""},
        {"<AnyName ValidAmount=\"1\">" + certificateXml("A") + "</AnyName>", true, {"A"}, ""},
        {"<Certificates ValidAmount=\"-1\">" + certificateXml("A") + "</Certificates>", false, {},
         "Ошибка при получении списка сертификатов из xml-буфера. "},
        {"<Certificates ValidAmount=\"два\"/>", false, {}, "Ошибка при получении списка сертификатов из xml-буфера. "},
        {"<Certificates ValidAmount=\"99999999999\"/>", false, {},
         "Ошибка при получении списка сертификатов из xml-буфера. "},
        {"<Certificates>" + certificateXml("A") + "</Certificates>", false, {},
         "НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates"},
        {"", false, {}, "НЕ удалось найти тэг: Certificates"},
        {"<Certificates ValidAmount=\"2\">" + certificateXml("A")
             + "<Certificate><CertificateValidity><NotBefore>вчера</NotBefore></CertificateValidity></Certificate>"
               "</Certificates>", false, {}, "Ошибка при заполнении списка сертификатов"},
    };
    for (const Case &c : cases) {
        TArrayCertificateInfo certs;
        QString message;
        EXPECT_EQ(TResponseManager::XmlBufWithCertificatesToCertificateList(reply("privateKeysEnumeration", c.container),
                                                                            certs, message), c.ok)
            << c.container.toStdString();
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        // ASSERT, so the loop below never indexes beyond the list.
        ASSERT_EQ(certs.size(), c.names.size()) << c.container.toStdString();
        for (std::size_t i = 0; i < certs.size(); ++i) {
            EXPECT_EQ(certs[i].SubjectCommonName, QString::fromLatin1(c.names[i]));
            EXPECT_EQ(certs[i].IDCertificate, QStringLiteral("ID-") + QString::fromLatin1(c.names[i]));
        }
    }
}

TEST(CryptoServiceReply, CertificateRecordSourcesAndFallbacks)
{
    // The Oid attribute is matched as oid, OID or Oid, and values are trimmed and entity-decoded.
    // The CDATA piece joins its neighbours into "0A1B2C3D4E". The longer OID ending in ".1" is not
    // taken as the common name, so matching is exact. Of the four UNP sources the first is empty,
    // so the second is taken.
    const QByteArray cert =
        "<Certificate>"
        "<CertificateValidity><NotBefore>2024-01-15T08:00:00Z</NotBefore><NotAfter>2026-01-15</NotAfter></CertificateValidity>"
        "<Subject>"
        "<A oid=\"2.5.4.3\">\tИванов Иван\n</A><A OID=\"2.5.4.10\">ООО &quot;Зерно&quot;</A><A Oid=\"2.5.4.6\">BY</A>"
        "<A Oid=\"2.5.4.8\">Минская</A><A Oid=\"1.3.6.1.4.1.12156.2.2.5\">Район</A><A Oid=\"2.5.4.7\">Минск</A>"
        "<A Oid=\"2.5.4.9\">ул. Ленина, 1</A><A Oid=\"2.5.4.17\">220000</A><A Oid=\"2.5.4.12\">Директор</A>"
        "<A Oid=\"2.5.4.11\">Отдел</A><A Oid=\"2.5.4.4\">Иванов</A><A Oid=\"2.5.4.41\">Иван</A>"
        "<A Oid=\"1.3.6.1.4.1.12156.2.2.17\">MP1234567</A><A Oid=\"2.5.4.3.1\">not this</A>"
        "</Subject>"
        "<Issuer><A Oid=\"2.5.4.3\">УЦ</A><A Oid=\"2.5.4.10\">РУЦ</A><A Oid=\"2.5.4.6\">BY</A><A Oid=\"2.5.4.8\">Обл</A>"
        "<A Oid=\"2.5.4.7\">Город</A><A Oid=\"2.5.4.9\">Улица</A><A Oid=\"1.2.840.113549.1.9.1\">ca@example.org</A></Issuer>"
        "<Extensions>"
        "<E Oid=\"2.5.29.14\">0A1B<![CDATA[2C3D]]>4E</E><E Oid=\"2.5.29.35\">AKI</E><E Oid=\"2.5.29.19\">CA:FALSE</E>"
        "<E Oid=\"2.5.29.15\">Digital Signature</E><E Oid=\"2.5.29.37\">1.3.6.1.5.5.7.3.2</E>"
        "<E Oid=\"1.3.6.1.4.1.12156.2.2.18\"></E><E Oid=\"1.3.6.1.4.1.12656.104.3\">190000001</E>"
        "<E Oid=\"1.2.112.1.3.1.1.1.4.1\">190000002</E>"
        "<E Oid=\"1.2.112.1.2.1.1.1.1.1\">MP7654321</E>"
        "<E Oid=\"1.3.6.1.4.1.12156.2.2.2.3\">01-03-2024</E>"
        "<contact-Procuration><E Oid=\"1.3.6.1.4.1.12156.2.2.2.1\">Доверенность</E>"
        "<E Oid=\"1.3.6.1.4.1.12156.2.2.2.4\">02-03-2024</E></contact-Procuration>"
        "<Procuration><ProcurationType>не это</ProcurationType><ProcurationNumber>Д-15</ProcurationNumber>"
        "<ProcurationIssueDate>2023-12-31</ProcurationIssueDate><PrivilegesStartTime>2024-01-01</PrivilegesStartTime>"
        "<PrivilegesEndTime>2025-06-30T00:00:00Z</PrivilegesEndTime></Procuration>"
        "<LegalStatus><PrivatePerson Description=\"Физическое лицо\"/><ArtificalPerson Description=\"Юр\"/></LegalStatus>"
        "<KVRA-TradePermissions><KVRA-VisitorPermission/></KVRA-TradePermissions>"
        "</Extensions>"
        "<SubjectPublicKeyInfo><PublicKey>\n</PublicKey><SignPublicKey>04AB</SignPublicKey></SubjectPublicKeyInfo>"
        "</Certificate>";
    TArrayCertificateInfo certs;
    QString message;
    ASSERT_TRUE(TResponseManager::XmlBufWithCertificatesToCertificateList(
        reply("x", "<Certificates ValidAmount=\"1\">" + cert + "</Certificates>"), certs, message)) << message.toStdString();
    ASSERT_EQ(certs.size(), 1u);
    const TCertificateInfo &c = certs[0];
    EXPECT_EQ(c.IDCertificate, QStringLiteral("0A1B2C3D4E"));
    EXPECT_EQ(c.Keyldentifier, c.IDCertificate);
    EXPECT_EQ(c.ValidFrom, at(2024, 1, 15, 8));
    EXPECT_EQ(c.ValidTo, at(2026, 1, 15));
    EXPECT_EQ(c.SubjectCommonName, QStringLiteral("Иванов Иван"));
    EXPECT_EQ(c.SubjectOrganizationName, QStringLiteral("ООО \"Зерно\""));
    EXPECT_EQ(c.SubjectCountryName, QStringLiteral("BY"));
    EXPECT_EQ(c.SubjectRegion, QStringLiteral("Минская"));
    EXPECT_EQ(c.SubjectDistrict, QStringLiteral("Район"));
    EXPECT_EQ(c.SubjectCity, QStringLiteral("Минск"));
    EXPECT_EQ(c.SubjectStreet, QStringLiteral("ул. Ленина, 1"));
    EXPECT_EQ(c.SubjectZip, QStringLiteral("220000"));
    EXPECT_EQ(c.SubjectTitle, QStringLiteral("Директор"));
    EXPECT_EQ(c.SubjectOrganizationUnit, QStringLiteral("Отдел"));
    EXPECT_EQ(c.SubjectSurName, QStringLiteral("Иванов"));
    EXPECT_EQ(c.SubjectSubjectName, QStringLiteral("Иван"));
    EXPECT_EQ(c.PassportInfo, QStringLiteral("MP1234567"));
    EXPECT_EQ(c.SubjectCredentialDocum, QStringLiteral("Доверенность")); // under contact-Procuration
    EXPECT_EQ(c.SubjectCredentialNum, QStringLiteral("Д-15"));           // from Procuration
    EXPECT_EQ(c.SubjectCredentialDate, at(2024, 3, 1));                  // day-month-year extension
    EXPECT_EQ(c.SubjectCredentialDateBegin, at(2024, 3, 2));
    EXPECT_EQ(c.SubjectCredentialDateEnd, at(2025, 6, 30));
    EXPECT_EQ(c.IssuerCommonName, QStringLiteral("УЦ"));
    EXPECT_EQ(c.IssuerOrganizationName, QStringLiteral("РУЦ"));
    EXPECT_EQ(c.IssuerCountryName, QStringLiteral("BY"));
    EXPECT_EQ(c.IssuerRegion, QStringLiteral("Обл"));
    EXPECT_EQ(c.IssuerCity, QStringLiteral("Город"));
    EXPECT_EQ(c.IssuerStreet, QStringLiteral("Улица"));
    EXPECT_EQ(c.IssuerMail, QStringLiteral("ca@example.org"));
    EXPECT_EQ(c.IssuerKeyldentifier, QStringLiteral("AKI"));
    EXPECT_EQ(c.SubjectType, QStringLiteral("CA:FALSE"));
    EXPECT_EQ(c.KeyUsage, QStringLiteral("Digital Signature"));
    EXPECT_EQ(c.ExtendedKeyUsage, QStringLiteral("1.3.6.1.5.5.7.3.2"));
    EXPECT_EQ(c.UNP, QStringLiteral("190000001"));             // the first non-empty of four
    EXPECT_EQ(c.PassportSerial, QStringLiteral("MP7654321"));   // second source
    EXPECT_EQ(c.PublicKey, QStringLiteral("\n"));               // only LFs: kept as it is
    EXPECT_EQ(c.IncorporationForm, QStringLiteral("Юр"));       // ArtificalPerson comes first
    EXPECT_TRUE(c.IsCanBeVisitor);
    // The name is the common name, the organisation in brackets, the validity dates as dd.mm.yyyy,
    // and the issuer's common name.
    EXPECT_EQ(c.CertSubjectName(), QStringLiteral("Иванов Иван (ООО \"Зерно\") на период с 15.01.2024 по 15.01.2026 УЦ"));
}

TEST(CryptoServiceReply, CertificateRecordEmptyParts)
{
    TArrayCertificateInfo certs;
    QString message;
    // The incorporation form is taken from the ExtKeyUsage entry. An empty trade-permissions
    // element does not make the holder a visitor. An empty PublicKey falls back to SignPublicKey.
    // The bare <Certificate/> is read as a second, default record.
    const QByteArray cert = "<Certificate><Subject><A Oid=\"2.5.4.3\">Петров</A></Subject>"
                            "<Extensions><ExtKeyUsage><SmallUndertaker Description=\"ИП\"/></ExtKeyUsage>"
                            "<KVRA-TradePermissions/><E Oid=\"1.2.643.6.3.1.2.1\"></E></Extensions>"
                            "<SubjectPublicKeyInfo><PublicKey></PublicKey><SignPublicKey>04CD</SignPublicKey>"
                            "</SubjectPublicKeyInfo></Certificate>"
                            "<Certificate/>";
    ASSERT_TRUE(TResponseManager::XmlBufWithCertificatesToCertificateList(
        reply("x", "<Certificates ValidAmount=\"2\">" + cert + "</Certificates>"), certs, message));
    ASSERT_EQ(certs.size(), 2u);
    EXPECT_EQ(certs[0].IncorporationForm, QStringLiteral("ИП"));
    EXPECT_FALSE(certs[0].IsCanBeVisitor);
    EXPECT_EQ(certs[0].PublicKey, QStringLiteral("04CD"));
    EXPECT_TRUE(certs[0].IDCertificate.isEmpty());
    EXPECT_EQ(certs[0].ValidFrom, 0);
    // Missing validity dates are 0, shown as 30.12.1899; an empty issuer name leaves the trailing
    // space.
    EXPECT_EQ(certs[0].CertSubjectName(), QStringLiteral("Петров на период с 30.12.1899 по 30.12.1899 "));
    EXPECT_EQ(certs[1], TCertificateInfo());
}

// A subject value that holds a line break (kept by the reader as the service sent it) shows as a
// blank in the certificate's name, which is on one line.
TEST(CryptoServiceReply, CertificateNameIsOnOneLine)
{
    TArrayCertificateInfo certs;
    QString message;
    // &#13;&#10; puts a CR LF into the stored value; the single &#13; in the issuer's name is a
    // lone CR.
    const QByteArray cert = "<Certificate><Subject><A Oid=\"2.5.4.3\">Иванов Иван&#13;&#10;Иванович</A>"
                            "<A Oid=\"2.5.4.10\">ООО&#13;&#10;\"Зерно\"</A></Subject>"
                            "<Issuer><A Oid=\"2.5.4.3\">УЦ&#13;РУП</A></Issuer></Certificate>";
    ASSERT_TRUE(TResponseManager::XmlBufWithCertificatesToCertificateList(
        reply("x", "<Certificates ValidAmount=\"1\">" + cert + "</Certificates>"), certs, message));
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_TRUE(certs[0].SubjectCommonName.contains(QStringLiteral("\r\n")));
    EXPECT_EQ(certs[0].CertSubjectName(),
              QStringLiteral("Иванов Иван  Иванович (ООО  \"Зерно\") на период с 30.12.1899 по 30.12.1899 УЦ РУП"));
    // Each of CR, LF, U+2028 and U+2029 becomes one space, so CR LF becomes two spaces.
    EXPECT_EQ(CertNameOnOneLine(QStringLiteral("a\r\nb\nc\rd\u2028e\u2029f")), QStringLiteral("a  b c d e f"));
}

TEST(CryptoServiceReply, SignReply)
{
    struct Case {
        QByteArray inner;
        bool ok;
        const char *message;
    };
    // The signature text is trimmed of its surrounding newline and tab. The certificate is looked
    // for first, so a signature without one fails on the tag. A missing or empty Signature gives a
    // message ending in a space. A day-first NotAfter fails the whole reply.
    const Case cases[] = {
        {certificateXml("A") + "<Signature>\n\tMIAGCSqG+/==\n</Signature>", true, ""},
        {"<Signature>MIAG</Signature>", false, "НЕ удалось найти тэг: Certificate"},
        {certificateXml("A"), false, "НЕ удалось извлечь подпись из ответа CryptoService "},
        {certificateXml("A") + "<Signature/>", false, "НЕ удалось извлечь подпись из ответа CryptoService "},
        {"<Certificate><CertificateValidity><NotAfter>31-12-2024</NotAfter></CertificateValidity></Certificate>"
         "<Signature>MIAG</Signature>", false, "Ошибка при получении подписи и информации о сертификате из xml-буфера"},
    };
    for (const Case &c : cases) {
        // Starts as "old"; its value is checked only when the call succeeds.
        QByteArray signature("old");
        TCertificateInfo info;
        QString message;
        EXPECT_EQ(TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(reply("sign", c.inner), signature, info,
                                                                              message), c.ok) << c.inner.toStdString();
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        if (c.ok) {
            EXPECT_EQ(signature, QByteArray("MIAGCSqG+/=="));
            EXPECT_EQ(info.SubjectCommonName, QStringLiteral("A"));
        }
    }
}

TEST(CryptoServiceReply, VerifyReply)
{
    struct Case {
        QByteArray inner;
        bool ok;
        const char *message;
        TVerifyInfo expected;
    };
    const QByteArray cert = certificateXml("A");
    // Both validity flags are required, and parsing stops at the first one missing: in the fourth
    // case the certificate flag is already set in verify when the signature flag is missing. In
    // the last case both flags are set before the day-first SigningTime fails. A missing
    // SigningTime gives 0.
    const Case cases[] = {
        {cert + "<CertificateValid>yes</CertificateValid><CertificateValidDescription>x</CertificateValidDescription>"
                "<SignatureValid>No</SignatureValid><SignatureValidDescription>y</SignatureValidDescription>"
                "<SigningTime>2024-08-05T09:03:07Z</SigningTime>",
         true, "", {true, "", true, "", at(2024, 8, 5, 9, 3, 7)}},
        {cert + "<CertificateValid>no</CertificateValid><CertificateValidDescription>Просрочен</CertificateValidDescription>"
                "<SignatureValid>no</SignatureValid><SignatureValidDescription>Не та</SignatureValidDescription>",
         true, "", {false, "Просрочен", false, "Не та", 0}},
        {cert + "<SignatureValid>yes</SignatureValid>", false,
         "НЕ удалось извлечь валидность сертификата из ответа CryptoService ", {}},
        {cert + "<CertificateValid>yes</CertificateValid>", false,
         "НЕ удалось извлечь валидность подписи из ответа CryptoService ", {true, "", false, "", 0}},
        {"<CertificateValid>yes</CertificateValid>", false, "НЕ удалось найти тэг: Certificate", {}},
        {cert + "<CertificateValid>yes</CertificateValid><SignatureValid>yes</SignatureValid><SigningTime>05-08-2024</SigningTime>",
         false, "Ошибка при получении подписи и информации о сертификате из xml-буфера", {true, "", true, "", 0}},
    };
    for (const Case &c : cases) {
        TVerifyInfo verify;
        TCertificateInfo info;
        QString message;
        EXPECT_EQ(TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(reply("verify", c.inner), verify, info,
                                                                               message), c.ok) << c.inner.toStdString();
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        // Also compares the partly filled result that failed calls leave behind.
        EXPECT_EQ(verify, c.expected) << c.inner.toStdString();
    }
}

TEST(CryptoServiceReply, EnvelopeAndIapReplies)
{
    struct Case {
        QByteArray inner;
        bool ok;
        const char *message;
    };
    // The Encoding attribute must be exactly "Base64"; neither a missing one nor "base64" is
    // accepted. The content comes back still in Base64, since "PGE+" is returned as it is.
    const Case soapCases[] = {
        {"<SOAP Encoding=\"Base64\">PGE+</SOAP>", true, ""},
        {"<Other/>", false, "НЕ удалось извлечь soap из ответа CryptoService "},
        {"<SOAP>PGE+</SOAP>", false, "НЕизвестная кодировка контента"},
        {"<SOAP Encoding=\"base64\">PGE+</SOAP>", false, "НЕизвестная кодировка контента"},
        {"<SOAP Encoding=\"Base64\"></SOAP>", false, "НЕ удалось извлечь soap из ответа CryptoService "},
    };
    for (const Case &c : soapCases) {
        QByteArray soap;
        QString message;
        EXPECT_EQ(TResponseManager::GetSoapFromXmlBuff(reply("envelopSubscriber", c.inner), &soap, message), c.ok);
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.inner.toStdString();
        if (c.ok) {
            EXPECT_EQ(soap, QByteArray("PGE+"));
        }
    }
    QString message;
    // A null output is refused before the document is read; unparsable text gets the Soap-specific
    // message. The same message variable is reused across these calls.
    EXPECT_FALSE(TResponseManager::GetSoapFromXmlBuff(reply("x", "<SOAP Encoding=\"Base64\">PGE+</SOAP>"), nullptr, message));
    EXPECT_EQ(message, QStringLiteral("Внутренняя ошибка"));
    EXPECT_FALSE(TResponseManager::GetSoapFromXmlBuff("garbage", nullptr, message));
    EXPECT_EQ(message, QStringLiteral("Ошибка при получении Soap из xml-буфера"));

    struct IapCase {
        QByteArray inner;
        bool ok;
        const char *message;
        const char *signKey;
        const char *cryptKey;
    };
    const QByteArray iap = "<IAP Encoding=\"Base64\">SUFQ</IAP>";
    // A non-empty PublicKey becomes the signing key and leaves the encryption key empty, even when
    // CrptPublicKey is present. With PublicKey empty, SignPublicKey and CrptPublicKey are used.
    // Without a signing key the call fails.
    const IapCase iapCases[] = {
        {iap + "<PublicKey>PK</PublicKey><SignPublicKey>SK</SignPublicKey><CrptPublicKey>CK</CrptPublicKey>", true, "",
         "PK", ""},
        {iap + "<PublicKey></PublicKey><SignPublicKey>SK</SignPublicKey><CrptPublicKey>CK</CrptPublicKey>", true, "",
         "SK", "CK"},
        {iap + "<CrptPublicKey>CK</CrptPublicKey>", false, "НЕ удалось извлечь SignPublicKey из ответа CryptoService ",
         "", ""},
        {"<IAP Encoding=\"Base64\"/>", false, "НЕ удалось извлечь iap из ответа CryptoService ", "", ""},
        {"<IAP>SUFQ</IAP>", false, "НЕизвестная кодировка контента", "", ""},
    };
    for (const IapCase &c : iapCases) {
        QByteArray out;
        // Starts as "old" to show that both keys are cleared on every path, failures included.
        QString signKey = QStringLiteral("old"), cryptKey = QStringLiteral("old");
        EXPECT_EQ(TResponseManager::GetIapFromXmlBuff(reply("createIAP", c.inner), &out, signKey, cryptKey, message), c.ok);
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.inner.toStdString();
        EXPECT_EQ(signKey, QString::fromLatin1(c.signKey));
        EXPECT_EQ(cryptKey, QString::fromLatin1(c.cryptKey));
    }
    QByteArray out;
    QString a, b;
    // Unclosed markup gets the Iap-specific message.
    EXPECT_FALSE(TResponseManager::GetIapFromXmlBuff("<x", &out, a, b, message));
    EXPECT_EQ(message, QStringLiteral("Ошибка при получении Iap из xml-буфера"));
}

// --- The exchange over a socket.

class CryptoServiceExchange : public ::testing::Test
{
protected:
    // A fresh fake server per test, so its queue, records and connection count start empty.
    FakeCryptoServer server;
    QString message;

    // The final argument is passed through so that SilentServiceTimesOut can shorten the wait;
    // every call goes to the fake's loopback port.
    bool list(TArrayCertificateInfo &certs, int receiveTimeout = 5)
    {
        return CSGetCertificateList(certs, message, kHost, server.port(), 5, receiveTimeout);
    }
};

TEST_F(CryptoServiceExchange, ListOverTheSocket)
{
    server.enqueueReply(97, reply("privateKeysEnumeration",
                                  "<Certificates ValidAmount=\"1\">" + certificateXml("A") + "</Certificates>"));
    TArrayCertificateInfo certs;
    ASSERT_TRUE(list(certs)) << message.toStdString();
    EXPECT_TRUE(message.isEmpty());
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_EQ(certs[0].IDCertificate, QStringLiteral("ID-A"));
    // The list call must send exactly the frame that CreateBufForSignCertificateList builds, with
    // mask 0x80.
    TRequestsCreatorForCS expected;
    expected.CreateBufForSignCertificateList();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0], expected.BufferForPackage());
}

TEST_F(CryptoServiceExchange, SignRequestCarriesEverything)
{
    server.enqueueReply(98, reply("sign", certificateXml("A") + "<Signature>U0lH</Signature>"));
    QByteArray signature;
    TCertificateInfo info;
    // The three raw bytes 01 02 03 go out as the Base64 text "AQID", which is why the expected
    // frame is built from "AQID".
    ASSERT_TRUE(CSSignStream(QStringLiteral("ID-A"), QStringLiteral("секрет"), QByteArray("\x01\x02\x03", 3),
                             at(2024, 8, 5, 9, 3, 7), signature, info, message, kHost, server.port(), 5, 5))
        << message.toStdString();
    EXPECT_EQ(signature, QByteArray("U0lH"));
    EXPECT_EQ(info.IDCertificate, QStringLiteral("ID-A"));
    TRequestsCreatorForCS expected;
    expected.CreateBufForSignString(QStringLiteral("ID-A"), QStringLiteral("секрет"), at(2024, 8, 5, 9, 3, 7),
                                    QStringLiteral("AQID"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0], expected.BufferForPackage());
}

// The service's owner is looked up in the kernel's socket table, which may be long.
TEST_F(CryptoServiceExchange, PasswordGoesToOurOwnServiceAmongManySockets)
{
    std::vector<int> sockets;
    // Binding with port 0 gives each socket its own kernel-chosen loopback port, which lengthens
    // the socket table.
    for (int i = 0; i < 400; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(s, 1) == 0)
            sockets.push_back(s);
        else if (s >= 0)
            close(s);
    }
    // Requires that most of the 400 sockets opened, so the table really is long.
    ASSERT_GT(sockets.size(), 300u);
    server.enqueueReply(98, reply("sign", certificateXml("A") + "<Signature>U0lH</Signature>"));
    QByteArray signature;
    TCertificateInfo info;
    EXPECT_TRUE(CSSignStream(QStringLiteral("ID-A"), QStringLiteral("pw"), QByteArray("x"), 0, signature, info, message,
                             kHost, server.port(), 5, 5)) << message.toStdString();
    // EXPECT rather than ASSERT above, so these sockets are closed even when the call fails.
    for (int s : sockets)
        close(s);
}

TEST_F(CryptoServiceExchange, VerifyEnvelopeAndIapOperations)
{
    // Three answers are used in queue order, one per connection, so each operation opens its own
    // connection.
    server.enqueueReply(99, reply("verify", certificateXml("A") + "<CertificateValid>yes</CertificateValid>"
                                                                  "<SignatureValid>yes</SignatureValid>"));
    TVerifyInfo verify;
    TCertificateInfo info;
    ASSERT_TRUE(CSVerifySignature(QByteArray("data"), QByteArray("U0lH"), verify, info, message, kHost, server.port(), 5, 5));
    EXPECT_TRUE(verify.CertificateValid && verify.SignatureValid);

    server.enqueueReply(100, reply("envelopSubscriber", "<SOAP Encoding=\"Base64\">PGVudi8+</SOAP>"));
    TCryptoOperation envelope(kHost, server.port(), 5, 5);
    QByteArray soap;
    ASSERT_TRUE(envelope.EnvelopSubscriberStream(QStringLiteral("ID-A"), QStringLiteral("pw"), at(2024, 1, 1),
                                                 QByteArray("<sub/>"), soap, message)) << message.toStdString();
    // The reply's "PGVudi8+" arrives Base64-decoded as "<env/>", while the subscriber "<sub/>" was
    // sent encoded as "PHN1Yi8+".
    EXPECT_EQ(soap, QByteArray("<env/>"));

    server.enqueueReply(101, reply("createIAP", "<IAP Encoding=\"Base64\">aWFw</IAP><SignPublicKey>SK</SignPublicKey>"
                                                "<CrptPublicKey>CK</CrptPublicKey>"));
    QByteArray iap;
    QString signKey, cryptKey;
    ASSERT_TRUE(CSCreateIAP(QByteArray("<soap/>"), iap, signKey, cryptKey, message, kHost, server.port(), 5, 5))
        << message.toStdString();
    // "aWFw" decodes to "iap". Without a PublicKey, the keys come from SignPublicKey and
    // CrptPublicKey.
    EXPECT_EQ(iap, QByteArray("iap"));
    EXPECT_EQ(signKey, QStringLiteral("SK"));
    EXPECT_EQ(cryptKey, QStringLiteral("CK"));

    const QList<QByteArray> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // The code byte at the start of each recorded frame: 99 for verify, 100 for envelope, 101 for
    // IAP.
    EXPECT_EQ(std::uint8_t(requests[0][0]), 99);
    EXPECT_TRUE(requests[0].contains("<Content>ZGF0YQ==</Content><Signature>U0lH</Signature>"));
    EXPECT_EQ(std::uint8_t(requests[1][0]), 100);
    EXPECT_TRUE(requests[1].contains("<Subscriber Encoding=\"Base64\">PHN1Yi8+</Subscriber>"));
    EXPECT_EQ(std::uint8_t(requests[2][0]), 101);
    EXPECT_TRUE(requests[2].contains("<SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>"));
}

TEST_F(CryptoServiceExchange, ErrorReportReachesTheCallerWithoutPrefix)
{
    // Code 96 differs from the sign request's 98, yet the reply is read and its error text is
    // passed on as it is.
    server.enqueueReply(96, reply("errorReport", "<Error>Неверный пароль контейнера</Error>"));
    QByteArray signature;
    TCertificateInfo info;
    EXPECT_FALSE(CSSignStream(QStringLiteral("ID"), QStringLiteral("x"), QByteArray("a"), 0, signature, info, message,
                              kHost, server.port(), 5, 5));
    EXPECT_EQ(message, QStringLiteral("Неверный пароль контейнера"));
    // An error code byte with a document that is not an error report is a success.
    server.enqueueReply(96, reply("privateKeysEnumeration", "<Certificates ValidAmount=\"0\"/>"));
    TArrayCertificateInfo certs;
    EXPECT_TRUE(list(certs));
}

TEST_F(CryptoServiceExchange, NothingIsSentForEmptyOrMissingContent)
{
    QByteArray signature;
    TCertificateInfo info;
    // Empty content fails with the stream message before any connection is made, and so does a
    // missing file; the count of 0 below confirms it.
    EXPECT_FALSE(CSSignStream(QStringLiteral("ID"), QStringLiteral("x"), QByteArray(), 0, signature, info, message,
                              kHost, server.port(), 5, 5));
    EXPECT_EQ(message, QStringLiteral("Ошибка при считывании потока"));
    TCryptoOperation op(kHost, server.port(), 5, 5);
    const QString missing = QStringLiteral("/nonexistent/файл.xml");
    EXPECT_FALSE(op.SignFile(QStringLiteral("ID"), QStringLiteral("x"), 0, missing, signature, info, message));
    EXPECT_EQ(message, QStringLiteral("Файл ") + missing + QStringLiteral(" не найден"));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(CryptoServiceExchange, SignFileReadsTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A NUL byte and a byte above 0x7F check that the file is read as binary: 00 FF 10 is "AP8Q"
    // in Base64.
    f.write(QByteArray("\x00\xFF\x10", 3));
    f.close();
    server.enqueueReply(98, reply("sign", certificateXml("A") + "<Signature>U0lH</Signature>"));
    TCryptoOperation op(kHost, server.port(), 5, 5);
    QByteArray signature;
    TCertificateInfo info;
    ASSERT_TRUE(op.SignFile(QStringLiteral("ID"), QStringLiteral("x"), 0, path, signature, info, message));
    // value(0) gives an empty array when nothing was recorded, so the check fails instead of
    // indexing out of range.
    EXPECT_TRUE(server.requests().value(0).contains("<Content>AP8Q</Content>"));
}

TEST_F(CryptoServiceExchange, NoServiceIsAConnectionFailure)
{
    TArrayCertificateInfo certs;
    EXPECT_FALSE(CSGetCertificateList(certs, message, kHost, ClosedLoopbackPort(), 5, 5));
    EXPECT_EQ(message, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
    // A name, an empty host, a malformed address and an IPv6 literal all fail with the same
    // message, and none of them reaches the server, as the count of 0 shows.
    for (const char *host : {"localhost", "", "127.0.0.1.5", "::1"}) {
        EXPECT_FALSE(CSGetCertificateList(certs, message, QString::fromLatin1(host), server.port(), 5, 5)) << host;
        EXPECT_EQ(message, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise")) << host;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(CryptoServiceExchange, OnlyThisMachineUnlessAllowed)
{
    // The exchange below depends on remote services being off.
    ASSERT_FALSE(TWinsockNetworkManager::AllowRemoteCryptoServer());
    TArrayCertificateInfo certs;
    // A non-loopback address is refused with its own message, before any connection.
    EXPECT_FALSE(CSGetCertificateList(certs, message, QStringLiteral("192.0.2.10"), 49018, 5, 5));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Служба подписи должна работать на этом компьютере"))) << message.toStdString();
    // Any loopback address is this machine.
    server.enqueueReply(97, reply("x", "<Certificates ValidAmount=\"0\"/>"));
    EXPECT_TRUE(CSGetCertificateList(certs, message, QStringLiteral("127.0.0.1"), server.port(), 5, 5));
}

// Every broken reply ends in the receive failure, with nothing kept.
TEST_F(CryptoServiceExchange, HostileFramesAreRefused)
{
    const QByteArray doc = reply("x", "<Certificates ValidAmount=\"0\"/>");
    // 'a' is byte 97, the list request's code. Length bytes 01 00 00 04 read low byte first give
    // 0x04000001, which is 64 MiB plus one.
    const QByteArray cases[] = {
        QByteArray(),                                             // closed without a byte
        QByteArray("a"),                                          // closed after the code
        QByteArray("a\x05\x00", 3),                               // closed inside the length
        FakeCryptoServer::frame(98, doc),                         // another operation's code
        FakeCryptoServer::frame(97, QByteArray()),                // length 0
        FakeCryptoServer::frame(97, doc).left(20),                // truncated document
        QByteArray("a\xFF\xFF\xFF\xFF", 5) + doc,                 // 4 GiB announced
        QByteArray("a\x01\x00\x00\x04", 5) + doc,                 // just over the cap
    };
    for (const QByteArray &bytes : cases) {
        // Only the bytes are given, so the fake reads the request first and then sends these bytes
        // as they are.
        server.enqueue({bytes});
        TArrayCertificateInfo certs;
        EXPECT_FALSE(list(certs)) << bytes.toHex().toStdString();
        EXPECT_EQ(message, QStringLiteral("НЕ удалось получить пакет от CryptoServise")) << bytes.toHex().toStdString();
    }
}

TEST_F(CryptoServiceExchange, SilentServiceTimesOut)
{
    // Reads the request, sends nothing and holds the connection open; a receive timeout of 1 keeps
    // the wait short.
    server.enqueue({QByteArray(), true, true});
    TArrayCertificateInfo certs;
    EXPECT_FALSE(list(certs, 1));
    EXPECT_EQ(message, QStringLiteral("НЕ удалось получить пакет от CryptoServise"));
    // Half a reply, then silence.
    server.enqueue({QByteArray("a\x10\x00", 3), true, true});
    EXPECT_FALSE(list(certs, 1));
    EXPECT_EQ(message, QStringLiteral("НЕ удалось получить пакет от CryptoServise"));
}

TEST_F(CryptoServiceExchange, ServiceThatDoesNotReadStillAnswers)
{
    // A reply written before the request was read is still a reply.
    server.enqueue({FakeCryptoServer::frame(97, reply("x", "<Certificates ValidAmount=\"0\"/>")), false});
    TArrayCertificateInfo certs;
    EXPECT_TRUE(list(certs)) << message.toStdString();
}

} // namespace
