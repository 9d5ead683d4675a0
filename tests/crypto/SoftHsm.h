#pragma once

// SoftHSM2 tokens, keys and certificates made at test time in a temporary folder. SoftHSM reads
// SOFTHSM2_CONF when the module is first loaded and the module stays loaded for the whole test
// process, so one token folder serves the process; each test makes tokens with labels of its own.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <vector>

namespace TestCrypto {

struct EvpKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
using TKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;
using TCert = std::unique_ptr<X509, X509Free>;

TKey MakeRsaKey(int bits = 2048);
TKey MakeEd25519Key();

struct TCertSpec
{
    std::vector<std::pair<QString, QString>> Subject; // (OID, value) in encoding order
    std::vector<std::pair<QString, QString>> Issuer;  // empty: the subject (self-issued)
    QByteArray Serial = QByteArray::fromHex("01");    // content octets
    QDateTime NotBefore = QDateTime(QDate(2024, 1, 15), QTime(8, 30), Qt::UTC);
    QDateTime NotAfter = QDateTime(QDate(2027, 1, 15), QTime(8, 30), Qt::UTC);
    const EVP_MD *Digest = EVP_sha256(); // null for keys that sign without one (Ed25519)
    // (OID, DER value): extensions in this order.
    std::vector<std::pair<QString, QByteArray>> Extensions;
};

// A certificate for `subjectKey` signed by `issuerKey`.
TCert MakeCert(const TCertSpec &certSpec, EVP_PKEY *subjectKey, EVP_PKEY *issuerKey);
QByteArray CertDer(X509 *cert);
// The DER of a UTF8String / PrintableString value.
QByteArray Utf8StringDer(const QString &text);
QByteArray PrintableStringDer(const QString &text);

class TSoftHsm
{
public:
    static TSoftHsm &Instance();

    QString ModuleFile() const { return m_moduleFile; }
    QString Folder() const { return m_dir.path(); }

    // A new token in the free slot. False when SoftHSM refused.
    bool InitToken(const QString &label, const QByteArray &pin);
    // The private and public halves of `key` under `id` and `label`; without `withPublicKey` the
    // private half alone, as a PKCS#12 import often leaves it.
    bool StoreKey(const QString &token, const QByteArray &pin, const QByteArray &id, const QString &label, EVP_PKEY *key,
                  bool withPublicKey = true);
    // Whether the token's last user login failed (CKF_USER_PIN_COUNT_LOW): a wrong PIN was tried.
    bool UserPinCountLow(const QString &token);
    bool StoreCert(const QString &token, const QByteArray &pin, const QByteArray &id, const QString &label, X509 *cert);

private:
    TSoftHsm();
    QTemporaryDir m_dir;
    QString m_moduleFile;
};

// Runs the openssl command line tool; its exit code, and its standard output and error.
int RunOpenSsl(const QStringList &arguments, QByteArray *output = nullptr, const QByteArray &tz = QByteArray());

} // namespace TestCrypto
