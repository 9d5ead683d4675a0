#pragma once

#include "Exception.h"

// A transport failure: an HTTP error status, or (when no HTTP exchange took place) the
// WinInet-style error number the program's Russian texts were written for:
//   12002 timed out, 12007 name not resolved, 12029 could not connect, 12031 connection reset,
//   12037 certificate date invalid, 12038 certificate name mismatch, 12045 untrusted certificate,
//   12157 other TLS failure.
class ESOAPHTTPException : public Exception
{
public:
    ESOAPHTTPException(int statusCode, QString message) : Exception(std::move(message)), m_statusCode(statusCode) {}
    int StatusCode() const noexcept { return m_statusCode; }

private:
    int m_statusCode;
};

// A reply body longer than the caller allows: the transport stopped reading it.
class EReplyTooLarge : public Exception
{
public:
    explicit EReplyTooLarge(qint64 limit) : Exception(QStringLiteral("Ответ сервера больше ") + SizeText(limit)), m_limit(limit)
    {
    }
    // "64 МБ", or the number of bytes for a limit that is not a whole number of megabytes.
    static QString SizeText(qint64 bytes)
    {
        constexpr qint64 mb = 1024 * 1024;
        return bytes % mb == 0 ? QStringLiteral("%1 МБ").arg(bytes / mb) : QStringLiteral("%1 байт").arg(bytes);
    }
    qint64 Limit() const noexcept { return m_limit; }

private:
    qint64 m_limit;
};

// A SOAP Fault in the reply (whatever the HTTP status); the message is the fault string.
class ERemotableException : public Exception
{
public:
    ERemotableException(QString faultString, QString faultCode = {}, QString faultActor = {})
        : Exception(std::move(faultString)), m_faultCode(std::move(faultCode)), m_faultActor(std::move(faultActor))
    {
    }
    const QString &FaultCode() const noexcept { return m_faultCode; }
    const QString &FaultActor() const noexcept { return m_faultActor; }

private:
    QString m_faultCode;
    QString m_faultActor;
};

// A reply that could not be read as the operation's response (malformed XML, missing response
// element, a value that is not of the declared type).
class ESOAPReplyError : public Exception
{
public:
    using Exception::Exception;
};

// The server's error code turned into an exception by RaiseIf: the message is exactly ErrMsg.
class EServerError : public Exception
{
public:
    EServerError(int code, QString message) : Exception(std::move(message)), m_code(code) {}
    int ErrCode() const noexcept { return m_code; }

private:
    int m_code;
};

// The Russian text of a transport failure, the same wherever it is shown: an HTTP status by its
// number; otherwise the text a Russian system shows for the WinInet-style code the transport
// carries. Messages it does not know come back unchanged, so a server's or proxy's own text is
// never replaced.
QString TransportMessageText(int code, const QString &message);
