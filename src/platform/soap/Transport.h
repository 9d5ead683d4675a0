#pragma once

// The HTTP transport under every SOAP client and the identity-card client: one libcurl easy
// handle per object, blocking calls, TLS verified unless the caller says otherwise.

#include "soap/ReplyBody.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

struct TTransportOptions
{
    QString proxy;          // "host:port"; empty means a direct connection
    QString proxyUser;
    QString proxyPassword;  // a secret: never logged or shown
    QString caFile;         // extra trusted CA bundle (PEM)
    QStringList pinnedSHA256; // hex SHA-256 fingerprints of accepted server certificates
    bool allowInvalidCertificates = false;
    int connectTimeoutSec = 30;
    int idleTimeoutSec = 60; // abort when no byte arrives for this long
    QString userAgent = QStringLiteral("Borland SOAP 1.2");
    qint64 maxReplyBytes = 0; // a longer reply body is refused with EReplyTooLarge; 0: no limit
};

struct THttpResponse
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// The same with the body in memory of its own, which the reply reader gives back as it reads.
struct THttpReply
{
    int status = 0;
    QByteArray contentType;
    soap::TReplyBody body;
};

class THttpTransport
{
public:
    explicit THttpTransport(TTransportOptions options = {});
    ~THttpTransport();
    THttpTransport(const THttpTransport &) = delete;
    THttpTransport &operator=(const THttpTransport &) = delete;

    void setOptions(const TTransportOptions &options);
    const TTransportOptions &options() const;

    // POSTs `body`. Any HTTP status is returned; a failure without one throws ESOAPHTTPException
    // with the WinInet-style code (see SoapErrors.h), and a body longer than maxReplyBytes
    // EReplyTooLarge as soon as its length is announced or the limit is passed.
    THttpResponse post(const QString &url, const QByteArray &contentType, const QByteArray &body,
                       const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});
    THttpReply postForReply(const QString &url, const QByteArray &contentType, const QByteArray &body,
                            const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});

    void abort();      // thread-safe
    void resetAbort();

    // The program is asked to end (SIGTERM, SIGINT): every call under way, and every call begun
    // from now on, gets TerminationGraceSec more seconds to be answered, then fails as timed out
    // (its outcome unknown), so that the program can log off and end before the desktop kills
    // it. Async-signal-safe. ResetTermination() undoes it (the signal handling is removed).
    static void RequestTermination();
    static void ResetTermination();
    static bool TerminationRequested();
    static constexpr int TerminationGraceSec = 3;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
