// A stand-in for the Avest vendor library with the same twenty exports, for tests.

#include "FakeAvestControl.h"

#include "services/signing/AvCryptMailApi.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// These codes sit above AVCM_ERROR_BASE. kBadSignature is taken from the control header so that
// tests can compare against it.
constexpr AvCmResult kMoreData = AVCM_ERROR_BASE + 0x10; // the caller's buffer is too small
constexpr AvCmResult kBadHandle = AVCM_ERROR_BASE + 0x11;
constexpr AvCmResult kBadParameter = AVCM_ERROR_BASE + 0x12;
constexpr AvCmResult kBadSignature = FAKE_AVCM_BAD_SIGNATURE;

// find accepts a handle only with the expected kind, so a message passed where a certificate
// belongs fails the same way as an unknown handle.
enum class Kind { Session, Message, Enumeration, Certificate, Sign };

struct Object {
    Kind kind;
    std::string content; // a message's content
    bool signedMessage = false;
    // Set when the message was opened with flag 0x200. The opening data then moves into signature,
    // and content starts empty until AvCmSetMsgContent fills it.
    bool verifying = false;  // opened from a signature (0x200) to check it
    std::string signature{}; // such a message's signature
    // This counts the certificates AvCmEnumGet has handed out from this enumeration and stops at
    // attributeCertificates.
    int next = 0; // an enumeration's next certificate
};

// One instance is shared by every export, and every export holds lock while it reads or changes
// it.
struct State {
    std::mutex lock;
    std::string log;
    // Keyed by export name. A nonzero code makes that export return it right after logging, before
    // any handle or argument check, while 0 restores normal behaviour.
    std::map<std::string, AvCmResult> results;
    std::string errorText = "Ошибка библиотеки";
    int attributeCertificates = 0;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string signerCertificate;
    std::string signatureValue;
    std::uint32_t certificateStatus = 0;
    // The live handles, counted by FakeAvCm_OpenHandles. Sessions are included and leave only
    // through AvCmLogout.
    std::map<AvCmHandle, Object> objects;
    // Handles start at 0x1000, so a zero handle is never found. nextHandle is not reset by
    // FakeAvCm_Reset, so a handle from before a reset stays unknown afterwards.
    AvCmHandle nextHandle = 0x1000;
};

State &state()
{
    static State s;
    return s;
}

// 32 bytes holds "0x", up to 16 hex digits and the terminator. For example, 4096 gives "0x1000".
std::string hexOf(std::uintptr_t v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
    return buffer;
}

std::string decOf(std::uint64_t v) { return std::to_string(v); }

// Logs the call and gives its scripted result.
AvCmResult enter(State &s, const char *name, const std::string &arguments)
{
    s.log += name;
    s.log += '(';
    s.log += arguments;
    s.log += ")\n";
    const auto it = s.results.find(name);
    return it == s.results.end() ? 0 : it->second;
}

AvCmHandle open(State &s, Kind kind, std::string content = {})
{
    const AvCmHandle h = s.nextHandle++;
    s.objects[h] = Object{kind, std::move(content)};
    return h;
}

Object *find(State &s, AvCmHandle h, Kind kind)
{
    const auto it = s.objects.find(h);
    return it != s.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// The two-call size protocol: no buffer asks for the length.
AvCmResult give(const std::string &bytes, void *buffer, std::uint32_t *length, bool withTerminator)
{
    if (!length)
        return kBadParameter;
    const std::uint32_t needed = static_cast<std::uint32_t>(bytes.size() + (withTerminator ? 1 : 0));
    if (!buffer) {
        *length = needed;
        return 0;
    }
    if (*length < needed)
        return kMoreData;
    std::memcpy(buffer, bytes.data(), bytes.size());
    if (withTerminator)
        static_cast<char *>(buffer)[bytes.size()] = '\0';
    *length = needed;
    return 0;
}

} // namespace

// C linkage and default visibility export each function under its plain name, even when the build
// hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Everything goes back to its starting value except nextHandle, so handles keep rising across
// resets.
FAKE_EXPORT void FakeAvCm_Reset()
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.log.clear();
    s.results.clear();
    s.errorText = "Ошибка библиотеки";
    s.attributeCertificates = 0;
    s.attributes.clear();
    s.signerCertificate.clear();
    s.signatureValue.clear();
    s.certificateStatus = 0;
    s.objects.clear();
}

// The log is copied into a per-thread string so the returned pointer stays valid after the lock is
// released, until the same thread calls again.
FAKE_EXPORT const char *FakeAvCm_Log()
{
    State &s = state();
    std::lock_guard lock(s.lock);
    static thread_local std::string copy;
    copy = s.log;
    return copy.c_str();
}

