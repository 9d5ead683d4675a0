/*
 * Checks that ToWindows1251 turns each sample into the expected bytes, writing one '?' per
 * unmapped character, where a surrogate pair counts as one character and so does a lone surrogate.
 * Each case's UTF-16 text becomes a QString, is encoded, and is compared as spaced hex.
 */
#include "text/Windows1251.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *name;
    // UTF-16 code units, so a case can hold a lone surrogate that no well-formed literal allows.
    std::u16string text;
    QByteArray bytes;
};

TEST(Windows1251, EncodesAsWindowsDoesWithAQuestionMarkForEachUnmappedCharacter)
{
    const Case cases[] = {
        {"empty", u"", QByteArray()},
        {"ASCII", u"Pass word 123 ~!?", QByteArray("Pass word 123 ~!?")},
        {"Cyrillic", u"АЯ аяПр", QByteArray("\xC0\xDF\x20\xE0\xFF\xCF\xF0")},
        {"Yo, both cases", u"Ёё", QByteArray("\xA8\xB8")},
        {"numero sign", u"№5", QByteArray("\xB9" "5")},
        {"Belarusian and Ukrainian letters", u"ЎўІіЇї", QByteArray("\xA1\xA2\xB2\xB3\xAF\xBF")},
        {"unmapped letters", u"aüb中c", QByteArray("a?b?c")},
        {"a surrogate pair is one character", u"a\U0001F600б", QByteArray("a?\xE1")},
        {"two pairs side by side", u"\U0001F600\U0001F601", QByteArray("??")},
        {"a lone high surrogate", std::u16string(u"x") + char16_t(0xD83D) + u"y", QByteArray("x?y")},
        {"a lone low surrogate", std::u16string(u"x") + char16_t(0xDE00), QByteArray("x?")},
        {"a high surrogate at the end", std::u16string(u"Ж") + char16_t(0xD83D), QByteArray("\xC6?")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromStdU16String(c.text);
        const std::optional<QByteArray> bytes = ToWindows1251(text);
        // ASSERT ends the whole test, so the cases after a failed conversion are not run.
        ASSERT_TRUE(bytes.has_value());
        // Hex text makes a mismatching byte readable in the failure message.
        EXPECT_EQ(bytes->toHex(' ').toStdString(), c.bytes.toHex(' ').toStdString());
    }
}

} // namespace
