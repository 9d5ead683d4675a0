/*
 * Builds the personal certificate list from two sources. First come certificates on the tokens of
 * every listed provider, each linked through a pkcs11: URI to the token key of the same id. Then
 * come certificate files in a per-user folder, each linked to a key by an ini file beside it if
 * one exists. SetPersonalStoreFolder overrides the folder; otherwise it is derived from the config
 * location and the program name.
 */
#include "P11.h"

#include "ini/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/err.h>

#include <mutex>

namespace Crypto {

namespace {

std::mutex g_folderMutex;
// Empty means "derive the default folder".
QString g_folder;

// Reads the [KeyProvInfo] section. It fails if the file is missing, throws, or names no container,
// and info may be partly filled even then. A KeySpec of zero or less becomes AT_SIGNATURE.
bool ReadKeyLink(const QString &linkFile, TKeyProvInfo &info)
{
    if (!QFileInfo::exists(linkFile))
        return false;
    try {
        const TIniFile ini(linkFile);
        const QString section = QStringLiteral("KeyProvInfo");
        info.ContainerName = ini.ReadString(section, QStringLiteral("Container"));
        info.ProviderName = ini.ReadString(section, QStringLiteral("ProviderName"));
        const int type = ini.ReadInteger(section, QStringLiteral("ProviderType"), 0);
        info.ProviderType = type > 0 ? static_cast<std::uint32_t>(type) : 0;
        const int keySpec = ini.ReadInteger(section, QStringLiteral("KeySpec"), static_cast<int>(AT_SIGNATURE));
        info.KeySpec = keySpec > 0 ? static_cast<std::uint32_t>(keySpec) : AT_SIGNATURE;
    } catch (...) {
        return false;
    }
    return !info.ContainerName.isEmpty();
}

} // namespace

// An empty folder restores the derived default.
void SetPersonalStoreFolder(const QString &folder)
{
    std::lock_guard lock(g_folderMutex);
    g_folder = folder;
}

// With config location ~/.config and executable "trader", this gives ~/.config/KVRA/trader/MY. A
// fixed name stands in when the base name is empty. The result is empty if Qt has no writable
// config location.
QString PersonalStoreFolder()
{
    std::lock_guard lock(g_folderMutex);
    if (!g_folder.isEmpty())
        return g_folder;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return config + QStringLiteral("/KVRA/") + (program.isEmpty() ? QStringLiteral("ZemoTrader") : program)
        + QStringLiteral("/MY");
}

// Always returns true. Module load failures and tokens whose certificates cannot be listed are
// skipped.
bool OpenPersonalStore(std::vector<TStoreCertificate> &certificates)
{
    certificates.clear();
    // The certificates on the tokens, each linked to the key of the same id.
    for (const TProvider &provider : detail::ListProviders()) {
        detail::WithModule(provider.ModuleFile, [&](PKCS11_CTX *, PKCS11_SLOT *slots, unsigned count) {
            for (unsigned i = 0; i < count; ++i) {
                PKCS11_TOKEN *token = slots[i].token;
                if (!token || !token->initialized)
                    continue;
                PKCS11_CERT *certs = nullptr;
                unsigned ncerts = 0;
                if (PKCS11_enumerate_certs(token, &certs, &ncerts) != 0) {
                    ERR_clear_error();
                    continue;
                }
                // On a token needing a login, TokenKeys counts each signing certificate as a key,
                // so such certificates still get a link before the login.
                const auto keys = detail::TokenKeys(token);
                for (unsigned c = 0; c < ncerts; ++c) {
                    if (!certs[c].x509)
                        continue;
                    TStoreCertificate entry;
                    entry.Cert = TCertContext::FromX509(certs[c].x509);
                    const QByteArray id(reinterpret_cast<const char *>(certs[c].id), static_cast<qsizetype>(certs[c].id_len));
                    for (const auto &key : keys) {
                        if (key.Id != id)
                            continue;
                        entry.HasKeyProvInfo = true;
                        entry.KeyProvInfo.ContainerName = detail::MakeKeyUri(token, key.Id, key.Label);
                        entry.KeyProvInfo.ProviderName = provider.Name;
                        entry.KeyProvInfo.ProviderType = provider.Type;
                        entry.KeyProvInfo.KeySpec = AT_SIGNATURE;
                        break;
                    }
                    // A certificate without a key of its id is still listed, with HasKeyProvInfo
                    // false.
                    certificates.push_back(std::move(entry));
                }
            }
            return true;
        });
    }
    // The per-user folder's files, in name order.
    const QString folder = PersonalStoreFolder();
    if (folder.isEmpty())
        return true;
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.cer"), QStringLiteral("*.crt"), QStringLiteral("*.der"),
                                             QStringLiteral("*.pem")},
                                            QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        TStoreCertificate entry;
        // At most 1 MiB is read; files that do not parse as a certificate are skipped.
        if (!entry.Cert.Create(file.read(1 << 20)))
            continue;
        // The link file is the certificate's name plus ".link", e.g. "me.cer.link".
        entry.HasKeyProvInfo = ReadKeyLink(dir.filePath(name + QStringLiteral(".link")), entry.KeyProvInfo);
        certificates.push_back(std::move(entry));
    }
    return true;
}

} // namespace Crypto
