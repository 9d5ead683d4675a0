/*
 * Builds the keys, certificates and SoftHSM2 tokens the crypto tests run against. MakeCert turns a
 * TCertSpec into a signed X509. It encodes the serial from raw content octets and adds names and
 * extensions in the spec's order, while CertDer and the string helpers give the DER bytes that
 * tests compare or put into extensions. TSoftHsm is one process-wide instance: its constructor
 * writes a SoftHSM config into a temporary folder and points SOFTHSM2_CONF at it, so it has to
 * exist before the module is first loaded. InitToken must run for a label before StoreKey,
 * StoreCert or UserPinCountLow, since those find the token by label through WithToken and return
 * false when none matches. RunOpenSsl runs the openssl tool that checks the results.
 */
#include "SoftHsm.h"

#include "crypto/P11.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <stdexcept>

namespace TestCrypto {

namespace {

// Appends each (OID, value) pair as its own RDN at the end of the name, so the vector's order is
// the encoding order; OBJ_txt2obj with no_name 1 accepts only dotted numeric OIDs, not short names
// such as CN.
void AddName(X509_NAME *name, const std::vector<std::pair<QString, QString>> &entries)
{
    for (const auto &[oid, value] : entries) {
        ASN1_OBJECT *object = OBJ_txt2obj(oid.toLatin1().constData(), 1);
        const QByteArray utf8 = value.toUtf8();
        // Values are always tagged as UTF-8, whatever string type the attribute would usually
        // carry.
        X509_NAME_add_entry_by_OBJ(name, object, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(utf8.constData()),
                                   static_cast<int>(utf8.size()), -1, 0);
        ASN1_OBJECT_free(object);
    }
}

// Wraps text in an ASN.1 string of the given tag and serializes it with tag and length:
// PrintableString "190000001" gives tag 0x13, length 9, then the nine characters.
QByteArray StringDer(int type, const QString &text)
{
    ASN1_STRING *value = ASN1_STRING_type_new(type);
    const QByteArray utf8 = text.toUtf8();
    ASN1_STRING_set(value, utf8.constData(), static_cast<int>(utf8.size()));
    ASN1_TYPE *any = ASN1_TYPE_new();
    // ASN1_TYPE_set hands value over to any, so freeing any below frees the string too.
    ASN1_TYPE_set(any, type, value);
    unsigned char *der = nullptr;
    const int length = i2d_ASN1_TYPE(any, &der);
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    ASN1_TYPE_free(any);
    return bytes;
}

// Finds the token by label in the process's SoftHSM context and runs fn with its slot.
template <class Fn>
bool WithToken(const QString &label, Fn fn)
{
    // Only initialized tokens are compared, so a free slot never matches; the first slot whose
    // label matches wins.
    return Crypto::detail::WithModule(TSoftHsm::Instance().ModuleFile(), [&](PKCS11_CTX *, PKCS11_SLOT *slots, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (slots[i].token && slots[i].token->initialized && QString::fromUtf8(slots[i].token->label) == label)
                return fn(&slots[i]);
        }
        return false;
    });
}

} // namespace

TKey MakeRsaKey(int bits)
{
    return TKey(EVP_RSA_gen(static_cast<unsigned>(bits)));
}

TKey MakeEd25519Key()
{
    return TKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

QByteArray Utf8StringDer(const QString &text) { return StringDer(V_ASN1_UTF8STRING, text); }
QByteArray PrintableStringDer(const QString &text) { return StringDer(V_ASN1_PRINTABLESTRING, text); }

TCert MakeCert(const TCertSpec &certSpec, EVP_PKEY *subjectKey, EVP_PKEY *issuerKey)
{
    TCert cert(X509_new());
    // Version value 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(cert.get(), 2);
    QByteArray serialDer;
    // Serial holds content octets only: a tag byte 0x02 and one short-form length byte are put in
    // front and the result is parsed, so 00A1B2 becomes 02 03 00 A1 B2 and its leading zero is
    // kept; a single length byte covers content up to 127 bytes.
    serialDer += char(0x02);
    serialDer += char(certSpec.Serial.size());
    serialDer += certSpec.Serial;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(serialDer.constData());
    ASN1_INTEGER *serial = d2i_ASN1_INTEGER(nullptr, &p, serialDer.size());
    X509_set_serialNumber(cert.get(), serial);
    ASN1_INTEGER_free(serial);
    AddName(X509_get_subject_name(cert.get()), certSpec.Subject);
    // An empty Issuer makes the certificate self-issued.
    AddName(X509_get_issuer_name(cert.get()), certSpec.Issuer.empty() ? certSpec.Subject : certSpec.Issuer);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(certSpec.NotBefore.toSecsSinceEpoch()));
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(certSpec.NotAfter.toSecsSinceEpoch()));
    X509_set_pubkey(cert.get(), subjectKey);
    // Each value is taken as finished DER, wrapped in the extension's OCTET STRING as non-critical
    // and appended, so the extensions keep the spec's order.
    for (const auto &[oid, der] : certSpec.Extensions) {
        ASN1_OBJECT *object = OBJ_txt2obj(oid.toLatin1().constData(), 1);
        ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char *>(der.constData()), static_cast<int>(der.size()));
        X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, value);
        // X509_add_ext stores a copy, so the extension and its parts are freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(value);
        ASN1_OBJECT_free(object);
    }
    // Digest may be null for keys such as Ed25519 that sign without a separate hash.
    if (X509_sign(cert.get(), issuerKey, certSpec.Digest) <= 0)
        throw std::runtime_error("test certificate not signed");
    return cert;
}

