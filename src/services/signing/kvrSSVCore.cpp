/*
 * Lists key containers, signs and verifies through three back ends: the signing service reached
 * over the network (ServiceProviderType), the Avest vendor library bound at run time, and the
 * platform crypto API. GetCryptoProvidersType records the installed providers in FProviders and
 * the FIsAvest flags, and binds the vendor library into FAvest when an Avest provider is found.
 * SignByCont, SignStringArrayByCont, Verify and ImportAvestAttrCertifite call
 * EnsureProvidersChecked first, because each picks its back end by provider type and by whether
 * FAvest is loaded. Containers are described into TContainerInfo for signing. Verification fills
 * TEDInfo and TCertInfo, and with SiteCRL set to scFile also checks CRL files from a folder.
 */
#include "services/signing/kvrSSVCore.h"

#include "crypto/Secrets.h"
#include "ini/IniFile.h"
#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/CryptoOperation.h"
#include "services/signing/IdCardOperation.h"
#include "services/signing/Wcrypt2Errors.h"
#include "text/Windows1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// With a ProviderTypeAvestBelPro provider installed, GetContainerList does not list the containers
// of ProviderTypeHiddenByBelPro providers.
constexpr std::uint32_t ProviderTypeAvestBelPro = 423;
constexpr std::uint32_t ProviderTypeHiddenByBelPro = 422;
// Refusal shared by single, batch and ID-card signing: no signature is made of empty content.
const QString kEmptyContent = QStringLiteral("Нельзя подписывать пустые файлы");

// Raises when a pointer that a path needs is null, before anything dereferences it.
void Require(bool assigned)
{
    if (!assigned)
        throw Exception(QStringLiteral("Assertion failed"));
}

// Case-insensitive substring test of a provider's name. Together with FAvest.IsLoaded it selects
// the vendor library path for signing and for the PinRequired flag.
bool IsAvestName(const QString &providerName)
{
    return providerName.toUpper().contains(QStringLiteral("AVEST CSP"));
}

// The signing time as the signature carries it: 0 is the local wall-clock time; any other value
// is taken field by field, with no time-zone conversion.
QDateTime DateTimeToFileTime(TDateTime value)
{
    // For 0 the local date and time fields are kept and only labelled UTC, so nothing shifts them
    // when they become the signature's time. A non-zero value goes through DateTimeToQDateTime.
    if (value == 0) {
        const QDateTime local = QDateTime::currentDateTime();
        return QDateTime(local.date(), local.time(), Qt::UTC);
    }
    return DateTimeToQDateTime(value);
}

// Closes a vendor handle when it goes out of scope, whatever path leaves it.
class TAvestHandle
{
public:
    // Owns one vendor handle: out() gives the library the slot to fill, and the destructor closes
    // the handle. The entry points are held by reference, so the handle must not outlive the
    // FAvest that supplied them.
    TAvestHandle(const AvestEntryPoints &api, AvCmHandle handle = 0) : m_api(api), m_handle(handle) {}
    ~TAvestHandle() { close(); }
    TAvestHandle(const TAvestHandle &) = delete;
    TAvestHandle &operator=(const TAvestHandle &) = delete;
    AvCmHandle *out() { return &m_handle; }
    AvCmHandle get() const { return m_handle; }
    // Zeroes the handle after closing, so an explicit close followed by the destructor closes only
    // once, and a handle the library never filled is not closed at all.
    void close()
    {
        if (m_handle != 0)
            m_api.AvCmCloseHandle(m_handle, 0);
        m_handle = 0;
    }

private:
    const AvestEntryPoints &m_api;
    AvCmHandle m_handle;
};

// Works like TAvestHandle but ends a login: AvCmLogout runs in the destructor only when AvCmLogin
// filled the session, so a failed login is not logged out.
class TAvestSession
{
public:
    explicit TAvestSession(const AvestEntryPoints &api) : m_api(api) {}
    ~TAvestSession()
    {
        if (m_session != 0)
            m_api.AvCmLogout(m_session, 0);
    }
    TAvestSession(const TAvestSession &) = delete;
    TAvestSession &operator=(const TAvestSession &) = delete;
    AvCmHandle *out() { return &m_session; }
    AvCmHandle get() const { return m_session; }

private:
    const AvestEntryPoints &m_api;
    AvCmHandle m_session = 0;
};

} // namespace

// The library file name is read from the INI only here, so a later change to the INI takes effect
// only in a new instance.
TSimpleSignVerify::TSimpleSignVerify(QObject *owner) : QObject(owner), AvestLibraryFile(AvestLibraryFileSetting()) {}

// The vendor library reference goes with the instance; the binding lives on while another
// instance holds it.
TSimpleSignVerify::~TSimpleSignVerify() = default;

// Rebuilds FProviders on every call and returns their types in enumeration order, leaving out
// types up to 24. The two Avest flags are only set here, never cleared. FIsAvestChecked records
// that the enumeration ran, so EnsureProvidersChecked does not repeat it.
ArrayofProvidersType TSimpleSignVerify::GetCryptoProvidersType()
{
    ArrayofProvidersType types;
    FProviders.clear();
    Crypto::TProvider provider;
    // A full-width index: the enumeration does not wrap after 255 providers.
    for (std::uint32_t index = 0; Crypto::CryptEnumProviders(index, provider); ++index) {
        if (provider.Type <= 24)
            continue;
        types.push_back(provider.Type);
        FProviders.push_back(provider);
        if (!FIsAvestExists && IsAvestName(provider.Name))
            FIsAvestExists = true;
        if (provider.Type == ProviderTypeAvestBelPro)
            FIsAvestBelProExists = true;
    }
    FIsAvestChecked = true;
    // The library is bound only while none is loaded. When binding fails FAvest is emptied, so the
    // next call tries again.
    if (FIsAvestExists && !FAvest.IsLoaded()) {
        try {
            FAvest = TAvestLibrary::Acquire(AvestLibraryFile);
        } catch (const Exception &e) {
            // A library that loads but cannot be bound is given up silently (Avest containers then
            // sign through the crypto API); a library that cannot be loaded at all is reported.
            if (e.message().startsWith(QStringLiteral("сбой при обращении к AvestCSP")))
                throw;
            FAvest = TAvestLibrary();
        }
    }
    return types;
}

void TSimpleSignVerify::EnsureProvidersChecked()
{
    if (!FIsAvestChecked)
        GetCryptoProvidersType();
}

// GetContainerInfo runs before the entry is added, so a container that raises leaves the list as
// it was.
void TSimpleSignVerify::AddContainer(TContainerList &list, const QString &name, std::uint32_t type)
{
    auto info = std::make_unique<TContainerInfo>();
    GetContainerInfo(name, *info, type);
    list.push_back({name, std::move(info)});
}

