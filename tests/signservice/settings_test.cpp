/*
 * Checks that the signing settings take the remote-service switch from the program's INI file, and
 * that Apply copies it into the network manager's process-wide rule.
 */
#include "TestPrint.h"

#include "services/signing/SigningSettings.h"
#include "services/signing/WinsockNetworkManager.h"

#include "ini/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes the text to a file in a fresh temporary directory, closing it first so the bytes are
// flushed, then reads the settings from it; the directory goes away when the function returns.
TSigningSettings readFrom(const QByteArray &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZemoTrader.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    return TSigningSettings::Read(TIniFile(path));
}

TEST(SigningSettings, RemoteServiceOnlyWhenTheProgramIniSaysSo)
{
    struct Case {
        QByteArray ini;
        bool remote;
    };
    // A missing section gives false, and a lower-case section name still counts; only 1 turns the
    // switch on, while 0 and yes do not.
    const Case cases[] = {
        {"[Network]\nIdleTimeout=5\n", false},
        {"[signing]\nAllowRemoteCryptoServer=1\n", true},
        {"[Signing]\nAllowRemoteCryptoServer=0\n", false},
        {"[Signing]\nAllowRemoteCryptoServer=yes\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readFrom(c.ini).AllowRemoteCryptoServer, c.remote) << c.ini.toStdString();
}

// Sets the rule both ways, leaving it off for any later test in the process.
TEST(SigningSettings, ApplySetsTheServiceAddressRule)
{
    TSigningSettings settings;
    settings.AllowRemoteCryptoServer = true;
    settings.Apply();
    EXPECT_TRUE(TWinsockNetworkManager::AllowRemoteCryptoServer());
    settings.AllowRemoteCryptoServer = false;
    settings.Apply();
    EXPECT_FALSE(TWinsockNetworkManager::AllowRemoteCryptoServer());
}

} // namespace
