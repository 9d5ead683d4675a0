/*
 * Signs data with the identity card through a one-shot request manager and turns every failure
 * into an Exception carrying a text to show.
 */
#include "services/signing/IdCardOperation.h"

#include "services/signing/IdCardPostRequestManager.h"

#include "Exception.h"

#include <new>
#include <stdexcept>

void TIDCardOperation::SignStringIdCard(const QString &aData, QString &aSignature)
{
    aSignature.clear();
    TIdCardPostRequestManager manager(fIdCardReaderUrl, fMaxReplySize);
    QString response;
    // The "data:" prefix makes the manager put aData under the JSON member "data".
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:") + aData, response);
    // aSignature is assigned only after the reply has been read without raising.
    aSignature = IdCardSignatureFromReply(response);
}

std::exception_ptr IdCardSignFailure(std::exception_ptr error)
{
    QString reason;
    try {
        std::rethrow_exception(error);
    } catch (const Exception &) {
        return error;
    } catch (const std::bad_alloc &) {
        reason = QStringLiteral("недостаточно памяти");
    } catch (const std::length_error &) {
        reason = QStringLiteral("недостаточно памяти");
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what()).trimmed();
    } catch (...) {
    }
    // A library error with an empty what(), or an exception of no standard type, ends up with the
    // generic reason.
    if (reason.isEmpty())
        reason = QStringLiteral("внутренняя ошибка");
    return std::make_exception_ptr(Exception(IdCardNoSignatureText() + QStringLiteral(": ") + reason));
}

void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl,
                      qint64 aMaxReplySize)
{
    aSignature.clear();
    try {
        TIDCardOperation operation(aIdCardReaderUrl, aMaxReplySize);
        operation.SignStringIdCard(aData, aSignature);
    } catch (...) {
        aSignature.clear();
        std::rethrow_exception(IdCardSignFailure(std::current_exception()));
    }
}
