/*
 * Handles the certificate side of the crypto layer on OpenSSL. TCertContext owns one counted
 * reference to an X509: copies add a reference, moves hand it over, and Create parses DER and
 * falls back to PEM. Free functions take the raw X509 and turn it into texts and bytes: names,
 * extensions decoded by OID, the serial's content octets, the public key bits, a SHA-1 of the key
 * info and the validity dates. Each OpenSSL failure clears OpenSSL's error queue, and the calls
 * that report failure also set the thread's last error to a Windows code.
 */
#include "CryptoApi.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <utility>

namespace Crypto {

namespace {

// The OID in dotted numeric form (no short names). A length at or past the buffer size means the
// text was cut, so it is fetched again into a buffer of length + 1.
QString ObjectText(const ASN1_OBJECT *object)
{
    char buffer[128];
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length <= 0)
        return QString();
    if (length < static_cast<int>(sizeof buffer))
        return QString::fromLatin1(buffer, length);
    QByteArray big(length + 1, '\0');
    OBJ_obj2txt(big.data(), length + 1, object, 1);
    return QString::fromLatin1(big.constData(), length);
}

// The X.500 keys CertNameToStr writes; any other attribute is written as "OID." and its OID.
QString X500Key(const QString &oid)
{
    // Searched in order; an OID not listed comes out as "OID.2.5.4.65" style text.
    static const std::pair<const char *, const char *> keys[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.7", "L"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"1.2.840.113549.1.9.1", "E"},
        {"2.5.4.6", "C"},
        {"2.5.4.8", "S"},
        {"2.5.4.9", "STREET"},
        {"2.5.4.12", "T"},
        {"2.5.4.42", "G"},
        {"2.5.4.43", "I"},
        {"2.5.4.4", "SN"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"2.5.4.5", "SERIALNUMBER"},
        {"2.5.4.13", "Description"},
        {"2.5.4.17", "PostalCode"},
        {"2.5.4.18", "POBox"},
        {"2.5.4.20", "Phone"},
        {"2.5.4.24", "X21Address"},
        {"2.5.4.46", "dnQualifier"},
        {"1.2.840.113549.1.9.2", "UnstructuredName"},
        {"1.2.840.113549.1.9.8", "UnstructuredAddress"},
    };
    for (const auto &[known, key] : keys) {
        if (oid == QLatin1String(known))
            return QString::fromLatin1(key);
    }
    return QStringLiteral("OID.") + oid;
}

QString StringValue(const ASN1_STRING *value)
{
    // Converts any ASN.1 string type to UTF-8. An empty result stands both for an empty value and
    // for a failed conversion.
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) {
        ERR_clear_error();
        return QString();
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString HexBytesLower(const QByteArray &bytes)
{
    // Lower-case pairs with single spaces, e.g. bytes 0xAB 0x01 give "ab 01".
    return QString::fromLatin1(bytes.toHex(' '));
}

bool AsnTimeToUtc(const ASN1_TIME *time, QDateTime &utc)
{
    struct tm fields = {};
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1) {
        ERR_clear_error();
        return false;
    }
    // struct tm counts years from 1900 and months from 0, hence the offsets.
    utc = QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                    QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
    return utc.isValid();
}

QString KeyUsageText(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    ASN1_BIT_STRING *bits = d2i_ASN1_BIT_STRING(nullptr, &p, der.size());
    if (!bits)
        return QString();
    static const char *names[] = {"Digital Signature", "Non-Repudiation", "Key Encipherment", "Data Encipherment",
                                  "Key Agreement", "Certificate Signing", "Off-line CRL Signing", "Encipher Only",
                                  "Decipher Only"};
    QStringList parts;
    // Bit 0 is the highest bit of the first byte, in the order of the names above.
    for (int i = 0; i < 9; ++i) {
        if (ASN1_BIT_STRING_get_bit(bits, i))
            parts << QString::fromLatin1(names[i]);
    }
    // The raw bytes follow the words in hex, e.g. signature and non-repudiation set gives "Digital
    // Signature, Non-Repudiation (c0)"; Decipher Only adds a second byte such as " 80".
    const unsigned char first = bits->length > 0 ? bits->data[0] : 0;
    QString text = parts.join(QStringLiteral(", "));
    text += QStringLiteral(" (%1").arg(first, 2, 16, QChar(u'0'));
    if (bits->length > 1)
        text += QStringLiteral(" %1").arg(bits->data[1], 2, 16, QChar(u'0'));
    text += u')';
    ASN1_BIT_STRING_free(bits);
    return text;
}

} // namespace

