/*
 * Implements the SOAP client behind a private Impl that holds the endpoint, namespace, transport,
 * the headers queued for the next call, the last reply's headers and the bytes of the last
 * request. Both invoke overloads go through call, which takes the queued headers, clears the reply
 * headers, wipes and replaces the previous request, posts it with a SOAPAction header and hands
 * the reply body to the reader. The request buffer is wiped in place before it is replaced, in
 * forgetLastRequest and on destruction.
 */
#include "soap/HTTPRIO.h"

#include "soap/SoapCodec.h"

#include "memory/Wipe.h"

struct THTTPRIO::Impl
{
    QString url;
    QString nameSpace;
    THttpTransport transport;
    std::vector<const TRemotable *> outgoing;
    soap::TReplyHeaders replyHeaders;
    QByteArray lastRequest;

    Impl(QString u, QString ns, TTransportOptions o)
        : url(std::move(u)), nameSpace(std::move(ns)), transport(std::move(o))
    {
    }
    // Wiped here too, so a request that carried a secret does not stay readable in the freed heap
    // block.
    ~Impl() { wipe::WipeArray(lastRequest.data_ptr()); }
};

THTTPRIO::THTTPRIO(QString url, QString nameSpace, TTransportOptions options)
    : d(std::make_unique<Impl>(std::move(url), std::move(nameSpace), std::move(options)))
{
}

THTTPRIO::~THTTPRIO() = default;

const QString &THTTPRIO::URL() const
{
    return d->url;
}

void THTTPRIO::setURL(const QString &url)
{
    d->url = url;
}

const QString &THTTPRIO::nameSpace() const
{
    return d->nameSpace;
}

const TTransportOptions &THTTPRIO::options() const
{
    return d->transport.options();
}

void THTTPRIO::setOptions(const TTransportOptions &options)
{
    d->transport.setOptions(options);
}

void THTTPRIO::addOutgoingHeader(const TRemotable *header)
{
    if (header)
        d->outgoing.push_back(header);
}

bool THTTPRIO::readReplyHeader(TRemotable &header) const
{
    return d->replyHeaders.read(header);
}

bool THTTPRIO::invoke(const TOperationDesc &op, const TArgs &args)
{
    return call(op, args, nullptr);
}

bool THTTPRIO::invoke(const TOperationDesc &op, const TArgs &args, const TArg &result)
{
    return call(op, args, &result);
}

bool THTTPRIO::call(const TOperationDesc &op, const TArgs &args, const TArg *result)
{
    // The outgoing headers belong to this call only, whatever becomes of it.
    const std::vector<const TRemotable *> headers = std::move(d->outgoing);
    d->outgoing.clear();
    d->replyHeaders.clear();

    // A request may carry a secret (a password's digest, a session key): the one before is wiped.
    wipe::WipeArray(d->lastRequest.data_ptr());
    d->lastRequest = soap::writeRequest(d->nameSpace, op, args, headers);
    THttpReply response =
        d->transport.postForReply(d->url, QByteArrayLiteral("text/xml; charset=\"utf-8\""), d->lastRequest,
                          {{QByteArrayLiteral("SOAPAction"), soap::soapAction(d->nameSpace, op)}});
    // The body is read in place and given back as its longest text is decoded.
    return soap::readReply(std::move(response.body), response.status, op, args, &d->replyHeaders, result);
}

void THTTPRIO::abort()
{
    d->transport.abort();
}

void THTTPRIO::resetAbort()
{
    d->transport.resetAbort();
}

const QByteArray &THTTPRIO::lastRequest() const
{
    return d->lastRequest;
}

void THTTPRIO::forgetLastRequest()
{
    // Wiping first makes every copy handed out by lastRequest() read zeros; the assignment then
    // drops this object's reference.
    wipe::WipeArray(d->lastRequest.data_ptr());
    d->lastRequest = QByteArray();
}
