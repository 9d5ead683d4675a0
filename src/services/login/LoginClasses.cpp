/*
 * Describes each sign-in service record for the SOAP layer: its wire name, the namespace it is
 * registered under, its properties in wire order, and a factory for an empty instance. The first
 * four records are registered under LoginClassesNameSpace and the last four under
 * kvrDSLServerIntfNameSpace, so records of the same service carry two different namespaces. Each
 * description is built on the first call of its staticClassInfo and kept in a function-local
 * static, which C++ initializes once even when first calls come from several threads, such as the
 * sign-in workers.
 */
#include "services/login/LoginClasses.h"

#include <memory>

namespace {

// Unlike the helper in CryptoClasses.cpp, this one takes the namespace as a parameter, because the
// records of this file use two of them.
template <class T>
TClassInfo makeClassInfo(const char *name, const char *nameSpace, std::vector<TPropInfo> props)
{
    TClassInfo i;
    i.name = name;
    i.nameSpace = nameSpace;
    i.props = std::move(props);
    i.create = [] { return std::unique_ptr<TRemotable>(std::make_unique<T>()); };
    return i;
}

} // namespace

const TClassInfo &TAuthorisationData::staticClassInfo()
{
    // The order of the prop entries is the order the fields take on the wire, so it has to follow
    // the record as the service declares it; Password is sent exactly as the caller filled it in.
    static const TClassInfo info = makeClassInfo<TAuthorisationData>("TAuthorisationData", LoginClassesNameSpace, {
        soap::prop("Login", &TAuthorisationData::Login),
        soap::prop("Password", &TAuthorisationData::Password),
        soap::prop("IDApplication", &TAuthorisationData::IDApplication),
        soap::prop("ApplicationVersion", &TAuthorisationData::ApplicationVersion),
    });
    return info;
}

const TClassInfo &TAuthorisationDataEDS::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TAuthorisationDataEDS>("TAuthorisationDataEDS", LoginClassesNameSpace, {
        soap::prop("TempKey", &TAuthorisationDataEDS::TempKey),
        soap::prop("TempKeySignature", &TAuthorisationDataEDS::TempKeySignature),
        soap::prop("IDApplication", &TAuthorisationDataEDS::IDApplication),
        soap::prop("ApplicationVersion", &TAuthorisationDataEDS::ApplicationVersion),
    });
    return info;
}

const TClassInfo &TAuthorizedUserData::staticClassInfo()
{
    // This record is passed as a var parameter of the sign-in operations, so these seven
    // properties are what the reply can write back into the caller's object.
    static const TClassInfo info = makeClassInfo<TAuthorizedUserData>("TAuthorizedUserData", LoginClassesNameSpace, {
        soap::prop("SessionKey", &TAuthorizedUserData::SessionKey),
        soap::prop("IDTrader", &TAuthorizedUserData::IDTrader),
        soap::prop("IDFirm", &TAuthorizedUserData::IDFirm),
        soap::prop("IDRole", &TAuthorizedUserData::IDRole),
        soap::prop("ErrorCode", &TAuthorizedUserData::ErrorCode),
        soap::prop("WarningMessage", &TAuthorizedUserData::WarningMessage),
        soap::prop("IDLanguage", &TAuthorizedUserData::IDLanguage),
    });
    return info;
}

const TClassInfo &TAuthorisationDataPhone::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TAuthorisationDataPhone>("TAuthorisationDataPhone", LoginClassesNameSpace, {
        soap::prop("IDTrader", &TAuthorisationDataPhone::IDTrader),
        soap::prop("SMSCode", &TAuthorisationDataPhone::SMSCode),
        soap::prop("IDApplication", &TAuthorisationDataPhone::IDApplication),
    });
    return info;
}

const TClassInfo &TUserTraderData::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TUserTraderData>("TUserTraderData", kvrDSLServerIntfNameSpace, {
        soap::prop("Location", &TUserTraderData::Location),
        soap::prop("ClientSoftwareGUID", &TUserTraderData::ClientSoftwareGUID),
        soap::prop("ClientSoftwareVersion", &TUserTraderData::ClientSoftwareVersion),
        soap::prop("ClientHardwareID", &TUserTraderData::ClientHardwareID),
        soap::prop("ClientLocalIP", &TUserTraderData::ClientLocalIP),
    });
    return info;
}

const TClassInfo &TTraderData::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TTraderData>("TTraderData", kvrDSLServerIntfNameSpace, {
        soap::prop("IDTrader", &TTraderData::IDTrader),
        soap::prop("IDFirm", &TTraderData::IDFirm),
        soap::prop("Role", &TTraderData::Role),
        soap::prop("SessionKey", &TTraderData::SessionKey),
        soap::prop("ErrorCode", &TTraderData::ErrorCode),
        soap::prop("WarningMessage", &TTraderData::WarningMessage),
    });
    return info;
}

// A record with this same wire name also exists as CryptoClasses::TCertificateOIDRec under
// urn:CryptoClasses; the two are separate C++ types, each with its own description and namespace.
const TClassInfo &TCertificateOIDRec::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TCertificateOIDRec>("TCertificateOIDRec", kvrDSLServerIntfNameSpace, {
        soap::prop("OIDName", &TCertificateOIDRec::OIDName),
        soap::prop("OIDValue", &TCertificateOIDRec::OIDValue),
    });
    return info;
}

const TClassInfo &TUserCertificateInfo::staticClassInfo()
{
    // Unlike CryptoClasses::TSignerCertificateData, this record describes only the SubjectInfo
    // array and has no IssuerInfo.
    static const TClassInfo info = makeClassInfo<TUserCertificateInfo>("TUserCertificateInfo", kvrDSLServerIntfNameSpace, {
        soap::prop("SerialNumber", &TUserCertificateInfo::SerialNumber),
        soap::prop("PublicKey", &TUserCertificateInfo::PublicKey),
        soap::prop("ValidFrom", &TUserCertificateInfo::ValidFrom),
        soap::prop("ValidTo", &TUserCertificateInfo::ValidTo),
        soap::prop("ProviderType", &TUserCertificateInfo::ProviderType),
        soap::arrayProp("SubjectInfo", &TUserCertificateInfo::SubjectInfo, "TArrayOfCertificateOIDs"),
    });
    return info;
}
