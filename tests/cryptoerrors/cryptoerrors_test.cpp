/*
 * Tests how failed crypto calls become errors. On a false result, CheckCryptoResult reads the
 * thread's last error and throws an ECryptoError that carries the code, a symbolic name and a
 * readable text. GetCryptoErrorName and GetCryptoErrorMessage look codes up in a table of fixed
 * ranges; any other code falls back to a "System Error" heading with the system's own text.
 * Chain-trust masks give one line per known bit or a numeric fallback, and CRL reasons give a
 * fixed heading and a reason, or an empty string.
 */
#include "services/signing/Wcrypt2Errors.h"

#include "LastError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <thread>

namespace {

// Every multi-line expected text is joined with this separator, so a bare line feed in the code
// under test would not match.
const QString CRLF = QStringLiteral("\r\n");

TEST(CheckCryptoResult, SuccessDoesNothingWhateverTheLastError)
{
    // A non-zero last error is left in place to show that a true result ignores it.
    SetLastError(0x80090016U);
    EXPECT_NO_THROW(CheckCryptoResult(true));
}

TEST(CheckCryptoResult, FailureRaisesTheLastErrorsCodeNameAndText)
{
    // The code under test takes the error from the last error, not from its argument, so it is set
    // just before the call.
    SetLastError(0x80090016U);
    try {
        CheckCryptoResult(false);
        // This is reached only when nothing is thrown; an exception of another type escapes the
        // catch and fails the test as well.
        FAIL() << "no exception";
    } catch (const ECryptoError &e) {
        EXPECT_EQ(e.ErrorCode, 0x80090016U);
        EXPECT_EQ(e.ErrorMessage, QStringLiteral("NTE_BAD_KEYSET"));
        EXPECT_EQ(e.message(), QStringLiteral("Ключевой набор не существует"));
    }
}

TEST(CheckCryptoResult, LastErrorIsPerThread)
{
    SetLastError(5);
    // It starts at 1 rather than 0, so the check below proves that the thread stored its own
    // value.
    std::uint32_t seen = 1;
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0U);
    EXPECT_EQ(GetLastError(), 5U);
}

TEST(CryptoErrorTable, CodeOutsideTheTableGivesTheSystemErrorText)
{
    SetLastError(5);
    try {
        CheckCryptoResult(false);
        FAIL() << "no exception";
    } catch (const ECryptoError &e) {
        // For a code outside the table, the heading, the code in decimal, CRLF and the system text
        // form both message() and ErrorMessage, and no separate name exists.
        const QString expected = QStringLiteral("System Error.  Code: 5.") + CRLF + QStringLiteral("Отказано в доступе");
        EXPECT_EQ(e.ErrorCode, 5U);
        EXPECT_EQ(e.message(), expected);
        EXPECT_EQ(e.ErrorMessage, expected);
    }
    // A code with no system message, written as a signed number.
    EXPECT_EQ(GetCryptoErrorMessage(static_cast<std::int32_t>(0x80090030U)),
              QStringLiteral("System Error.  Code: -2146893776.") + CRLF);
    // 0x7FFF is 32767; the name lookup gives the same fallback heading as the message lookup, and
    // here nothing follows the CRLF.
    EXPECT_EQ(GetCryptoErrorName(0x7FFF), QStringLiteral("System Error.  Code: 32767.") + CRLF);
}

// Every code of the documented ranges has its own row, under the range's family of names.
TEST(CryptoErrorTable, EveryCodeOfTheRangesIsNamed)
{
    struct Range {
        std::uint32_t first, last;
        const char *prefix;
    };
    const Range ranges[] = {
        {0x80090001U, 0x80090021U, "NTE_"},      {0x80091001U, 0x80091011U, "CRYPT_E_"},
        {0x80092001U, 0x80092014U, "CRYPT_E_"},  {0x80092020U, 0x8009202BU, "CRYPT_E_"},
        {0x80093000U, 0x80093000U, "CRYPT_E_"},  {0x80100001U, 0x80100031U, "SCARD_"},
        {0x80100065U, 0x8010006FU, "SCARD_"},
    };
    int count = 0;
    for (const Range &r : ranges) {
        // Both ends are inclusive, and each bound stays below 0xFFFFFFFF, so code <= last cannot
        // wrap.
        for (std::uint32_t code = r.first; code <= r.last; ++code, ++count) {
            // The lookups take signed codes, so every code from 0x80000000 up arrives negative.
            const auto c = static_cast<std::int32_t>(code);
            SCOPED_TRACE(QString::number(code, 16).toStdString());
            EXPECT_TRUE(GetCryptoErrorName(c).startsWith(QLatin1String(r.prefix)));
            EXPECT_FALSE(GetCryptoErrorMessage(c).startsWith(QLatin1String("System Error")));
        }
    }
    // The range sizes add up as 33 + 17 + 20 + 12 + 1 + 49 + 11 = 143.
    EXPECT_EQ(count, 143);
    // Just outside the ranges.
    for (std::uint32_t code : {0x80090000U, 0x80090022U, 0x80091012U, 0x80092015U, 0x8009201FU, 0x8009202CU,
                               0x80100000U, 0x80100032U, 0x80100064U, 0x80100070U})
        EXPECT_TRUE(GetCryptoErrorName(static_cast<std::int32_t>(code)).startsWith(QLatin1String("System Error")));
}