// Builds the list in four passes: each provider's containers, then personal-store certificates
// attached to their containers, then removal by signCont, then the service's certificates. The
// service entries come after the removal and are never filtered. A service that does not answer
// only leaves them out, without an error.
void TSimpleSignVerify::GetContainerList(TContainerList &slContainerList, TSignContainerList signCont)
{
    slContainerList.clear();
    GetCryptoProvidersType();

    // Each provider's own containers (several token modules may share a type). A provider that
    // cannot be opened is skipped, and so is a container that cannot be described: neither ends
    // the listing.
    for (const Crypto::TProvider &provider : FProviders) {
        if (provider.Type == ProviderTypeHiddenByBelPro && FIsAvestBelProExists)
            continue;
        QStringList names;
        if (!Crypto::EnumContainers(provider, names))
            continue;
        for (const QString &name : names) {
            try {
                AddContainer(slContainerList, name, provider.Type);
            } catch (const std::exception &) {
            }
        }
    }

    // The store pass needs something to attach to. It is skipped for coListOnlyContainerCert,
    // which then keeps only certificates found in the containers themselves.
    if (!slContainerList.empty() && signCont != coListOnlyContainerCert) {
        std::vector<Crypto::TStoreCertificate> store;
        // A store that cannot be opened raises and ends the listing, unlike the errors of single
        // certificates below, which are swallowed.
        CheckCryptoResult(Crypto::OpenPersonalStore(store));
        for (const Crypto::TStoreCertificate &certificate : store) {
            try {
                if (!certificate.HasKeyProvInfo)
                    continue;
                const Crypto::TKeyProvInfo &link = certificate.KeyProvInfo;
                {
                    // The probe only checks that the certificate's key container opens and is
                    // released at the end of its block. A certificate whose container cannot be
                    // opened is not attached.
                    Crypto::TCryptContext probe;
                    if (!probe.Acquire(link.ContainerName, link.ProviderName, link.ProviderType))
                        continue;
                }
                // Matches by container name, letter case aside, and by provider type; only the
                // first matching entry takes the certificate.
                for (TContainerListEntry &entry : slContainerList) {
                    if (entry.Name.compare(link.ContainerName, Qt::CaseInsensitive) != 0
                        || entry.Info->ProviderType != link.ProviderType)
                        continue;
                    TCertInfo certInfo;
                    FillCertInfoFromContext(certificate.Cert, certInfo);
                    entry.Info->LoadCertAsCertStor(certificate.Cert.Encoded());
                    entry.Info->CertStorName = certInfo.CertName;
                    break;
                }
            } catch (const std::exception &) {
            }
        }
    }

    // Walks backwards: erase returns the element after the removed one, which was already
    // examined, and the next decrement reaches the one before it.
    for (auto it = slContainerList.end(); it != slContainerList.begin();) {
        --it;
        bool remove = false;
        switch (signCont) {
        case coListWithCert:
        case coListOnlyContainerCert:
            // coListWithCert and coListOnlyContainerCert keep entries with an available
            // certificate, coListWithoutCert keeps entries whose container holds none, and
            // coListAll keeps every entry.
            remove = !it->Info->CertData().IsAvailable;
            break;
        case coListWithoutCert:
            remove = it->Info->IsCertInCont();
            break;
        case coListAll:
            break;
        }
        if (remove)
            it = slContainerList.erase(it);
    }

    TArrayCertificateInfo descriptions;
    QString message;
    // Service entries carry the subject as name, the service's certificate ID as FQCN and
    // IsPasswordSet true. So SignByCont sends that ID, and TSignED asks for a password for them.
    if (CSGetCertificateList(descriptions, message, CryptoServer, CryptoPort, CryptoSendTimeOut, CryptoReciveTimeOut)) {
        for (const TCertificateInfo &description : descriptions) {
            auto info = std::make_unique<TContainerInfo>();
            info->ContainerName = description.CertSubjectName();
            info->ProviderType = ServiceProviderType;
            info->ProviderName = QStringLiteral("Contact");
            info->IsPasswordSet = true;
            info->FQCN = description.IDCertificate;
            slContainerList.push_back({description.CertSubjectName(), std::move(info)});
        }
    }
}

// FQCN and type are set before the container is opened, so after a raise the caller's description
// still names it. A container with a signature key records AT_SIGNATURE, and one with only an
// exchange key records AT_KEYEXCHANGE. One with neither also keeps AT_KEYEXCHANGE but returns
// without a certificate. A certificate that cannot be read or parsed is left out silently.
void TSimpleSignVerify::GetContainerInfo(const QString &sContainerNameUnique, TContainerInfo &ContainerInfo,
                                         std::uint32_t iProviderType)
{
    ContainerInfo.FQCN = sContainerNameUnique;
    ContainerInfo.ProviderType = iProviderType;
    Crypto::TCryptContext context;
    // The container is opened by its unique name alone, and the provider name is then taken from
    // the opened context.
    CheckCryptoResult(context.Acquire(sContainerNameUnique, QString(), iProviderType));
    ContainerInfo.ContainerName = context.ContainerName();
    ContainerInfo.ProviderName = context.ProviderName();
    ContainerInfo.IsPasswordSet = true;
    // The vendor library, while held, signs its containers with its own login.
    ContainerInfo.PinRequired = context.PinRequired() && !(IsAvestName(ContainerInfo.ProviderName) && FAvest.IsLoaded());
    if (context.HasUserKey(Crypto::AT_SIGNATURE)) {
        ContainerInfo.KeySpecification = Crypto::AT_SIGNATURE;
    } else {
        ContainerInfo.KeySpecification = Crypto::AT_KEYEXCHANGE;
        if (!context.HasUserKey(Crypto::AT_KEYEXCHANGE))
            return;
    }
    try {
        const QByteArray certificate = context.Certificate();
        if (!certificate.isEmpty()) {
            Crypto::TCertContext cert;
            CheckCryptoResult(cert.Create(certificate));
            TCertInfo certInfo;
            FillCertInfoFromContext(cert, certInfo);
            ContainerInfo.LoadCertAsCertCont(certificate);
            ContainerInfo.CertContName = certInfo.CertName;
        }
    } catch (const std::exception &) {
    }
}

// Picks the back end in a fixed order: the service by provider type, then the vendor library when
// the provider's name is Avest's and the library is loaded, then the crypto API. The password is
// used by the service and crypto API paths, while the vendor path logs in by itself. Empty content
// raises before anything is sent.
void TSimpleSignVerify::SignByCont(const TContainerInfo *AContainerInfo, const QString &APassword, const QByteArray &ATextStream,
                                   QByteArray &ASignatureStream, TCertInfo *ACertificateInfo, TDateTime ASigningTime)
{
    Require(AContainerInfo != nullptr);
    if (ATextStream.isEmpty())
        throw Exception(kEmptyContent);
    EnsureProvidersChecked();

    if (AContainerInfo->ProviderType == ServiceProviderType) {
        TCertificateInfo description;
        QString message;
        if (!CSSignStream(AContainerInfo->FQCN, APassword, ATextStream, ASigningTime, ASignatureStream, description, message,
                          CryptoServer, CryptoPort, CryptoSendTimeOut, CryptoReciveTimeOut))
            throw Exception(message);
        Require(ACertificateInfo != nullptr);
        FillCertInfoFromServiceCert(*ACertificateInfo, description, nullptr);
        return;
    }
    if (IsAvestName(AContainerInfo->ProviderName) && FAvest.IsLoaded()) {
        Require(ACertificateInfo != nullptr);
        SignByAvest(*AContainerInfo, ATextStream, ASignatureStream, *ACertificateInfo);
        return;
    }
    SignByCryptoApi(*AContainerInfo, APassword, ATextStream, ASignatureStream, ACertificateInfo, ASigningTime);
}

