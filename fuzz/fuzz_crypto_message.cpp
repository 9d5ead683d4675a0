// The crypto stand-in's readers on any bytes: a signature (signer count, signing times, detached
// check), a revocation list (times, entry lookup) and a certificate (names, extensions). The first
// byte picks the reader, the rest is the input. Oracles: the signature readers agree on whether the
// bytes are a signed message, a signature that checks names its signer, and a list entry is only
// found for the certificate's own issuer and serial.

#include "FuzzCheck.h"

#include "crypto/CryptoApi.h"

#include <openssl/x509.h>

#include <cstdint>

namespace {

// A certificate made once: the one a list entry may be looked up for.
const Crypto::TCertContext &LookupCertificate()
{
    static Crypto::TCertContext cert = [] {
        X509 *x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 5);
        X509_NAME *name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Fuzz CA"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509_set_subject_name(x, name);
        X509_NAME_free(name);
        Crypto::TCertContext context = Crypto::TCertContext::FromX509(x);
        X509_free(x);
        return context;
    }();
    return cert;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const int count = Crypto::MessageSignerCount(input);
        std::vector<QDateTime> times;
        const bool timesRead = Crypto::MessageSigningTimes(input, times);
        FUZZ_CHECK(count >= -1);
        FUZZ_CHECK(timesRead == (count > 0));
        for (const QDateTime &time : times)
            FUZZ_CHECK(time.isValid());
        Crypto::TCertContext signer;
        if (Crypto::VerifyDetached(input, QByteArray("content"), signer)) {
            FUZZ_CHECK(count > 0);
            FUZZ_CHECK(!signer.IsNull());
        }
        break;
    }
    case 1: {
        Crypto::TCrl crl;
        if (!crl.Create(input))
            break;
        (void)crl.ThisUpdateUtc();
        (void)crl.NextUpdateUtc();
        Crypto::TCrlEntry entry;
        if (crl.FindCertificate(LookupCertificate(), entry))
            FUZZ_CHECK(X509_NAME_cmp(X509_CRL_get_issuer(crl.x509Crl()), X509_get_issuer_name(LookupCertificate().x509())) == 0);
        break;
    }
    default: {
        Crypto::TCertContext cert;
        if (!cert.Create(input))
            break;
        for (Crypto::TNameForm form : {Crypto::TNameForm::X500, Crypto::TNameForm::OID, Crypto::TNameForm::Simple}) {
            (void)Crypto::NameToStr(cert.x509(), false, form);
            (void)Crypto::NameToStr(cert.x509(), true, form);
        }
        for (const Crypto::TCertExtension &extension : Crypto::CertExtensions(cert.x509())) {
            QString text;
            (void)Crypto::FormatExtension(extension, text);
            (void)Crypto::DecodeAnyString(extension.Value, text);
        }
        QDateTime from, to;
        (void)Crypto::CertNotBefore(cert.x509(), from);
        (void)Crypto::CertNotAfter(cert.x509(), to);
        QByteArray hash;
        (void)Crypto::HashPublicKeyInfoSHA1(cert.x509(), hash);
        (void)Crypto::SerialNumberContent(cert.x509());
        (void)Crypto::SubjectPublicKey(cert.x509());
        break;
    }
    }
    return 0;
}
