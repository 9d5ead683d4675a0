#pragma once

// The signing core's records: a signer (key container, or a certificate of the local signing
// service) as TContainerInfo, a certificate as TCertInfo, and the result of a verification.

#include "ui/ClientFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// A container's certificate as the signing core hands it on: the bytes stay valid while the
// TContainerInfo lives and its certificate is not replaced.
struct TCertEncodedData
{
    bool IsAvailable = false;
    QString CertName;
    QByteArray CertEncodedData;
    std::uint32_t CertEncodedSize = 0;
};

class TContainerInfo
{
public:
    QString ContainerName;  // as the provider reports it; a service certificate's subject name
    QString FQCN;           // the name the container is opened by; a service certificate's id
    bool IsPasswordSet = false;
    QString ProviderName;
    std::uint32_t ProviderType = 0;
    QString CertContName;   // display name of the container's own certificate
    QString CertStorName;   // display name of the certificate matched in the "MY" store
    std::uint32_t KeySpecification = 0;
    // The key is on a token that signs only after its PIN is typed (it wants a login and has no
    // PIN pad of its own): the PIN goes where the container password goes.
    bool PinRequired = false;

    bool IsCertInCont() const { return !FCertContData.isEmpty(); }
    bool IsCertInStor() const { return !FCertStorData.isEmpty(); }
    // The container's own certificate wins over a store match.
    TCertEncodedData CertData() const;

    // Replace the stored certificate; empty bytes leave it as it was.
    void LoadCertAsCertCont(const QByteArray &buffer);
    void LoadCertAsCertStor(const QByteArray &buffer);

    const QByteArray &CertContData() const { return FCertContData; }
    const QByteArray &CertStorData() const { return FCertStorData; }

private:
    QByteArray FCertContData;
    QByteArray FCertStorData;
};

class TCertInfo
{
public:
    TCertInfo();
    virtual ~TCertInfo();

    // CertRawData becomes a copy of the whole stream.
    virtual void LoadCertFromStream(const QByteArray &stream);
    // Empties the certificate, the five line lists, the name, serial and key texts, the key length
    // and validity; SubjectString, IssuerString, SigningTime and ProviderType stay.
    virtual void Clear();
    // With bytes, CertRawData becomes them; with none nothing changes.
    void GetCertificateRawDataFromCertContext(const QByteArray &source);

    const QByteArray &CertRawData() const { return FCertRawData; }

    QString CertName;
    QString SerialNumber;
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    TDateTime SigningTime = 0;
    std::uint32_t ProviderType = 0;
    int PublicKeyLength = 0;
    QString PublicKey;
    QString PublicKeySHA1;
    QString SubjectString;
    QString IssuerString;

    // The whole text of a line list: lines joined by CR LF with one after the last; setting splits
    // at line breaks.
    QString SubjectOIDString() const { return ListText(FSubjectOID); }
    void setSubjectOIDString(const QString &text) { FSubjectOID = SplitLines(text); }
    QString SubjectX500String() const { return ListText(FSubjectX500); }
    void setSubjectX500String(const QString &text) { FSubjectX500 = SplitLines(text); }
    QString IssuerOIDString() const { return ListText(FIssuerOID); }
    void setIssuerOIDString(const QString &text) { FIssuerOID = SplitLines(text); }
    QString IssuerX500String() const { return ListText(FIssuerX500); }
    void setIssuerX500String(const QString &text) { FIssuerX500 = SplitLines(text); }
    QString ExtensionsOIDString() const { return ListText(FExtensionsOID); }
    void setExtensionsOIDString(const QString &text) { FExtensionsOID = SplitLines(text); }

    // The value of the first line whose name (before "=") matches, ignoring case; empty when none.
    QString SubjectFieldByOIDName(const QString &name) const { return ValueOf(FSubjectOID, name); }
    QString SubjectFieldByX500Name(const QString &name) const { return ValueOf(FSubjectX500, name); }
    QString IssuerFieldByOIDName(const QString &name) const { return ValueOf(FIssuerOID, name); }
    QString IssuerFieldByX500Name(const QString &name) const { return ValueOf(FIssuerX500, name); }
    QString ExtensionFieldByOIDName(const QString &name) const { return ValueOf(FExtensionsOID, name); }

    // Adds one line to the subject's OID lines.
    void AddSubjectOIDLine(const QString &line) { FSubjectOID << line; }

    static QString ListText(const QStringList &lines);
    static QStringList SplitLines(const QString &text);
    static QString ValueOf(const QStringList &lines, const QString &name);

private:
    QByteArray FCertRawData;
    QStringList FSubjectOID;
    QStringList FSubjectX500;
    QStringList FIssuerOID;
    QStringList FIssuerX500;
    QStringList FExtensionsOID;
};

// The result of a verification.
struct TEDInfo
{
    bool Valid = false;
    bool SignValid = false;
    bool CertValid = false;
    QString CertTrustStatusErrorDescription;
    QString CertTrustStatusInfoDescription;
    QString SignatureValue;
};

// Attribute OIDs of one vendor that stand for another's: the replacement, or the OID itself.
QString MapAttributeOID(const QString &oid);
// Two upper-case hex digits per byte, the bytes in the order given.
QString PublicKeyToHex(const QByteArray &bytes);
// The serial number's bytes kept least significant first, written most significant first.
QString SerialNumberToHex(const QByteArray &leastSignificantFirst);
// Delphi's Trim: characters up to the blank removed at both ends.
QString TrimControls(const QString &text);