// The certificate details come from the container's stored certificate and are filled before
// login. ProviderType is written after FillCertInfoFromContext, so the caller gets the container's
// type.
void TSimpleSignVerify::SignByAvest(const TContainerInfo &container, const QByteArray &content, QByteArray &signature,
                                    TCertInfo &certInfo)
{
    const AvestEntryPoints &api = FAvest.EntryPoints();
    Crypto::TCertContext cert;
    CheckCryptoResult(cert.Create(container.CertData().CertEncodedData));
    FillCertInfoFromContext(cert, certInfo);
    certInfo.ProviderType = container.ProviderType;

    // Every handle is closed on every path, also when a check raises in the middle.
    TAvestSession session(api);
    CheckAvestResult(QStringLiteral("AvCmLogin"), api.AvCmLogin(nullptr, nullptr, session.out(), 1), 0);
    SignAvestMessage(session.get(), content, true, signature, certInfo);
}

// Opens a message over the content and, when asked, adds each attribute certificate the session
// enumerates, merging its attributes into certInfo. It then signs and reads the result in two
// calls: the first gives the length, and the second fills the buffer and may report fewer bytes,
// which trims it. AVCM_E_NO_ATTR_CERTS from the enumeration is not an error, and the loop ends at
// AVCM_E_NO_MORE_CERTS.
void TSimpleSignVerify::SignAvestMessage(AvCmHandle session, const QByteArray &content, bool attachAttributeCerts,
                                         QByteArray &signature, TCertInfo &certInfo)
{
    const AvestEntryPoints &api = FAvest.EntryPoints();
    TAvestHandle message(api);
    CheckAvestResult(QStringLiteral("AvCmOpenMsg"),
                     api.AvCmOpenMsg(session, content.constData(), static_cast<std::uint32_t>(content.size()),
                                     message.out(), 0x100),
                     session);
    if (attachAttributeCerts) {
        const std::uint32_t filter[3] = {803, 0, 0};
        TAvestHandle enumeration(api);
        const AvCmResult opened = api.AvCmOpenCertEnum(session, 1, filter, enumeration.out(), 0x8000);
        if (opened == 0) {
            std::uint32_t flags = 0x80;
            for (;;) {
                TAvestHandle attributeCert(api);
                const AvCmResult got = api.AvCmEnumGet(enumeration.get(), attributeCert.out(), flags);
                flags = 0x40;
                if (got == AVCM_E_NO_MORE_CERTS)
                    break;
                CheckAvestResult(QStringLiteral("AvCmEnumGetAttr"), got, session);
                const AvCmHandle handle = attributeCert.get();
                CheckAvestResult(QStringLiteral("AvCmMsgSetAttribute"),
                                 api.AvCmMsgSetAttribute(message.get(), 803, &handle, 0, 0, 0), session);
                MergeAvestCertAttributes(session, handle, certInfo);
            }
            enumeration.close();
        } else if (opened != AVCM_E_NO_ATTR_CERTS) {
            CheckAvestResult(QStringLiteral("AvCmOpenCertEnumAttr"), opened, session);
        }
    }
    CheckAvestResult(QStringLiteral("AvCmMsgSign"), api.AvCmMsgSign(message.get(), 0x2100000), session);
    // The output is cleared first, so a failed length query leaves it empty rather than holding an
    // earlier signature.
    signature.clear();
    std::uint32_t length = 0;
    CheckAvestResult(QStringLiteral("AvCmGetMsg1"), api.AvCmGetMsg(message.get(), nullptr, &length, 0x2000), session);
    signature.resize(static_cast<qsizetype>(length));
    CheckAvestResult(QStringLiteral("AvCmGetMsg2"), api.AvCmGetMsg(message.get(), signature.data(), &length, 0x2000),
                     session);
    if (length < static_cast<std::uint32_t>(signature.size()))
        signature.resize(static_cast<qsizetype>(length));
}

// Opens the container by FQCN, not by display name, sets the PIN, and signs detached with the
// container's stored certificate.
void TSimpleSignVerify::SignByCryptoApi(const TContainerInfo &container, const QString &password, const QByteArray &content,
                                        QByteArray &signature, TCertInfo *certInfo, TDateTime signingTime)
{
    if (certInfo)
        certInfo->ProviderType = container.ProviderType;
    Crypto::TCryptContext context;
    CheckCryptoResult(context.Acquire(container.FQCN, QString(), container.ProviderType));
    // The PIN is passed as Windows-1251 bytes (see StringToCodePage). It is wiped before its
    // result is checked, so a refused PIN is wiped as well.
    QByteArray pin = StringToCodePage(password);
    const bool pinSet = context.SetSignaturePin(pin);
    Secrets::Wipe(pin);
    CheckCryptoResult(pinSet);
    // The certificate's link to its key is the context itself here.
    Crypto::TCertContext cert;
    CheckCryptoResult(cert.Create(container.CertData().CertEncodedData));
    CheckCryptoResult(Crypto::SignDetached(context, cert, content, DateTimeToFileTime(signingTime), signature));
    if (certInfo)
        FillCertInfoFromContext(cert, *certInfo);
}

// The content goes to the ID card reader as base64, and ASigningTime is ignored. Any failure, of
// whatever type, is rethrown as the exception that IdCardSignFailure makes from it.
void TSimpleSignVerify::SignByIDCard(const QByteArray &ATextStream, QString &AEncodedSignature, int &AProviderType,
                                     TDateTime ASigningTime)
{
    Q_UNUSED(ASigningTime);
    if (ATextStream.isEmpty())
        throw Exception(kEmptyContent);
    AProviderType = IDCardProviderType;
    try {
        QString content;
        EncodeMIME(ATextStream, content);
        IdCardSignString(content, AEncodedSignature, IdCardReaderURL);
    } catch (...) {
        std::rethrow_exception(IdCardSignFailure(std::current_exception()));
    }
}

// The service counts as live when it answers the certificate list request. On success the message
// is cleared, so it holds text only for a failure.
void TSimpleSignVerify::CheckIsCryptoServiceLive(bool &AIsCryptoSErviceLive, QString &ACheckMessage)
{
    TArrayCertificateInfo descriptions;
    ACheckMessage.clear();
    AIsCryptoSErviceLive = CSGetCertificateList(descriptions, ACheckMessage, CryptoServer, CryptoPort, CryptoSendTimeOut,
                                                CryptoReciveTimeOut);
    if (AIsCryptoSErviceLive)
        ACheckMessage.clear();
}

// One entry per personal-store certificate, in store order, each the subject in the simple name
// form; a store that cannot be opened raises.
void TSimpleSignVerify::GetCertificateList(QStringList &slCertificateList)
{
    slCertificateList.clear();
    std::vector<Crypto::TStoreCertificate> store;
    CheckCryptoResult(Crypto::OpenPersonalStore(store));
    for (const Crypto::TStoreCertificate &certificate : store)
        slCertificateList << Crypto::NameToStr(certificate.Cert.x509(), false, Crypto::TNameForm::Simple);
}

void TSimpleSignVerify::GetCertificateInfoFromStream(const QByteArray &msCertificate, TCertInfo &CertificateInfo)
{
    Crypto::TCertContext cert;
    CheckCryptoResult(cert.Create(msCertificate));
    FillCertInfoFromContext(cert, CertificateInfo);
}

