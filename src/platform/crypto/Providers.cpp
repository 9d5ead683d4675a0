/*
 * Lists PKCS#11 modules as providers and resolves pkcs11: key URIs to token keys, reporting
 * failures through last-error codes. Settings come from SetProviderSettings or, on first use, from
 * the program's ini file. ListProviders merges p11-kit's registered modules with the ini's extra
 * modules, naming and typing each through the ini's per-module sections. Every token access goes
 * through WithModule, which loads a module file once, keeps it loaded, and serializes all
 * callbacks on that file under its own mutex. TCryptContext::Acquire resolves a URI to one key and
 * caches its id, label, certificate and login flags; WithPrivateKey later reopens the token, logs
 * in with the stored PIN and hands the private key to a callback.
 */
#include "P11.h"

#include "Secrets.h"
#include "ini/IniFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <p11-kit/p11-kit.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace Crypto {

namespace {


// Guards both g_settingsSet and g_settings. ProviderSettings holds it while reading the ini, so
// concurrent first calls read the file only once.
std::mutex g_settingsMutex;
// Once true, the ini is not read again. SetProviderSettings also sets it, so settings set before
// the first ProviderSettings call keep the ini from being read at all.
bool g_settingsSet = false;
TProviderSettings g_settings;

// The ini beside the executable, with the same base name: /opt/app/trader.bin gives
// /opt/app/trader.ini, since completeBaseName drops only the last suffix. Empty when Qt reports no
// application path.
QString ProgramIniName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty())
        return QString();
    const QFileInfo info(exe);
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".ini");
}

// Entries keys are lowercased by ReadProviderSettings, so each candidate is lowercased too.
// Candidates are tried in order: the module's p11-kit name, the full file path, then the bare file
// name. The first hit wins, and empty candidates are skipped.
const TProviderSettings::TEntry *FindEntry(const TProviderSettings &settings, const QString &moduleName,
                                           const QString &file)
{
    for (const QString &key : {moduleName.toLower(), file.toLower(), QFileInfo(file).fileName().toLower()}) {
        if (key.isEmpty())
            continue;
        const auto it = settings.Entries.find(key);
        if (it != settings.Entries.end())
            return &it->second;
    }
    return nullptr;
}

// Without a module name, the file's complete base name is used: /usr/lib/libfoo.so gives "libfoo".
// A matching ini entry overrides the name only if its name is non-empty, and the type only if its
// type is non-zero.
TProvider MakeProvider(const TProviderSettings &settings, const QString &moduleName, const QString &file)
{
    TProvider provider;
    provider.ModuleFile = file;
    provider.Name = moduleName.isEmpty() ? QFileInfo(file).completeBaseName() : moduleName;
    provider.Type = settings.DefaultType;
    if (const auto *entry = FindEntry(settings, moduleName, file)) {
        if (!entry->Name.isEmpty())
            provider.Name = entry->Name;
        if (entry->Type != 0)
            provider.Type = entry->Type;
    }
    return provider;
}

// The list CryptEnumProviders walks, taken at index 0; each thread walks its own.
thread_local std::vector<TProvider> t_enumerated;

// Percent-encoding of RFC 7512: unreserved characters stay (all = false), everything else is
// encoded; ids are encoded whole.
QString UriEncode(const QByteArray &bytes, bool all)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Only RFC 3986 unreserved bytes stay as they are, so "a b" becomes "a%20b". With all =
        // true, every byte is escaped.
        const bool plain = !all && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                                    || u == '-' || u == '.' || u == '_' || u == '~');
        if (plain) {
            out += QChar(u);
        } else {
            out += u'%';
            // High nibble, then low nibble: byte 0xC3 becomes "%C3".
            out += QChar(hex[u >> 4]);
            out += QChar(hex[u & 0x0F]);
        }
    }
    return out;
}

// Turns %XX escapes into raw bytes and copies every other UTF-8 byte unchanged. It fails on a
// cut-off escape such as "ab%4" or on non-hex digits.
bool UriDecode(QStringView text, QByteArray &out)
{
    out.clear();
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            out += utf8[i];
            continue;
        }
        // For "%4", size is 2 and i + 2 = 2, so it fails. For "%41", 2 < 3 and both digits are
        // present.
        if (i + 2 >= utf8.size())
            return false;
        bool ok = false;
        const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
        if (!ok)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

} // namespace

