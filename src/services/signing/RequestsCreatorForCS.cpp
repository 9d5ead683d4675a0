/*
 * Builds request frames for the local signing service. Each public CreateBuf method picks an
 * operation code, a request type and a list of child elements. It then calls build, which
 * serializes the XML through pugixml into m_bufferForXml, blanks and resets the document, and
 * writes the header plus that XML into m_bufferForPackage. Each call replaces the previous frame.
 * Because sign and envelope requests carry a password, every buffer is wiped before reuse and
 * again in the destructor.
 */
#include "services/signing/RequestsCreatorForCS.h"

#include "crypto/Secrets.h"
#include "services/signing/TimeManager.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Collects the document. The document may hold a password, so the buffer never moves by itself
// (a reallocation would leave the old copy behind): it grows into a new buffer and the old one is
// wiped.
class StringWriter : public pugi::xml_writer
{
public:
    // Holds a reference, so the writer must not outlive the buffer it fills.
    explicit StringWriter(QByteArray &target) : m_target(target) {}
    void write(const void *data, size_t size) override
    {
        const auto n = static_cast<qsizetype>(size);
        // When capacity would run out, the buffer grows to double the needed size, with 4096 as
        // the minimum. For example, 4000 bytes already held plus 200 incoming reserves 8400.
        if (m_target.size() + n > m_target.capacity()) {
            QByteArray grown;
            grown.reserve(std::max<qsizetype>(2 * (m_target.size() + n), 4096));
            grown.append(m_target);
            // The copy into the grown buffer happens before the wipe. The old allocation is
            // blanked before the move releases it, so no plaintext is left behind in freed memory.
            Secrets::Wipe(m_target);
            m_target = std::move(grown);
        }
        m_target.append(static_cast<const char *>(data), n);
    }

private:
    QByteArray &m_target;
};

} // namespace

void WipeBytes(QByteArray &bytes) noexcept
{
    Secrets::Wipe(bytes);
}

void WipeBytes(std::string &bytes) noexcept
{
    Secrets::Wipe(bytes);
}

QByteArray StringToAnsi(const QString &text)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString AnsiToString(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

// The document lives on the heap so the header only needs a forward declaration of
// pugi::xml_document.
TRequestsCreatorForCS::TRequestsCreatorForCS() : m_xmlDocument(std::make_unique<pugi::xml_document>()) {}

TRequestsCreatorForCS::~TRequestsCreatorForCS()
{
    WipeBytes(m_bufferForXml);
    WipeBytes(m_bufferForPackage);
}

void TRequestsCreatorForCS::build(TCryptoServiceOp op, const char *type, std::initializer_list<Child> children)
{
    pugi::xml_document &doc = *m_xmlDocument;
    // Drops every node left from the previous request before the new tree is built.
    doc.reset();
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("OperationRequest");
    root.append_attribute("Type") = type;
    for (const Child &child : children) {
        pugi::xml_node node = root.append_child(child.name);
        if (child.base64Encoded)
            node.append_attribute("Encoding") = "Base64";
        // pugixml keeps its own copy of the text, so this temporary UTF-8 copy, which may be the
        // password, is wiped right away.
        QByteArray text = child.text.toUtf8();
        node.text().set(text.constData());
        WipeBytes(text);
    }

    WipeBytes(m_bufferForXml);
    StringWriter writer(m_bufferForXml);
    // format_raw with an empty indent writes no line breaks or indentation, so the frame's length
    // field counts exactly the document's bytes.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // The document's copy of a password: overwritten in place, then the document is dropped.
    for (pugi::xml_node node : root.children()) {
        // Every child's text is masked, not only Password. The length is in UTF-8 bytes, so a
        // three-letter Cyrillic text (6 bytes) becomes six asterisks.
        const size_t length = std::strlen(node.text().get());
        if (length)
            node.text().set(std::string(length, '*').c_str());
    }
    doc.reset();
    // The serializer's own buffer was on the stack below this frame.
    Secrets::ScrubStack();

    m_sizeXmlBuffer = m_bufferForXml.size();
    WipeBytes(m_bufferForPackage);
    // 5 = one operation byte plus four length bytes.
    m_bufferForPackage.reserve(5 + m_bufferForXml.size());
    m_bufferForPackage.append(static_cast<char>(op));
    // Little-endian length. For example, a 300-byte document (0x12C) gives the bytes 2C 01 00 00.
    const auto n = static_cast<std::uint32_t>(m_bufferForXml.size());
    for (int i = 0; i < 4; ++i)
        m_bufferForPackage.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    m_bufferForPackage.append(m_bufferForXml);
    m_sizeBufferForPackage = m_bufferForPackage.size();
}

// The return value is true whenever build returns, and the CreateBuf methods pass it on unchanged.
bool TRequestsCreatorForCS::buildList(const char *mask)
{
    build(TCryptoServiceOp::CertificateList, "privateKeysEnumeration",
          {{"KeyUsageMask", QString::fromLatin1(mask)},
           {"Restrictions", QStringLiteral("valid")},
           {"ReturnCertType", QStringLiteral("xml")}});
    return true;
}

bool TRequestsCreatorForCS::CreateBufForSignCertificateList() { return buildList("0x80"); }
bool TRequestsCreatorForCS::CreateBufForAllCertificateList() { return buildList("0xFF"); }
bool TRequestsCreatorForCS::CreateBufForCryptCertificateList() { return buildList("0x08"); }

// The base64 content goes out as plain element text, without an Encoding attribute.
bool TRequestsCreatorForCS::CreateBufForSignString(const QString &AIDCertificate, const QString &APassword,
                                                   double ANow, const QString &strForSigned)
{
    build(TCryptoServiceOp::Sign, "sign",
          {{"CertificateId", AIDCertificate},
           {"Password", APassword},
           {"SigningTime", TTimeManager::FormattedTimeForCS(ANow)},
           {"Content", strForSigned},
           {"ReturnCertType", QStringLiteral("xml")}});
    return true;
}

bool TRequestsCreatorForCS::CreateBufForVerifySignature(const QString &strContentInBase64, const QByteArray &ASignature)
{
    build(TCryptoServiceOp::Verify, "verify",
          {{"Content", strContentInBase64},
           {"Signature", AnsiToString(ASignature)},
           {"ReturnCertType", QStringLiteral("xml")}});
    return true;
}

bool TRequestsCreatorForCS::CreateBufForEnvelopSubscriberString(const QString &AIDCertificate,
                                                                const QString &APassword, double ANow,
                                                                const QString &strForSigned)
{
    build(TCryptoServiceOp::EnvelopSubscriber, "envelopSubscriber",
          {{"CertificateId", AIDCertificate},
           {"Password", APassword},
           {"SigningTime", TTimeManager::FormattedTimeForCS(ANow)},
           {"Subscriber", strForSigned, true}});
    return true;
}

bool TRequestsCreatorForCS::CreateBufForCreateIapString(const QString &strForSoap)
{
    build(TCryptoServiceOp::CreateIAP, "createIAP", {{"SOAP", strForSoap, true}});
    return true;
}