// Maps an errno value to a Russian message. A folder gives the folder text whatever errno says,
// and errno 0 for a file that does not exist gives the not-found text. Example: errno 0 for an
// existing file falls through to the default text with code 0.
QString FileOpenErrorText(const QString &fileName, int error)
{
    // The file library opens a folder and then refuses it, leaving errno as it was.
    const QFileInfo info(fileName);
    if (info.isDir())
        error = EISDIR;
    else if (error == 0 && !info.exists())
        error = ENOENT;
    switch (error) {
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.").arg(fileName);
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Не удается открыть файл %1: файл не найден.").arg(fileName);
    case EACCES:
    case EPERM:
        return QStringLiteral("Не удается открыть файл %1: нет доступа.").arg(fileName);
    case EISDIR:
        return QStringLiteral("Не удается открыть файл %1: это папка, а не файл.").arg(fileName);
    default:
        return QStringLiteral("Не удается открыть файл %1 (код ошибки %2).").arg(fileName).arg(error);
    }
}

void TSimpleSignVerify::GetCertificateInfoFromFile(const QString &sCertFileName, TCertInfo &CertificateInfo)
{
    QFile file(sCertFileName);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        throw Exception(FileOpenErrorText(sCertFileName, error));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Не удается прочитать файл %1.").arg(sCertFileName));
    GetCertificateInfoFromStream(bytes, CertificateInfo);
}

// Base64 on one line with no MIME line breaks; the result is always true.
bool TSimpleSignVerify::EncodeMIME(const QByteArray &InStream, QString &Str64)
{
    Str64 = QString::fromLatin1(InStream.toBase64());
    return true;
}

bool TSimpleSignVerify::DecodeMIME(const QString &Str64, QByteArray &OutStream)
{
    // MIME writes base64 in lines of 76 characters: the line breaks are no part of it. Anything
    // else outside the alphabet still refuses the text.
    QByteArray text = Str64.toLatin1();
    text.removeIf([](char c) { return c == '\r' || c == '\n'; });
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into '?', which lies outside the alphabet, so such
    // text is refused. OutStream is left untouched on any refusal.
    if (!result)
        return false;
    OutStream = *result;
    return true;
}

// Appends, so the stream keeps what it already held.
void TSimpleSignVerify::AnsiStringToMemoryStream(const QByteArray &InStr, QByteArray &OutStream)
{
    OutStream += InStr;
}

// Replaces the stream's content with the whole file. A failure to open raises EFOpenError with
// Qt's own error text, not FileOpenErrorText's.
void TSimpleSignVerify::LoadMemoryStreamFromFile(QByteArray &PMStream, const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Не удается открыть файл \"%1\". %2").arg(FileName, file.errorString()));
    PMStream = file.readAll();
}

// Gives Windows-1251 bytes when ToWindows1251 supplies them; otherwise Latin-1, in which
// characters outside that set become '?'.
QByteArray TSimpleSignVerify::StringToCodePage(const QString &text)
{
    if (std::optional<QByteArray> bytes = ToWindows1251(text))
        return std::move(*bytes);
    return text.toLatin1();
}

void TSimpleSignVerify::CheckAvestResult(const QString &funcName, AvCmResult code, AvCmHandle session) const
{
    FAvest.CheckAvestResult(funcName, code, session);
}