TEST(CryptoErrorTable, TextsAsTheUserSeesThem)
{
    struct Case {
        std::uint32_t code;
        const char *name;
        const char *text;
    };
    // The texts are compared whole as stored, so a leading lowercase letter, trailing punctuation
    // and the one English text must match character for character.
    const Case cases[] = {
        {0x80090001U, "NTE_BAD_UID", "Неверный UID."},
        {0x80090004U, "NTE_BAD_LEN", "Неверная длинна."},
        {0x80090019U, "NTE_KEYSET_NOT_DEF", "ключевой набор не определен."},
        {0x80090021U, "NTE_SYS_ERR", "Возникла системная ошибка."},
        {0x80091007U, "CRYPT_E_HASH_VALUE", "Некоректное значение хэша."},
        {0x80092003U, "CRYPT_E_FILE_ERROR", "Ошибка во время чтения или записи в файл"},
        {0x80092010U, "CRYPT_E_REVOKED", "Сертификат или подпись была отозвана"},
        {0x80092023U, "CRYPT_E_INVALID_X500_STRING", "Строка содержит неверный ключ атрибута имени X500 , OID, значение или разделитель."},
        {0x80093000U, "CRYPT_E_OSS_ERROR", "OSS Certificate encode/decode error code base. See asn1code.h."},
        {0x8010002AU, "SCARD_E_INVALID_CHV", "Неверный PIN-код."},
        {0x8010006FU, "SCARD_W_CARD_NOT_AUTHENTICATED", "PIN-код для доступа к смарт-карте не установлен."},
    };
    for (const Case &c : cases) {
        const auto code = static_cast<std::int32_t>(c.code);
        // Names are plain ASCII, hence fromLatin1; the texts are Cyrillic literals in UTF-8
        // source, hence fromUtf8.
        EXPECT_EQ(GetCryptoErrorName(code), QString::fromLatin1(c.name));
        EXPECT_EQ(GetCryptoErrorMessage(code), QString::fromUtf8(c.text));
    }
}

TEST(ChainTrustText, ErrorBitsInTableOrderEachOnItsLine)
{
    // 0x21 is 0x01 | 0x20: two known bits give two lines, each ending in CRLF.
    EXPECT_EQ(GetChainTrustErrorText(0x21),
              QStringLiteral("Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.") + CRLF
                  + QStringLiteral("Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате.") + CRLF);
    // The expiry bits of the chain come before the partial-chain bit although their values are higher.
    EXPECT_EQ(GetChainTrustErrorText(0x01010000),
              QStringLiteral("Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов недоступно или устарело.") + CRLF
                  + QStringLiteral("Цепочка сертификатов не является законченной.") + CRLF);
    // 0x00100000 matches no known bit, so the whole value, 1048576, follows the fallback heading
    // in decimal, with no CRLF.
    EXPECT_EQ(GetChainTrustErrorText(0x00100000),
              QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : 1048576"));
    // The top bit alone is read as the signed value -2147483648.
    EXPECT_EQ(GetChainTrustErrorText(static_cast<std::int32_t>(0x80000000U)),
              QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : -2147483648"));
}

TEST(ChainTrustText, InfoBitsAndFallback)
{
    // 0x10008 is 0x8 | 0x10000, and the lower bit's line comes first.
    EXPECT_EQ(GetChainTrustInfoText(0x10008),
              QStringLiteral("Это самоподписанный сертификат.") + CRLF
                  + QStringLiteral("Построенная цепочка сертификатов является полной.") + CRLF);
    // 16 matches no info bit, and this fallback has its own heading.
    EXPECT_EQ(GetChainTrustInfoText(0x10), QStringLiteral("Неизвестный статус состояния сертификата : 16"));
}

TEST(CRLReasonText, KnownReasonsAndGaps)
{
    // Every known reason shares this heading; only the text after "Причина : " changes.
    const QString head = QStringLiteral("Сертификат или подпись была отозвана.") + CRLF + QStringLiteral("Причина : ");
    EXPECT_EQ(GetCRLReasonText(0), head + QStringLiteral("Не указана"));
    EXPECT_EQ(GetCRLReasonText(2), head + QStringLiteral("Компрометация ЦС"));
    EXPECT_EQ(GetCRLReasonText(8), head + QStringLiteral("Удаление из СОС"));
    EXPECT_EQ(GetCRLReasonText(10), head + QStringLiteral("Компрометация"));
    // 7, 11 and -1 are not known reasons, and each gives an empty string rather than the heading
    // alone.
    for (int reason : {7, 11, -1})
        EXPECT_TRUE(GetCRLReasonText(reason).isEmpty()) << reason;
}

} // namespace
