#pragma once

// The sign-in service's interface ILogin: the description of each of its operations (one table,
// in the interface's order) and the typed calls the client makes over THTTPRIO::invoke.

#include "services/login/CryptoClasses.h"
#include "services/login/LoginClasses.h"
#include "soap/HTTPRIO.h"
#include "soap/Operation.h"
#include "soap/Transport.h"

#include <QAnyStringView>
#include <QString>

#include <memory>
#include <vector>

// "urn:" + unit + "-" + interface; SOAPAction is "\"<this>#<op>\"".
inline constexpr const char *ILoginNameSpace = "urn:LoginIntf-ILogin";
// Appended to the sign-in service's base address.
inline constexpr const char *ILoginEndpointSuffix = "/soap/ILoginSRV";

// The seven operations in the interface's order. GetServerDateTime is a function whose result is
// a Double; the others are procedures that answer through their var parameters.
const std::vector<TOperationDesc> &ILoginOperations();
const TOperationDesc *FindILoginOperation(QAnyStringView name);

// The endpoint for the sign-in service's base address (trimmed).
QString ILoginURL(const QString &loginURL);
std::unique_ptr<THTTPRIO> NewLoginRIO(const QString &loginURL, const TTransportOptions &options);

// The typed face of a THTTPRIO bound to ILogin. A refusal arrives as a SOAP Fault.
// Throws ESOAPHTTPException, ERemotableException or ESOAPReplyError.
class ILogin
{
public:
    explicit ILogin(THTTPRIO &rio) : m_rio(rio) {}

    THTTPRIO &rio() const { return m_rio; }

    double GetServerDateTime();
    void LoginByPassword(const TAuthorisationData &AuthorisationData, TAuthorizedUserData &AuthorizedUserData);
    void GetTempKey(QString &TempKey);
    void LoginByElectronicSignature(const TAuthorisationDataEDS &AuthorisationData, TAuthorizedUserData &AuthorizedUserData,
                                    CryptoClasses::TSignerCertificateData &SignerCertificateData);

private:
    THTTPRIO &m_rio;
};
