/*
 * Reads the XML replies of the local signing service into certificate details, signatures,
 * verification results and base64 SOAP or IAP payloads. Each public TResponseManager method runs
 * its body through runReader, which returns false and sets the error text when anything throws.
 * Each body first calls openReply to parse the reply and check its envelope, then pulls fields
 * with child, oidChild and textOf. readCertificate fills the certificate details shared by the
 * list, sign and verify replies. Output parameters written before a later step fails keep what was
 * written.
 */
#include "services/signing/ResponseManager.h"

#include "services/signing/RequestsCreatorForCS.h"
#include "services/signing/TimeManager.h"

#include <pugixml.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

#include <strings.h>

namespace {

// A reading step that failed with its own text.
struct ReadFailure {
    // Carried unchanged into AErrorMessage by runReader.
    QString text;
};

QString qs(const char *utf8) { return QString::fromUtf8(utf8); }

// The named child: the first direct child element of exactly that name.
pugi::xml_node child(pugi::xml_node parent, const char *name)
{
    // Looks only at direct children and compares names case-sensitively. A null parent or no match
    // yields a null node, and the lookups below that take it yield a null node or empty text, so
    // missing sections give empty fields rather than exceptions.
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0)
            return n;
    return {};
}

// The OID child: the first direct child element with an attribute "Oid" (any letter case) of
// exactly that value.
pugi::xml_node oidChild(pugi::xml_node parent, const char *oid)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            // Only the first attribute named Oid, in any letter case, is looked at. If its value
            // differs, the element is skipped even when it has another Oid-like attribute that
            // would match.
            if (strcasecmp(a.name(), "Oid") == 0) {
                if (std::strcmp(a.value(), oid) == 0)
                    return n;
                break;
            }
        }
    }
    return {};
}

bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// An element's text: its first child's value when that is text (adjacent text and CDATA pieces
// taken together), with TAB and LF removed at both ends; a text of nothing but TABs and LFs stays.
QString textOf(pugi::xml_node element)
{
    pugi::xml_node n = element.first_child();
    if (!isText(n))
        return QString();
    std::string value;
    // Collection stops at the first non-text node. Because comments are parsed as nodes, text that
    // follows a comment is left out.
    for (; isText(n); n = n.next_sibling())
        value += n.value();
    QString text = QString::fromStdString(value);
    auto trimmable = [](QChar c) { return c == QLatin1Char('\t') || c == QLatin1Char('\n'); };
    qsizetype begin = 0, end = text.size();
    // Only TAB and LF are trimmed. For example, "\n\tABC \n" gives "ABC " with its space kept, and
    // CR is never removed.
    while (begin < end && trimmable(text[begin]))
        ++begin;
    if (begin == end)
        return text;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString childText(pugi::xml_node parent, const char *name) { return textOf(child(parent, name)); }
QString oidText(pugi::xml_node parent, const char *oid) { return textOf(oidChild(parent, oid)); }

using Order = TTimeManager::TDateOrder;

TDateTime dateOf(const QString &text, Order order)
{
    return TTimeManager::ConvertDateTimeStringToTDateTime(text, order);
}

// Parses the reply and checks its envelope; a failure of the check is a ReadFailure.
pugi::xml_node openReply(pugi::xml_document &doc, const QByteArray &bytes)
{
    // parse_declaration keeps the declaration as a node, which the root lookup below depends on.
    // Processing instructions, comments and the doctype also become nodes. parse_ws_pcdata_single
    // keeps whitespace-only text when it is an element's sole child.
    const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments
                           | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), flags,
                                                          pugi::encoding_utf8);
    // This is not a ReadFailure, so runReader reports the calling method's fixed text.
    if (!parsed)
        throw std::runtime_error("not a document");
    // The root is the document's second top-level node: the reply starts with its declaration.
    pugi::xml_node first = doc.first_child();
    // A reply without a declaration, or with a comment or processing instruction before the root,
    // gives the wrong second node and fails the checks that follow.
    pugi::xml_node root = first ? first.next_sibling() : pugi::xml_node();
    if (!root)
        throw ReadFailure{qs("НЕ удалось получить корневой элемент из xml: ")};
    if (root.type() != pugi::node_element || std::strcmp(root.name(), "OperationResponse") != 0)
        throw ReadFailure{qs("НЕ удалось найти тэг: OperationResponse")};
    const pugi::xml_attribute type = root.attribute("Type");
    if (!type)
        throw ReadFailure{qs("НЕ удалось определить тип ответа от CryptoService")};
    // An errorReport reply always fails, whatever else it carries.
    if (std::strcmp(type.value(), "errorReport") == 0) {
        const pugi::xml_node errorNode = root.first_child();
        // Text straight under the root is taken as the error text too; an empty error is no
        // error text, so the failure still says something.
        const QString text = !errorNode ? QString() : isText(errorNode) ? textOf(root) : textOf(errorNode);
        throw ReadFailure{text.isEmpty() ? qs("НЕ удалось прочесть ошибку от CryptoService") : text};
    }
    return root;
}

