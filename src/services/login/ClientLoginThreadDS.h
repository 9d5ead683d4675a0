#pragma once

// The two signature sign-in workers and the certificate listing of the sign-in form, each on its
// own thread. The signature worker signs the service's one-time key with a key container, the
// identity-card worker has the card sign it through the local card service; both then sign in
// with LoginByElectronicSignature. Each keeps its own copy of what it signs with, so the form may
// go away while it runs.

#include "services/ServiceThread.h"
#include "services/login/ClientLoginThread.h"
#include "services/signing/CertRecords.h"

#include "Exception.h"

#include <QString>

#include <functional>
#include <vector>

class TSimpleSignVerify;

// Where the signing core of the sign-in finds the local signing service and the card service.
struct TSigningServiceSettings
{
    QString CryptoServer = QStringLiteral("127.0.0.1");
    int CryptoPort = 49018;
    int CryptoSendTimeOut = 300;
    int CryptoReciveTimeOut = 600;
    QString IdCardReaderURL;

    // A signing core set up with these settings.
    void ApplyTo(TSimpleSignVerify &core) const;
};

// The settings of the sign-in's signing cores: the local services on the loopback address, on
// their usual ports unless other settings were set for the process.
TSigningServiceSettings DefaultSigningServiceSettings();
void SetDefaultSigningServiceSettings(const TSigningServiceSettings &settings);

namespace ClientLoginThreadDS {
using TGetDataFromLoginComponent =
    std::function<void(TContainerInfo &ContainerInfo, QString &Password, QString &SoftwareID, QString &Version,
                       QString &LoginURL, QString &Proxy, QString &ProxyUserName, QString &ProxyPassword)>;
}
namespace ClientLoginThreadIDCard {
using TGetDataFromLoginComponent =
    std::function<void(QString &SoftwareID, QString &Version, QString &LoginURL, QString &Proxy, QString &ProxyUserName,
                       QString &ProxyPassword)>;
}

// The common part of the two signature workers: the one-time key, the service's time, the
// signature sign-in and the delivery. The mode's signing is SignTempKey.
class TSignatureLoginThread : public TLoginAttemptThread
{
protected:
    TSignatureLoginThread(QObject *AOwner, TSendDataToLoginComponenent ASendDataToComponent,
                          TSendErrorToLoginComponent ASendErrorToComponent, const TSigningServiceSettings &ASigning,
                          const TTransportOptions &AOptions, const QString &ASystemProxy);

    void Poll() override;
    void HandleThreadException(std::exception_ptr error) override;

    // Signs FTempKey's Windows-1251 bytes into FEncodedTempKeySignature, prefix included.
    virtual void SignTempKey(TSimpleSignVerify &core) = 0;
    // Secrets of the attempt kept out of error texts.
    virtual QStringList Secrets() const;

    QString FTempKey;
    double FSigningTime = 0;
    QString FEncodedTempKeySignature;
    TSigningServiceSettings FSigning;
};

class TClienLoginThreadDS final : public TSignatureLoginThread
{
public:
    TClienLoginThreadDS(QObject *AOwner, ClientLoginThreadDS::TGetDataFromLoginComponent AGetDataFromComponent,
                        TSendDataToLoginComponenent ASendDataToComponent, TSendErrorToLoginComponent ASendErrorToComponent,
                        const TSigningServiceSettings &ASigning = DefaultSigningServiceSettings(),
                        const TTransportOptions &AOptions = {}, const QString &ASystemProxy = {});
    ~TClienLoginThreadDS() override;

protected:
    void ReadInputs() override;
    void SignTempKey(TSimpleSignVerify &core) override;

private:
    TContainerInfo FContainerInfo; // the worker's own copy
    QString FPassword;             // wiped once the key is signed
    ClientLoginThreadDS::TGetDataFromLoginComponent FGetDataFromComponent;
};

class TClienLoginThreadIDCard final : public TSignatureLoginThread
{
public:
    TClienLoginThreadIDCard(QObject *AOwner, ClientLoginThreadIDCard::TGetDataFromLoginComponent AGetDataFromComponent,
                            TSendDataToLoginComponenent ASendDataToComponent,
                            TSendErrorToLoginComponent ASendErrorToComponent,
                            const TSigningServiceSettings &ASigning = DefaultSigningServiceSettings(),
                            const TTransportOptions &AOptions = {}, const QString &ASystemProxy = {});

protected:
    void ReadInputs() override;
    void SignTempKey(TSimpleSignVerify &core) override;

private:
    int FProviderType = 0;
    ClientLoginThreadIDCard::TGetDataFromLoginComponent FGetDataFromComponent;
};

// One certificate the signature mode can sign with: the text of its item and its container.
struct TCertificateListEntry
{
    QString ContainerName;
    TContainerInfo Info;
};
using TCertificateList = std::vector<TCertificateListEntry>;
// Lists the certificates; runs on the listing thread and may take minutes (the local signing
// service's time-outs).
using TCertificateLister = std::function<TCertificateList()>;

// The signers the signing core finds with a certificate (coListWithCert).
TCertificateLister SigningCoreCertificateLister(const TSigningServiceSettings &settings);

// Lists the certificates off the main thread and hands the list, or the failure, to the owner.
class TCertificateListThread final : public TServiceThread
{
public:
    using TReceiveList = std::function<void(TCertificateList &List)>;
    using TReceiveError = std::function<void(const QString &Message)>;

    TCertificateListThread(QObject *AOwner, TCertificateLister ALister, TReceiveList AReceiveList,
                           TReceiveError AReceiveError);

protected:
    void Poll() override;
    void DeliverData() override;
    void DeliverError() override;

private:
    TCertificateLister FLister;
    TReceiveList FReceiveList;
    TReceiveError FReceiveError;
    TCertificateList FList;
};