// Setting a code of 0 for an export makes it behave normally again.
FAKE_EXPORT void FakeAvCm_SetResult(const char *entryPoint, std::uint32_t code)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.results[entryPoint] = code;
}

FAKE_EXPORT void FakeAvCm_SetErrorText(const char *text)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.errorText = text;
}

// This is how many certificates an enumeration yields. A count of 0 or less makes AvCmOpenCertEnum
// fail with AVCM_E_NO_ATTR_CERTS.
FAKE_EXPORT void FakeAvCm_SetAttributeCertificates(int count)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.attributeCertificates = count;
}

// These pairs are shared by every certificate handle. AvCmGetCertAttr gives their number, and by
// index gives either the first or the second of a pair.
FAKE_EXPORT void FakeAvCm_AddCertificateAttribute(const char *oid, const char *value)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.attributes.emplace_back(oid, value);
}

// Exactly size bytes are copied, so the value may contain zero bytes.
FAKE_EXPORT void FakeAvCm_SetSignerCertificate(const unsigned char *bytes, std::uint32_t size)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.signerCertificate.assign(reinterpret_cast<const char *>(bytes), size);
}

FAKE_EXPORT void FakeAvCm_SetSignatureValue(const unsigned char *bytes, std::uint32_t size)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.signatureValue.assign(reinterpret_cast<const char *>(bytes), size);
}

FAKE_EXPORT void FakeAvCm_SetCertificateStatus(std::uint32_t status)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    s.certificateStatus = status;
}

FAKE_EXPORT int FakeAvCm_OpenHandles()
{
    State &s = state();
    std::lock_guard lock(s.lock);
    return static_cast<int>(s.objects.size());
}

// session, code and kind are only logged. Whatever they are, the configured error text is given
// with a terminator through the two-call size protocol.
FAKE_EXPORT AvCmResult AvCmGetErrorInfo(AvCmHandle session, AvCmResult code, std::uint32_t kind, char *buffer,
                                        std::uint32_t *length, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmGetErrorInfo", hexOf(session) + "," + hexOf(code) + "," + decOf(kind) + ","
                                                        + (buffer ? "buffer" : "nil") + "," + decOf(length ? *length : 0)
                                                        + "," + decOf(flags)))
        return r;
    return give(s.errorText, buffer, length, true);
}

// A session handle is refused here and can only be ended by AvCmLogout. Any other kind is erased.
FAKE_EXPORT AvCmResult AvCmCloseHandle(AvCmHandle handle, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmCloseHandle", hexOf(handle) + "," + decOf(flags)))
        return r;
    const auto it = s.objects.find(handle);
    if (it == s.objects.end() || it->second.kind == Kind::Session)
        return kBadHandle;
    s.objects.erase(it);
    return 0;
}

FAKE_EXPORT AvCmResult AvCmInit(std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    return enter(s, "AvCmInit", decOf(flags));
}

// The two parameters are logged as addresses, and what they point to is never read.
FAKE_EXPORT AvCmResult AvCmLogin(const void *param1, const void *param2, AvCmHandle *session, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmLogin", hexOf(reinterpret_cast<std::uintptr_t>(param1)) + ","
                                                 + hexOf(reinterpret_cast<std::uintptr_t>(param2)) + "," + decOf(flags)))
        return r;
    if (!session)
        return kBadParameter;
    *session = open(s, Kind::Session);
    return 0;
}

FAKE_EXPORT AvCmResult AvCmLogout(AvCmHandle session, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmLogout", hexOf(session) + "," + decOf(flags)))
        return r;
    if (!find(s, session, Kind::Session))
        return kBadHandle;
    s.objects.erase(session);
    return 0;
}

FAKE_EXPORT AvCmResult AvCmOpenMsg(AvCmHandle session, const void *data, std::uint32_t size, AvCmHandle *message,
                                   std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmOpenMsg", hexOf(session) + ",data," + decOf(size) + "," + hexOf(flags)))
        return r;
    // An unknown session gives kBadParameter here, not kBadHandle. A null data pointer is accepted
    // only together with size 0.
    if (!find(s, session, Kind::Session) || !message || (!data && size))
        return kBadParameter;
    *message = open(s, Kind::Message, std::string(static_cast<const char *>(data), size));
    if (flags & 0x200) {
        // The handle opened just above, so operator[] finds it and inserts nothing new.
        Object &m = s.objects[*message];
        m.verifying = true;
        m.signature = m.content;
        m.content.clear();
    }
    return 0;
}

