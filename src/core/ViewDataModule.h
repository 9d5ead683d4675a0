#pragma once

// What the data modules of the messages and deposit views share: their own SOAP client for the
// trading server, bound from the settings, and the way every call is made on it in the main
// thread: the shared header handed over, the server's error code raised, a SOAP Fault handed to
// the owner's error callback instead.

#include "core/ZemoServerIntf.h"
#include "soap/SoapErrors.h"

#include <exception>
#include <functional>
#include <memory>

class TAppSettings;
class TTraderHeader;

// The owner's refresh procedure (the views pass an empty one).
using TCallBackRefreshInterfaceProcedure = std::function<void()>;
// The owner's error procedure: it gets every SOAP Fault of the module's calls.
using TCallBackErrorProcedire = std::function<void(const std::exception &ErrorExc)>;

class TViewDataModule
{
public:
    // The header and the settings are not owned and must outlive the module; the client takes
    // the settings' server address, proxy and connection options now.
    TViewDataModule(TTraderHeader *AOwnSoapHeader, TAppSettings *AOwnAppSettings,
                    TCallBackRefreshInterfaceProcedure ACallBackRefreshInterfaceProcedure,
                    TCallBackErrorProcedire ACallBackErrorProcedire);
    virtual ~TViewDataModule();

    THTTPRIO &HTTPRIO() const { return *FHTTPRIO; }

protected:
    // Runs `call` (IZemoServer &, QString &ErrMsg, int &ErrCode) with the header handed over and
    // raises the server's error code. A SOAP Fault goes to the error callback and gives false;
    // every other failure leaves the call.
    template <typename Call>
    bool Invoke(Call &&call)
    {
        QString errMsg;
        int errCode = 0;
        try {
            SendSOAPHeader();
            IZemoServer server(*FHTTPRIO);
            call(server, errMsg, errCode);
        } catch (const ERemotableException &fault) {
            if (FCallBackErrorProcedire)
                FCallBackErrorProcedire(fault);
            return false;
        }
        RaiseServerError(errCode, errMsg);
        return true;
    }

    TTraderHeader *FOwnSoapHeader = nullptr;
    TAppSettings *FOwnAppSettings = nullptr;
    TCallBackRefreshInterfaceProcedure FCallBackRefreshInterfaceProcedure;
    TCallBackErrorProcedire FCallBackErrorProcedire;

private:
    void SendSOAPHeader();
    static void RaiseServerError(int AErrCode, const QString &AErrMsg);

    std::unique_ptr<THTTPRIO> FHTTPRIO;
};