void readCertificate(pugi::xml_node cert, TCertificateInfo &info)
{
    const pugi::xml_node validity = child(cert, "CertificateValidity");
    info.ValidFrom = dateOf(childText(validity, "NotBefore"), Order::YearMonthDay);
    info.ValidTo = dateOf(childText(validity, "NotAfter"), Order::YearMonthDay);

    const pugi::xml_node subject = child(cert, "Subject");
    info.SubjectCommonName = oidText(subject, "2.5.4.3");
    info.SubjectOrganizationName = oidText(subject, "2.5.4.10");
    info.SubjectCountryName = oidText(subject, "2.5.4.6");
    info.SubjectRegion = oidText(subject, "2.5.4.8");
    info.SubjectDistrict = oidText(subject, "1.3.6.1.4.1.12156.2.2.5");
    info.SubjectCity = oidText(subject, "2.5.4.7");
    info.SubjectStreet = oidText(subject, "2.5.4.9");
    info.SubjectZip = oidText(subject, "2.5.4.17");
    info.SubjectTitle = oidText(subject, "2.5.4.12");
    info.SubjectOrganizationUnit = oidText(subject, "2.5.4.11");
    info.SubjectSurName = oidText(subject, "2.5.4.4");
    info.SubjectSubjectName = oidText(subject, "2.5.4.41");
    info.PassportInfo = oidText(subject, "1.3.6.1.4.1.12156.2.2.17");

    const pugi::xml_node issuer = child(cert, "Issuer");
    info.IssuerCommonName = oidText(issuer, "2.5.4.3");
    info.IssuerOrganizationName = oidText(issuer, "2.5.4.10");
    info.IssuerCountryName = oidText(issuer, "2.5.4.6");
    info.IssuerRegion = oidText(issuer, "2.5.4.8");
    info.IssuerCity = oidText(issuer, "2.5.4.7");
    info.IssuerStreet = oidText(issuer, "2.5.4.9");
    info.IssuerMail = oidText(issuer, "1.2.840.113549.1.9.1");

    const pugi::xml_node ext = child(cert, "Extensions");
    info.IDCertificate = oidText(ext, "2.5.29.14");
    // Filled from the same extension as IDCertificate.
    info.Keyldentifier = info.IDCertificate;
    info.IssuerKeyldentifier = oidText(ext, "2.5.29.35");
    info.SubjectType = oidText(ext, "2.5.29.19");
    info.KeyUsage = oidText(ext, "2.5.29.15");
    info.ExtendedKeyUsage = oidText(ext, "2.5.29.37");

    const pugi::xml_node contactProcuration = child(ext, "contact-Procuration");
    const pugi::xml_node procuration = child(ext, "Procuration");
    // Priority order: the OID directly under Extensions, then the same OID under
    // contact-Procuration, then the named Procuration child.
    auto credentialText = [&](const char *oid, const char *procurationChild) {
        QString text = oidText(ext, oid);
        if (text.isEmpty())
            text = oidText(contactProcuration, oid);
        if (text.isEmpty())
            text = childText(procuration, procurationChild);
        return text;
    };
    // The OID forms are read as day-month-year and the Procuration child as year-month-day. A
    // result of 0 moves on to the next source.
    auto credentialDate = [&](const char *oid, const char *procurationChild) {
        TDateTime date = dateOf(oidText(ext, oid), Order::DayMonthYear);
        if (date == 0)
            date = dateOf(oidText(contactProcuration, oid), Order::DayMonthYear);
        if (date == 0)
            date = dateOf(childText(procuration, procurationChild), Order::YearMonthDay);
        return date;
    };
    info.SubjectCredentialDocum = credentialText("1.3.6.1.4.1.12156.2.2.2.1", "ProcurationType");
    info.SubjectCredentialNum = credentialText("1.3.6.1.4.1.12156.2.2.2.2", "ProcurationNumber");
    info.SubjectCredentialDate = credentialDate("1.3.6.1.4.1.12156.2.2.2.3", "ProcurationIssueDate");
    info.SubjectCredentialDateBegin = credentialDate("1.3.6.1.4.1.12156.2.2.2.4", "PrivilegesStartTime");
    info.SubjectCredentialDateEnd = credentialDate("1.3.6.1.4.1.12156.2.2.2.5", "PrivilegesEndTime");

    info.UNP.clear();
    // The list order is the priority order, and the first non-empty value wins. If all four are
    // empty, UNP stays empty.
    for (const char *oid : {"1.3.6.1.4.1.12156.2.2.18", "1.3.6.1.4.1.12656.104.3", "1.2.112.1.3.1.1.1.4.1",
                            "1.2.112.1.2.1.1.1.1.2"}) {
        info.UNP = oidText(ext, oid);
        if (!info.UNP.isEmpty())
            break;
    }
    info.PassportSerial = oidText(ext, "1.3.6.1.4.1.12656.5.3");
    if (info.PassportSerial.isEmpty())
        info.PassportSerial = oidText(ext, "1.2.112.1.2.1.1.1.1.1");

    info.IncorporationForm = oidText(ext, "1.2.643.6.3.1.2.1");
    if (info.IncorporationForm.isEmpty()) {
        // LegalStatus is preferred and ExtKeyUsage is the fallback. The first of the three form
        // elements present supplies its Description attribute, which is empty if the attribute is
        // absent.
        pugi::xml_node status = child(ext, "LegalStatus");
        if (!status)
            status = child(ext, "ExtKeyUsage");
        for (const char *form : {"ArtificalPerson", "PrivatePerson", "SmallUndertaker"}) {
            if (const pugi::xml_node n = child(status, form)) {
                info.IncorporationForm = QString::fromUtf8(n.attribute("Description").value());
                break;
            }
        }
    }
    // True only when both the trade-permissions element and its visitor child exist.
    info.IsCanBeVisitor = child(child(ext, "KVRA-TradePermissions"), "KVRA-VisitorPermission");

    const pugi::xml_node keyInfo = child(cert, "SubjectPublicKeyInfo");
    info.PublicKey = childText(keyInfo, "PublicKey");
    if (info.PublicKey.isEmpty())
        info.PublicKey = childText(keyInfo, "SignPublicKey");
}