FAKE_EXPORT AvCmResult AvCmMsgSetAttribute(AvCmHandle message, std::uint32_t attribute, const void *value,
                                           std::uint32_t param4, std::uint32_t param5, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    // The pointed-to handle is read before logging so the log shows which certificate was passed.
    // A null value gives handle 0, which is never live.
    const AvCmHandle certificate = value ? *static_cast<const AvCmHandle *>(value) : 0;
    if (AvCmResult r = enter(s, "AvCmMsgSetAttribute", hexOf(message) + "," + decOf(attribute) + ","
                                                           + hexOf(certificate) + "," + decOf(param4) + ","
                                                           + decOf(param5) + "," + decOf(flags)))
        return r;
    // attribute, param4 and param5 are only logged. The call succeeds when both the message and
    // the certificate handle are live.
    return find(s, message, Kind::Message) && find(s, certificate, Kind::Certificate) ? 0 : kBadHandle;
}

FAKE_EXPORT AvCmResult AvCmMsgSign(AvCmHandle message, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmMsgSign", hexOf(message) + "," + hexOf(flags)))
        return r;
    Object *m = find(s, message, Kind::Message);
    if (!m)
        return kBadHandle;
    // AvCmGetMsg refuses to give output for a message until this flag is set.
    m->signedMessage = true;
    return 0;
}

FAKE_EXPORT AvCmResult AvCmGetMsg(AvCmHandle message, void *buffer, std::uint32_t *length, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmGetMsg", hexOf(message) + "," + (buffer ? "buffer" : "nil") + ","
                                                  + decOf(length ? *length : 0) + "," + hexOf(flags)))
        return r;
    Object *m = find(s, message, Kind::Message);
    if (!m || !m->signedMessage)
        return kBadHandle;
    // The output is FAKE_AVCM_SIGNATURE_PREFIX followed by the content at the time of this call,
    // with no terminator. AvCmMsgVerifySign checks exactly this concatenation.
    return give(FAKE_AVCM_SIGNATURE_PREFIX + m->content, buffer, length, false);
}

FAKE_EXPORT AvCmResult AvCmOpenCertEnum(AvCmHandle source, std::uint32_t kind, const void *filter,
                                        AvCmHandle *enumeration, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    std::string filterText = "nil";
    if (filter) {
        const auto *f = static_cast<const std::uint32_t *>(filter);
        // The filter is read as three 32-bit values and used only in the log.
        filterText = "{" + decOf(f[0]) + "," + decOf(f[1]) + "," + decOf(f[2]) + "}";
    }
    if (AvCmResult r = enter(s, "AvCmOpenCertEnum",
                             hexOf(source) + "," + decOf(kind) + "," + filterText + "," + hexOf(flags)))
        return r;
    // source can be a live handle of any kind.
    if (!enumeration || s.objects.find(source) == s.objects.end())
        return kBadParameter;
    if (s.attributeCertificates <= 0)
        return AVCM_E_NO_ATTR_CERTS;
    *enumeration = open(s, Kind::Enumeration);
    return 0;
}

// The values come from the shared State, not from the certificate handle, so every certificate
// reports the same ones.
FAKE_EXPORT AvCmResult AvCmGetCertAttr(AvCmHandle certificate, std::uint32_t attribute, const void *index,
                                       void *buffer, std::uint32_t *length, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    const std::uint32_t i = index ? *static_cast<const std::uint32_t *>(index) : 0;
    if (AvCmResult r = enter(s, "AvCmGetCertAttr", hexOf(certificate) + "," + decOf(attribute) + ","
                                                       + (index ? decOf(i) : std::string("nil")) + ","
                                                       + (buffer ? "buffer" : "nil") + ","
                                                       + decOf(length ? *length : 0) + "," + decOf(flags)))
        return r;
    if (!find(s, certificate, Kind::Certificate))
        return kBadHandle;
    switch (attribute) {
    case 804: {
        const auto count = static_cast<std::uint32_t>(s.attributes.size());
        // The count is given as its 4 raw bytes in host byte order, not as text.
        return give(std::string(reinterpret_cast<const char *>(&count), sizeof count), buffer, length, false);
    }
    case 4162:
    case 4163:
        // A missing index or one past the end of the configured pairs is refused.
        if (!index || i >= s.attributes.size())
            return kBadParameter;
        return give(attribute == 4162 ? s.attributes[i].first : s.attributes[i].second, buffer, length, true);
    case 45:
        return give(s.signerCertificate, buffer, length, false);
    default:
        return kBadParameter;
    }
}

FAKE_EXPORT AvCmResult AvCmVerifyCertStatus(AvCmHandle certificate, const void *request, std::uint32_t *status,
                                            std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    // request is only logged as present or absent.
    if (AvCmResult r = enter(s, "AvCmVerifyCertStatus", hexOf(certificate) + "," + (request ? "request" : "nil")
                                                            + "," + decOf(flags)))
        return r;
    if (!find(s, certificate, Kind::Certificate))
        return kBadHandle;
    // A null status pointer is accepted and simply receives nothing.
    if (status)
        *status = s.certificateStatus;
    return 0;
}