// Adds an attribute certificate's fields to the signer's subject, but only for a certificate
// carrying the OID that hasPermissions tests for. Each attribute then replaces the subject line
// with its OID, or is appended. SubjectString holds one oid=value line per field, each ended by CR
// LF.
void TSimpleSignVerify::MergeAvestCertAttributes(AvCmHandle Session, AvCmHandle Cert, TCertInfo &CertInfo)
{
    const AvestEntryPoints &api = FAvest.EntryPoints();
    QStringDecoder ansi("windows-1251");
    // Two-call read: the first call gives the length, and the second fills a buffer one byte
    // shorter. The result is cut at its first zero byte and decoded as Windows-1251 when that
    // codec is available, Latin-1 otherwise.
    const auto readText = [&](std::uint32_t attribute, std::uint32_t index, const QString &name1, const QString &name2) {
        std::uint32_t length = 0;
        CheckAvestResult(name1, api.AvCmGetCertAttr(Cert, attribute, &index, nullptr, &length, 0), Session);
        QByteArray buffer(length > 0 ? static_cast<qsizetype>(length) - 1 : 0, '\0');
        CheckAvestResult(name2, api.AvCmGetCertAttr(Cert, attribute, &index, buffer.data(), &length, 0), Session);
        const qsizetype end = buffer.indexOf('\0');
        if (end >= 0)
            buffer.truncate(end);
        return ansi.isValid() ? QString(ansi.decode(buffer)) : QString::fromLatin1(buffer);
    };

    std::uint32_t length = 0;
    std::uint32_t count = 0;
    // The attribute count is read the same two-call way, into count.
    CheckAvestResult(QStringLiteral("AvCmGetCertAttrAVCM_ATTR_COUNT1"), api.AvCmGetCertAttr(Cert, 804, nullptr, nullptr, &length, 0),
                     Session);
    CheckAvestResult(QStringLiteral("AvCmGetCertAttrAVCM_ATTR_COUNT2"), api.AvCmGetCertAttr(Cert, 804, nullptr, &count, &length, 0),
                     Session);
    const QString oid1 = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_OID1");
    const QString oid2 = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_OID2");
    bool hasPermissions = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (readText(4162, i, oid1, oid2) == QLatin1String("1.3.6.1.4.1.40346.1"))
            hasPermissions = true;
    }
    if (!hasPermissions)
        return;

    const auto removeSubjectField = [&](const QString &oid) {
        if (CertInfo.SubjectFieldByOIDName(oid).isEmpty())
            return;
        const qsizetype start = CertInfo.SubjectString.indexOf(oid + u'=');
        if (start < 0)
            return;
        const qsizetype lineEnd = CertInfo.SubjectString.indexOf(QStringLiteral("\r\n"), start);
        CertInfo.SubjectString.remove(start, lineEnd < 0 ? CertInfo.SubjectString.size() - start : lineEnd + 2 - start);
    };
    // Skipped only when both the OID and the value are empty.
    const auto appendSubjectField = [&](const QString &oid, const QString &value) {
        if (!oid.isEmpty() || !value.isEmpty())
            CertInfo.SubjectString += oid + u'=' + value + QStringLiteral("\r\n");
    };

    // The first attribute whose OID is one of the address fields removes all five of them from the
    // subject, once. So the attribute certificate's address replaces the certificate's whole
    // address instead of mixing with it.
    bool addressRemoved = false;
    const QStringList address = {QStringLiteral("2.5.4.17"), QStringLiteral("2.5.4.6"), QStringLiteral("2.5.4.8"),
                                 QStringLiteral("2.5.4.7"), QStringLiteral("2.5.4.9")};
    for (std::uint32_t i = 0; i < count; ++i) {
        QString oid = readText(4162, i, oid1, oid2);
        QString value = readText(4163, i, QStringLiteral("AvCmGetCertAttrAVCM_ATTR_AS_STRING1"),
                                 QStringLiteral("AvCmGetCertAttrAVCM_ATTR_AS_STRING2"));
        if (!addressRemoved && address.contains(oid)) {
            addressRemoved = true;
            for (const QString &field : address)
                removeSubjectField(field);
        }
        // For this OID the value is replaced by the fixed text of the first of the three markers
        // found, tested in the order shown. A value with none of them is kept as it is.
        if (oid == QLatin1String("2.5.29.37")) {
            if (value.contains(QStringLiteral("1.2.643.6.3.1.2.1="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.1");
                value = QStringLiteral("Юридическое лицо");
            } else if (value.contains(QStringLiteral("1.2.643.6.3.1.2.2="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.2");
                value = QStringLiteral("Физическое лицо");
            } else if (value.contains(QStringLiteral("1.2.643.6.3.1.2.3="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.3");
                value = QStringLiteral("Индивидуальный предприниматель");
            }
        }
        oid = MapAttributeOID(oid);
        if ((oid == QLatin1String("1.3.6.1.4.1.12156.2.2.2.3") || oid == QLatin1String("1.3.6.1.4.1.12156.2.2.2.4")
             || oid == QLatin1String("1.3.6.1.4.1.12156.2.2.2.5"))
            && !value.isEmpty()) {
            // Dates come as dd.MM.yyyy and are stored as a whole day number in text. A date that
            // does not parse raises EConvertError, ending the merge with the fields handled so far
            // already changed.
            const QDate date = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
            if (!date.isValid())
                throw EConvertError(QStringLiteral("'%1' - недопустимая дата").arg(value));
            value = FloatToStr(std::trunc(EncodeDate(date.year(), date.month(), date.day())));
        }
        removeSubjectField(oid);
        appendSubjectField(oid, value);
        // Reparsed after each attribute, so SubjectFieldByOIDName in the next removal sees the
        // lines already changed.
        CertInfo.setSubjectOIDString(CertInfo.SubjectString);
    }
}

// Example: type 421 and "MIIB" give "421!!!MIIB".
void AddProviderTypePrefix(QString &S, int AProviderType)
{
    S = QString::number(AProviderType) + QStringLiteral("!!!") + S;
}

QString GetAppFileVersion()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(ZT_VERSION);
    QStringList parts = version.split(u'.');
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(u'.');
}

// Reads [Signing] AvestLibrary from the INI beside the executable, named after its base name: for
// /opt/app/client that is /opt/app/client.ini. A missing file, an empty value or an INI error
// gives DefaultFileName.
QString AvestLibraryFileSetting()
{
    const QString exe = QCoreApplication::applicationFilePath();
    if (!exe.isEmpty()) {
        const QFileInfo info(exe);
        const QString iniName = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".ini");
        try {
            if (QFileInfo::exists(iniName)) {
                const QString file = TIniFile(iniName).ReadString(QStringLiteral("Signing"), QStringLiteral("AvestLibrary"));
                if (!file.isEmpty())
                    return file;
            }
        } catch (const std::exception &) {
        }
    }
    return TAvestLibrary::DefaultFileName();
}

namespace {

const QString kBatchSeparator = QStringLiteral("@!@!@!");

// The items of a batch list; an empty list or an empty item is refused before anything is signed.
QStringList BatchItems(const QString &list)
{
    if (list.isEmpty())
        throw Exception(QStringLiteral("Не передан объект для подписания"));
    const QStringList items = list.split(kBatchSeparator);
    for (const QString &item : items) {
        if (item.isEmpty())
            throw Exception(kEmptyContent);
    }
    return items;
}

} // namespace

// Signs each item of a separator-joined list and gives base64 signatures in the same order, each
// prefixed with the container's provider type and joined by the same separator. Only the service
// and the vendor library can do this; other providers raise. A raise partway leaves
// AEncodedSignaturesList empty, since it is cleared first and set only at the end.
void TSimpleSignVerify::SignStringArrayByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                                              const QString &AEncodedFilesList, QString &AEncodedSignaturesList,
                                              TCertInfo *ACertificateInfo, TDateTime ASigningTime,
                                              bool ISStringInBASE64)
{
    Require(AContainerInfo != nullptr);
    AEncodedSignaturesList.clear();
    const QStringList items = BatchItems(AEncodedFilesList);
    EnsureProvidersChecked();

    // Every item is decoded before the first is signed: an item that is not base64 is refused
    // instead of signing what part of it could be read.
    std::vector<QByteArray> contents;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Plain-text items are signed as their Windows-1251 bytes.
        if (!ISStringInBASE64) {
            contents.push_back(StringToCodePage(items[i]));
            continue;
        }
        // MIME line breaks are allowed; anything else must be whole, padded base64.
        QString text = items[i];
        text.remove(u'\r').remove(u'\n');
        bool latin = true;
        for (QChar c : text)
            latin = latin && c.unicode() < 128;
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Example: "QUJD" passes, "QUJ" fails on length, and text that decodes to nothing fails
        // too. Items are numbered from 1 in the message.
        if (!latin || text.size() % 4 != 0 || !decoded || decoded.decoded.isEmpty())
            throw Exception(QStringLiteral("Объект для подписания № %1 не является текстом в кодировке base64").arg(i + 1));
        contents.push_back(decoded.decoded);
    }

    QStringList signatures;
    // Each item is its own service request with the same password. The certificate details come
    // from the first reply only, and only when ACertificateInfo is given.
    if (AContainerInfo->ProviderType == ServiceProviderType) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            QByteArray signature;
            TCertificateInfo description;
            QString message;
            if (!CSSignStream(AContainerInfo->FQCN, APassword, contents[i], ASigningTime, signature, description, message,
                              CryptoServer, CryptoPort, CryptoSendTimeOut, CryptoReciveTimeOut))
                throw Exception(message);
            if (i == 0 && ACertificateInfo)
                FillCertInfoFromServiceCert(*ACertificateInfo, description, nullptr);
            signatures << QString();
            EncodeMIME(signature, signatures.back());
        }
    } else if (IsAvestName(AContainerInfo->ProviderName) && FAvest.IsLoaded()) {
        // Unlike the service path, this path needs ACertificateInfo. It is filled from the
        // container's certificate before login, and the attribute certificates of the first
        // message add to it.
        Require(ACertificateInfo != nullptr);
        const AvestEntryPoints &api = FAvest.EntryPoints();
        Crypto::TCertContext cert;
        CheckCryptoResult(cert.Create(AContainerInfo->CertData().CertEncodedData));
        FillCertInfoFromContext(cert, *ACertificateInfo);
        ACertificateInfo->ProviderType = AContainerInfo->ProviderType;
        // One session for the whole list; the attribute certificates go with the first message.
        TAvestSession session(api);
        CheckAvestResult(QStringLiteral("AvCmLogin"), api.AvCmLogin(nullptr, nullptr, session.out(), 1), 0);
        for (std::size_t i = 0; i < contents.size(); ++i) {
            QByteArray signature;
            SignAvestMessage(session.get(), contents[i], i == 0, signature, *ACertificateInfo);
            signatures << QString();
            EncodeMIME(signature, signatures.back());
        }
    } else {
        throw Exception(QStringLiteral("Пакетное подписание доступно только для криптографического ПО ЗАО \"НТЦ Контакт\" "
                                       "и ЗАО \"Авест\""));
    }
    for (QString &signature : signatures)
        AddProviderTypePrefix(signature, static_cast<int>(AContainerInfo->ProviderType));
    AEncodedSignaturesList = signatures.join(kBatchSeparator);
}

