#pragma once

// The records of the signature services that ILogin's signature sign-in carries. Their unit has
// its own TCertificateOIDRec, so they live in a namespace of that unit's name.

#include "soap/Remotable.h"

#include <QString>

#include <vector>

namespace CryptoClasses {

inline constexpr const char *NameSpace = "urn:CryptoClasses";

class TCertificateOIDRec : public TRemotable
{
    SOAP_RECORD(TCertificateOIDRec)

public:
    QString OIDName;
    QString OIDValue;
};

using TArrayOfCertificateOIDs = std::vector<TCertificateOIDRec>;

// The signer's certificate as the service saw it; the client sends it empty and does not read it.
class TSignerCertificateData : public TRemotable
{
    SOAP_RECORD(TSignerCertificateData)

public:
    QString SerialNumber;
    QString PublicKey;
    double ValidFrom = 0;
    double ValidTo = 0;
    int ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;
    TArrayOfCertificateOIDs IssuerInfo;
};

class TSignatureValidationStatus : public TRemotable
{
    SOAP_RECORD(TSignatureValidationStatus)

public:
    int ProviderType = 0;
    double SigningDateTime = 0;
    bool IsValid = false;
    QString VerificationStatus;
    bool IsSignatureValid = false;
    bool IsCertificateValid = false;
    QString CertificatePublicKey;
    QString SignatureValue;
};

} // namespace CryptoClasses