// Reads DefaultType, UseRegistry (default true) and Modules from the [CryptoProviders] section.
// Each section named "CryptoProvider <key>" becomes one per-module entry.
TProviderSettings ReadProviderSettings(const TIniFile &ini)
{
    TProviderSettings settings;
    const int defaultType = ini.ReadInteger(QStringLiteral("CryptoProviders"), QStringLiteral("DefaultType"),
                                            static_cast<int>(DefaultProviderType));
    // A zero or negative DefaultType keeps the struct's default.
    if (defaultType > 0)
        settings.DefaultType = static_cast<std::uint32_t>(defaultType);
    settings.UseRegistry = ini.ReadBool(QStringLiteral("CryptoProviders"), QStringLiteral("UseRegistry"), true);
    const QString modules = ini.ReadString(QStringLiteral("CryptoProviders"), QStringLiteral("Modules"));
    // Paths are separated by ';' and trimmed, and blank items are dropped: "/a/x.so; ;/b/y.so"
    // gives two modules.
    for (const QString &module : modules.split(u';', Qt::SkipEmptyParts)) {
        if (!module.trimmed().isEmpty())
            settings.ExtraModules << module.trimmed();
    }
    const QString prefix = QStringLiteral("CryptoProvider ");
    for (const QString &section : ini.ReadSections()) {
        if (!section.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // The prefix is matched case-insensitively, and the rest is trimmed and lowercased:
        // "[CryptoProvider  LibFoo.so ]" is keyed "libfoo.so".
        const QString key = section.mid(prefix.size()).trimmed().toLower();
        // If two sections give the same key, the first one read is kept.
        if (key.isEmpty() || settings.Entries.count(key))
            continue;
        TProviderSettings::TEntry entry;
        entry.Name = ini.ReadString(section, QStringLiteral("Name"));
        const int type = ini.ReadInteger(section, QStringLiteral("Type"), 0);
        // 0 means "no override" to MakeProvider.
        entry.Type = type > 0 ? static_cast<std::uint32_t>(type) : 0;
        settings.Entries.emplace(key, entry);
    }
    return settings;
}

void SetProviderSettings(const TProviderSettings &settings)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
    g_settingsSet = true;
}

// Returns a copy taken under the lock, so callers never see settings half replaced by
// SetProviderSettings.
TProviderSettings ProviderSettings()
{
    std::lock_guard lock(g_settingsMutex);
    if (!g_settingsSet) {
        // Marked before reading, so a missing or broken ini is not retried on every call.
        g_settingsSet = true;
        const QString iniName = ProgramIniName();
        if (!iniName.isEmpty()) {
            try {
                g_settings = ReadProviderSettings(TIniFile(iniName));
            } catch (...) {
                g_settings = TProviderSettings();
            }
        }
    }
    return g_settings;
}

// Index 0 takes a fresh snapshot of ListProviders; later indices read that thread's snapshot. A
// walk must therefore start at 0; a thread that never asked for index 0 sees an empty list and
// gets ERROR_NO_MORE_ITEMS.
bool CryptEnumProviders(std::uint32_t index, TProvider &provider)
{
    if (index == 0)
        t_enumerated = detail::ListProviders();
    if (index >= t_enumerated.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return false;
    }
    provider = t_enumerated[index];
    return true;
}

// Only checks that some listed provider has this type. No module is loaded.
bool AcquireVerifyContext(std::uint32_t type)
{
    for (const TProvider &provider : detail::ListProviders()) {
        if (provider.Type == type)
            return true;
    }
    SetLastError(NTE_PROV_TYPE_NOT_DEF);
    return false;
}

