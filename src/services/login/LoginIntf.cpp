/*
 * Holds the ILogin operation table and the typed calls made over it. ILoginOperations builds the
 * seven descriptions once, in the interface's order, and the Slot enum indexes that vector. Each
 * typed method picks its description by position and hands THTTPRIO::invoke a list of pointers to
 * its arguments, in the same order as the description's parameters. Var parameters are the
 * caller's own objects, so the reply fills them; objects passed In are sent from local copies.
 */
#include "services/login/LoginIntf.h"

#include <algorithm>

namespace {

constexpr TParamDir In = TParamDir::In;
// The Var direction marks a parameter whose value the reply writes back into the argument passed
// to invoke.
constexpr TParamDir IO = TParamDir::Var;

TParamDesc intParam(const char *name, TParamDir io) { return {name, TParamType::Integer, io, nullptr}; }
TParamDesc doubleParam(const char *name, TParamDir io) { return {name, TParamType::Double, io, nullptr}; }
TParamDesc stringParam(const char *name, TParamDir io) { return {name, TParamType::String, io, nullptr}; }
TParamDesc objectParam(const char *name, const TClassInfo &cls, TParamDir io)
{
    return {name, TParamType::Object, io, &cls};
}

// These enumerators are used as indexes into the table that ILoginOperations builds, so they must
// stay in the same order as its entries; inserting an operation in the middle would shift every
// later slot onto the wrong description.
enum Slot { opGetServerDateTime, opLoginByPassword, opGetTempKey, opGetServerUTCDateTime,
            opLoginByElectronicSignature, opGetTempCode, opLogInBySMSCode };

} // namespace

const std::vector<TOperationDesc> &ILoginOperations()
{
    // GetServerDateTime is the one function (a Double); the rest are procedures whose replies
    // carry only their var parameters.
    static const std::vector<TOperationDesc> operations{
        soapFunction("GetServerDateTime", {}, TParamType::Double),
        soapProcedure("LoginByPassword",
                      {objectParam("AuthorisationData", TAuthorisationData::staticClassInfo(), In),
                       objectParam("AuthorizedUserData", TAuthorizedUserData::staticClassInfo(), IO)}),
        soapProcedure("GetTempKey", {stringParam("TempKey", IO)}),
        soapProcedure("GetServerUTCDateTime", {doubleParam("ServerDateTime", IO)}),
        soapProcedure("LoginByElectronicSignature",
                      {objectParam("AuthorisationData", TAuthorisationDataEDS::staticClassInfo(), In),
                       objectParam("AuthorizedUserData", TAuthorizedUserData::staticClassInfo(), IO),
                       objectParam("SignerCertificateData", CryptoClasses::TSignerCertificateData::staticClassInfo(),
                                   IO)}),
        soapProcedure("GetTempCode", {stringParam("ALogin", In), stringParam("APasswordHash", In),
                                      intParam("AIDTrader", IO)}),
        soapProcedure("LogInBySMSCode",
                      {objectParam("AuthorisationData", TAuthorisationDataPhone::staticClassInfo(), In),
                       objectParam("AuthorizedUserData", TAuthorizedUserData::staticClassInfo(), IO)}),
    };
    return operations;
}

// Searches the seven entries in order for an exact name match and gives nullptr for a name that no
// operation has.
const TOperationDesc *FindILoginOperation(QAnyStringView name)
{
    const auto &ops = ILoginOperations();
    const auto it = std::find_if(ops.begin(), ops.end(),
                                 [&](const TOperationDesc &op) { return QAnyStringView(op.name) == name; });
    return it == ops.end() ? nullptr : &*it;
}

QString ILoginURL(const QString &loginURL)
{
    return loginURL.trimmed() + QLatin1String(ILoginEndpointSuffix);
}

std::unique_ptr<THTTPRIO> NewLoginRIO(const QString &loginURL, const TTransportOptions &options)
{
    return std::make_unique<THTTPRIO>(ILoginURL(loginURL), QString::fromLatin1(ILoginNameSpace), options);
}

void ILogin::LoginByPassword(const TAuthorisationData &AuthorisationData, TAuthorizedUserData &AuthorizedUserData)
{
    // The request object is sent from a copy: the RIO takes objects by pointer.
    TAuthorisationData sent(AuthorisationData);
    m_rio.invoke(ILoginOperations()[opLoginByPassword],
                 {static_cast<TRemotable *>(&sent), static_cast<TRemotable *>(&AuthorizedUserData)});
}

double ILogin::GetServerDateTime()
{
    double result = 0;
    m_rio.invoke(ILoginOperations()[opGetServerDateTime], {}, &result);
    return result;
}

void ILogin::GetTempKey(QString &TempKey)
{
    // TempKey is passed as a plain QString pointer, to match its string description, and the key
    // from the reply replaces its contents.
    m_rio.invoke(ILoginOperations()[opGetTempKey], {&TempKey});
}

void ILogin::LoginByElectronicSignature(const TAuthorisationDataEDS &AuthorisationData,
                                        TAuthorizedUserData &AuthorizedUserData,
                                        CryptoClasses::TSignerCertificateData &SignerCertificateData)
{
    // Only the request is copied; AuthorizedUserData and SignerCertificateData are the caller's
    // own objects, so the reply fills them in place.
    TAuthorisationDataEDS sent(AuthorisationData);
    m_rio.invoke(ILoginOperations()[opLoginByElectronicSignature],
                 {static_cast<TRemotable *>(&sent), static_cast<TRemotable *>(&AuthorizedUserData),
                  static_cast<TRemotable *>(&SignerCertificateData)});
}
