#pragma once

// The request frames of the local signing service: one operation code byte, the document's
// length as 4 bytes little-endian, and the "OperationRequest" document in UTF-8. A builder serves
// one request; it wipes its buffers (which may hold a container password) when destroyed.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace pugi {
class xml_document;
}

// Operation codes of the frames, and the code of an error reply.
enum class TCryptoServiceOp : std::uint8_t {
    CertificateList = 97,
    Sign = 98,
    Verify = 99,
    EnvelopSubscriber = 100,
    CreateIAP = 101,
};
constexpr std::uint8_t CryptoServiceErrorPackage = 96;

class TRequestsCreatorForCS
{
public:
    TRequestsCreatorForCS();
    ~TRequestsCreatorForCS();
    TRequestsCreatorForCS(const TRequestsCreatorForCS &) = delete;
    TRequestsCreatorForCS &operator=(const TRequestsCreatorForCS &) = delete;

    // Certificate lists: "KeyUsageMask" 0x80 signing, 0xFF all, 0x08 encryption certificates.
    bool CreateBufForSignCertificateList();
    bool CreateBufForAllCertificateList();
    bool CreateBufForCryptCertificateList();
    // strForSigned: the content's base64 text; ANow: the signing time.
    bool CreateBufForSignString(const QString &AIDCertificate, const QString &APassword, double ANow,
                                const QString &strForSigned);
    // ASignature: the signature as the sign reply delivered it.
    bool CreateBufForVerifySignature(const QString &strContentInBase64, const QByteArray &ASignature);
    // strForSigned: the subscriber document's base64 text.
    bool CreateBufForEnvelopSubscriberString(const QString &AIDCertificate, const QString &APassword, double ANow,
                                             const QString &strForSigned);
    // strForSoap: the SOAP document's base64 text.
    bool CreateBufForCreateIapString(const QString &strForSoap);

    const QByteArray &BufferForPackage() const { return m_bufferForPackage; }
    qint64 SizeBufferForPackage() const { return m_sizeBufferForPackage; }

private:
    struct Child {
        const char *name;
        QString text;
        bool base64Encoded = false;
    };
    void build(TCryptoServiceOp op, const char *type, std::initializer_list<Child> children);
    bool buildList(const char *mask);

    std::unique_ptr<pugi::xml_document> m_xmlDocument;
    QByteArray m_bufferForXml;
    qint64 m_sizeXmlBuffer = 0;
    QByteArray m_bufferForPackage;
    qint64 m_sizeBufferForPackage = 0;
};

// Overwrites the bytes of a buffer that held a secret (the compiler may not drop it).
void WipeBytes(QByteArray &bytes) noexcept;
void WipeBytes(std::string &bytes) noexcept;

// Text as single bytes of the Windows code page the service's texts were written in (cp1251),
// and back; characters the code page lacks become "?".
QByteArray StringToAnsi(const QString &text);
QString AnsiToString(const QByteArray &bytes);