// Yields one pkcs11: URI per key on each initialized token of the module. The result is
// WithModule's, so it is false when the module fails to load or its slots cannot be listed.
bool EnumContainers(const TProvider &provider, QStringList &names)
{
    names.clear();
    return detail::WithModule(provider.ModuleFile, [&](PKCS11_CTX *, PKCS11_SLOT *slots, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            PKCS11_TOKEN *token = slots[i].token;
            if (!token || !token->initialized)
                continue;
            for (const auto &key : detail::TokenKeys(token))
                names << detail::MakeKeyUri(token, key.Id, key.Label);
        }
        return true;
    });
}

// --- TCryptContext

struct TCryptContext::TData
{
    // After a successful Acquire, Key always has HasId set and holds the matched key's id.
    TProvider Provider;
    QString FQCN;
    detail::TKeyUri Key;
    QString Label;
    QByteArray Certificate;
    // Wiped when the context is destroyed and before each replacement.
    QByteArray Pin;
    bool PinSet = false;
    bool LoginRequired = false;
    bool ProtectedPath = false;

    ~TData() { Secrets::Wipe(Pin); }
};

TCryptContext::TCryptContext() = default;
TCryptContext::~TCryptContext() = default;

// Drops any earlier acquisition first, so a failed call leaves the context empty. Providers are
// tried in list order, filtered by type and, if given, by name (compared case-insensitively). The
// first provider with a matching key is taken.
bool TCryptContext::Acquire(const QString &fqcn, const QString &providerName, std::uint32_t type)
{
    m_data.reset();
    auto data = std::make_unique<TData>();
    if (!detail::ParseKeyUri(fqcn, data->Key)) {
        SetLastError(NTE_BAD_KEYSET);
        return false;
    }
    bool anyModule = false;
    for (const TProvider &provider : detail::ListProviders()) {
        if (provider.Type != type)
            continue;
        if (!providerName.isEmpty() && provider.Name.compare(providerName, Qt::CaseInsensitive) != 0)
            continue;
        anyModule = true;
        bool found = false;
        detail::WithModule(provider.ModuleFile, [&](PKCS11_CTX *, PKCS11_SLOT *slots, unsigned count) {
            for (unsigned i = 0; i < count && !found; ++i) {
                PKCS11_TOKEN *token = slots[i].token;
                if (!token || !token->initialized || !detail::TokenMatches(token, data->Key))
                    continue;
                for (const auto &key : detail::TokenKeys(token)) {
                    // With an id in the URI, the key is matched by id; otherwise its label must
                    // equal the URI's object.
                    const bool same = data->Key.HasId ? key.Id == data->Key.Id : key.Label == data->Key.Object;
                    if (!same)
                        continue;
                    found = true;
                    data->LoginRequired = token->loginRequired != 0;
                    data->ProtectedPath = token->secureLogin != 0;
                    data->Label = key.Label;
                    // Pins the id even when the URI named the key only by object, because
                    // WithPrivateKey finds the key by id.
                    data->Key.Id = key.Id;
                    data->Key.HasId = true;
                    PKCS11_CERT *certs = nullptr;
                    unsigned ncerts = 0;
                    // Takes the first certificate on the token whose id equals the key's id.
                    // Without one, Certificate() stays empty.
                    if (PKCS11_enumerate_certs(token, &certs, &ncerts) == 0) {
                        for (unsigned c = 0; c < ncerts; ++c) {
                            if (certs[c].x509 && QByteArray(reinterpret_cast<const char *>(certs[c].id),
                                                            static_cast<qsizetype>(certs[c].id_len)) == key.Id) {
                                data->Certificate = TCertContext::FromX509(certs[c].x509).Encoded();
                                break;
                            }
                        }
                    }
                    // Clears OpenSSL errors left by enumeration, so a later TakeP11Error does not
                    // see them.
                    ERR_clear_error();
                    // Stops at the first matching key. The !found condition in the slot loop then
                    // ends the token search as well.
                    break;
                }
            }
            return true;
        });
        if (found) {
            data->Provider = provider;
            data->FQCN = fqcn;
            m_data = std::move(data);
            return true;
        }
    }
    // NTE_BAD_KEYSET when some provider of the type and name existed but held no such key,
    // NTE_PROV_TYPE_NOT_DEF when none did. This overwrites any load error from WithModule.
    SetLastError(anyModule ? NTE_BAD_KEYSET : NTE_PROV_TYPE_NOT_DEF);
    return false;
}