// Plain-text items are replaced in place by base64 of their Windows-1251 bytes. Items marked as
// base64 go to the reader as given, without the checks SignStringArrayByCont makes. Every
// signature carries the ID card's provider type.
void TSimpleSignVerify::SignStringArrayByIDCRD(const QString &aEncodedFilesList, QString &aEncodedSignaturesList,
                                               bool ISStringInBASE64)
{
    aEncodedSignaturesList.clear();
    QStringList items = BatchItems(aEncodedFilesList);
    QStringList signatures;
    for (QString &item : items) {
        if (!ISStringInBASE64)
            EncodeMIME(StringToCodePage(item), item);
        QString signature;
        IdCardSignString(item, signature, IdCardReaderURL);
        AddProviderTypePrefix(signature, IDCardProviderType);
        signatures << signature;
    }
    aEncodedSignaturesList = signatures.join(kBatchSeparator);
}

// --- Verification

namespace {

// Set as the information text of a valid result on the service and vendor paths.
const QString kPreferredIssuer = QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");
constexpr int ServiceVerifyDefaultType = 421;

// Inclusive range: types 420 to 424 go to the vendor library when it is loaded.
bool IsAvestType(int type) { return type >= 420 && type <= 424; }

// The "*.crl" entries of the folder, depth first in name order; an entry that is a folder is
// searched the same way. A symbolic link to a folder is left out, so a link back up the tree
// cannot make the walk endless.
QStringList CollectCRLFiles(const QString &folder)
{
    // Uses an explicit stack of open levels instead of recursion; each level keeps its entries and
    // the index of the next one.
    QStringList files;
    QString root = folder;
    if (!root.endsWith(u'/'))
        root += u'/';
    struct Level
    {
        QFileInfoList entries;
        qsizetype next = 0;
    };
    const auto list = [](const QString &path) {
        return QDir(path).entryInfoList({QStringLiteral("*.crl")},
                                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name | QDir::IgnoreCase);
    };
    std::vector<Level> stack;
    stack.push_back({list(root)});
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The entry is copied, and level is not used after push_back, which may move the vector's
        // elements and leave the reference dangling.
        const QFileInfo entry = level.entries[level.next++];
        if (entry.isSymLink() && entry.isDir())
            continue;
        if (entry.isDir()) {
            const QString path = entry.filePath();
            stack.push_back({list(path)});
            continue;
        }
        files << entry.filePath();
    }
    return files;
}

} // namespace

void TSimpleSignVerify::Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, TDateTime RevocationCheckingTime)
{
    Verify(msText, msSignature, EDInfo, CertificateInfo, ServiceVerifyDefaultType, QStringLiteral("127.0.0.1"), 49018, 300,
           600, RevocationCheckingTime);
}

void TSimpleSignVerify::Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, int iProviderType, TDateTime RevocationCheckingTime)
{
    // Uses the object's own service address, port and time-outs.
    Verify(msText, msSignature, EDInfo, CertificateInfo, iProviderType, CryptoServer, CryptoPort, CryptoSendTimeOut,
           CryptoReciveTimeOut, RevocationCheckingTime);
}

void TSimpleSignVerify::Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, int iProviderType, const QString &ipAddressCS, int portCS,
                               int sendTimeoutCS, int reciveTimeoutCS, TDateTime RevocationCheckingTime)
{
    // The verdict is reset before any work, so a raise on any path leaves it invalid. The vendor
    // and crypto API paths restore the provider type written here after FillCertInfoFromContext.
    EDInfo.Valid = false;
    EDInfo.SignValid = false;
    EDInfo.CertValid = false;
    EDInfo.CertTrustStatusErrorDescription.clear();
    EDInfo.CertTrustStatusInfoDescription.clear();
    if (CertificateInfo)
        CertificateInfo->ProviderType = static_cast<std::uint32_t>(iProviderType);
    EnsureProvidersChecked();

    if (iProviderType == static_cast<int>(ServiceProviderType))
        VerifyByService(msText, msSignature, EDInfo, CertificateInfo, ipAddressCS, portCS, sendTimeoutCS, reciveTimeoutCS);
    else if (IsAvestType(iProviderType) && FAvest.IsLoaded())
        VerifyByAvest(msText, msSignature, EDInfo, CertificateInfo, RevocationCheckingTime);
    else
        VerifyByCryptoApi(msText, msSignature, EDInfo, CertificateInfo, iProviderType);
}

// A non-empty message raises, even after a successful call, and the certificate details are filled
// only from a successful reply. When both the signature and the certificate fail, the
// certificate's description is written last and is the one kept.
void TSimpleSignVerify::VerifyByService(const QByteArray &text, const QByteArray &signature, TEDInfo &info,
                                        TCertInfo *certInfo, const QString &host, int port, int sendTimeout,
                                        int reciveTimeout)
{
    TVerifyInfo verdict;
    TCertificateInfo description;
    QString message;
    if (CSVerifySignature(text, signature, verdict, description, message, host, port, sendTimeout, reciveTimeout)
        && certInfo)
        FillCertInfoFromServiceCert(*certInfo, description, &verdict);
    if (!message.isEmpty())
        throw Exception(message);
    info.SignValid = verdict.SignatureValid;
    info.CertValid = verdict.CertificateValid;
    if (!info.SignValid)
        info.CertTrustStatusErrorDescription = verdict.SignatureValidDescription;
    if (!info.CertValid)
        info.CertTrustStatusErrorDescription = verdict.CertificateValidDescription;
    info.Valid = info.SignValid && info.CertValid;
    if (info.Valid)
        info.CertTrustStatusInfoDescription = kPreferredIssuer;
}

