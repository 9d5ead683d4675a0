// The identity-card client against the local card service stand-in.

#include "TestIdentity.h"
#include "TestPrint.h"

#include "IdCardService.h"

#include "services/signing/IdCardOperation.h"

#include "Exception.h"
#include "soap/SoapErrors.h"
#include "ui/ClientFormat.h"

#include <gtest/gtest.h>

namespace {

class IdCardClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(identity.ok);
        std::string error;
        ASSERT_TRUE(service.loadPem(identity.keyFile.toStdString(), identity.certFile.toStdString(), error)) << error;
        ASSERT_TRUE(service.start());
        url = QString::fromStdString(service.url());
    }

    // The text raised by one signing call, or "<signed:...>".
    QString outcome(const QString &data = QStringLiteral("AQID"))
    {
        QString signature = QStringLiteral("stale");
        try {
            IdCardSignString(data, signature, url);
            return QStringLiteral("<signed:") + signature + QLatin1Char('>');
        } catch (const EConvertError &e) {
            EXPECT_TRUE(signature.isEmpty());
            return QStringLiteral("<convert>");
        } catch (const Exception &e) {
            EXPECT_TRUE(signature.isEmpty());
            return e.message();
        }
    }

    TestIdentity identity;
    idcardservice::IdCardService service;
    QString url;
};

TEST_F(IdCardClient, SignsThePostedData)
{
    const QByteArray content("Вход в систему торгов");
    const QString data = QString::fromLatin1(content.toBase64());
    QString signature;
    IdCardSignString(data, signature, url);
    const auto der = QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(der);
    EXPECT_TRUE(VerifyDetachedCms(der.decoded, content, identity.certDer));
    EXPECT_EQ(service.lastBody(), "{\"data\":\"" + data.toStdString() + "\"}");
    EXPECT_EQ(service.lastContentType(), "application/json; charset=utf-8");
}

TEST_F(IdCardClient, ErrorCodesAndTheirTexts)
{
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {-1, "Неверный PIN 2"},
        {1, "Нет карты"},
        {212, "Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
        {213, "Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
        {217, "Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"},
        {804, "Отменен ввод пароля"},
        {903, "ЭЦП вычислена позже, чем 300\u00A0с"},
        {902, "Не удалось проверить ЭЦП"},
        {906, "Не удалось проверить ЭЦП"},
        {908, "Не удалось прочитать данные с идентификационной карты (КТА)"},
        {917, "Не удалось прочитать данные с идентификационной карты (КТА)"},
        {919, "Не удалось загрузить CRL"},
        {926, "Не удалось загрузить CRL"},
        {927, "Отменено подтверждение отсутствия роли в СОК"},
        {943, "Не удалось найти роль в СОК"},
        {963, "Не удалось хэшировать байт данных в контекст ЭЦП"},
        {25538, "Неверный PIN 1"},
        {9000, "Неизвестная ошибка, код 9000"},
        {964, "Неизвестная ошибка, код 964"},
        {-2, "Неизвестная ошибка, код -2"},
    };
    for (const Case &c : cases) {
        service.setErrorCode(c.code);
        EXPECT_EQ(outcome(), QString::fromUtf8(c.text)) << c.code;
    }
}

// Codes of the table: 82 rows, some of them ranges.
TEST(IdCardErrorTable, KnownCodes)
{
    int known = 0;
    for (int code = -100; code <= 30000; ++code)
        if (!IdCardErrorText(code).startsWith(QStringLiteral("Неизвестная ошибка, код ")))
            ++known;
    EXPECT_EQ(known, 96);
    EXPECT_EQ(IdCardErrorText(208), IdCardErrorText(939));
    EXPECT_EQ(IdCardErrorText(916), IdCardErrorText(937));
}

TEST_F(IdCardClient, ReplyShapesAndStatuses)
{
    struct Case {
        int status;
        const char *body;
        const char *outcome;
    };
    const Case cases[] = {
        {200, R"({"error":36864,"sig":"U0lH"})", "<signed:U0lH>"},
        {200, R"({"error":"36864","sig":"U0lH"})", "<signed:U0lH>"},
        {200, R"({"sig":"U0lH","error":" 36864"})", "<signed:U0lH>"},
        {200, R"({"error":36864})", "Не удалось получить выработанную подпись"},
        {200, R"({"sig":"U0lH"})", "Неизвестная ошибка, код -99"},
        {200, R"({"error":null,"sig":"U0lH"})", "Неизвестная ошибка, код -99"},
        {200, R"({"error":"9000"})", "Неизвестная ошибка, код 9000"},
        {200, R"({"error":0,"sig":"U0lH"})", "Неизвестная ошибка, код 0"},
        {200, R"({"error":"x12"})", "<convert>"},
        {200, R"({"error":1.5})", "<convert>"},
        {200, R"({"error":true})", "<convert>"},
        {200, "", "Не удалось получить выработанную подпись"},
        {200, "<html>Bad Gateway</html>", "Не удалось получить выработанную подпись"},
        {200, "[36864]", "Не удалось получить выработанную подпись"},
        {200, R"({"error":36864,"sig":"U0lH")", "Не удалось получить выработанную подпись"},
        {400, R"({"error":804})", "Отменен ввод пароля"},
        {500, R"({"error":804})", "Не удалось получить выработанную подпись"},
        {404, R"({"error":36864,"sig":"U0lH"})", "Не удалось получить выработанную подпись"},
    };
    for (const Case &c : cases) {
        service.setRawReply(c.status, c.body);
        EXPECT_EQ(outcome(), QString::fromUtf8(c.outcome)) << c.status << " " << c.body;
    }
}

TEST_F(IdCardClient, ServiceNotRunning)
{
    service.stop();
    QString signature = QStringLiteral("stale");
    try {
        IdCardSignString(QStringLiteral("AQID"), signature, url);
        FAIL() << "no exception";
    } catch (const ESOAPHTTPException &e) {
        EXPECT_EQ(e.StatusCode(), 12029);
        EXPECT_EQ(e.message(), QStringLiteral("Невозможно установить соединение с сервером"));
    }
    EXPECT_TRUE(signature.isEmpty());
}

} // namespace
