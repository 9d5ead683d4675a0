#pragma once

// Control calls of the fake Avest library that the tests load in place of the vendor's: each
// entry point logs its call and arguments, and a test scripts the results.

#include <cstdint>

extern "C" {
// Forgets the log, the scripted results and the open handles.
void FakeAvCm_Reset();
// The calls made since the last reset, one line each: "AvCmInit(1)".
const char *FakeAvCm_Log();
// The result the named entry point returns from now on (0: it works); a failing call produces nothing.
void FakeAvCm_SetResult(const char *entryPoint, std::uint32_t code);
// The text AvCmGetErrorInfo gives for every code (UTF-8).
void FakeAvCm_SetErrorText(const char *text);
// How many attribute certificates an enumeration yields (0: AvCmOpenCertEnum reports none), and the
// attributes (OID, text) that each of them carries.
void FakeAvCm_SetAttributeCertificates(int count);
void FakeAvCm_AddCertificateAttribute(const char *oid, const char *value);
// The signer's certificate (AvCmGetCertAttr 45) and the signature value (AvCmGetSignAttr 18).
void FakeAvCm_SetSignerCertificate(const unsigned char *bytes, std::uint32_t size);
void FakeAvCm_SetSignatureValue(const unsigned char *bytes, std::uint32_t size);
// The status AvCmVerifyCertStatus reports.
void FakeAvCm_SetCertificateStatus(std::uint32_t status);
// Handles handed out and not yet closed (sessions count until logged out).
int FakeAvCm_OpenHandles();
}

// A message opened from a signature (AvCmOpenMsg with 0x200) passes AvCmMsgVerifySign when the
// signature is what signing its content (AvCmSetMsgContent) gives; otherwise the call returns
// FAKE_AVCM_BAD_SIGNATURE.
#define FAKE_AVCM_BAD_SIGNATURE 0xE82A0113U

// What AvCmGetMsg returns for a signed message: this prefix followed by the message's content.
#define FAKE_AVCM_SIGNATURE_PREFIX "AVCM-SIGNED:"
