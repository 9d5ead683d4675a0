#pragma once

#include "Exception.h"

#include <QString>

#include <cstdint>

// A failed CryptoAPI or smart-card call: the Windows error code, its constant name and, as the
// message, its Russian text.
class ECryptoError : public Exception
{
public:
    ECryptoError(std::uint32_t errorCode, QString errorMessage, QString message)
        : Exception(std::move(message)), ErrorCode(errorCode), ErrorMessage(std::move(errorMessage))
    {
    }

    std::uint32_t ErrorCode;
    QString ErrorMessage;
};

// The X.509 revocation reasons (value 7 is not assigned).
enum class CRLReason : int {
    unspecified = 0,
    keyCompromise = 1,
    cACompromise = 2,
    affiliationChanged = 3,
    superseded = 4,
    cessationOfOperation = 5,
    certificateHold = 6,
    removeFromCRL = 8,
    privilegeWithdrawn = 9,
    aACompromise = 10,
};

// Does nothing when res is true; otherwise raises ECryptoError for the thread's last error code.
// Callers pass a call's Boolean result, or for a call that returns a handle whether it is not null.
void CheckCryptoResult(bool res);

// The constant name and the Russian text of a code. For a code not in the table both give the
// system error text: "System Error.  Code: <signed decimal>.\r\n" and the system's message.
QString GetCryptoErrorName(std::int32_t code);
QString GetCryptoErrorMessage(std::int32_t code);

// The error and information bits of a certificate chain's status as text, one line (ending in
// CR LF) per bit set; a status without a known bit gives a fallback text with the value.
QString GetChainTrustErrorText(std::int32_t flags);
QString GetChainTrustInfoText(std::int32_t flags);

// "revoked, reason: ..." for a CRL reason code; empty for a code that is not a reason.
QString GetCRLReasonText(std::int32_t reason);

// The system's message for a Windows error code (empty when there is none): Linux has no message
// table for Windows codes, so this knows only the codes the client's stand-ins can set.
QString SysErrorMessage(std::int32_t code);
