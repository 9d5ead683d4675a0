#pragma once

// TSimpleSignVerify: finds the trader's signers and makes detached signatures with them. Four
// kinds of signer: key containers of the crypto providers (PKCS#11 tokens on Linux), containers
// of the Avest provider signed through the vendor library when it is installed, certificates of
// the local signing service (provider type 99999, "Contact") and the identity card (type 424).
// An instance is used by one thread at a time.

#include "crypto/CryptoApi.h"
#include "services/signing/AvestLibrary.h"
#include "services/signing/CertFill.h"
#include "services/signing/CertRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

enum TChainEngine { ceCurrentUser, ceLocalMachine };
enum TSiteCRL { scStore, scFile };
enum TSignContainerList { coListWithCert, coListWithoutCert, coListAll, coListOnlyContainerCert };

using ArrayofProvidersType = std::vector<std::uint32_t>;

// One entry of a container list: the name and the container's description, owned by the list.
struct TContainerListEntry
{
    QString Name;
    std::unique_ptr<TContainerInfo> Info;
};
using TContainerList = std::vector<TContainerListEntry>;

inline constexpr std::uint32_t ServiceProviderType = 99999;
inline constexpr int IDCardProviderType = 424;

class TSimpleSignVerify : public QObject
{
    Q_OBJECT

public:
    explicit TSimpleSignVerify(QObject *owner = nullptr);
    ~TSimpleSignVerify() override;

    // Fixed text: assigning any value keeps it.
    QString About() const { return QStringLiteral("KVRA ClientDSLogin v0.8"); }
    void setAbout(const QString &) {}

    TChainEngine ChainEngine = ceCurrentUser;
    TSiteCRL SiteCRL = scStore;
    QString DirectoryCRL;
    int CryptoPort = 49018;
    QString CryptoServer = QStringLiteral("127.0.0.1");
    int CryptoSendTimeOut = 300;
    int CryptoReciveTimeOut = 600;
    QString IdCardReaderURL;
    // The vendor library's file: the program INI's [Signing] AvestLibrary, else the default name.
    QString AvestLibraryFile;

    ArrayofProvidersType GetCryptoProvidersType();
    void GetContainerList(TContainerList &slContainerList, TSignContainerList signCont);
    void GetContainerInfo(const QString &sContainerNameUnique, TContainerInfo &ContainerInfo, std::uint32_t iProviderType);
    // ACertificateInfo may be null on the crypto API's path only.
    void SignByCont(const TContainerInfo *AContainerInfo, const QString &APassword, const QByteArray &ATextStream,
                    QByteArray &ASignatureStream, TCertInfo *ACertificateInfo, TDateTime ASigningTime);
    void SignByIDCard(const QByteArray &ATextStream, QString &AEncodedSignature, int &AProviderType, TDateTime ASigningTime);
    // Batch signing: texts (or their base64) separated by "@!@!@!", signatures likewise, each with
    // its provider-type prefix.
    void SignStringArrayByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                               const QString &AEncodedFilesList, QString &AEncodedSignaturesList,
                               TCertInfo *ACertificateInfo, TDateTime ASigningTime, bool ISStringInBASE64);
    void SignStringArrayByIDCRD(const QString &aEncodedFilesList, QString &aEncodedSignaturesList, bool ISStringInBASE64);
    // Verifies a detached signature over msText. The first form asks for type 421 (the vendor
    // library when it is held) with the local service's default address; the second uses this
    // component's service settings. By type: 99999 the local signing service's verdict, 420 to 424
    // the vendor library while it is held, any other the crypto API with the signer's chain (engine
    // ChainEngine) and, with SiteCRL scFile, the revocation files under DirectoryCRL. A signature the
    // crypto API or the library rejects raises; SignValid and CertValid false are verdicts.
    void Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo, TCertInfo *CertificateInfo,
                TDateTime RevocationCheckingTime);
    void Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo, TCertInfo *CertificateInfo,
                int iProviderType, TDateTime RevocationCheckingTime);
    void Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo, TCertInfo *CertificateInfo,
                int iProviderType, const QString &ipAddressCS, int portCS, int sendTimeoutCS, int reciveTimeoutCS,
                TDateTime RevocationCheckingTime);
    // The certificate against the revocation lists ("*.crl") of the folder and its "*.crl" subfolders
    // (symbolic links to folders are not followed): a current list that revokes it makes CertValid
    // false and adds the reason and time to CertTrustStatusInfoDescription.
    void CheckCertAgainstCRLFiles(const Crypto::TCertContext &cert, const QString &folder, TEDInfo &EDInfo);
    // Signs with the one certificate of the "MY" store whose subject names sSignerNameAsCertId as
    // whole words (letter case aside); none or several such certificates raise.
    void SignByCert(const QString &sSignerNameAsCertId, const QString &sPassword, const QByteArray &msText,
                    QByteArray &msSignature, TCertInfo *CertificateInfo);
    // New keys from the local signing service: the certificate request and both public keys.
    void GenerateContactKeys(const QByteArray &ASubscriberInfo, QByteArray &ACertificateRequest, QString &ASignPublicKey,
                             QString &ACrptPublicKey);
    // Hands an attribute certificate to the vendor library.
    void ImportAvestAttrCertifite(const QByteArray &ACertificate);
    void CheckIsCryptoServiceLive(bool &AIsCryptoSErviceLive, QString &ACheckMessage);
    void GetCertificateList(QStringList &slCertificateList);
    void GetCertificateInfoFromStream(const QByteArray &msCertificate, TCertInfo &CertificateInfo);
    void GetCertificateInfoFromFile(const QString &sCertFileName, TCertInfo &CertificateInfo);

    static bool EncodeMIME(const QByteArray &InStream, QString &Str64);
    static bool DecodeMIME(const QString &Str64, QByteArray &OutStream);
    static void AnsiStringToMemoryStream(const QByteArray &InStr, QByteArray &OutStream);
    // Raises EFOpenError when the file cannot be read.
    static void LoadMemoryStreamFromFile(QByteArray &PMStream, const QString &FileName);
    // The text in the system's ANSI code page (Windows-1251; characters it lacks become "?").
    static QByteArray StringToCodePage(const QString &text);

    // The attributes of an Avest attribute certificate merged into the subject lines.
    void MergeAvestCertAttributes(AvCmHandle Session, AvCmHandle Cert, TCertInfo &CertInfo);

    // Whether this instance holds the vendor library (for tests).
    bool HoldsAvestLibrary() const { return FAvest.IsLoaded(); }

