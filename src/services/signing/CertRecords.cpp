/*
 * Holds the certificate records of the signing code: TContainerInfo keeps two possible encodings
 * of a container's certificate and hands one out, and TCertInfo keeps a certificate's raw bytes
 * with its name texts. The helpers here turn text into lines and back and look up an "OID=value"
 * line by its name. They also map OID aliases and produce the hex and trimmed texts the fill code
 * stores.
 */
#include "services/signing/CertRecords.h"

#include <algorithm>
#include <utility>

// Container data wins over store data; with neither set, the fields stay default and
// CertEncodedSize is 0.
TCertEncodedData TContainerInfo::CertData() const
{
    TCertEncodedData data;
    if (!FCertContData.isEmpty()) {
        data.IsAvailable = true;
        data.CertName = CertContName;
        data.CertEncodedData = FCertContData;
    } else if (!FCertStorData.isEmpty()) {
        data.IsAvailable = true;
        data.CertName = CertStorName;
        data.CertEncodedData = FCertStorData;
    }
    data.CertEncodedSize = static_cast<std::uint32_t>(data.CertEncodedData.size());
    return data;
}

// An empty buffer is ignored, so an earlier non-empty load is not erased.
void TContainerInfo::LoadCertAsCertCont(const QByteArray &buffer)
{
    if (!buffer.isEmpty())
        FCertContData = buffer;
}

void TContainerInfo::LoadCertAsCertStor(const QByteArray &buffer)
{
    if (!buffer.isEmpty())
        FCertStorData = buffer;
}

TCertInfo::TCertInfo() { Clear(); }

TCertInfo::~TCertInfo() = default;

void TCertInfo::LoadCertFromStream(const QByteArray &stream) { FCertRawData = stream; }

// SubjectString, IssuerString, ProviderType and SigningTime are not reset here.
void TCertInfo::Clear()
{
    FCertRawData.clear();
    FSubjectOID.clear();
    FSubjectX500.clear();
    FIssuerOID.clear();
    FIssuerX500.clear();
    FExtensionsOID.clear();
    CertName.clear();
    SerialNumber.clear();
    PublicKey.clear();
    PublicKeySHA1.clear();
    PublicKeyLength = 0;
    ValidFrom = 0;
    ValidTo = 0;
}

void TCertInfo::GetCertificateRawDataFromCertContext(const QByteArray &source)
{
    if (!source.isEmpty())
        FCertRawData = source;
}

// Each line, the last included, is followed by CR LF; an empty list gives empty text.
QString TCertInfo::ListText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

QStringList TCertInfo::SplitLines(const QString &text)
{
    // A line ends at CR LF, CR or LF; the break after the last line makes no empty line.
    QStringList lines;
    QString current;
    // Set while characters wait since the last break, so "a\r\n" gives ["a"] while "a\n\nb" gives
    // ["a", "", "b"].
    bool pending = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << current;
            current.clear();
            pending = false;
            // A CR immediately followed by LF counts as one break, not two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending)
        lines << current;
    return lines;
}

QString TCertInfo::ValueOf(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Only the text before the first '=' is the name, compared ignoring case; lines without
        // '=' are skipped, the first match wins, and no match gives a null string.
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

// Several source OIDs are listed next to the OID they map to, and two of them map to the same
// target; an OID not listed is returned unchanged.
QString MapAttributeOID(const QString &oid)
{
    static const std::pair<const char *, const char *> aliases[] = {
        {"1.3.6.1.4.1.12656.113.1", "1.3.6.1.4.1.12156.2.2.2.1"},
        {"1.3.6.1.4.1.12656.113.2", "1.3.6.1.4.1.12156.2.2.2.2"},
        {"1.3.6.1.4.1.12656.113.3", "1.3.6.1.4.1.12156.2.2.2.3"},
        {"1.3.6.1.4.1.12656.113.4.1", "1.3.6.1.4.1.12156.2.2.2.4"},
        {"1.3.6.1.4.1.12656.113.4.2", "1.3.6.1.4.1.12156.2.2.2.5"},
        {"1.3.6.1.4.1.12656.113.6", "1.3.6.1.4.1.12156.2.2.17"},
        {"1.3.6.1.4.1.12656.113.5", "1.3.6.1.4.1.12156.2.2.5"},
        {"1.2.643.6.3.1.2.2", "1.2.643.6.3.1.2.1"},
        {"1.2.643.6.3.1.2.3", "1.2.643.6.3.1.2.1"},
    };
    for (const auto &[from, to] : aliases) {
        if (oid == QLatin1String(from))
            return QString::fromLatin1(to);
    }
    return oid;
}

QString PublicKeyToHex(const QByteArray &bytes)
{
    // Two uppercase digits per byte, in the given order.
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

QString SerialNumberToHex(const QByteArray &leastSignificantFirst)
{
    QByteArray reversed = leastSignificantFirst;
    std::reverse(reversed.begin(), reversed.end());
    // Example: bytes 01 02 A0 read as least significant first give "A00201".
    return QString::fromLatin1(reversed.toHex()).toUpper();
}

QString TrimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every character up to U+0020, blank included, is removed at both ends; inner characters
    // stay, and an all-control text gives an empty string.
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}
