/*
 * Builds the module's own SOAP client from the settings and supplies the two private steps Invoke
 * runs around each call: handing the shared trader header to the client before the call, and
 * raising the server's error code after it.
 */
#include "core/ViewDataModule.h"

#include "core/AppSettings.h"
#include "core/kvrZTMisc.h"

TViewDataModule::TViewDataModule(TTraderHeader *AOwnSoapHeader, TAppSettings *AOwnAppSettings,
                                 TCallBackRefreshInterfaceProcedure ACallBackRefreshInterfaceProcedure,
                                 TCallBackErrorProcedire ACallBackErrorProcedire)
    : FOwnSoapHeader(AOwnSoapHeader),
      FOwnAppSettings(AOwnAppSettings),
      FCallBackRefreshInterfaceProcedure(std::move(ACallBackRefreshInterfaceProcedure)),
      FCallBackErrorProcedire(std::move(ACallBackErrorProcedire)),
      FHTTPRIO(std::make_unique<THTTPRIO>(AOwnAppSettings ? AOwnAppSettings->ServerURL() : QString(),
                                          QString::fromLatin1(IZemoServerNameSpace),
                                          AOwnAppSettings ? AOwnAppSettings->TransportOptions() : TTransportOptions()))
{
}

TViewDataModule::~TViewDataModule() = default;

void TViewDataModule::SendSOAPHeader()
{
    FHTTPRIO->addOutgoingHeader(FOwnSoapHeader);
}

void TViewDataModule::RaiseServerError(int AErrCode, const QString &AErrMsg)
{
    RaiseIf(AErrCode, AErrMsg);
}
