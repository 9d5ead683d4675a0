#pragma once

// One exchange with the local signing service: connect, send a request frame, read the reply
// frame, close. The calls block the calling thread; the send and receive time-outs bound each send
// and each read, and a stop request of the calling QThread (requestInterruption) ends the exchange
// within a tenth of a second. Network failures answer false with one of the service's Russian
// texts; nothing is raised.
//
// The container password travels in clear in the sign and envelope requests, so:
// - the service must be on this machine (a loopback address) unless the program INI allows
//   another ([Signing] AllowRemoteCryptoServer=1);
// - with SetPasswordInRequest(true), on Linux the connected service's socket must belong to this
//   user or to root before anything is sent.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

// Reads one reply frame through `read` (which fills exactly the bytes asked for, or answers
// false): the code byte (expected or 96), the length (1 to MaxReplySize) and the document, which
// grows as it arrives. False for anything else.
bool ReadCryptoServiceReply(const std::function<bool(char *, std::size_t)> &read, std::uint8_t expected,
                            QByteArray &document);

class TWinsockNetworkManager
{
public:
    // The largest reply accepted: a longer one is not a reply of the service.
    static constexpr std::uint32_t MaxReplySize = 64u * 1024 * 1024;

    TWinsockNetworkManager(const QString &host, int port, int timeoutForSendInSec, int timeoutForReciveInSec);
    ~TWinsockNetworkManager();
    TWinsockNetworkManager(const TWinsockNetworkManager &) = delete;
    TWinsockNetworkManager &operator=(const TWinsockNetworkManager &) = delete;

    void SetPasswordInRequest(bool value) { m_passwordInRequest = value; }

    bool SendRequstAndReciveResponse(std::uint8_t bExpectedPackage, const QByteArray &bufForSend,
                                     QString &AErrorMessage);

    const QByteArray &XmlBufferFromCS() const { return m_recivXmlBuffer; }
    int SizeXmlBufferFromCS() const { return static_cast<int>(m_recivXmlBuffer.size()); }

    // Whether a non-loopback CryptoServer may be used (process-wide, off unless the program INI
    // turns it on).
    static void SetAllowRemoteCryptoServer(bool allow);
    static bool AllowRemoteCryptoServer();

private:
    bool exchange(std::uint8_t expected, const QByteArray &frame, QString &error);
    bool peerIsOurs(QString &error) const;

    int m_clientSocket = -1;
    QString m_host;
    int m_port = 0;
    std::uint32_t m_dwSendTimeout = 0;   // milliseconds
    std::uint32_t m_dwReciveTimeout = 0; // milliseconds
    QByteArray m_recivXmlBuffer;
    bool m_passwordInRequest = false;
};
