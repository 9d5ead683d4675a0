/*
 * Creates a throwaway RSA key and a self-signed X.509 certificate, then writes them into a
 * temporary directory as PEM files and as a password-protected PKCS#12 file. It also keeps the
 * certificate's DER bytes in memory. ok is set only if every step succeeded. VerifyDetachedCms
 * checks a detached CMS signature against exactly that certificate.
 */
#include "TestIdentity.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>

namespace {

// True only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Points into the BIO's own memory; QByteArray copies it, so the BIO must be freed only
// afterwards.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(n));
}

// Passing the certificate as both issuer and subject lets "hash" compute the key identifier from
// its public key. If an extension cannot be built it is left out. X509_add_ext stores a copy, so
// the local one is freed.
void addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

} // namespace

TestIdentity::TestIdentity(const char *commonName, const char *organization, bool expired)
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *cert = X509_new();
    // Version value 2 means X.509 v3, which is needed for extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
    const long day = 24 * 3600;
    // With expired set, the certificate ran from 400 days ago to yesterday; otherwise it runs from
    // yesterday for 365 days.
    X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -400 * day : -day);
    X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -day : 365 * day);
    // The public key must be set before the subject key identifier extension is added, because
    // that value is derived from it.
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("BY"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(organization), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // Issuer equal to subject, plus signing with the certificate's own key, makes the certificate
    // self-signed.
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_subject_key_identifier, "hash");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    const bool signedOk = X509_sign(cert, key, EVP_sha256()) > 0;

    keyFile = dir.filePath(QStringLiteral("key.pem"));
    certFile = dir.filePath(QStringLiteral("cert.pem"));
    pkcs12File = dir.filePath(QStringLiteral("identity.p12"));
    BIO *keyBio = BIO_new(BIO_s_mem());
    BIO *certBio = BIO_new(BIO_s_mem());
    BIO *p12Bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_X509(certBio, cert);
    const QByteArray password = pkcs12Password.toUtf8();
    PKCS12 *p12 = PKCS12_create(password.constData(), "test", key, cert, nullptr, 0, 0, 0, 0, 0);
    if (p12)
        i2d_PKCS12_bio(p12Bio, p12);
    unsigned char *der = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer itself, which is why it is freed
    // with OPENSSL_free.
    const int derLength = i2d_X509(cert, &der);
    certDer = QByteArray(reinterpret_cast<const char *>(der), derLength);
    OPENSSL_free(der);
    // Short-circuits, so after a failure the later files are not written.
    ok = signedOk && p12 && dir.isValid() && writeFile(keyFile, bioBytes(keyBio)) && writeFile(certFile, bioBytes(certBio))
         && writeFile(pkcs12File, bioBytes(p12Bio));
    PKCS12_free(p12);
    BIO_free(keyBio);
    BIO_free(certBio);
    BIO_free(p12Bio);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// The given certificate is the only candidate signer. An empty store together with
// CMS_NO_SIGNER_CERT_VERIFY skips any chain check, which a self-signed certificate would fail.
// CMS_BINARY compares the content bytes exactly as given. Returns false when the DER does not
// parse.
bool VerifyDetachedCms(const QByteArray &der, const QByteArray &content, const QByteArray &certDer)
{
    BIO *sigBio = BIO_new_mem_buf(der.constData(), static_cast<int>(der.size()));
    CMS_ContentInfo *cms = d2i_CMS_bio(sigBio, nullptr);
    BIO_free(sigBio);
    if (!cms)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(certDer.constData());
    X509 *cert = d2i_X509(nullptr, &p, certDer.size());
    STACK_OF(X509) *certs = sk_X509_new_null();
    sk_X509_push(certs, cert);
    X509_STORE *store = X509_STORE_new();
    BIO *data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    // Only the named certificate may have signed: CMS_NOINTERN ignores the ones inside.
    const bool ok = CMS_verify(cms, certs, store, data, nullptr, CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    BIO_free(data);
    X509_STORE_free(store);
    sk_X509_pop_free(certs, X509_free);
    CMS_ContentInfo_free(cms);
    return ok;
}