// Each call opens a separate certificate handle, and each must be closed on its own. With a count
// of 2, two calls succeed and the third gives AVCM_E_NO_MORE_CERTS.
FAKE_EXPORT AvCmResult AvCmEnumGet(AvCmHandle enumeration, AvCmHandle *certificate, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmEnumGet", hexOf(enumeration) + "," + hexOf(flags)))
        return r;
    Object *e = find(s, enumeration, Kind::Enumeration);
    if (!e || !certificate)
        return kBadHandle;
    // The count is read on every call, so lowering it after the enumeration was opened ends the
    // enumeration early.
    if (e->next >= s.attributeCertificates)
        return AVCM_E_NO_MORE_CERTS;
    ++e->next;
    *certificate = open(s, Kind::Certificate);
    return 0;
}

// The buffer and length are never touched, so this call only logs and returns the scripted code.
FAKE_EXPORT AvCmResult AvCmGetMsgParam(AvCmHandle message, std::uint32_t param, void *, std::uint32_t *,
                                       std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    return enter(s, "AvCmGetMsgParam", hexOf(message) + "," + decOf(param) + "," + decOf(flags));
}

// index is only logged. Each call opens a new sign handle for any live message.
FAKE_EXPORT AvCmResult AvCmGetMsgSign(AvCmHandle message, std::uint32_t index, AvCmHandle *sign, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmGetMsgSign", hexOf(message) + "," + decOf(index) + "," + decOf(flags)))
        return r;
    if (!find(s, message, Kind::Message) || !sign)
        return kBadHandle;
    *sign = open(s, Kind::Sign);
    return 0;
}

FAKE_EXPORT AvCmResult AvCmFindCertBySign(AvCmHandle sign, AvCmHandle *certificate, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmFindCertBySign", hexOf(sign) + "," + decOf(flags)))
        return r;
    if (!find(s, sign, Kind::Sign) || !certificate)
        return kBadHandle;
    *certificate = open(s, Kind::Certificate);
    return 0;
}

FAKE_EXPORT AvCmResult AvCmMsgVerifySign(AvCmHandle message, AvCmHandle certificate, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmMsgVerifySign", hexOf(message) + "," + hexOf(certificate) + "," + hexOf(flags)))
        return r;
    Object *m = find(s, message, Kind::Message);
    if (!m || !find(s, certificate, Kind::Certificate))
        return kBadHandle;
    // A message opened from a signature holds when the signature is what signing its content gives.
    if (m->verifying && m->signature != FAKE_AVCM_SIGNATURE_PREFIX + m->content)
        return kBadSignature;
    return 0;
}

FAKE_EXPORT AvCmResult AvCmGetSignAttr(AvCmHandle sign, std::uint32_t attribute, void *buffer, std::uint32_t *length,
                                       std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmGetSignAttr", hexOf(sign) + "," + decOf(attribute) + ","
                                                       + (buffer ? "buffer" : "nil") + ","
                                                       + decOf(length ? *length : 0) + "," + decOf(flags)))
        return r;
    if (!find(s, sign, Kind::Sign))
        return kBadHandle;
    // Only attribute 18 is answered, with the configured signature bytes. Every other attribute
    // gives kBadParameter.
    return attribute == 18 ? give(s.signatureValue, buffer, length, false) : kBadParameter;
}

FAKE_EXPORT AvCmResult AvCmSetMsgContent(AvCmHandle message, const void *data, std::uint32_t size)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmSetMsgContent", hexOf(message) + ",data," + decOf(size)))
        return r;
    Object *m = find(s, message, Kind::Message);
    // Bad data here gives kBadHandle, unlike AvCmOpenMsg which gives kBadParameter for the same
    // case.
    if (!m || (!data && size))
        return kBadHandle;
    m->content.assign(static_cast<const char *>(data), size);
    return 0;
}

FAKE_EXPORT AvCmResult AvCmImport(AvCmHandle session, std::uint32_t kind, const void *data, std::uint32_t size,
                                  std::uint32_t param5, std::uint32_t param6, std::uint32_t flags)
{
    State &s = state();
    std::lock_guard lock(s.lock);
    if (AvCmResult r = enter(s, "AvCmImport", hexOf(session) + "," + decOf(kind) + "," + (data ? "data" : "nil") + ","
                                                  + decOf(size) + "," + decOf(param5) + "," + decOf(param6) + ","
                                                  + decOf(flags)))
        return r;
    // The imported data is neither read nor kept. Only the session is checked.
    return find(s, session, Kind::Session) ? 0 : kBadHandle;
}
