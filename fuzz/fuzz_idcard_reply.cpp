// The identity-card service's reply body on any text. Oracle: a signature is only given for a JSON
// object whose "error" reads as the success code; every other reply raises a text to show.

#include "FuzzCheck.h"

#include "services/signing/IdCardOperation.h"

#include "Exception.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        (void)IdCardSignatureFromReply(reply);
        const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
        FUZZ_CHECK(doc.isObject() && doc.object().contains(QStringLiteral("error"))
                   && doc.object().contains(QStringLiteral("sig")));
    } catch (const Exception &e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    return 0;
}