// The signature is opened as the message, and the content is attached to it. The signer is found
// through the signature, and verification asks for revocation checking only when a time is given.
// Every library failure raises through CheckAvestResult, so the two validity flags are set only
// after AvCmMsgVerifySign succeeded.
void TSimpleSignVerify::VerifyByAvest(const QByteArray &text, const QByteArray &signature, TEDInfo &info,
                                      TCertInfo *certInfo, TDateTime revocationCheckingTime)
{
    Require(certInfo != nullptr);
    const AvestEntryPoints &api = FAvest.EntryPoints();
    // Every handle is closed and the session ended on every path.
    TAvestSession session(api);
    CheckAvestResult(QStringLiteral("AvCmLogin"), api.AvCmLogin(nullptr, nullptr, session.out(), 4), 0);
    TAvestHandle message(api);
    CheckAvestResult(QStringLiteral("AvCmOpenMsg"),
                     api.AvCmOpenMsg(session.get(), signature.constData(), static_cast<std::uint32_t>(signature.size()),
                                     message.out(), 0x200),
                     session.get());
    CheckAvestResult(QStringLiteral("AvCmSetMsgContent"),
                     api.AvCmSetMsgContent(message.get(), text.constData(), static_cast<std::uint32_t>(text.size())),
                     session.get());
    TAvestHandle sign(api);
    CheckAvestResult(QStringLiteral("AvCmGetMsgSign"), api.AvCmGetMsgSign(message.get(), 0, sign.out(), 0), session.get());
    TAvestHandle cert(api);
    CheckAvestResult(QStringLiteral("AvCmFindCertBySign"), api.AvCmFindCertBySign(sign.get(), cert.out(), 0),
                     session.get());
    CheckAvestResult(QStringLiteral("AvCmMsgVerifySign"),
                     api.AvCmMsgVerifySign(message.get(), cert.get(), revocationCheckingTime > 0 ? 0x8000000 : 0),
                     session.get());
    info.SignValid = true;
    info.CertValid = true;

    // The signature value is read with the same two-call length pattern and stored as base64 in
    // SignatureValue.
    std::uint32_t length = 0;
    CheckAvestResult(QStringLiteral("AvCmGetSignAttr1"), api.AvCmGetSignAttr(sign.get(), 18, nullptr, &length, 0),
                     session.get());
    QByteArray value(static_cast<qsizetype>(length), '\0');
    CheckAvestResult(QStringLiteral("AvCmGetSignAttr2"), api.AvCmGetSignAttr(sign.get(), 18, value.data(), &length, 0),
                     session.get());
    if (length < static_cast<std::uint32_t>(value.size()))
        value.resize(static_cast<qsizetype>(length));
    EncodeMIME(value, info.SignatureValue);

    length = 0;
    // The signer's encoded certificate is read from the library and parsed by the crypto API to
    // fill certInfo. The caller's provider type is kept over the fill.
    CheckAvestResult(QStringLiteral("AvCmGetCertAttr1"), api.AvCmGetCertAttr(cert.get(), 45, nullptr, nullptr, &length, 0),
                     session.get());
    QByteArray encoded(static_cast<qsizetype>(length), '\0');
    CheckAvestResult(QStringLiteral("AvCmGetCertAttr2"),
                     api.AvCmGetCertAttr(cert.get(), 45, nullptr, encoded.data(), &length, 0), session.get());
    if (length < static_cast<std::uint32_t>(encoded.size()))
        encoded.resize(static_cast<qsizetype>(length));
    Crypto::TCertContext signer;
    CheckCryptoResult(signer.Create(encoded));
    const std::uint32_t providerType = certInfo->ProviderType;
    FillCertInfoFromContext(signer, *certInfo);
    certInfo->ProviderType = providerType;
    if (revocationCheckingTime > 0)
        certInfo->SigningTime = revocationCheckingTime;

    // Attribute certificates are looked at only when a ProviderTypeAvestBelPro provider is
    // installed, and they are enumerated from the message, not the session. Only one whose status
    // the library reports as non-zero is merged.
    if (FIsAvestBelProExists) {
        const std::uint32_t filter[3] = {803, 0, 0};
        TAvestHandle enumeration(api);
        const AvCmResult opened = api.AvCmOpenCertEnum(message.get(), 1, filter, enumeration.out(), 0x8000);
        if (opened == 0) {
            // The request names the two status kinds the library is asked about.
            const std::uint32_t request[2] = {1025, 1026};
            std::uint32_t flags = 0x80;
            for (;;) {
                TAvestHandle attributeCert(api);
                const AvCmResult got = api.AvCmEnumGet(enumeration.get(), attributeCert.out(), flags);
                flags = 0x40;
                if (got == AVCM_E_NO_MORE_CERTS)
                    break;
                CheckAvestResult(QStringLiteral("AvCmEnumGetAttr"), got, session.get());
                std::uint32_t status = 0;
                CheckAvestResult(QStringLiteral("AvCmVerifyCertStatus"),
                                 api.AvCmVerifyCertStatus(attributeCert.get(), request, &status, 0), session.get());
                if (status != 0)
                    MergeAvestCertAttributes(session.get(), attributeCert.get(), *certInfo);
            }
        } else if (opened != AVCM_E_NO_ATTR_CERTS) {
            CheckAvestResult(QStringLiteral("AvCmOpenCertEnumAttr"), opened, session.get());
        }
    }
    info.Valid = info.SignValid && info.CertValid;
    if (info.Valid)
        info.CertTrustStatusInfoDescription = kPreferredIssuer;
}

void TSimpleSignVerify::CheckCRLSettings() const
{
    // File mode needs a folder to search, and the other modes need none.
    if (SiteCRL == scFile && DirectoryCRL.isEmpty())
        throw Exception(objectName() + QStringLiteral(": Не задано свойство DirectoryCRL "));
}

void TSimpleSignVerify::VerifyByCryptoApi(const QByteArray &text, const QByteArray &signature, TEDInfo &info,
                                          TCertInfo *certInfo, int providerType)
{
    // Checks in order: at least one signer, the signing time, the signature itself, then the
    // signer's chain at the signing time, or now when the signature carries none. A bad signature
    // raises from VerifyDetached and leaves SignValid false, as Verify set it.
    CheckCRLSettings();
    const int signers = Crypto::MessageSignerCount(signature);
    // A negative count is a failed call: CheckCryptoResult raises for its last error.
    if (signers < 0)
        CheckCryptoResult(false);
    if (signers == 0)
        throw Exception(QStringLiteral("Нет ни одного подписчика"));

    // The first signer's signing time (the last such attribute wins); none gives 0.
    std::vector<QDateTime> times;
    CheckCryptoResult(Crypto::MessageSigningTimes(signature, times));
    const QDateTime signingTimeUtc = times.empty() ? QDateTime() : times.back();

    CheckCryptoResult(Crypto::AcquireVerifyContext(static_cast<std::uint32_t>(providerType)));
    Crypto::TCertContext signer;
    CheckCryptoResult(Crypto::VerifyDetached(signature, text, signer));
    info.SignValid = true;
    Require(certInfo != nullptr);
    const std::uint32_t type = certInfo->ProviderType;
    FillCertInfoFromContext(signer, *certInfo);
    certInfo->ProviderType = type;
    certInfo->SigningTime = signingTimeUtc.isValid() ? QDateTimeToDateTime(signingTimeUtc) : 0;

    Crypto::TChainStatus chain;
    const std::uint32_t engine = ChainEngine == ceLocalMachine ? Crypto::HCCE_LOCAL_MACHINE : Crypto::HCCE_CURRENT_USER;
    // File mode reads revocation only from the cache and checks the CRL files afterwards. The
    // other mode also checks the revocation of the whole chain, still only from the cache.
    const std::uint32_t flags = SiteCRL == scFile
        ? Crypto::CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY
        : Crypto::CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY | Crypto::CERT_CHAIN_REVOCATION_CHECK_CHAIN;
    CheckCryptoResult(Crypto::GetCertificateChain(
        signer, signingTimeUtc.isValid() ? signingTimeUtc : QDateTime::currentDateTimeUtc(), chain, engine, flags));
    if (chain.ErrorStatus != 0) {
        info.CertValid = false;
        info.CertTrustStatusErrorDescription = GetChainTrustErrorText(static_cast<std::int32_t>(chain.ErrorStatus));
    } else {
        info.CertValid = true;
        // Verify cleared the info text, so it begins with CR LF, followed by one line per info
        // bit.
        info.CertTrustStatusInfoDescription += QStringLiteral("\r\n")
            + GetChainTrustInfoText(static_cast<std::int32_t>(chain.InfoStatus));
        if (SiteCRL == scFile)
            CheckCertAgainstCRLFiles(signer, DirectoryCRL, info);
    }
    info.Valid = info.SignValid && info.CertValid;
}

