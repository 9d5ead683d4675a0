// The signing service's reply readers on any document. The first byte picks the reader (modulo 6,
// so "0" to "5" in the seeds), the rest is the reply document (for 5 a reply's date text).
// Oracles: a reader that fails says why and leaves no certificates; a certificate list never holds
// more records than the document has "Certificate" elements.

#include "FuzzCheck.h"

#include "services/signing/ResponseManager.h"
#include "services/signing/TimeManager.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray document(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString message;
    switch (data[0] % 6) {
    case 0: {
        TArrayCertificateInfo certs;
        const bool ok = TResponseManager::XmlBufWithCertificatesToCertificateList(document, certs, message);
        FUZZ_CHECK(ok ? message.isEmpty() : (!message.isEmpty() && certs.empty()));
        FUZZ_CHECK(qsizetype(certs.size()) <= document.count("<Certificate"));
        for (const TCertificateInfo &c : certs)
            (void)c.CertSubjectName();
        break;
    }
    case 1: {
        QByteArray signature;
        TCertificateInfo info;
        const bool ok = TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(document, signature, info, message);
        FUZZ_CHECK(ok ? (message.isEmpty() && !signature.isEmpty()) : !message.isEmpty());
        break;
    }
    case 2: {
        TVerifyInfo verify;
        TCertificateInfo info;
        const bool ok = TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(document, verify, info, message);
        FUZZ_CHECK(ok ? message.isEmpty() : !message.isEmpty());
        break;
    }
    case 3: {
        QByteArray soap;
        const bool ok = TResponseManager::GetSoapFromXmlBuff(document, &soap, message);
        FUZZ_CHECK(ok ? (message.isEmpty() && !soap.isEmpty()) : !message.isEmpty());
        break;
    }
    case 4: {
        QByteArray iap;
        QString signKey, cryptKey;
        const bool ok = TResponseManager::GetIapFromXmlBuff(document, &iap, signKey, cryptKey, message);
        FUZZ_CHECK(ok ? (message.isEmpty() && !iap.isEmpty() && !signKey.isEmpty()) : !message.isEmpty());
        break;
    }
    default: {
        const QString text = QString::fromUtf8(document);
        for (auto order : {TTimeManager::TDateOrder::YearMonthDay, TTimeManager::TDateOrder::DayMonthYear}) {
            try {
                const TDateTime value = TTimeManager::ConvertDateTimeStringToTDateTime(text, order);
                FUZZ_CHECK(text.isEmpty() ? value == 0 : value >= -693593.0); // not before 1 January of year 1
            } catch (const EConvertError &) {
            }
        }
        break;
    }
    }
    return 0;
}