QString TCryptContext::ContainerName() const
{
    if (!m_data)
        return QString();
    return m_data->Label.isEmpty() ? ToUpperHex(m_data->Key.Id) : m_data->Label;
}

QString TCryptContext::ProviderName() const { return m_data ? m_data->Provider.Name : QString(); }
QString TCryptContext::FQCN() const { return m_data ? m_data->FQCN : QString(); }

bool TCryptContext::HasUserKey(std::uint32_t keySpec) const
{
    if (!m_data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Only AT_SIGNATURE is accepted; the token is not consulted.
    if (keySpec != AT_SIGNATURE) {
        SetLastError(NTE_NO_KEY);
        return false;
    }
    return true;
}

bool TCryptContext::LoginRequired() const { return m_data && m_data->LoginRequired; }
bool TCryptContext::ProtectedAuthenticationPath() const { return m_data && m_data->ProtectedPath; }

QByteArray TCryptContext::Certificate() const { return m_data ? m_data->Certificate : QByteArray(); }

bool TCryptContext::SetSignaturePin(const QByteArray &pin)
{
    if (!m_data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The old PIN is wiped before the new one replaces it.
    Secrets::Wipe(m_data->Pin);
    m_data->Pin = QByteArray(pin.constData(), pin.size()); // a buffer of its own, wiped with the context
    m_data->PinSet = true;
    return true;
}

namespace detail {

// Attributes come in a fixed order, ending with type=private. Null token strings are encoded as
// empty. The id is escaped byte by byte, so bytes 0x01 0x02 become "%01%02". An empty label omits
// the object attribute.
QString MakeKeyUri(const PKCS11_TOKEN *token, const QByteArray &id, const QString &label)
{
    QString uri = QStringLiteral("pkcs11:");
    uri += QStringLiteral("model=") + UriEncode(QByteArray(token->model ? token->model : ""), false);
    uri += QStringLiteral(";manufacturer=") + UriEncode(QByteArray(token->manufacturer ? token->manufacturer : ""), false);
    uri += QStringLiteral(";serial=") + UriEncode(QByteArray(token->serialnr ? token->serialnr : ""), false);
    uri += QStringLiteral(";token=") + UriEncode(QByteArray(token->label ? token->label : ""), false);
    uri += QStringLiteral(";id=") + UriEncode(id, true);
    if (!label.isEmpty())
        uri += QStringLiteral(";object=") + UriEncode(label.toUtf8(), false);
    uri += QStringLiteral(";type=private");
    return uri;
}

// Resets key, then reads ';'-separated name=value pairs. The scheme is matched case-insensitively
// and names are lowercased. Unknown names such as "type" are ignored, and a repeated name
// overwrites the earlier value. It succeeds only with an id or a non-empty object.
bool ParseKeyUri(const QString &uri, TKeyUri &key)
{
    key = TKeyUri();
    if (!uri.startsWith(QStringLiteral("pkcs11:"), Qt::CaseInsensitive))
        return false;
    // 7 is the length of "pkcs11:".
    QStringView path = QStringView(uri).mid(7);
    // Query attributes after '?' are ignored.
    const qsizetype query = path.indexOf(u'?');
    if (query >= 0)
        path = path.left(query);
    for (const QStringView part : path.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        // Rejects both a part without '=' and one with an empty name, such as "=x".
        if (eq <= 0)
            return false;
        const QString name = part.left(eq).toString().toLower();
        QByteArray value;
        if (!UriDecode(part.mid(eq + 1), value))
            return false;
        if (name == QLatin1String("token"))
            key.Token = QString::fromUtf8(value);
        else if (name == QLatin1String("manufacturer"))
            key.Manufacturer = QString::fromUtf8(value);
        else if (name == QLatin1String("model"))
            key.Model = QString::fromUtf8(value);
        else if (name == QLatin1String("serial"))
            key.Serial = QString::fromUtf8(value);
        else if (name == QLatin1String("id")) {
            key.Id = value;
            key.HasId = true;
        } else if (name == QLatin1String("object"))
            key.Object = QString::fromUtf8(value);
    }
    return key.HasId || !key.Object.isEmpty();
}

// An empty attribute in the URI matches anything. A set attribute must equal the token's string
// exactly (case-sensitive), with a null string counting as empty.
bool TokenMatches(const PKCS11_TOKEN *token, const TKeyUri &key)
{
    const auto same = [](const QString &wanted, const char *actual) {
        return wanted.isEmpty() || wanted == QString::fromUtf8(actual ? actual : "");
    };
    return same(key.Token, token->label) && same(key.Manufacturer, token->manufacturer)
        && same(key.Model, token->model) && same(key.Serial, token->serialnr);
}

namespace {

// One per module file. Mutex serializes the load and every callback on that file. Ctx is kept
// after a failed load, so the next call retries the load on the same context.
struct TModule
{
    std::mutex Mutex;
    PKCS11_CTX *Ctx = nullptr;
    bool Loaded = false;
};

// Guards only the map; each module's state is guarded by its own Mutex.
std::mutex g_modulesMutex;

TModule &ModuleFor(const QString &file)
{
    // Never destroyed: unloading at exit would race with other static destructors, and the
    // modules must outlive every signing core instance.
    static auto *modules = new std::map<QString, std::unique_ptr<TModule>>();
    std::lock_guard lock(g_modulesMutex);
    // Keyed by the path string as given, so two spellings of one file get two separate contexts.
    auto &slot = (*modules)[file];
    if (!slot)
        slot = std::make_unique<TModule>();
    return *slot;
}

} // namespace

// Slots are enumerated fresh on each call and released after fn returns or throws; fn's result is
// returned. Because fn runs with the module's non-recursive mutex held, fn must not call
// WithModule for the same file.
bool WithModule(const QString &moduleFile, const TSlotsFn &fn)
{
    TModule &module = ModuleFor(moduleFile);
    std::lock_guard lock(module.Mutex);
    if (!module.Loaded) {
        if (!module.Ctx)
            module.Ctx = PKCS11_CTX_new();
        if (!module.Ctx || PKCS11_CTX_load(module.Ctx, moduleFile.toLocal8Bit().constData()) != 0) {
            ERR_clear_error();
            SetLastError(NTE_PROVIDER_DLL_FAIL);
            return false;
        }
        module.Loaded = true;
    }
    PKCS11_SLOT *slots = nullptr;
    unsigned count = 0;
    if (PKCS11_enumerate_slots(module.Ctx, &slots, &count) != 0) {
        SetLastError(TakeP11Error(NTE_FAIL));
        return false;
    }
    bool result = false;
    try {
        result = fn(module.Ctx, slots, count);
    } catch (...) {
        PKCS11_release_all_slots(module.Ctx, slots, count);
        throw;
    }
    PKCS11_release_all_slots(module.Ctx, slots, count);
    // Empties the OpenSSL error queue so that a later TakeP11Error sees only its own errors.
    ERR_clear_error();
    return result;
}

// Keys are deduplicated by id; the first label seen for an id is kept.
std::vector<TTokenKey> TokenKeys(PKCS11_TOKEN *token)
{
    std::vector<TTokenKey> keys;
    const auto add = [&](const PKCS11_KEY &key) {
        const QByteArray id(reinterpret_cast<const char *>(key.id), static_cast<qsizetype>(key.id_len));
        for (const auto &known : keys) {
            if (known.Id == id)
                return;
        }
        keys.push_back({id, QString::fromUtf8(key.label ? key.label : "")});
    };
    PKCS11_KEY *list = nullptr;
    unsigned count = 0;
    if (PKCS11_enumerate_keys(token, &list, &count) == 0) {
        for (unsigned i = 0; i < count; ++i)
            add(list[i]);
    }
    // Public keys and certificates are added only on tokens that need a login.
    if (token->loginRequired) {
        list = nullptr;
        count = 0;
        if (PKCS11_enumerate_public_keys(token, &list, &count) == 0) {
            for (unsigned i = 0; i < count; ++i)
                add(list[i]);
        }
        // Before the login the private keys cannot be seen: a certificate stands for the key of
        // its id, unless its key usage rules out signing (a CA's certificate of the chain kept on
        // the token: certificate and list signing only).
        PKCS11_CERT *certs = nullptr;
        unsigned ncerts = 0;
        if (PKCS11_enumerate_certs(token, &certs, &ncerts) == 0) {
            for (unsigned i = 0; i < ncerts; ++i) {
                // A certificate without an id cannot be linked to a key.
                if (!certs[i].x509 || certs[i].id_len == 0)
                    continue;
                // OpenSSL returns UINT32_MAX when there is no keyUsage extension, so such a
                // certificate is kept.
                const std::uint32_t usage = X509_get_key_usage(certs[i].x509);
                if (usage != UINT32_MAX && (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0)
                    continue;
                const QByteArray id(reinterpret_cast<const char *>(certs[i].id), static_cast<qsizetype>(certs[i].id_len));
                if (std::none_of(keys.begin(), keys.end(), [&](const TTokenKey &known) { return known.Id == id; }))
                    keys.push_back({id, QString::fromUtf8(certs[i].label ? certs[i].label : "")});
            }
        }
    }
    ERR_clear_error();
    return keys;
}

// Not required gives None. A given PIN gives Pin, even on a PIN pad. Without a PIN, a protected
// path gives PinPad, otherwise NoPin.
TLoginStep LoginStepFor(bool loginRequired, bool protectedAuthenticationPath, bool pinGiven)
{
    if (!loginRequired)
        return TLoginStep::None;
    if (pinGiven)
        return TLoginStep::Pin;
    return protectedAuthenticationPath ? TLoginStep::PinPad : TLoginStep::NoPin;
}

// Settings are read on each call. seen holds canonical paths of the registry modules so that an
// extra module naming the same file is not listed twice.
std::vector<TProvider> ListProviders()
{
    const TProviderSettings settings = ProviderSettings();
    std::vector<TProvider> providers;
    QStringList seen;
    if (settings.UseRegistry) {
        if (CK_FUNCTION_LIST **modules = p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED)) {
            for (CK_FUNCTION_LIST **m = modules; *m; ++m) {
                char *trust = p11_kit_config_option(*m, "trust-policy");
                // The option is compared case-sensitively to "yes" and "true"; modules with either
                // value are left out.
                const bool trustModule = trust && (std::string(trust) == "yes" || std::string(trust) == "true");
                std::free(trust);
                char *name = p11_kit_module_get_name(*m);
                char *file = p11_kit_module_get_filename(*m);
                if (!trustModule && file) {
                    const QString fileName = QString::fromLocal8Bit(file);
                    providers.push_back(MakeProvider(settings, QString::fromUtf8(name ? name : ""), fileName));
                    seen << QFileInfo(fileName).canonicalFilePath();
                }
                std::free(name);
                std::free(file);
            }
            p11_kit_modules_release(modules);
        }
    }
    for (const QString &file : settings.ExtraModules) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        // A path that does not exist has an empty canonical path, so it is never skipped, even
        // when repeated.
        if (!canonical.isEmpty() && seen.contains(canonical))
            continue;
        seen << canonical;
        providers.push_back(MakeProvider(settings, QString(), file));
    }
    return providers;
}

// Drains the whole OpenSSL error queue. Among libp11 CKR entries, the last one that maps sets the
// code; others keep the previous code. [CKR_PIN_INCORRECT] gives SCARD_W_WRONG_CHV, and a queue
// without CKR entries gives fallback.
std::uint32_t TakeP11Error(std::uint32_t fallback)
{
    std::uint32_t code = fallback;
    const int ckrLib = ERR_get_CKR_code();
    unsigned long err = 0;
    while ((err = ERR_get_error()) != 0) {
        if (ERR_GET_LIB(err) != ckrLib)
            continue;
        switch (static_cast<unsigned long>(ERR_GET_REASON(err))) {
        case CKR_PIN_INCORRECT:
        case CKR_PIN_INVALID:
        case CKR_PIN_LEN_RANGE:
        case CKR_PIN_EXPIRED:
            code = SCARD_W_WRONG_CHV;
            break;
        case CKR_PIN_LOCKED:
            code = SCARD_W_CHV_BLOCKED;
            break;
        case CKR_DEVICE_REMOVED:
            code = SCARD_W_REMOVED_CARD;
            break;
        case CKR_TOKEN_NOT_PRESENT:
            code = SCARD_E_NO_SMARTCARD;
            break;
        case CKR_USER_PIN_NOT_INITIALIZED:
            code = SCARD_W_CARD_NOT_AUTHENTICATED;
            break;
        default:
            break;
        }
    }
    return code;
}

// Only the first token matching the URI's attributes is used, and the key is searched for by id
// only there. That slot gets a read-only session (rw = 0), a login chosen by LoginStepFor, and a
// logout after fn.
bool WithPrivateKey(const TCryptContext &context, const TKeyFn &fn)
{
    const TCryptContext::TData *data = context.data();
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    bool result = false;
    bool reached = false;
    bool called = false;
    // Stays NTE_BAD_KEYSET when no token matches.
    std::uint32_t error = NTE_BAD_KEYSET;
    const bool moduleOk = WithModule(data->Provider.ModuleFile, [&](PKCS11_CTX *, PKCS11_SLOT *slots, unsigned count) {
        called = true;
        for (unsigned i = 0; i < count; ++i) {
            PKCS11_TOKEN *token = slots[i].token;
            if (!token || !token->initialized || !TokenMatches(token, data->Key))
                continue;
            if (PKCS11_open_session(&slots[i], 0) != 0) {
                error = TakeP11Error(NTE_FAIL);
                return false;
            }
            // PinPad passes a null PIN so that the reader's pad collects it.
            switch (LoginStepFor(token->loginRequired != 0, token->secureLogin != 0, !data->Pin.isEmpty())) {
            case TLoginStep::None:
                break;
            case TLoginStep::NoPin:
                // Not tried: an empty PIN would only use up one of the token's tries.
                error = SCARD_W_WRONG_CHV;
                return false;
            case TLoginStep::PinPad:
            case TLoginStep::Pin: {
                // The PIN reaches the module from the context's own buffer, which is wiped with it.
                const int rc = PKCS11_login(&slots[i], 0, data->Pin.isEmpty() ? nullptr : data->Pin.constData());
                if (rc != 0) {
                    error = TakeP11Error(SCARD_W_WRONG_CHV);
                    return false;
                }
                break;
            }
            }
            PKCS11_KEY *keys = nullptr;
            unsigned nkeys = 0;
            if (PKCS11_enumerate_keys(token, &keys, &nkeys) != 0) {
                error = TakeP11Error(NTE_NO_KEY);
                PKCS11_logout(&slots[i]);
                return false;
            }
            for (unsigned k = 0; k < nkeys; ++k) {
                const QByteArray id(reinterpret_cast<const char *>(keys[k].id), static_cast<qsizetype>(keys[k].id_len));
                if (id != data->Key.Id)
                    continue;
                EVP_PKEY *pkey = PKCS11_get_private_key(&keys[k]);
                if (!pkey) {
                    error = TakeP11Error(NTE_NO_KEY);
                    break;
                }
                reached = true;
                try {
                    result = fn(pkey);
                } catch (...) {
                    EVP_PKEY_free(pkey);
                    PKCS11_logout(&slots[i]);
                    throw;
                }
                // Taken before freeing and logging out, since those calls may change the last
                // error.
                const std::uint32_t fnError = GetLastError();
                EVP_PKEY_free(pkey);
                PKCS11_logout(&slots[i]);
                SetLastError(fnError);
                return result;
            }
            // No key of that id gives NTE_NO_KEY, unless a more specific error was already
            // recorded.
            if (!reached)
                error = error == NTE_BAD_KEYSET ? NTE_NO_KEY : error;
            PKCS11_logout(&slots[i]);
            return false;
        }
        return false;
    });
    // A failure after the key was reached keeps fn's own error.
    if (!moduleOk && called && !reached)
        SetLastError(error);
    // If the module failed to load, called stays false and WithModule's error is kept.
    return moduleOk && result;
}

} // namespace detail
} // namespace Crypto