QString ToUpperHex(const QByteArray &bytes)
{
    // Upper-case digits with no separators, e.g. "AB01".
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// --- TCertContext

TCertContext::~TCertContext() { X509_free(m_cert); }

// Shares the same X509 and adds a reference; each context drops its own one when destroyed.
TCertContext::TCertContext(const TCertContext &other) : m_cert(other.m_cert)
{
    if (m_cert)
        X509_up_ref(m_cert);
}

TCertContext &TCertContext::operator=(const TCertContext &other)
{
    if (this != &other) {
        // The reference is taken before the old one is dropped, so assigning between two contexts
        // holding the same X509 never frees it.
        if (other.m_cert)
            X509_up_ref(other.m_cert);
        X509_free(m_cert);
        m_cert = other.m_cert;
    }
    return *this;
}

// The source is left null, so its destructor frees nothing.
TCertContext::TCertContext(TCertContext &&other) noexcept : m_cert(std::exchange(other.m_cert, nullptr)) {}

TCertContext &TCertContext::operator=(TCertContext &&other) noexcept
{
    if (this != &other) {
        X509_free(m_cert);
        m_cert = std::exchange(other.m_cert, nullptr);
    }
    return *this;
}

bool TCertContext::Create(const QByteArray &encoded)
{
    // The old certificate is released first, so a failed Create leaves the context null.
    X509_free(m_cert);
    m_cert = nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(encoded.constData());
    // d2i_X509 advances p past the bytes it read; an empty buffer is not parsed.
    X509 *cert = encoded.isEmpty() ? nullptr : d2i_X509(nullptr, &p, encoded.size());
    // The whole buffer must be the certificate.
    if (cert && p != reinterpret_cast<const unsigned char *>(encoded.constData()) + encoded.size()) {
        X509_free(cert);
        cert = nullptr;
    }
    // PEM is tried only when DER failed or left trailing bytes and the text has a PEM header.
    if (!cert && encoded.contains("-----BEGIN")) {
        BIO *bio = BIO_new_mem_buf(encoded.constData(), static_cast<int>(encoded.size()));
        cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    // Clears the errors of both attempts, whichever one succeeded.
    ERR_clear_error();
    if (!cert) {
        SetLastError(CRYPT_E_BAD_ENCODE);
        return false;
    }
    m_cert = cert;
    return true;
}

TCertContext TCertContext::FromX509(X509 *cert)
{
    // The caller keeps its own reference; a null pointer gives a null context.
    TCertContext context;
    if (cert) {
        X509_up_ref(cert);
        context.m_cert = cert;
    }
    return context;
}

QByteArray TCertContext::Encoded() const
{
    if (!m_cert)
        return QByteArray();
    unsigned char *der = nullptr;
    // i2d_X509 allocates the buffer when der is null; it is copied and then freed.
    const int length = i2d_X509(m_cert, &der);
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// --- Names and extensions

QString NameToStr(const X509 *cert, bool issuer, TNameForm form)
{
    const X509_NAME *name = issuer ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
    const int count = X509_NAME_entry_count(name);
    QStringList rdns;
    // -1 matches no RDN index, so the first entry always starts a new item.
    int currentSet = -1;
    // Last RDN first, as CertNameToStr writes without the reverse flag; attributes of one RDN
    // joined by " + ".
    for (int i = count - 1; i >= 0; --i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const QString oid = ObjectText(X509_NAME_ENTRY_get_object(entry));
        const QString value = StringValue(X509_NAME_ENTRY_get_data(entry));
        QString item;
        switch (form) {
        case TNameForm::X500:
            item = X500Key(oid) + u'=' + value;
            break;
        case TNameForm::OID:
            item = oid + u'=' + value;
            break;
        case TNameForm::Simple:
            item = value;
            break;
        }
        // Entries of one RDN share this index. Walking backwards and prepending keeps their own
        // order: C, O, then CN and SERIALNUMBER in one RDN give "CN=A + SERIALNUMBER=B", then
        // "O=X", then "C=RU".
        const int set = X509_NAME_ENTRY_set(entry);
        if (set == currentSet && !rdns.isEmpty())
            rdns.last() = item + QStringLiteral(" + ") + rdns.last();
        else
            rdns << item;
        currentSet = set;
    }
    return rdns.join(form == TNameForm::Simple ? QStringLiteral(", ") : QStringLiteral("\r\n"));
}

std::vector<TCertExtension> CertExtensions(const X509 *cert)
{
    std::vector<TCertExtension> extensions;
    const int count = X509_get_ext_count(cert);
    // In the certificate's order; the critical flag is not kept.
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION *ext = X509_get_ext(cert, i);
        const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(ext);
        extensions.push_back({ObjectText(X509_EXTENSION_get_object(ext)),
                              QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(data)),
                                         ASN1_STRING_length(data))});
    }
    return extensions;
}

