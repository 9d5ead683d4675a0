/*
 * Loads the vendor signing library once per process and shares it by reference count. On the first
 * reference, Acquire opens it with dlopen, resolves every entry point into a table and calls
 * AvCmInit(1). Copies add references, and Release drops one; at zero it calls AvCmInit(2) and
 * unloads the library. All shared state sits in one Binding guarded by one mutex, while each
 * TAvestLibrary carries its own copy of the entry-point table. Failures become Exception texts, or
 * a Windows-style last-error code when the library is not found.
 */
#include "services/signing/AvestLibrary.h"

#include "Exception.h"
#include "LastError.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace {

constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
// Windows error numbers handed to SetLastError; ERROR_DLL_INIT_FAILED is loadErrorCode's fallback.
constexpr std::uint32_t ERROR_DLL_INIT_FAILED = 1114;

// The process's one binding; every field is guarded by bindingLock.
struct Binding {
    void *handle = nullptr;
    // Counts the live TAvestLibrary values that hold the library; the handle and entry points are
    // valid only while it is above zero.
    int references = 0;
    // Copied into every reference, so callers can call through their own copy without taking the
    // lock.
    AvestEntryPoints entryPoints;
};

std::mutex bindingLock;
Binding binding;

struct EntryPoint {
    const char *name;
    const char *missingText;
    // Stores a resolved address into its member of the table.
    void (*assign)(AvestEntryPoints &, void *);
};

// Member is a pointer to a data member of AvestEntryPoints, so one template serves every entry
// point and takes the function-pointer type from that member.
template <auto Member>
void assignTo(AvestEntryPoints &entryPoints, void *address)
{
    using Function = std::remove_reference_t<decltype(entryPoints.*Member)>;
    // POSIX: a symbol's address converts to a function pointer.
    entryPoints.*Member = reinterpret_cast<Function>(address);
}

// Which Windows code a failed dlopen plays: the system gives only a text.
std::uint32_t loadErrorCode(const QString &fileName, const QString &error)
{
    // Checked first: this text covers both a missing file and a missing dependency, and Acquire
    // treats either as the library being absent.
    if (error.contains(QLatin1String("No such file or directory")))
        return ERROR_MOD_NOT_FOUND; // the file, or a library it needs
    // An explicit path that does not exist counts as not found whatever the text says; a bare name
    // is searched by the loader, so it gets no existence test.
    if (fileName.contains(QLatin1Char('/')) && !QFile::exists(fileName))
        return ERROR_MOD_NOT_FOUND;
    if (error.contains(QLatin1String("Permission denied")))
        return ERROR_ACCESS_DENIED;
    if (error.contains(QLatin1String("invalid ELF header")) || error.contains(QLatin1String("wrong ELF class"))
        || error.contains(QLatin1String("file too short")) || error.contains(QLatin1String("ELF file")))
        return ERROR_BAD_EXE_FORMAT;
    // Any other loader message is reported as a failed library initialisation.
    return ERROR_DLL_INIT_FAILED;
}

QString decodeVendorText(const QByteArray &bytes)
{
    // Tried as UTF-8 first. Bytes that are not valid UTF-8 are read as Windows-1251, or as Latin-1
    // when that codec is unavailable.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    return cp1251.isValid() ? QString(cp1251.decode(bytes)) : QString::fromLatin1(bytes);
}

void unloadLocked() noexcept
{
    // Called before dlclose, while the library's code is still mapped.
    if (binding.entryPoints.AvCmInit)
        binding.entryPoints.AvCmInit(2);
    dlclose(binding.handle);
    // Resetting to a default Binding clears the handle, the count and every entry point, so a
    // later Acquire loads the library afresh.
    binding = Binding();
}

} // namespace

