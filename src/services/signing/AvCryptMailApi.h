/*
 * Declares, as C function-pointer types, the vendor signing library's entry points that the client
 * resolves at run time. It also declares the handle and result types they share and the result
 * codes the callers compare against. Sessions come from AvCmLogin, messages from AvCmOpenMsg on a
 * session, and certificate handles from an enumeration or from a signature through
 * AvCmFindCertBySign.
 */
#pragma once

// The calls of the Avest vendor signing library (AvCryptMail), as this client makes them. Every
// call returns 0 on success or an error code whose text AvCmGetErrorInfo gives. Handles are the
// library's and are closed with AvCmCloseHandle(handle, 0). The meaning of flags, attribute
// numbers and codes is the library's.

#include <cstdint>

using AvCmHandle = std::uintptr_t;
using AvCmResult = std::uint32_t;

extern "C" {
// AvestErrorText calls this twice: first with a null buffer to learn the length, then with a
// buffer of that length.
typedef AvCmResult (*TAvCmGetErrorInfo)(AvCmHandle session, AvCmResult code, std::uint32_t kind, char *buffer,
                                        std::uint32_t *length, std::uint32_t flags);
// Session, message, enumeration, certificate and signature handles all share the AvCmHandle type,
// so the compiler does not tell them apart.
typedef AvCmResult (*TAvCmCloseHandle)(AvCmHandle handle, std::uint32_t flags);
typedef AvCmResult (*TAvCmInit)(std::uint32_t flags);
typedef AvCmResult (*TAvCmLogin)(const void *param1, const void *param2, AvCmHandle *session, std::uint32_t flags);
typedef AvCmResult (*TAvCmLogout)(AvCmHandle session, std::uint32_t flags);
// Makes a message handle on a session from a data block of the given byte size and writes it
// through the out pointer.
typedef AvCmResult (*TAvCmOpenMsg)(AvCmHandle session, const void *data, std::uint32_t size, AvCmHandle *message,
                                   std::uint32_t flags);
typedef AvCmResult (*TAvCmMsgSetAttribute)(AvCmHandle message, std::uint32_t attribute, const void *value,
                                           std::uint32_t param4, std::uint32_t param5, std::uint32_t flags);
typedef AvCmResult (*TAvCmMsgSign)(AvCmHandle message, std::uint32_t flags);
typedef AvCmResult (*TAvCmGetMsg)(AvCmHandle message, void *buffer, std::uint32_t *length, std::uint32_t flags);
typedef AvCmResult (*TAvCmOpenCertEnum)(AvCmHandle source, std::uint32_t kind, const void *filter,
                                        AvCmHandle *enumeration, std::uint32_t flags);
typedef AvCmResult (*TAvCmGetCertAttr)(AvCmHandle certificate, std::uint32_t attribute, const void *index,
                                       void *buffer, std::uint32_t *length, std::uint32_t flags);
typedef AvCmResult (*TAvCmVerifyCertStatus)(AvCmHandle certificate, const void *request, std::uint32_t *status,
                                            std::uint32_t flags);
typedef AvCmResult (*TAvCmEnumGet)(AvCmHandle enumeration, AvCmHandle *certificate, std::uint32_t flags);
typedef AvCmResult (*TAvCmGetMsgParam)(AvCmHandle message, std::uint32_t param, void *buffer, std::uint32_t *length,
                                       std::uint32_t flags);
// The index picks one of a message's signatures; the resulting handle feeds AvCmFindCertBySign and
// AvCmGetSignAttr.
typedef AvCmResult (*TAvCmGetMsgSign)(AvCmHandle message, std::uint32_t index, AvCmHandle *sign, std::uint32_t flags);
typedef AvCmResult (*TAvCmFindCertBySign)(AvCmHandle sign, AvCmHandle *certificate, std::uint32_t flags);
typedef AvCmResult (*TAvCmMsgVerifySign)(AvCmHandle message, AvCmHandle certificate, std::uint32_t flags);
typedef AvCmResult (*TAvCmGetSignAttr)(AvCmHandle sign, std::uint32_t attribute, void *buffer, std::uint32_t *length,
                                       std::uint32_t flags);
// Unlike every other call here, it takes no flags argument.
typedef AvCmResult (*TAvCmSetMsgContent)(AvCmHandle message, const void *data, std::uint32_t size);
typedef AvCmResult (*TAvCmImport)(AvCmHandle session, std::uint32_t kind, const void *data, std::uint32_t size,
                                  std::uint32_t param5, std::uint32_t param6, std::uint32_t flags);
}

// Codes the callers look for.
constexpr AvCmResult AVCM_ERROR_BASE = 0xE82A0100U;
// AvestErrorText prints a code as its distance from AVCM_ERROR_BASE, so this one appears as 37
// (0x125 - 0x100 = 0x25).
constexpr AvCmResult AVCM_E_NO_MORE_CERTS = 0xE82A0125U;   // AvCmEnumGet: the enumeration is over
constexpr AvCmResult AVCM_E_NO_ATTR_CERTS = 0xE82A0126U;   // AvCmOpenCertEnum: nothing to enumerate