// Runs a reader; its own failures give their text, anything else the reader's fixed text.
template <typename Body>
bool runReader(const char *fixedText, QString &AErrorMessage, Body body)
{
    // Cleared first, so a successful read leaves it empty.
    AErrorMessage.clear();
    try {
        body();
        return true;
    } catch (const ReadFailure &failure) {
        AErrorMessage = failure.text;
    } catch (...) {
        AErrorMessage = qs(fixedText);
    }
    return false;
}

// Writes a base64 element of the envelope and IAP replies (attribute Encoding="Base64").
void readEncodedText(pugi::xml_node root, const char *name, const char *missingText, QByteArray *target)
{
    // The element must exist, carry Encoding exactly "Base64" and hold non-empty text. A null
    // target is checked only after all of that.
    const pugi::xml_node node = child(root, name);
    if (!node)
        throw ReadFailure{qs(missingText)};
    const pugi::xml_attribute encoding = node.attribute("Encoding");
    if (!encoding || std::strcmp(encoding.value(), "Base64") != 0)
        throw ReadFailure{qs("НЕизвестная кодировка контента")};
    const QString text = textOf(node);
    if (text.isEmpty())
        throw ReadFailure{qs(missingText)};
    if (!target)
        throw ReadFailure{qs("Внутренняя ошибка")};
    *target = StringToAnsi(text);
}

} // namespace

