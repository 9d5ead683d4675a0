/*
 * Builds the SOAP class description that the remoting layer uses for each of the three
 * signature-service records, all under urn:CryptoClasses. Each staticClassInfo keeps its
 * description in a function-local static, so the first call builds it and every later call returns
 * that same object. makeClassInfo combines the record's wire name, the shared namespace, the
 * property list in wire order, and a factory that makes an empty record of the type.
 */
#include "services/login/CryptoClasses.h"

#include <memory>

namespace CryptoClasses {

namespace {

// The create factory gives a new default-constructed T behind a TRemotable pointer, so every field
// starts at its in-class default until the remoting layer fills it.
template <class T>
TClassInfo makeClassInfo(const char *name, std::vector<TPropInfo> props)
{
    TClassInfo i;
    i.name = name;
    i.nameSpace = NameSpace;
    i.props = std::move(props);
    i.create = [] { return std::unique_ptr<TRemotable>(std::make_unique<T>()); };
    return i;
}

} // namespace

const TClassInfo &TCertificateOIDRec::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TCertificateOIDRec>("TCertificateOIDRec", {
        soap::prop("OIDName", &TCertificateOIDRec::OIDName),
        soap::prop("OIDValue", &TCertificateOIDRec::OIDValue),
    });
    return info;
}

const TClassInfo &TSignerCertificateData::staticClassInfo()
{
    // SubjectInfo and IssuerInfo are described as arrays under the type name
    // TArrayOfCertificateOIDs, and their elements are the TCertificateOIDRec of this namespace,
    // not the global record of the same name that LoginClasses declares.
    static const TClassInfo info = makeClassInfo<TSignerCertificateData>("TSignerCertificateData", {
        soap::prop("SerialNumber", &TSignerCertificateData::SerialNumber),
        soap::prop("PublicKey", &TSignerCertificateData::PublicKey),
        soap::prop("ValidFrom", &TSignerCertificateData::ValidFrom),
        soap::prop("ValidTo", &TSignerCertificateData::ValidTo),
        soap::prop("ProviderType", &TSignerCertificateData::ProviderType),
        soap::arrayProp("SubjectInfo", &TSignerCertificateData::SubjectInfo, "TArrayOfCertificateOIDs"),
        soap::arrayProp("IssuerInfo", &TSignerCertificateData::IssuerInfo, "TArrayOfCertificateOIDs"),
    });
    return info;
}

const TClassInfo &TSignatureValidationStatus::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TSignatureValidationStatus>("TSignatureValidationStatus", {
        soap::prop("ProviderType", &TSignatureValidationStatus::ProviderType),
        soap::prop("SigningDateTime", &TSignatureValidationStatus::SigningDateTime),
        soap::prop("IsValid", &TSignatureValidationStatus::IsValid),
        soap::prop("VerificationStatus", &TSignatureValidationStatus::VerificationStatus),
        soap::prop("IsSignatureValid", &TSignatureValidationStatus::IsSignatureValid),
        soap::prop("IsCertificateValid", &TSignatureValidationStatus::IsCertificateValid),
        soap::prop("CertificatePublicKey", &TSignatureValidationStatus::CertificatePublicKey),
        soap::prop("SignatureValue", &TSignatureValidationStatus::SignatureValue),
    });
    return info;
}

} // namespace CryptoClasses