QString AvestErrorText(const AvestEntryPoints &entryPoints, const QString &funcName, AvCmResult code,
                       AvCmHandle session)
{
    // A vendor text longer than this is not a message.
    constexpr std::uint32_t maxLength = 64 * 1024;
    QString text;
    std::uint32_t length = 0;
    // The first call only asks for the length. A length of 0 or 1 would yield no text, so only the
    // function name and code are shown.
    entryPoints.AvCmGetErrorInfo(session, code, 1, nullptr, &length, 8);
    if (length > 1 && length <= maxLength) {
        QByteArray buffer(static_cast<qsizetype>(length), '\0');
        std::uint32_t written = length;
        entryPoints.AvCmGetErrorInfo(session, code, 1, buffer.data(), &written, 8);
        // The last byte of the reported length is dropped as the terminator, and an earlier zero
        // byte ends the text there. For example, a length of 6 for "error" plus its terminator
        // keeps 5 bytes.
        buffer.truncate(static_cast<qsizetype>(length - 1));
        const qsizetype end = buffer.indexOf('\0');
        if (end >= 0)
            buffer.truncate(end);
        text = decodeVendorText(buffer);
    }
    // The result is the vendor text, the function name in parentheses, then the code minus
    // AVCM_ERROR_BASE in decimal. For example, AVCM_E_NO_ATTR_CERTS from AvCmOpenCertEnum ends
    // with " (AvCmOpenCertEnum) 38".
    return text + QStringLiteral(" (") + funcName + QStringLiteral(") ")
           + QString::number(static_cast<std::uint32_t>(code - AVCM_ERROR_BASE));
}

TAvestLibrary TAvestLibrary::Acquire(const QString &fileName)
{
    // Entry points are resolved in table order; each missingText describes the function's role for
    // the error shown when its symbol is absent.
    static const EntryPoint table[] = {
        {"AvCmGetErrorInfo", "отсутствует функция обработки ошибок", &assignTo<&AvestEntryPoints::AvCmGetErrorInfo>},
        {"AvCmCloseHandle", "отсутствует функция закрытия дескрипторов", &assignTo<&AvestEntryPoints::AvCmCloseHandle>},
        {"AvCmInit", "отсутствует функция инициализации", &assignTo<&AvestEntryPoints::AvCmInit>},
        {"AvCmLogin", "отсутствует функция авторизации", &assignTo<&AvestEntryPoints::AvCmLogin>},
        {"AvCmLogout", "отсутствует функция завершения сеанса", &assignTo<&AvestEntryPoints::AvCmLogout>},
        {"AvCmOpenMsg", "отсутствует функция открытия сообщения", &assignTo<&AvestEntryPoints::AvCmOpenMsg>},
        {"AvCmMsgSetAttribute", "отсутствует функция установки атрибута сообщения", &assignTo<&AvestEntryPoints::AvCmMsgSetAttribute>},
        {"AvCmMsgSign", "отсутствует функция подписи сообщения", &assignTo<&AvestEntryPoints::AvCmMsgSign>},
        {"AvCmGetMsg", "отсутствует функция получения подписанного сообщения", &assignTo<&AvestEntryPoints::AvCmGetMsg>},
        {"AvCmOpenCertEnum", "отсутствует функция создания контекста перебора", &assignTo<&AvestEntryPoints::AvCmOpenCertEnum>},
        {"AvCmGetCertAttr", "отсутствует функция получения атрибутов сертификата", &assignTo<&AvestEntryPoints::AvCmGetCertAttr>},
        {"AvCmVerifyCertStatus", "отсутствует функция получения состояния атрибутных сертификатов", &assignTo<&AvestEntryPoints::AvCmVerifyCertStatus>},
        {"AvCmEnumGet", "отсутствует функция перебора сертификатов", &assignTo<&AvestEntryPoints::AvCmEnumGet>},
        {"AvCmGetMsgParam", "отсутствует функция проверки типа подписанного сообщения", &assignTo<&AvestEntryPoints::AvCmGetMsgParam>},
        {"AvCmGetMsgSign", "отсутствует функция извлечения ЭЦП", &assignTo<&AvestEntryPoints::AvCmGetMsgSign>},
        {"AvCmFindCertBySign", "отсутствует функция поиска сертификата подписанта", &assignTo<&AvestEntryPoints::AvCmFindCertBySign>},
        {"AvCmMsgVerifySign", "отсутствует функция верификации ЭЦП", &assignTo<&AvestEntryPoints::AvCmMsgVerifySign>},
        {"AvCmGetSignAttr", "отсутствует функция получения атрибутов ЭЦП", &assignTo<&AvestEntryPoints::AvCmGetSignAttr>},
        {"AvCmSetMsgContent", "отсутствует функция определения подписанного содержимого", &assignTo<&AvestEntryPoints::AvCmSetMsgContent>},
        {"AvCmImport", "отсутствует функция импорта сертификатов в хранилище", &assignTo<&AvestEntryPoints::AvCmImport>},
    };

    // The whole load runs under the lock, so two threads acquiring at once load the library only
    // once.
    std::lock_guard lock(bindingLock);
    if (binding.references == 0) {
        const QByteArray path = QFile::encodeName(fileName);
        // An empty name is never passed to dlopen, where a null name would give the main program;
        // it counts as not found.
        void *handle = path.isEmpty() ? nullptr : dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror is read right after the failure, before another dl call can replace its
            // message.
            const char *error = dlerror();
            const std::uint32_t code =
                path.isEmpty() ? ERROR_MOD_NOT_FOUND : loadErrorCode(fileName, QString::fromLocal8Bit(error ? error : ""));
            SetLastError(code);
            // Not found is the one quiet failure: an unloaded TAvestLibrary is returned and the
            // code stays in the last error. Every other load error throws.
            if (code == ERROR_MOD_NOT_FOUND)
                return TAvestLibrary();
            throw Exception(QStringLiteral("сбой при обращении к AvestCSP : код ошибки ") + QString::number(code));
        }
        binding.handle = handle;
        try {
            for (const EntryPoint &entry : table) {
                void *address = dlsym(handle, entry.name);
                // Every symbol must resolve. The first missing one aborts the load with its text,
                // and the catch below discards the partly filled table.
                if (!address)
                    throw Exception(QStringLiteral("AVEST CSP") + QString::fromUtf8(entry.missingText));
                entry.assign(binding.entryPoints, address);
            }
            // Runs once per load, after all symbols are resolved. A non-zero result is worded by
            // the library's own AvCmGetErrorInfo, which is already assigned by then.
            const AvCmResult result = binding.entryPoints.AvCmInit(1);
            if (result != 0)
                throw Exception(AvestErrorText(binding.entryPoints, QStringLiteral("AvCmInit"), result, 0));
        } catch (...) {
            // Not initialised: unloaded without AvCmInit(2).
            dlclose(handle);
            binding = Binding();
            throw;
        }
    }
    // Counted only after a successful load, so a failed Acquire leaves the count at zero.
    ++binding.references;
    TAvestLibrary reference;
    // The caller gets its own copy of the table, usable until this reference is released.
    reference.m_entryPoints = binding.entryPoints;
    reference.m_loaded = true;
    return reference;
}

