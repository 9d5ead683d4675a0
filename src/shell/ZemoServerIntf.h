#pragma once

// The trading server's interface IZemoServer: its header class, the description of each of its
// 88 operations (one table, in the interface's slot order) and thin typed methods over
// THTTPRIO::invoke. Operation and parameter names are wire names and keep the server's spellings
// (ResetConnsection, CoutNewMsg, AFrimID, GetCurrencyListFiltr).

#include "shell/ZemoServerClasses.h"
#include "soap/HTTPRIO.h"
#include "soap/Operation.h"
#include "soap/Transport.h"

#include <QString>

#include <vector>

inline constexpr const char *ZemoServerIntfNameSpace = "urn:ZemoServerIntf";
// The interface namespace: "urn:" + unit + "-" + interface; SOAPAction is "\"<this>#<op>\"".
inline constexpr const char *IZemoServerNameSpace = "urn:ZemoServerIntf-IZemoServer";
// Appended to the base address from the connection-path service.
inline constexpr const char *IZemoServerEndpointSuffix = "/soap/IZemoServer";

// Sent in the SOAP header of every request; GetSalerBuyerState's reply header carries ID_Naprav.
class TTraderHeader : public TRemotable
{
    SOAP_RECORD(TTraderHeader)

public:
    int ID_Trader = 0;
    int ID_Firm = 0;
    int ID_Naprav = 0; // 1 buyer, 2 seller
    int Session_ID = 0;
    int Section_ID = 0;
    int Role = 0;
    QString SessionKey;
};
