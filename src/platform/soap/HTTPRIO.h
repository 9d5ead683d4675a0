#pragma once

// The SOAP client object bound to one service interface: an endpoint, the interface's namespace,
// transport options, outgoing headers for the next call, and the last reply's headers.
// A THTTPRIO is used by one thread at a time; abort() may be called from any thread.

#include "soap/Operation.h"
#include "soap/Transport.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class THTTPRIO
{
public:
    // nameSpace: the interface namespace, e.g. "urn:ZemoServerIntf-IZemoServer"
    THTTPRIO(QString url, QString nameSpace, TTransportOptions options = {});
    ~THTTPRIO();
    THTTPRIO(const THTTPRIO &) = delete;
    THTTPRIO &operator=(const THTTPRIO &) = delete;

    const QString &URL() const;
    void setURL(const QString &url);
    const QString &nameSpace() const;
    const TTransportOptions &options() const;
    void setOptions(const TTransportOptions &options);

    // The header is written into SOAP-ENV:Header of the next call only; the list is emptied by
    // every call. The object stays the caller's and must live until the call returns.
    void addOutgoingHeader(const TRemotable *header);

    // Fills `header` from the last reply's header element of the same class, if there was one.
    // Only the fields the reply carries are written. Returns whether such a header was present.
    bool readReplyHeader(TRemotable &header) const;

    // Sends the operation and reads it back: io parameters and objects are written through the
    // pointers in `args`. Returns the operation's Boolean result.
    // Throws ESOAPHTTPException, ERemotableException or ESOAPReplyError.
    bool invoke(const TOperationDesc &op, const TArgs &args);
    // The same for a function whose result is not Boolean (TOperationDesc::result): the result is
    // written through `result` (a pointer of the result's type); returns true.
    bool invoke(const TOperationDesc &op, const TArgs &args, const TArg &result);

    // Aborts a call running in another thread; it fails promptly with ESOAPHTTPException 12031
    // ("operation cancelled"). Stays aborted until resetAbort().
    void abort();
    void resetAbort();

    // What the last call sent (for tests and diagnostics; never logged). It is wiped (every copy
    // of it reads as zeros) when the next call is sent and when the client is destroyed. The reply
    // is not kept: it is released once read.
    const QByteArray &lastRequest() const;
    // Wipes what the last call sent (every copy of it reads as zeros) and keeps nothing of it: for
    // a call whose request carried a secret, once the call has returned.
    void forgetLastRequest();

private:
    bool call(const TOperationDesc &op, const TArgs &args, const TArg *result);

    struct Impl;
    std::unique_ptr<Impl> d;
};