QByteArray CertDer(X509 *cert)
{
    unsigned char *der = nullptr;
    const int length = i2d_X509(cert, &der);
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

TSoftHsm &TSoftHsm::Instance()
{
    // A function-local static is built once, on first use, and its temporary folder lasts until
    // the process ends, just as the loaded module does.
    static TSoftHsm instance;
    return instance;
}

TSoftHsm::TSoftHsm()
{
    // This is the fallback when neither candidate exists; when both exist, the later one in the
    // list wins.
    m_moduleFile = QStringLiteral("/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so");
    for (const QString &candidate : {QStringLiteral("/usr/lib/softhsm/libsofthsm2.so"),
                                     QStringLiteral("/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so")}) {
        if (QFile::exists(candidate))
            m_moduleFile = candidate;
    }
    const QString tokens = m_dir.path() + QStringLiteral("/tokens");
    QDir().mkpath(tokens);
    QFile conf(m_dir.path() + QStringLiteral("/softhsm2.conf"));
    if (conf.open(QIODevice::WriteOnly)) {
        // The token folder sits inside the temporary folder, so the tokens vanish with it.
        conf.write("directories.tokendir = " + tokens.toLocal8Bit() + "\nobjectstore.backend = file\nlog.level = ERROR\n"
                   "slots.removable = false\n");
        conf.close();
    }
    // This is set in the constructor, before anything loads the module, because SoftHSM reads the
    // variable only at first load.
    qputenv("SOFTHSM2_CONF", conf.fileName().toLocal8Bit());
}

bool TSoftHsm::InitToken(const QString &label, const QByteArray &pin)
{
    // The security officer PIN is derived from the user PIN, so pin 1234 gives so-1234 and later
    // SO logins need no extra argument.
    const QByteArray so = "so-" + pin;
    // The token reads a label field of 32 bytes whatever its length: pass it padded with blanks.
    QByteArray padded = label.toUtf8();
    if (padded.size() < 32)
        padded.append(32 - padded.size(), ' ');
    const bool made = Crypto::detail::WithModule(m_moduleFile, [&](PKCS11_CTX *, PKCS11_SLOT *slots, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            // The first slot whose token is not yet initialized takes the new token.
            if (slots[i].token && !slots[i].token->initialized)
                return PKCS11_init_token(slots[i].token, so.constData(), padded.constData()) == 0;
        }
        return false;
    });
    if (!made)
        return false;
    // A second pass finds the new token by its label, logs in as security officer (user type 1)
    // and sets the user PIN that the logins in StoreKey and StoreCert need.
    return WithToken(label, [&](PKCS11_SLOT *slot) {
        if (PKCS11_open_session(slot, 1) != 0 || PKCS11_login(slot, 1, so.constData()) != 0)
            return false;
        const bool ok = PKCS11_init_pin(slot->token, pin.constData()) == 0;
        PKCS11_logout(slot);
        return ok;
    });
}

bool TSoftHsm::StoreKey(const QString &token, const QByteArray &pin, const QByteArray &id, const QString &label, EVP_PKEY *key,
                        bool withPublicKey)
{
    return WithToken(token, [&](PKCS11_SLOT *slot) {
        // User type 0 is the normal user, who logs in with the PIN that InitToken set.
        if (PKCS11_open_session(slot, 1) != 0 || PKCS11_login(slot, 0, pin.constData()) != 0)
            return false;
        QByteArray name = label.toUtf8();
        // These are copies because the libp11 calls take non-const buffers.
        QByteArray keyId = id;
        // The public half is stored only after the private half succeeded, and under the same id
        // and label.
        const bool ok = PKCS11_store_private_key(slot->token, key, name.data(), reinterpret_cast<unsigned char *>(keyId.data()),
                                                 static_cast<size_t>(keyId.size())) == 0
            && (!withPublicKey
                || PKCS11_store_public_key(slot->token, key, name.data(), reinterpret_cast<unsigned char *>(keyId.data()),
                                           static_cast<size_t>(keyId.size())) == 0);
        PKCS11_logout(slot);
        return ok;
    });
}

bool TSoftHsm::StoreCert(const QString &token, const QByteArray &pin, const QByteArray &id, const QString &label, X509 *cert)
{
    return WithToken(token, [&](PKCS11_SLOT *slot) {
        if (PKCS11_open_session(slot, 1) != 0 || PKCS11_login(slot, 0, pin.constData()) != 0)
            return false;
        QByteArray name = label.toUtf8();
        QByteArray certId = id;
        const bool ok = PKCS11_store_certificate(slot->token, cert, name.data(), reinterpret_cast<unsigned char *>(certId.data()),
                                                 static_cast<size_t>(certId.size()), nullptr) == 0;
        PKCS11_logout(slot);
        return ok;
    });
}

bool TSoftHsm::UserPinCountLow(const QString &token)
{
    // Also false when no initialized token carries this label.
    return WithToken(token, [](PKCS11_SLOT *slot) { return slot->token->userPinCountLow != 0; });
}

int RunOpenSsl(const QStringList &arguments, QByteArray *output, const QByteArray &tz)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty tz keeps the inherited TZ; a given one lets a test show that the output does not
    // depend on the local zone.
    if (!tz.isEmpty())
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
    process.setProcessEnvironment(env);
    // Merged channels put standard error into output, so the message of a failing command reaches
    // the test.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A run that lasts longer than 60 seconds counts as a failure and reports -1.
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    // A crash also reports -1, so callers can compare with 0 alone.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace TestCrypto
