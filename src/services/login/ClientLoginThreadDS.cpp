/*
 * Runs the signature and identity-card sign-ins and the certificate listing, each as a worker
 * thread, and keeps the process-wide default settings of the local signing service. A sign-in's
 * Poll connects to ILogin, fetches a temporary key and the server's time, has the subclass sign
 * the key on a signing core made for this attempt, then sends the signed key and takes the reply.
 * The container worker gets a container and its password from the form and wipes the password once
 * signing ends. The card worker reads only the shared inputs. The listing thread runs a lister
 * function and hands back the list or the error's message.
 */
#include "services/login/ClientLoginThreadDS.h"

#include "crypto/Secrets.h"
#include "services/login/LoginIntf.h"
#include "services/pathloader/TransportErrorText.h"
#include "services/signing/IdCardOperation.h"
#include "services/signing/kvrSSVCore.h"
#include "soap/SoapErrors.h"
#include "ui/SlotGuard.h"

#include <mutex>
#include <optional>

// Copies only the server, port, the two timeouts and the card reader's address; each caller
// applies them to a core it has just made.
void TSigningServiceSettings::ApplyTo(TSimpleSignVerify &core) const
{
    core.CryptoServer = CryptoServer;
    core.CryptoPort = CryptoPort;
    core.CryptoSendTimeOut = CryptoSendTimeOut;
    core.CryptoReciveTimeOut = CryptoReciveTimeOut;
    core.IdCardReaderURL = IdCardReaderURL;
}

namespace {

// g_settings is read and written only under this mutex. It stays empty until
// SetDefaultSigningServiceSettings is called, and the defaults below apply until then.
std::mutex g_settingsMutex;
std::optional<TSigningServiceSettings> g_settings;

} // namespace

TSigningServiceSettings DefaultSigningServiceSettings()
{
    {
        // A copy is returned while the lock is held; building the defaults needs no shared state,
        // so the lock ends before that.
        std::lock_guard lock(g_settingsMutex);
        if (g_settings)
            return *g_settings;
    }
    TSigningServiceSettings s;
    // Only the card reader's address gets a default; every other field keeps the initial value of
    // TSigningServiceSettings.
    s.IdCardReaderURL = QString::fromLatin1(DefaultIdCardReaderURL);
    return s;
}

void SetDefaultSigningServiceSettings(const TSigningServiceSettings &settings)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

// ---------------------------------------------------------------------------------------------

TSignatureLoginThread::TSignatureLoginThread(QObject *AOwner, TSendDataToLoginComponenent ASendDataToComponent,
                                             TSendErrorToLoginComponent ASendErrorToComponent,
                                             const TSigningServiceSettings &ASigning, const TTransportOptions &AOptions,
                                             const QString &ASystemProxy)
    : TLoginAttemptThread(AOwner, std::move(ASendDataToComponent), std::move(ASendErrorToComponent), AOptions,
                          ASystemProxy),
      FSigning(ASigning)
{
}

void TSignatureLoginThread::Poll()
{
    ConnectToService();
    ILogin login(HTTPRIO());
    // The key and the time are fetched before signing because SignTempKey reads both FTempKey and
    // FSigningTime.
    CallService([&] { login.GetTempKey(FTempKey); });
    CallService([&] { FSigningTime = login.GetServerDateTime(); });
    {
        // Made on this thread and used only here.
        TSimpleSignVerify core;
        FSigning.ApplyTo(core);
        SignTempKey(core);
    }
    // An attempt stopped during signing makes no sign-in call and takes no reply.
    if (Stopped())
        return;

    TAuthorisationDataEDS request;
    request.TempKey = FTempKey;
    request.TempKeySignature = FEncodedTempKeySignature;
    request.IDApplication = FSoftwareID;
    request.ApplicationVersion = FVersion;
    TAuthorizedUserData reply;
    CryptoClasses::TSignerCertificateData signer; // sent empty, not read
    CallService([&] { login.LoginByElectronicSignature(request, reply, signer); });
    TakeReply(reply);
}

QStringList TSignatureLoginThread::Secrets() const
{
    // This worker holds no password digest, so only the session key and the proxy password are
    // blanked from texts.
    return {FSessionKey, FProxyPassword};
}

void TSignatureLoginThread::HandleThreadException(std::exception_ptr error)
{
    // Unlike the password worker, every failure text goes through WithoutSecrets, a service's
    // fault included.
    const QString text = WithoutSecrets(ExceptionMessage(error), Secrets());
    TServiceThread::HandleThreadException(SameFailureWithText(error, text));
}

// ---------------------------------------------------------------------------------------------