bool DecodeAnyString(const QByteArray &der, QString &text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    // DirectoryString is tried first, then DisplayText, from the start of the buffer again. A
    // string that cannot become UTF-8 still returns true, with empty text.
    ASN1_STRING *value = d2i_DIRECTORYSTRING(nullptr, &p, der.size());
    if (!value) {
        const unsigned char *q = reinterpret_cast<const unsigned char *>(der.constData());
        value = d2i_DISPLAYTEXT(nullptr, &q, der.size());
    }
    if (!value) {
        ERR_clear_error();
        SetLastError(CRYPT_E_BAD_ENCODE);
        return false;
    }
    text = StringValue(value);
    ASN1_STRING_free(value);
    return true;
}

bool FormatExtension(const TCertExtension &extension, QString &text)
{
    // Always returns true; text left empty by a decoder below falls through to the generic
    // rendering at the end.
    text.clear();
    const QByteArray &der = extension.Value;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    // Key usage, subject key identifier, authority key identifier, basic constraints and extended
    // key usage are worded here.
    if (extension.OID == QLatin1String("2.5.29.15")) {
        text = KeyUsageText(der);
    } else if (extension.OID == QLatin1String("2.5.29.14")) {
        if (ASN1_OCTET_STRING *id = d2i_ASN1_OCTET_STRING(nullptr, &p, der.size())) {
            text = HexBytesLower(QByteArray(reinterpret_cast<const char *>(id->data), id->length));
            ASN1_OCTET_STRING_free(id);
        }
    } else if (extension.OID == QLatin1String("2.5.29.35")) {
        if (AUTHORITY_KEYID *aki = d2i_AUTHORITY_KEYID(nullptr, &p, der.size())) {
            // Only the key identifier is shown; issuer and serial of the authority key are not.
            if (aki->keyid)
                text = QStringLiteral("KeyID=")
                    + HexBytesLower(QByteArray(reinterpret_cast<const char *>(aki->keyid->data), aki->keyid->length));
            AUTHORITY_KEYID_free(aki);
        }
    } else if (extension.OID == QLatin1String("2.5.29.19")) {
        if (BASIC_CONSTRAINTS *bc = d2i_BASIC_CONSTRAINTS(nullptr, &p, der.size())) {
            text = QStringLiteral("Subject Type=") + (bc->ca ? QStringLiteral("CA") : QStringLiteral("End Entity"))
                + QStringLiteral(", Path Length Constraint=")
                + (bc->pathlen ? QString::number(ASN1_INTEGER_get(bc->pathlen)) : QStringLiteral("None"));
            BASIC_CONSTRAINTS_free(bc);
        }
    } else if (extension.OID == QLatin1String("2.5.29.37")) {
        if (EXTENDED_KEY_USAGE *eku = d2i_EXTENDED_KEY_USAGE(nullptr, &p, der.size())) {
            QStringList parts;
            for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
                const ASN1_OBJECT *usage = sk_ASN1_OBJECT_value(eku, i);
                const QString oid = ObjectText(usage);
                const int nid = OBJ_obj2nid(usage);
                const char *longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
                // Each purpose as "long name (OID)" when OpenSSL knows it, else the bare OID.
                parts << (longName ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(longName), oid) : oid);
            }
            text = parts.join(QStringLiteral(", "));
            EXTENDED_KEY_USAGE_free(eku);
        }
    }
    if (text.isEmpty()) {
        // OpenSSL's own wording for the other known extensions, on one line; hex bytes otherwise.
        ASN1_OBJECT *object = OBJ_txt2obj(extension.OID.toLatin1().constData(), 1);
        ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char *>(der.constData()), static_cast<int>(der.size()));
        X509_EXTENSION *ext = object ? X509_EXTENSION_create_by_OBJ(nullptr, object, 0, value) : nullptr;
        if (ext && OBJ_obj2nid(object) != NID_undef) {
            BIO *bio = BIO_new(BIO_s_mem());
            if (X509V3_EXT_print(bio, ext, X509V3_EXT_ERROR_UNKNOWN, 0) == 1) {
                char *data = nullptr;
                const long length = BIO_get_mem_data(bio, &data);
                text = QString::fromUtf8(data, static_cast<int>(length)).trimmed();
                // Multi-line output is folded onto one line, and simplified() collapses any runs
                // of blanks.
                text.replace(QStringLiteral("\n"), QStringLiteral(", "));
                text = text.simplified();
            }
            BIO_free(bio);
        }
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(value);
        ASN1_OBJECT_free(object);
        ERR_clear_error();
        // Nothing printed, or a parse error, falls back to the bytes in lower-case hex.
        if (text.isEmpty() || text.startsWith(QStringLiteral("<Parse Error>")))
            text = HexBytesLower(der);
    }
    return true;
}

