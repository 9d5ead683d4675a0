#include "ui/SlotGuard.h"

#include "Exception.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

namespace {

const QString kGenericError = QStringLiteral("Произошла непредвиденная ошибка.");

} // namespace

QString ExceptionMessage(std::exception_ptr error)
{
    QString text;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ESOAPHTTPException &e) {
        // A transport failure reads the same in every box.
        text = TransportMessageText(e.StatusCode(), e.message());
    } catch (const Exception &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return text.trimmed().isEmpty() ? kGenericError : text;
}

void ShowException(std::exception_ptr error, QWidget *parent)
{
    ShowError(ExceptionMessage(error), QStringLiteral("Ошибка"), parent);
}

void SlotGuardDetail::Report(std::exception_ptr error, const TExceptionHandler &handler, QWidget *parent) noexcept
{
    if (handler) {
        try {
            handler(error);
            return;
        } catch (...) {
            // The special display failed: the original error still gets the plain one.
        }
    }
    try {
        ShowException(error, parent);
    } catch (...) {
        // Nothing is left to show it with; it must still not reach Qt.
    }
}
