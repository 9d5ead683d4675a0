#pragma once

// The deposit view's calls on the trading server, made synchronously in the main thread on the
// module's own client (HTTPRIODEPOSIT). A SOAP Fault goes to the error callback.

#include "core/ViewDataModule.h"

#include <QString>

class TDepositDataModule : public TViewDataModule
{
public:
    using TViewDataModule::TViewDataModule;

    THTTPRIO &HTTPRIODEPOSIT() const { return HTTPRIO(); }

    // The deposit list's page; empty after a SOAP Fault.
    QString GetFirmsDeposit(int ASessionID, const QString &AFirmName, const QString &AClientName, int APage, int ACount);
    // True when the server switched the session's control (its result true and no error code).
    bool SetSessionDepositControlState(int ASessionID, int AState);
    void SetFirmDepositControlState(int ASessionID, int AFirmID, int AClientID, int AState);
};
