#pragma once

// The records the sign-in service ILogin carries, as the service declares them: field names and
// order are the wire's. The classes of the signature services share the names of some of these
// and live in CryptoClasses.h, in a namespace of their own.

#include "soap/Remotable.h"

#include <QString>

#include <vector>

// Namespaces the service registers its classes under.
inline constexpr const char *LoginClassesNameSpace = "urn:LoginClasses";
inline constexpr const char *kvrDSLServerIntfNameSpace = "urn:kvrDSLServerIntf";

// Password sign-in request; Password is the digest, never the password itself.
class TAuthorisationData : public TRemotable
{
    SOAP_RECORD(TAuthorisationData)

public:
    QString Login;
    QString Password;
    QString IDApplication;
    QString ApplicationVersion;
};

// Signature sign-in request: the one-time key and its signature.
class TAuthorisationDataEDS : public TRemotable
{
    SOAP_RECORD(TAuthorisationDataEDS)

public:
    QString TempKey;
    QString TempKeySignature;
    QString IDApplication;
    QString ApplicationVersion;
};

// The service's answer to a sign-in.
class TAuthorizedUserData : public TRemotable
{
    SOAP_RECORD(TAuthorizedUserData)

public:
    QString SessionKey;
    int IDTrader = 0;
    int IDFirm = 0;
    int IDRole = 0;
    int ErrorCode = 0;
    QString WarningMessage;
    QString IDLanguage;
};

class TAuthorisationDataPhone : public TRemotable
{
    SOAP_RECORD(TAuthorisationDataPhone)

public:
    int IDTrader = 0;
    QString SMSCode;
    QString IDApplication;
};

class TUserTraderData : public TRemotable
{
    SOAP_RECORD(TUserTraderData)

public:
    QString Location;
    QString ClientSoftwareGUID;
    QString ClientSoftwareVersion;
    QString ClientHardwareID;
    QString ClientLocalIP;
};

class TTraderData : public TRemotable
{
    SOAP_RECORD(TTraderData)

public:
    int IDTrader = 0;
    int IDFirm = 0;
    int Role = 0;
    QString SessionKey;
    int ErrorCode = 0;
    QString WarningMessage;
};

class TCertificateOIDRec : public TRemotable
{
    SOAP_RECORD(TCertificateOIDRec)

public:
    QString OIDName;
    QString OIDValue;
};

using TArrayOfCertificateOIDs = std::vector<TCertificateOIDRec>;

class TUserCertificateInfo : public TRemotable
{
    SOAP_RECORD(TUserCertificateInfo)

public:
    QString SerialNumber;
    QString PublicKey;
    double ValidFrom = 0;
    double ValidTo = 0;
    int ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;
};
