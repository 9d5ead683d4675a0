/*
 * Each deposit call runs its server request inside Invoke, which hands the lambda the server and
 * the error slots. Results leave through variables that the lambda captures by reference.
 */
#include "shell/deposit/DepositDataModule.h"

QString TDepositDataModule::GetFirmsDeposit(int ASessionID, const QString &AFirmName, const QString &AClientName,
                                            int APage, int ACount)
{
    QString response;
    Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) {
        s.GetFirmDepositInfo(ASessionID, AFirmName, AClientName, APage, ACount, response, errMsg, errCode);
    });
    return response;
}

bool TDepositDataModule::SetSessionDepositControlState(int ASessionID, int AState)
{
    bool result = false;
    int code = 0;
    const bool done = Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) {
        result = s.SetControlDeposit(ASessionID, AState, errMsg, errCode);
        // errCode is Invoke's own slot, so it is copied out here for the check after the call.
        code = errCode;
    });
    return done && result && code == 0;
}

void TDepositDataModule::SetFirmDepositControlState(int ASessionID, int AFirmID, int AClientID, int AState)
{
    Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) {
        s.SetExcludedDepositFirm(ASessionID, AFirmID, AClientID, AState, errMsg, errCode);
    });
}
