#pragma once

// The messages view's calls on the trading server, made synchronously in the main thread on the
// module's own client (HTTPRIOMESSAGE). Each returns the server's list text; after a SOAP Fault,
// which goes to the error callback, an empty text.

#include "core/ViewDataModule.h"

#include <QString>

class TMessageDataModule : public TViewDataModule
{
public:
    using TViewDataModule::TViewDataModule;

    THTTPRIO &HTTPRIOMESSAGE() const { return HTTPRIO(); }

    QString GetAllTraders();
    QString GetActiveTraders();
    QString ReceiveMessage(int AMsgID);
    // False after a SOAP Fault: the message was not sent. `AIDMsg` gets the new message's id.
    bool SendMessage(int AIDTo, const QString &AMsgText, int &AIDMsg);
    QString GetMessageTempl(const QString &ASoftwareID);
    // 0 after a SOAP Fault.
    int GetCountNewMsg(int AMsgID);
};
