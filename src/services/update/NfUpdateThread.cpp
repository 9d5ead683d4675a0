/*
 * Runs the update check on a worker thread. ReadInputs copies the form's inputs into the thread's
 * own fields. Poll points the worker's SOAP client at the service address with the proxy and calls
 * CheckVersionNew. DeliverData or DeliverError then hands the answer, or the failure's text, back
 * through the form's callbacks.
 */
#include "services/update/NfUpdateThread.h"

#include "services/pathloader/TransportErrorText.h"
#include "services/update/UpdateSrvIntf.h"
#include "soap/SoapErrors.h"
#include "ui/SlotGuard.h"

TUpdateThread::TUpdateThread(QObject *AOwner, TGetDataFromForm AGetDataFromForm, TSendDataToForm ASendDataToForm,
                             TSendErrorToForm ASendErrorToForm, const TTransportOptions &AOptions,
                             const QString &ASystemProxy)
    : TServiceThread(AOwner, QString::fromLatin1(IUpdateSrvNameSpace), AOptions, ASystemProxy),
      FGetDataFromForm(std::move(AGetDataFromForm)),
      FSendDataToForm(std::move(ASendDataToForm)),
      FSendErrorToForm(std::move(ASendErrorToForm))
{
}

void TUpdateThread::ReadInputs()
{
    if (!FGetDataFromForm)
        return;
    // The fields are cleared first, so an argument the callback leaves untouched comes out empty
    // rather than keeping an earlier value.
    FSoftwareID.clear();
    FVersion.clear();
    FURL.clear();
    FProxy.clear();
    FProxyUserName.clear();
    FProxyPassword.clear();
    FGetDataFromForm(FSoftwareID, FVersion, FURL, FProxy, FProxyUserName, FProxyPassword);
}

void TUpdateThread::Poll()
{
    HTTPRIO().setURL(IUpdateSrvURL(FURL));
    UseProxy(FProxy, FProxyUserName, FProxyPassword);
    try {
        IUpdateSrv(HTTPRIO()).CheckVersionNew(FSoftwareID, FVersion, FErrMsg, FErrCode);
    } catch (const ESOAPHTTPException &e) {
        // The status code is dropped here; only the updater's error text reaches the form.
        throw Exception(ServiceTransportErrorText(TServiceKind::Updater, e.StatusCode(), e.message()));
    }
}

void TUpdateThread::DeliverData()
{
    if (FSendDataToForm)
        FSendDataToForm(FErrMsg, FErrCode);
}

void TUpdateThread::DeliverError()
{
    if (FSendErrorToForm && FException)
        FSendErrorToForm(Exception(ExceptionMessage(FException)));
}
