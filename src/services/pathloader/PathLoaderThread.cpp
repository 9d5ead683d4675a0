/*
 * Implements the steps that the base service thread calls. ReadInputs pulls the address list,
 * proxy and identifiers through the dialog's callback, and Poll tries the addresses in order on
 * one SOAP client. DeliverData or DeliverError then hands the outcome back. FErrorCode is shared
 * between Poll and DeliverError, so Poll must leave it describing the exception it lets escape.
 */
#include "services/pathloader/PathLoaderThread.h"

#include "services/pathloader/PathLoaderSrvIntf.h"
#include "services/pathloader/PathLoaderText.h"
#include "services/pathloader/TransportErrorText.h"

#include "soap/SoapErrors.h"

TPathLoaderThread::TPathLoaderThread(QObject *AOwner, TGetDataFromPLComponent AGetDataFromComponent,
                                     TSendDataToPLComponent ASendDataToComponent,
                                     TSendErrorToPLComponent ASendErrorToComponent, const TTransportOptions &AOptions,
                                     const QString &ASystemProxy)
    : TServiceThread(AOwner, QString::fromLatin1(IPathLoaderSrvNameSpace), AOptions, ASystemProxy),
      FGetDataFromComponent(std::move(AGetDataFromComponent)),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void TPathLoaderThread::ReadInputs()
{
    // Without the callback, the previous inputs are kept as they were.
    if (!FGetDataFromComponent)
        return;
    QString urls;
    // Cleared first so that a field the callback leaves alone is handed over empty rather than
    // keeping the last attempt's value.
    FProxy.clear();
    FProxyUserName.clear();
    FProxyPassword.clear();
    FSoftwareID.clear();
    FMenuID.clear();
    FGetDataFromComponent(urls, FProxy, FProxyUserName, FProxyPassword, FSoftwareID, FMenuID);
    FPathLoaderURL = SplitTextLines(urls);
}

void TPathLoaderThread::Poll()
{
    UseProxy(FProxy, FProxyUserName, FProxyPassword);
    IPathLoaderSrv service(HTTPRIO());

    // Finds the last non-blank address, because only its failure is reported; earlier failures
    // just move on to the next address. For example, {"a","","b",""} gives last = 2.
    qsizetype last = -1;
    for (qsizetype i = 0; i < FPathLoaderURL.size(); ++i)
        if (!FPathLoaderURL[i].trimmed().isEmpty())
            last = i;
    if (last < 0) {
        // Nothing to ask: say so rather than leave the dialog connecting for ever.
        FErrorCode = 0;
        throw Exception(QStringLiteral("Не задан адрес сервиса подключений"));
    }

    for (qsizetype i = 0; i <= last; ++i) {
        const QString line = FPathLoaderURL[i].trimmed();
        if (line.isEmpty())
            continue;
        // Checked before each request, so a stop takes effect between addresses and Poll returns
        // without throwing.
        if (Stopped())
            return;
        // Each address is judged on its own: a failure without a code must not be reported with
        // the code an earlier address left.
        FErrorCode = 0;
        try {
            HTTPRIO().setURL(IPathLoaderSrvURL(line));
            FErrorMsg.clear();
            FPaths.clear();
            FMenu.clear();
            if (service.GetDllPathAndMenu(FSoftwareID, FMenuID, FMenu, FPaths, FErrorMsg)) {
                return; // delivered by the base
            }
            // A refusal takes the service's message as its error text with code -1. For an address
            // other than the last, the catch-all below swallows it and the next address is tried.
            FErrorCode = -1;
            throw Exception(FErrorMsg);
        } catch (const ESOAPHTTPException &e) {
            // The HTTP status survives only until the next address resets the code at the top of
            // the loop.
            FErrorCode = e.StatusCode();
            if (i == last)
                throw Exception(ServiceTransportErrorText(TServiceKind::PathLoader, e.StatusCode(), e.message()));
        } catch (...) {
            if (i == last)
                throw;
        }
    }
}

void TPathLoaderThread::DeliverData()
{
    if (FSendDataToComponent)
        FSendDataToComponent(FMenu, FPaths);
}

void TPathLoaderThread::DeliverError()
{
    if (!FSendErrorToComponent || !FException)
        return;
    try {
        // The stored exception is rethrown only to reach it as std::exception; an exception of any
        // other kind is replaced by one saying "unknown error".
        std::rethrow_exception(FException);
    } catch (const std::exception &e) {
        FSendErrorToComponent(e, FErrorCode);
    } catch (...) {
        FSendErrorToComponent(Exception(QStringLiteral("Неизвестная ошибка")), FErrorCode);
    }
}