bool TResponseManager::XmlBufWithCertificatesToCertificateList(const QByteArray &xmlBufferWithCertificates,
                                                               TArrayCertificateInfo &ACetificateList,
                                                               QString &AErrorMessage)
{
    // Cleared first, and the new list is assigned only after every certificate has been read, so
    // any failure leaves the list empty.
    ACetificateList.clear();
    return runReader("Ошибка при получении списка сертификатов из xml-буфера. ", AErrorMessage, [&] {
        pugi::xml_document doc;
        const pugi::xml_node root = openReply(doc, xmlBufferWithCertificates);
        // Takes the first element under the root whatever its name. The "Certificates" text is
        // used only in the error message.
        pugi::xml_node container = root.first_child();
        while (container && container.type() != pugi::node_element)
            container = container.next_sibling();
        if (!container)
            throw ReadFailure{qs("НЕ удалось найти тэг: Certificates")};
        const pugi::xml_attribute amount = container.attribute("ValidAmount");
        if (!amount)
            throw ReadFailure{qs("НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates")};
        int validAmount = 0;
        // A negative or non-numeric count throws a runtime_error, so the fixed text is reported.
        if (!TryStrToInt(QString::fromUtf8(amount.value()), validAmount) || validAmount < 0)
            throw std::runtime_error("not a count");
        // Only the certificates actually present are kept: the count is the service's word.
        TArrayCertificateInfo list;
        try {
            // Reading stops once validAmount certificates are kept. Other elements are skipped
            // without counting. A count of 0 succeeds with an empty list, and fewer certificates
            // than the count gives a shorter list.
            for (pugi::xml_node n = container.first_child(); n && static_cast<int>(list.size()) < validAmount;
                 n = n.next_sibling()) {
                if (n.type() != pugi::node_element || std::strcmp(n.name(), "Certificate") != 0)
                    continue;
                TCertificateInfo info;
                readCertificate(n, info);
                list.push_back(std::move(info));
            }
        } catch (...) {
            // Any error inside readCertificate is replaced by this single text.
            throw ReadFailure{qs("Ошибка при заполнении списка сертификатов")};
        }
        ACetificateList = std::move(list);
    });
}

bool TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray &xmlBufferWithSignature,
                                                                 QByteArray &ASignature,
                                                                 TCertificateInfo &ACertificateInfo,
                                                                 QString &AErrorMessage)
{
    return runReader("Ошибка при получении подписи и информации о сертификате из xml-буфера", AErrorMessage, [&] {
        pugi::xml_document doc;
        const pugi::xml_node root = openReply(doc, xmlBufferWithSignature);
        const pugi::xml_node cert = child(root, "Certificate");
        if (!cert)
            throw ReadFailure{qs("НЕ удалось найти тэг: Certificate")};
        // The certificate details are filled before the signature check, so they stay set if the
        // signature is missing.
        readCertificate(cert, ACertificateInfo);
        const QString signature = childText(root, "Signature");
        if (signature.isEmpty())
            throw ReadFailure{qs("НЕ удалось извлечь подпись из ответа CryptoService ")};
        // Converted to cp1251 bytes, which CreateBufForVerifySignature turns back into text
        // through AnsiToString.
        ASignature = StringToAnsi(signature);
    });
}