QByteArray SerialNumberContent(const X509 *cert)
{
    const ASN1_INTEGER *serial = X509_get0_serialNumber(cert);
    unsigned char *der = nullptr;
    // The INTEGER is re-encoded as DER and its header skipped, so a leading zero stays: serial 128
    // encodes as 02 02 00 80 and gives 00 80.
    const int length = i2d_ASN1_INTEGER(serial, &der);
    if (length <= 0)
        return QByteArray();
    // Skip the tag and the length octets.
    const unsigned char *p = der;
    long contentLength = 0;
    int tag = 0, cls = 0;
    ASN1_get_object(&p, &contentLength, &tag, &cls, length);
    QByteArray content(reinterpret_cast<const char *>(p), static_cast<qsizetype>(contentLength));
    OPENSSL_free(der);
    return content;
}

QByteArray SubjectPublicKey(const X509 *cert)
{
    const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(cert);
    if (!bits)
        return QByteArray();
    // The BIT STRING's data bytes, without its unused-bits octet.
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(bits)), ASN1_STRING_length(bits));
}

bool HashPublicKeyInfoSHA1(const X509 *cert, QByteArray &hash)
{
    unsigned char *der = nullptr;
    // The whole SubjectPublicKeyInfo (algorithm and key) is hashed, not just the key bits; the
    // result is 20 bytes.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (length <= 0) {
        ERR_clear_error();
        SetLastError(CRYPT_E_BAD_ENCODE);
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool ok = EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha1(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) {
        ERR_clear_error();
        SetLastError(NTE_FAIL);
        return false;
    }
    hash = QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(digestLength));
    return true;
}

// False when the time is missing or cannot be read.
bool CertNotBefore(const X509 *cert, QDateTime &utc) { return AsnTimeToUtc(X509_get0_notBefore(cert), utc); }
bool CertNotAfter(const X509 *cert, QDateTime &utc) { return AsnTimeToUtc(X509_get0_notAfter(cert), utc); }

} // namespace Crypto
