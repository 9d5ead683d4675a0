/*
 * Implements TServiceThread's hooks for one GetNotices attempt. ReadInputs copies the settings
 * through the form's callback. Poll points the client at the endpoint, applies the proxy and calls
 * the service, filling FResponse and FErrorCode. DeliverData and DeliverError hand those fields
 * back through the remaining callbacks.
 */
#include "services/msgboard/MessageBoardThread.h"

#include "services/msgboard/KVRAInfoIntf.h"
#include "services/pathloader/TransportErrorText.h"
#include "soap/SoapErrors.h"
#include "ui/SlotGuard.h"

TMessageBoardThread::TMessageBoardThread(QObject *AOwner, TGetDataFromComponent AGetDataFromComponent,
                                         TSendDataToComponenent ASendDataToComponent,
                                         TSendErrorToComponent ASendErrorToComponent, const TTransportOptions &AOptions,
                                         const QString &ASystemProxy)
    : TServiceThread(AOwner, QString::fromLatin1(IKVRAInfoNameSpace), AOptions, ASystemProxy),
      FGetDataFromComponent(std::move(AGetDataFromComponent)),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void TMessageBoardThread::ReadInputs()
{
    if (!FGetDataFromComponent)
        return;
    // The fields are cleared first, so a value the callback leaves untouched does not survive from
    // an earlier read.
    FSoftwareID.clear();
    FURL.clear();
    FProxy.clear();
    FProxyUserName.clear();
    FProxyPassword.clear();
    FGetDataFromComponent(FSoftwareID, FURL, FProxy, FProxyUserName, FProxyPassword);
}

void TMessageBoardThread::Poll()
{
    HTTPRIO().setURL(IKVRAInfoURL(FURL));
    UseProxy(FProxy, FProxyUserName, FProxyPassword);
    // Cleared so that no earlier notices remain if the call fails.
    FResponse.clear();
    bool answered = false;
    try {
        answered = IKVRAInfo(HTTPRIO()).GetNotices(FSoftwareID, FResponse);
    } catch (const ESOAPHTTPException &e) {
        FErrorCode = e.StatusCode();
        // The HTTP status is kept as the code, and its text is reworded as a message-board
        // transport error.
        throw Exception(ServiceTransportErrorText(TServiceKind::MessageBoard, e.StatusCode(), e.message()));
    }
    if (!answered) {
        // The value -1 marks a refusal by the service, and the refusal's reason, taken from
        // Response, becomes the exception text.
        FErrorCode = -1;
        throw Exception(FResponse);
    }
}

void TMessageBoardThread::DeliverData()
{
    // The notices stay in Unicode all the way to the window.
    if (FSendDataToComponent)
        FSendDataToComponent(FResponse);
}

void TMessageBoardThread::DeliverError()
{
    // Nothing is sent unless both a callback and a stored exception exist.
    if (FSendErrorToComponent && FException)
        FSendErrorToComponent(Exception(ExceptionMessage(FException)), FErrorCode);
}