// Delegates to copy assignment, which adds a reference when other holds one.
TAvestLibrary::TAvestLibrary(const TAvestLibrary &other)
{
    *this = other;
}

TAvestLibrary &TAvestLibrary::operator=(const TAvestLibrary &other)
{
    if (this == &other)
        return *this;
    // The old reference is dropped before the new one is added. When other holds the library, the
    // count cannot reach zero in between, because other's own reference keeps it above zero.
    Release();
    if (other.m_loaded) {
        // The lock is taken only after Release has returned, since Release takes the same
        // non-recursive mutex.
        std::lock_guard lock(bindingLock);
        ++binding.references;
        m_entryPoints = other.m_entryPoints;
        m_loaded = true;
    }
    return *this;
}

TAvestLibrary::TAvestLibrary(TAvestLibrary &&other) noexcept
    : m_entryPoints(other.m_entryPoints), m_loaded(other.m_loaded)
{
    // The moved-from value stops counting, so the reference passes over without touching the count
    // or the lock.
    other.m_loaded = false;
    other.m_entryPoints = AvestEntryPoints();
}

TAvestLibrary &TAvestLibrary::operator=(TAvestLibrary &&other) noexcept
{
    if (this != &other) {
        // Drops this value's own reference before taking over other's.
        Release();
        m_entryPoints = other.m_entryPoints;
        m_loaded = other.m_loaded;
        other.m_loaded = false;
        other.m_entryPoints = AvestEntryPoints();
    }
    return *this;
}

void TAvestLibrary::Release() noexcept
{
    if (!m_loaded)
        return;
    // Cleared before locking, so a second Release finds nothing to drop.
    m_loaded = false;
    m_entryPoints = AvestEntryPoints();
    std::lock_guard lock(bindingLock);
    // The last release unloads under the lock, so a concurrent Acquire either finds the library
    // still held or loads it again.
    if (--binding.references == 0)
        unloadLocked();
}

void TAvestLibrary::CheckAvestResult(const QString &funcName, AvCmResult code, AvCmHandle session) const
{
    // Uses this reference's own table for the text, so it must be called on a reference that holds
    // the library.
    if (code != 0)
        throw Exception(AvestErrorText(m_entryPoints, funcName, code, session));
}

int TAvestLibrary::ReferenceCount()
{
    // Read under the lock, but the value may change as soon as the lock is released.
    std::lock_guard lock(bindingLock);
    return binding.references;
}
