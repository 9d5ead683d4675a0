#pragma once

// The binding of the Avest vendor library: its twenty entry points, looked up by name in a fixed
// order when the library is loaded.
//
// The process holds at most one binding. TAvestLibrary is a reference to it: the first reference
// loads and binds the library and calls AvCmInit(1); the last one to go calls AvCmInit(2) and
// unloads it. All of this runs under one lock, so references may be taken and dropped on any
// thread, and a reference keeps the entry points valid for as long as it lives.

#include "services/signing/AvCryptMailApi.h"

#include <QString>

#include <cstdint>

struct AvestEntryPoints
{
    TAvCmGetErrorInfo AvCmGetErrorInfo = nullptr;
    TAvCmCloseHandle AvCmCloseHandle = nullptr;
    TAvCmInit AvCmInit = nullptr;
    TAvCmLogin AvCmLogin = nullptr;
    TAvCmLogout AvCmLogout = nullptr;
    TAvCmOpenMsg AvCmOpenMsg = nullptr;
    TAvCmMsgSetAttribute AvCmMsgSetAttribute = nullptr;
    TAvCmMsgSign AvCmMsgSign = nullptr;
    TAvCmGetMsg AvCmGetMsg = nullptr;
    TAvCmOpenCertEnum AvCmOpenCertEnum = nullptr;
    TAvCmGetCertAttr AvCmGetCertAttr = nullptr;
    TAvCmVerifyCertStatus AvCmVerifyCertStatus = nullptr;
    TAvCmEnumGet AvCmEnumGet = nullptr;
    TAvCmGetMsgParam AvCmGetMsgParam = nullptr;
    TAvCmGetMsgSign AvCmGetMsgSign = nullptr;
    TAvCmFindCertBySign AvCmFindCertBySign = nullptr;
    TAvCmMsgVerifySign AvCmMsgVerifySign = nullptr;
    TAvCmGetSignAttr AvCmGetSignAttr = nullptr;
    TAvCmSetMsgContent AvCmSetMsgContent = nullptr;
    TAvCmImport AvCmImport = nullptr;
};

class TAvestLibrary
{
public:
    // The library file when the program INI names none ([Signing] AvestLibrary).
    static QString DefaultFileName() { return QStringLiteral("libAvCryptMail.so"); }

    // An empty reference.
    TAvestLibrary() = default;
    ~TAvestLibrary() { Release(); }
    TAvestLibrary(const TAvestLibrary &other);
    TAvestLibrary &operator=(const TAvestLibrary &other);
    TAvestLibrary(TAvestLibrary &&other) noexcept;
    TAvestLibrary &operator=(TAvestLibrary &&other) noexcept;

    // A reference to the process's binding, loading and binding the library from fileName (a
    // path, or a bare name looked up as the system looks up libraries) when nothing is bound yet;
    // while a binding lives, fileName is not looked at again.
    // - The file (or a library it needs) does not exist: an empty reference, and the last error
    //   is ERROR_MOD_NOT_FOUND. There is simply no vendor library.
    // - Any other load failure raises Exception "сбой при обращении к AvestCSP : код ошибки N"
    //   with the Windows code of the failure (193 not a library, 5 access denied, 1114 other).
    // - A missing entry point raises Exception "AVEST CSP" followed by its text, and a failing
    //   AvCmInit(1) the CheckAvestResult text; the library is unloaded again.
    static TAvestLibrary Acquire(const QString &fileName);

    bool IsLoaded() const noexcept { return m_loaded; }
    explicit operator bool() const noexcept { return m_loaded; }
    // Valid only while IsLoaded().
    const AvestEntryPoints &EntryPoints() const noexcept { return m_entryPoints; }
    const AvestEntryPoints *operator->() const noexcept { return &m_entryPoints; }

    // Drops this reference (the library is unloaded with the last one).
    void Release() noexcept;

    // Raises Exception for a non-zero result: the library's text for the code, " (", funcName,
    // ") " and the code's offset from the vendor's error base. session is the operation's open
    // session, 0 before it is open. Requires a loaded reference.
    void CheckAvestResult(const QString &funcName, AvCmResult code, AvCmHandle session) const;

    // How many references the process holds (for tests).
    static int ReferenceCount();

private:
    AvestEntryPoints m_entryPoints;
    bool m_loaded = false;
};

// The text of an Avest failure as CheckAvestResult raises it.
QString AvestErrorText(const AvestEntryPoints &entryPoints, const QString &funcName, AvCmResult code,
                       AvCmHandle session);
