/*
 * Reads the [Signing] section's AllowRemoteCryptoServer switch from the program INI (false when
 * absent) and passes it to the network manager's static setter.
 */
#include "services/signing/SigningSettings.h"

#include "services/signing/WinsockNetworkManager.h"

#include "ini/IniFile.h"

TSigningSettings TSigningSettings::Read(const TIniFile &programIni)
{
    TSigningSettings settings;
    settings.AllowRemoteCryptoServer =
        programIni.ReadBool(QStringLiteral("Signing"), QStringLiteral("AllowRemoteCryptoServer"), false);
    return settings;
}

void TSigningSettings::Apply() const
{
    TWinsockNetworkManager::SetAllowRemoteCryptoServer(AllowRemoteCryptoServer);
}
