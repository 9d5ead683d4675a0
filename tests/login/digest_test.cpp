// The password digest the sign-in service expects: MD5 over the Windows-1251 bytes, 32
// upper-case hexadecimal digits. Expected values computed independently of the client.
#include "services/login/PasswordDigest.h"

#include "LoginService.h"

#include <gtest/gtest.h>

namespace {

struct DigestCase
{
    const char *name;
    QString password;
    const char *digest;
};
// A test's listing names the case, not its bytes.
void PrintTo(const DigestCase &c, std::ostream *os) { *os << c.name; }

class DigestTable : public ::testing::TestWithParam<DigestCase>
{
};

TEST_P(DigestTable, MatchesTheServiceFormat)
{
    const DigestCase &c = GetParam();
    const QString digest = PasswordDigest(c.password);
    EXPECT_EQ(digest, QString::fromLatin1(c.digest));
    EXPECT_EQ(digest.size(), 32);
    EXPECT_EQ(digest, digest.toUpper());
    // The test exchange computes it on its own; the two must agree.
    EXPECT_EQ(digest, testexchange::LoginService::passwordDigest(c.password));
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, DigestTable,
    ::testing::Values(
        DigestCase{"Latin", QStringLiteral("demo"), "FE01CE2A7FBAC8FAFAED7C982A04E229"},
        DigestCase{"Empty", QString(), "D41D8CD98F00B204E9800998ECF8427E"},
        DigestCase{"Cyrillic", QStringLiteral("Пароль"), "08F8E03BD59A7C67DC44028B3E073D5E"},
        DigestCase{"Mixed", QStringLiteral("Pass Слово 123"), "A7C98A7AA2F8D6DD3A2782798E2085C5"},
        DigestCase{"Punctuation", QStringLiteral("P@ss-word_2024!"), "65B99A8D1620455D0DA9B8906B8226A8"},
        DigestCase{"CodePageSigns", QStringLiteral("€№"), "E0EBA3D11CD82356188EC4B5F9116F6C"},
        DigestCase{"Yo", QStringLiteral("ёЁ"), "6996657A4841BB6C97667B2E899A3D49"},
        // The digest itself keeps blanks; the form trims before it digests.
        DigestCase{"BlanksKept", QStringLiteral("  demo  "), "3CDA719F16AA79FB16FE59C873A4DAB6"},
        // Characters the code page lacks become "?", as the Windows conversion writes them.
        DigestCase{"OutsideCodePage", QStringLiteral("中"), "D1457B72C3FB323A2671125AEF3EAB5D"},
        DigestCase{"SurrogatePair", QStringLiteral("a😀b"), "0166D849F21A9D699D896EA2A79A375F"}),
    [](const ::testing::TestParamInfo<DigestCase> &info) { return std::string(info.param.name); });

} // namespace