TClienLoginThreadDS::TClienLoginThreadDS(QObject *AOwner,
                                         ClientLoginThreadDS::TGetDataFromLoginComponent AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent,
                                         const TSigningServiceSettings &ASigning, const TTransportOptions &AOptions,
                                         const QString &ASystemProxy)
    : TSignatureLoginThread(AOwner, std::move(ASendDataToComponent), std::move(ASendErrorToComponent), ASigning, AOptions,
                            ASystemProxy),
      FGetDataFromComponent(std::move(AGetDataFromComponent))
{
}

TClienLoginThreadDS::~TClienLoginThreadDS()
{
    Secrets::Wipe(FPassword);
}

void TClienLoginThreadDS::ReadInputs()
{
    if (!FGetDataFromComponent)
        return;
    // The previous container and password are cleared before the callback fills them, so nothing
    // from an earlier attempt is carried over.
    FContainerInfo = TContainerInfo();
    Secrets::Wipe(FPassword);
    ClearInputs();
    FGetDataFromComponent(FContainerInfo, FPassword, FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName,
                          FProxyPassword);
}

void TClienLoginThreadDS::SignTempKey(TSimpleSignVerify &core)
{
    const QByteArray text = TSimpleSignVerify::StringToCodePage(FTempKey);
    QByteArray signature;
    TCertInfo certificate;
    try {
        core.SignByCont(&FContainerInfo, FPassword, text, signature, &certificate, FSigningTime);
    } catch (...) {
        Secrets::Wipe(FPassword);
        Secrets::ScrubStack();
        throw;
    }
    Secrets::Wipe(FPassword);
    // What the signing left below this frame (the service request's serializer buffers, the
    // converters' scratch) goes too.
    Secrets::ScrubStack();
    TSimpleSignVerify::EncodeMIME(signature, FEncodedTempKeySignature);
    // The prefix is the container's provider type, added after MIME encoding, the same step the
    // card worker takes.
    AddProviderTypePrefix(FEncodedTempKeySignature, static_cast<int>(FContainerInfo.ProviderType));
}

// ---------------------------------------------------------------------------------------------

TClienLoginThreadIDCard::TClienLoginThreadIDCard(QObject *AOwner,
                                                 ClientLoginThreadIDCard::TGetDataFromLoginComponent AGetDataFromComponent,
                                                 TSendDataToLoginComponenent ASendDataToComponent,
                                                 TSendErrorToLoginComponent ASendErrorToComponent,
                                                 const TSigningServiceSettings &ASigning,
                                                 const TTransportOptions &AOptions, const QString &ASystemProxy)
    : TSignatureLoginThread(AOwner, std::move(ASendDataToComponent), std::move(ASendErrorToComponent), ASigning, AOptions,
                            ASystemProxy),
      FGetDataFromComponent(std::move(AGetDataFromComponent))
{
}

void TClienLoginThreadIDCard::ReadInputs()
{
    if (!FGetDataFromComponent)
        return;
    ClearInputs();
    FGetDataFromComponent(FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName, FProxyPassword);
}

void TClienLoginThreadIDCard::SignTempKey(TSimpleSignVerify &core)
{
    // SignByIDCard fills both the encoded signature and FProviderType, so the prefix uses the type
    // the card reported.
    core.SignByIDCard(TSimpleSignVerify::StringToCodePage(FTempKey), FEncodedTempKeySignature, FProviderType,
                      FSigningTime);
    AddProviderTypePrefix(FEncodedTempKeySignature, FProviderType);
}

// ---------------------------------------------------------------------------------------------

TCertificateLister SigningCoreCertificateLister(const TSigningServiceSettings &settings)
{
    // The settings are captured by value, so the listing thread never reads the form's copy.
    // Entries without Info are skipped, and each entry that is kept is named by its container
    // name.
    return [settings] {
        TSimpleSignVerify core;
        settings.ApplyTo(core);
        TContainerList found;
        core.GetContainerList(found, coListWithCert);
        TCertificateList list;
        for (const TContainerListEntry &entry : found) {
            if (entry.Info)
                list.push_back({entry.Info->ContainerName, *entry.Info});
        }
        return list;
    };
}

TCertificateListThread::TCertificateListThread(QObject *AOwner, TCertificateLister ALister, TReceiveList AReceiveList,
                                               TReceiveError AReceiveError)
    : TServiceThread(AOwner, QString::fromLatin1(ILoginNameSpace)),
      FLister(std::move(ALister)),
      FReceiveList(std::move(AReceiveList)),
      FReceiveError(std::move(AReceiveError))
{
}

void TCertificateListThread::Poll()
{
    // Poll only fills FList; DeliverData hands it to the receiver afterwards.
    FList = FLister();
}

void TCertificateListThread::DeliverData()
{
    if (FReceiveList)
        FReceiveList(FList);
}

void TCertificateListThread::DeliverError()
{
    // Only the failure's message is passed on, not the exception itself; with no receiver or no
    // stored failure nothing is sent.
    if (FReceiveError && FException)
        FReceiveError(ExceptionMessage(FException));
}
