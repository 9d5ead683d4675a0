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
    bool HoldsAvestLibrary() const { return m_avest.IsLoaded(); }

private:
    void EnsureProvidersChecked();
    void AddContainer(TContainerList &list, const QString &name, std::uint32_t type);
    void SignByAvest(const TContainerInfo &container, const QByteArray &content, QByteArray &signature, TCertInfo &certInfo);
    void SignByCryptoApi(const TContainerInfo &container, const QString &password, const QByteArray &content,
                         QByteArray &signature, TCertInfo *certInfo, TDateTime signingTime);
    void CheckAvestResult(const QString &funcName, AvCmResult code, AvCmHandle session) const;

    bool FIsAvestChecked = false;
    bool FIsAvestExists = false;
    bool FIsAvestBelProExists = false;
    TAvestLibrary m_avest;
    std::vector<Crypto::TProvider> m_providers; // those of type above 24, in enumeration order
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
