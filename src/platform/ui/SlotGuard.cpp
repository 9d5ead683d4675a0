#include "ui/SlotGuard.h"

#include "Exception.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"
#include "ui/MainThreadSteps.h"

#include <QPointer>
#include <QWidget>

namespace {

const QString kGenericError = QStringLiteral("Произошла непредвиденная ошибка.");

// A background thread's step on the main thread's stack waits for the code that failed: a box
// opened now would hold that thread inside the step, where it can be neither stopped nor joined.
// The box then comes once the step has returned (not inside an event loop the step runs itself),
// on the window it was meant for while that still exists (else on none: the error is not lost).
void ShowOutsideSteps(std::exception_ptr error, QWidget *parent)
{
    if (TMainThreadSteps::StepsOnStack() == 0) {
        ShowException(error, parent);
        return;
    }
    TMainThreadSteps::RunOutsideSteps([error, window = QPointer<QWidget>(parent)] {
        try {
            ShowException(error, window.data());
        } catch (...) {
        }
    });
}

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
        ShowOutsideSteps(error, parent);
    } catch (...) {
        // Nothing is left to show it with; it must still not reach Qt.
    }
}