// Each CRL file is parsed, and a file that cannot be read or parsed raises. A list counts only
// while now lies between its this-update and next-update times, and a certificate on it counts
// only once its revocation time has passed. Every list that names the certificate adds its reason
// and time, so a certificate revoked in two lists gets two entries.
void TSimpleSignVerify::CheckCertAgainstCRLFiles(const Crypto::TCertContext &cert, const QString &folder, TEDInfo &EDInfo)
{
    for (const QString &file : CollectCRLFiles(folder)) {
        QByteArray encoded;
        LoadMemoryStreamFromFile(encoded, file);
        Crypto::TCrl crl;
        CheckCryptoResult(crl.Create(encoded));
        // The list's times are UTC, and so is the clock they are compared with.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime thisUpdate = crl.ThisUpdateUtc();
        const QDateTime nextUpdate = crl.NextUpdateUtc();
        if (!thisUpdate.isValid() || !nextUpdate.isValid() || now < thisUpdate || now > nextUpdate)
            continue;
        Crypto::TCrlEntry entry;
        if (!crl.FindCertificate(cert, entry) || !entry.RevocationDateUtc.isValid() || entry.RevocationDateUtc > now)
            continue;
        // An entry without a reason code is revoked for an unspecified reason.
        const int reason = entry.HasReason ? entry.Reason : static_cast<int>(CRLReason::unspecified);
        EDInfo.CertValid = false;
        EDInfo.CertTrustStatusInfoDescription += QStringLiteral("\r\n") + GetCRLReasonText(reason)
            + QStringLiteral("\r\nВремя : ") + DateTimeToStr(QDateTimeToDateTime(entry.RevocationDateUtc))
            + QStringLiteral(" (UTC)");
    }
}

// --- Signing by a certificate of the store, new keys, attribute certificates

namespace {

// Whether `name` holds `text` (letter case aside) with no letter or digit joined to it on either
// side: "Иванов" is found in "Иванов Иван" but not in "Иванова Анна".
bool ContainsAsWords(const QString &name, const QString &text)
{
    // After a rejected hit the search goes on from one character past it. Example: in "Иванова
    // Анна, Иванов Иван" the hit for "Иванов" at 0 is followed by a letter, and the next hit at 14
    // is followed by a space, so it is found. On a side where the text's edge is not a letter or
    // digit, no boundary is needed.
    if (text.isEmpty())
        return false;
    for (qsizetype from = 0;;) {
        const qsizetype at = name.indexOf(text, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + text.size();
        const bool startsWord = at == 0 || !name.at(at - 1).isLetterOrNumber() || !text.front().isLetterOrNumber();
        const bool endsWord = end >= name.size() || !name.at(end).isLetterOrNumber() || !text.back().isLetterOrNumber();
        if (startsWord && endsWord)
            return true;
        from = at + 1;
    }
}

// The vendor's hash that signing by a store certificate always uses.
const QString kFixedHashOid = QStringLiteral("1.3.6.1.4.1.12656.1.42");

} // namespace

// Signs with the one personal-store certificate whose subject contains the trimmed name as words.
// No match, or one without a link to its key, raises the not-found crypto error, and several
// matches raise with their count. The PIN is wiped before its result is checked, the signing time
// is the current local time, and the hash is always kFixedHashOid.
void TSimpleSignVerify::SignByCert(const QString &sSignerNameAsCertId, const QString &sPassword, const QByteArray &msText,
                                   QByteArray &msSignature, TCertInfo *CertificateInfo)
{
    std::vector<Crypto::TStoreCertificate> store;
    CheckCryptoResult(Crypto::OpenPersonalStore(store));
    // Exactly one certificate must answer to the name; the same certificate listed twice (a
    // token's and a file's copy) counts once, the copy linked to its key first.
    std::vector<const Crypto::TStoreCertificate *> matches;
    for (const Crypto::TStoreCertificate &certificate : store) {
        const QString subject = Crypto::NameToStr(certificate.Cert.x509(), false, Crypto::TNameForm::Simple);
        if (!ContainsAsWords(subject, sSignerNameAsCertId.trimmed()))
            continue;
        const QByteArray encoded = certificate.Cert.Encoded();
        // Duplicates are found by comparing encoded certificates, and a later copy with a key link
        // replaces one without.
        const auto same = std::find_if(matches.begin(), matches.end(), [&](const Crypto::TStoreCertificate *m) {
            return m->Cert.Encoded() == encoded;
        });
        if (same == matches.end())
            matches.push_back(&certificate);
        else if (!(*same)->HasKeyProvInfo && certificate.HasKeyProvInfo)
            *same = &certificate;
    }
    if (matches.empty()) {
        // The error is set first, because CheckCryptoResult raises for the thread's last error
        // code.
        SetLastError(Crypto::CRYPT_E_NOT_FOUND);
        CheckCryptoResult(false);
    }
    if (matches.size() > 1)
        throw Exception(QStringLiteral("Имени \"%1\" соответствует несколько сертификатов (%2): укажите имя владельца точнее")
                            .arg(sSignerNameAsCertId)
                            .arg(matches.size()));
    const Crypto::TStoreCertificate &found = *matches.front();
    if (!found.HasKeyProvInfo) {
        SetLastError(Crypto::CRYPT_E_NOT_FOUND);
        CheckCryptoResult(false);
    }
    const Crypto::TKeyProvInfo &link = found.KeyProvInfo;
    Crypto::TCryptContext context;
    CheckCryptoResult(context.Acquire(link.ContainerName, link.ProviderName, link.ProviderType));
    QByteArray pin = StringToCodePage(sPassword);
    const bool pinSet = context.SetSignaturePin(pin);
    Secrets::Wipe(pin);
    CheckCryptoResult(pinSet);
    CheckCryptoResult(
        Crypto::SignDetachedWithHash(context, found.Cert, msText, kFixedHashOid, DateTimeToFileTime(0), msSignature));
    if (CertificateInfo)
        FillCertInfoFromContext(found.Cert, *CertificateInfo);
}

// The service makes the keys and the certificate request, and a failure raises the service's
// message.
void TSimpleSignVerify::GenerateContactKeys(const QByteArray &ASubscriberInfo, QByteArray &ACertificateRequest,
                                            QString &ASignPublicKey, QString &ACrptPublicKey)
{
    QString message;
    if (!CSCreateIAP(ASubscriberInfo, ACertificateRequest, ASignPublicKey, ACrptPublicKey, message, CryptoServer, CryptoPort,
                     CryptoSendTimeOut, CryptoReciveTimeOut))
        throw Exception(message);
}

void TSimpleSignVerify::ImportAvestAttrCertifite(const QByteArray &ACertificate)
{
    // Logs in the same way as verification and raises on any library failure; the session is
    // logged out when the method leaves.
    EnsureProvidersChecked();
    // An Avest provider whose library could not be found cannot import either.
    if (!FIsAvestExists || !FAvest.IsLoaded())
        throw Exception(QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер Avest CSP "
                                       "соответствующей версии."));
    const AvestEntryPoints &api = FAvest.EntryPoints();
    TAvestSession session(api);
    CheckAvestResult(QStringLiteral("AvCmLogin"), api.AvCmLogin(nullptr, nullptr, session.out(), 4), 0);
    CheckAvestResult(QStringLiteral("AvCmImport"),
                     api.AvCmImport(session.get(), 9, ACertificate.constData(),
                                    static_cast<std::uint32_t>(ACertificate.size()), 0, 0, 0),
                     session.get());
}
