#pragma once

// The records that the local signing service's replies fill: one certificate as the service
// describes it, and the verdict of a verification.

#include "ui/ClientFormat.h"

#include <QString>

#include <vector>

// A certificate's name as it is shown: on one line, each CR, LF (and Unicode line or paragraph
// separator) a blank, so that a subject value holding a line break does not read as two fields.
QString CertNameOnOneLine(QString AName);

class TCertificateInfo
{
public:
    QString IDCertificate;
    // CertSubjectName() is composed from the fields below when asked for.
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    QString SubjectCommonName;
    QString SubjectOrganizationName;
    QString SubjectCountryName;
    QString SubjectRegion;
    QString SubjectDistrict;
    QString SubjectCity;
    QString SubjectStreet;
    QString SubjectZip;
    QString SubjectTitle;
    QString SubjectOrganizationUnit;
    QString SubjectSurName;
    QString SubjectSubjectName;
    QString SubjectCredentialDocum;
    QString SubjectCredentialNum;
    TDateTime SubjectCredentialDate = 0;
    TDateTime SubjectCredentialDateBegin = 0;
    TDateTime SubjectCredentialDateEnd = 0;
    QString IssuerCommonName;
    QString IssuerOrganizationName;
    QString IssuerCountryName;
    QString IssuerRegion;
    QString IssuerCity;
    QString IssuerStreet;
    QString IssuerMail;
    QString IssuerKeyldentifier;
    QString SubjectType;
    QString KeyUsage;
    QString Keyldentifier;
    QString ExtendedKeyUsage;
    QString UNP;
    QString PassportSerial;
    QString PassportInfo;
    QString PublicKey;
    QString IncorporationForm;
    bool IsCanBeVisitor = false;

    // "<common name>[ (<organisation>)] на период с <from> по <to> <issuer's common name>", the
    // dates in the client's short date format; on one line (CertNameOnOneLine).
    QString CertSubjectName() const;

    friend bool operator==(const TCertificateInfo &, const TCertificateInfo &) = default;
};

class TVerifyInfo
{
public:
    bool CertificateValid = false;
    QString CertificateValidDescription;
    bool SignatureValid = false;
    QString SignatureValidDescription;
    TDateTime SigningDate = 0;

    friend bool operator==(const TVerifyInfo &, const TVerifyInfo &) = default;
};

// The service's certificates, one record per certificate its reply holds.
using TArrayCertificateInfo = std::vector<TCertificateInfo>;
