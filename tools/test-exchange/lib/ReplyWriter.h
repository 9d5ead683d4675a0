// Writing replies in the production server's dialect.
#pragma once

#include "ExchangeDefs.h"
#include "ExchangeSoap.h"

namespace testexchange {

struct HttpAnswer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    bool drop = false; // close the connection without answering
};

// The HTTP answer for a resolved reply (not Kind::Standard) to `operation` of `service`.
// `op` may be null for an operation the service does not declare; outputs are then written in the
// order the reply names them. Values for names the operation does not declare as io are written
// after the declared ones and reported in `unexpected`.
HttpAnswer writeReply(const SoapReply &reply, const ServiceDef &service, const QString &operation,
                      const OperationDef *op, const ClassRegistry &classes, const WireStyle &defaultStyle,
                      QStringList *unexpected = nullptr);

QByteArray invokerFaultBody(const QString &faultCode, const QString &faultString, const SoapValue *detail,
                            WireStyle::Dialect dialect, const ClassRegistry &classes);
QByteArray dispatcherFaultBody(const QString &message);

// Text for XML: markup characters escaped, characters XML 1.0 forbids dropped.
QByteArray xmlEscape(const QString &text, bool attribute = false);

} // namespace testexchange
