/*
 * Decides from a write's failure whether the exchange may have carried the write out, builds the
 * warning text for that case, and chains the steps of a write. TryWrite runs the write, keeps an
 * unknown-outcome failure as an exception_ptr and lets any other failure escape. ReloadAfterWrite
 * then runs the reload and only afterwards shows the box for the kept failure.
 * KeptIfOutcomeUnknown uses std::current_exception, so it works only inside a catch block.
 */
#include "core/OutcomeUnknown.h"

#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

bool OutcomeUnknown(const std::exception &AError)
{
    // Only the SOAP HTTP transport exception carries a status code; any other exception type,
    // server errors included, counts as a known failure.
    const auto *transport = dynamic_cast<const ESOAPHTTPException *>(&AError);
    if (!transport)
        return false;
    switch (transport->StatusCode()) {
    case 12002: // no answer within the idle time
    case 12152: // an answer that cannot be read
        return true;
    case 12031: // reset; a cancel is the client's own stop
        // A reset whose message contains "cancelled", in any case, gives false; every other reset
        // gives true.
        return !transport->message().contains(QLatin1String("cancelled"), Qt::CaseInsensitive);
    default:
        return false;
    }
}

QString OutcomeUnknownText(const std::exception &AError, const QString &AWhatNow)
{
    QString reason;
    if (const auto *transport = dynamic_cast<const ESOAPHTTPException *>(&AError))
        reason = TransportMessageText(transport->StatusCode(), transport->message());
    else
        reason = QString::fromUtf8(AError.what());
    // Normalising lets the reason sit in the template's "%1.": e.g. "Timed out.. " becomes "timed
    // out", so the text ends with exactly one period and the reason continues the sentence after
    // the colon in lower case.
    reason = reason.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    // Indexing the first character needs a non-empty reason.
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return QStringLiteral("Ответ биржи не получен: %1.\n%2").arg(reason, AWhatNow);
}

QString OutcomeUnknownText(const std::exception_ptr &AError, const QString &AWhatNow)
{
    if (!AError)
        return QString();
    try {
        // Rethrowing is the only way to reach the stored object; an exception not derived from
        // std::exception gets the text without a reason.
        std::rethrow_exception(AError);
    } catch (const std::exception &e) {
        return OutcomeUnknownText(e, AWhatNow);
    } catch (...) {
        return QStringLiteral("Ответ биржи не получен.\n") + AWhatNow;
    }
}

void ShowOutcomeUnknown(const QString &ACaption, const std::exception_ptr &AError, const QString &AWhatNow,
                        QWidget *AParent)
{
    if (!AError)
        return;
    ShowMessage(ACaption, OutcomeUnknownText(AError, AWhatNow), TMsgDlgType::Warning, mbOK, mbOK, AParent);
}

std::exception_ptr KeptIfOutcomeUnknown(const std::exception &AError)
{
    // Outside a catch block std::current_exception gives null, and so would this.
    return OutcomeUnknown(AError) ? std::current_exception() : std::exception_ptr();
}

std::exception_ptr TryWrite(const std::function<void()> &AWrite)
{
    try {
        AWrite();
    } catch (const std::exception &e) {
        if (std::exception_ptr unknown = KeptIfOutcomeUnknown(e))
            return unknown;
        // The original object is rethrown unchanged, so the caller sees the same type it would see
        // without TryWrite.
        throw;
    }
    return nullptr;
}

void ReloadAfterWrite(const std::exception_ptr &AUnknown, const std::function<void()> &AReload,
                      const QString &ACaption, const QString &AWhatNow, QWidget *AParent)
{
    if (!AUnknown) {
        // With no unknown outcome, a reload failure escapes at once and no box is shown.
        AReload();
        return;
    }
    // The reload failure is held back so that the box still appears, then rethrown so that the
    // caller learns of it too.
    std::exception_ptr reloadFailure;
    try {
        AReload();
    } catch (...) {
        reloadFailure = std::current_exception();
    }
    ShowOutcomeUnknown(ACaption, AUnknown, AWhatNow, AParent);
    if (reloadFailure)
        std::rethrow_exception(reloadFailure);
}