bool TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray &xmlBufferWithVerifyData,
                                                                  TVerifyInfo &AVerifyInfo,
                                                                  TCertificateInfo &ACertificateInfo,
                                                                  QString &AErrorMessage)
{
    return runReader("Ошибка при получении подписи и информации о сертификате из xml-буфера", AErrorMessage, [&] {
        pugi::xml_document doc;
        const pugi::xml_node root = openReply(doc, xmlBufferWithVerifyData);
        const pugi::xml_node cert = child(root, "Certificate");
        if (!cert)
            throw ReadFailure{qs("НЕ удалось найти тэг: Certificate")};
        readCertificate(cert, ACertificateInfo);

        const QString certValid = childText(root, "CertificateValid");
        if (certValid.isEmpty())
            throw ReadFailure{qs("НЕ удалось извлечь валидность сертификата из ответа CryptoService ")};
        // Anything except exactly "no" counts as valid, so "No" and "yes" are both true. The
        // description is read only when the certificate is invalid and is otherwise left as it
        // was.
        AVerifyInfo.CertificateValid = certValid != QLatin1String("no");
        if (!AVerifyInfo.CertificateValid)
            AVerifyInfo.CertificateValidDescription = childText(root, "CertificateValidDescription");

        const QString signValid = childText(root, "SignatureValid");
        if (signValid.isEmpty())
            throw ReadFailure{qs("НЕ удалось извлечь валидность подписи из ответа CryptoService ")};
        AVerifyInfo.SignatureValid = signValid != QLatin1String("no");
        if (!AVerifyInfo.SignatureValid)
            AVerifyInfo.SignatureValidDescription = childText(root, "SignatureValidDescription");

        // A missing SigningTime passes an empty string to the date conversion.
        AVerifyInfo.SigningDate = dateOf(childText(root, "SigningTime"), Order::YearMonthDay);
    });
}

bool TResponseManager::GetSoapFromXmlBuff(const QByteArray &xmlBufferWithSoap, QByteArray *ASoap,
                                          QString &AErrorMessage)
{
    return runReader("Ошибка при получении Soap из xml-буфера", AErrorMessage, [&] {
        pugi::xml_document doc;
        const pugi::xml_node root = openReply(doc, xmlBufferWithSoap);
        readEncodedText(root, "SOAP", "НЕ удалось извлечь soap из ответа CryptoService ", ASoap);
    });
}

bool TResponseManager::GetIapFromXmlBuff(const QByteArray &xmlBufferWithIap, QByteArray *AIap, QString &ASignPublicKey,
                                         QString &ACrptPublicKey, QString &AErrorMessage)
{
    // Both keys are cleared before parsing, so a failed read leaves them empty.
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    return runReader("Ошибка при получении Iap из xml-буфера", AErrorMessage, [&] {
        pugi::xml_document doc;
        const pugi::xml_node root = openReply(doc, xmlBufferWithIap);
        readEncodedText(root, "IAP", "НЕ удалось извлечь iap из ответа CryptoService ", AIap);
        ASignPublicKey = childText(root, "PublicKey");
        // When PublicKey is present, CrptPublicKey stays empty. Only the SignPublicKey form also
        // reads CrptPublicKey, which may be empty without an error.
        if (ASignPublicKey.isEmpty()) {
            ASignPublicKey = childText(root, "SignPublicKey");
            if (ASignPublicKey.isEmpty())
                throw ReadFailure{qs("НЕ удалось извлечь SignPublicKey из ответа CryptoService ")};
            ACrptPublicKey = childText(root, "CrptPublicKey");
        }
    });
}