private:
    void EnsureProvidersChecked();
    void AddContainer(TContainerList &list, const QString &name, std::uint32_t type);
    void SignByAvest(const TContainerInfo &container, const QByteArray &content, QByteArray &signature, TCertInfo &certInfo);
    void SignByCryptoApi(const TContainerInfo &container, const QString &password, const QByteArray &content,
                         QByteArray &signature, TCertInfo *certInfo, TDateTime signingTime);
    void CheckAvestResult(const QString &funcName, AvCmResult code, AvCmHandle session) const;
    // One message signed in an open session; the attribute certificates are attached when asked.
    void SignAvestMessage(AvCmHandle session, const QByteArray &content, bool attachAttributeCerts, QByteArray &signature,
                          TCertInfo &certInfo);
    void CheckCRLSettings() const;
    void VerifyByService(const QByteArray &text, const QByteArray &signature, TEDInfo &info, TCertInfo *certInfo,
                         const QString &host, int port, int sendTimeout, int reciveTimeout);
    void VerifyByAvest(const QByteArray &text, const QByteArray &signature, TEDInfo &info, TCertInfo *certInfo,
                       TDateTime revocationCheckingTime);
    void VerifyByCryptoApi(const QByteArray &text, const QByteArray &signature, TEDInfo &info, TCertInfo *certInfo,
                           int providerType);

    bool FIsAvestChecked = false;
    bool FIsAvestExists = false;
    bool FIsAvestBelProExists = false;
    TAvestLibrary FAvest;
    std::vector<Crypto::TProvider> FProviders; // those of type above 24, in enumeration order
};

// A file that cannot be opened for reading.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// S becomes the decimal provider type, "!!!" and the old S.
void AddProviderTypePrefix(QString &S, int AProviderType);
// The running program's version in the Windows "a.b.c.d" form.
QString GetAppFileVersion();
// The program INI's [Signing] AvestLibrary, else the vendor library's default file name.
QString AvestLibraryFileSetting();

// The text of a file that cannot be opened (error: errno of the attempt): "...используется другим
// процессом." only for a lock or sharing failure; a missing file or a folder says so whatever
// errno held.
QString FileOpenErrorText(const QString &fileName, int error);
