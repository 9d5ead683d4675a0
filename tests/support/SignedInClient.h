#pragma once

// A trader signed in to an exchange, as the main window leaves the client for its bids views: the
// settings and the main connection pointing at the exchange, the trader's header, the period and
// session, the client-wide variables of a sell-bid session with two display currencies, and the
// context the main window hands a view. The bid tests and the sign-in benchmark start from it.

#include "bids/BidGlobals.h"
#include "bids/BidModes.h"
#include "core/ClientTypes.h"
#include "core/AppSettings.h"
#include "core/ClientGlobals.h"
#include "core/FrameInterface.h"
#include "core/Keychain.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "soap/HTTPRIO.h"

#include <QString>

#include <memory>

namespace bidtest {

// The trader's side as the bid tests sign him in: the side his header's direction names, though in
// a session of sell bids the exchange's header names the other one (TraderSideIn). The tests that
// tell the two apart set the header and the side as the exchange pairs them.
inline TTraderSide SideTheHeaderNames(TDirection ADirection)
{
    if (ADirection == TDirection::Buyer)
        return TTraderSide::Buyer;
    return ADirection == TDirection::Seller ? TTraderSide::Seller : TTraderSide::None;
}

struct TSignedInClient
{
    std::unique_ptr<TAppSettings> settings;
    // The main connection the views and data modules call the exchange through.
    std::unique_ptr<THTTPRIO> rio;
    TTraderHeader header;
    TPeriodData period;
    TSessionData session;
    TViewContext context;

    // `trader` signed in to the exchange at `url` in `direction`, the header's and his side alike
    // (SideTheHeaderNames), his user settings under `configRoot`.
    void SignIn(const QString &url, const QString &configRoot, int trader, TDirection direction)
    {
        TAppSettingsEnvironment env;
        env.userSettingsRoot = configRoot;
        env.secretStore = std::make_shared<TMemorySecretStore>();
        settings = std::make_unique<TAppSettings>(QString(), env);
        settings->setServerURL(url);
        rio = std::make_unique<THTTPRIO>(settings->ServerURL(), QString::fromLatin1(IZemoServerNameSpace),
                                         settings->TransportOptions());
        header.ID_Trader = trader;
        header.ID_Firm = 501;
        header.ID_Naprav = ToWire(direction);
        header.Session_ID = 1051;
        header.SessionKey = QStringLiteral("key-1");
        session.s_ID_Session_Type = ToWire(TSessionType::SellBids);
        TraderDirection = SideTheHeaderNames(direction);
        SessionTypeID = TSessionType::SellBids;
        CodeValOut = QStringLiteral("000");
        CurrencyList = {QStringLiteral("000"), QStringLiteral("Валюта сделки"), QStringLiteral("2"), QStringLiteral("0"),
                        QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
        ResetBidGlobals();
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.PeriodData = &period;
        context.SessionData = &session;
        context.HTTPRIOMAIN = rio.get();
        context.SendSOAPHeader = [this] { rio->addOutgoingHeader(&header); };
    }

    // The context on the main connection as it is now: a test may have replaced the connection
    // (other time-outs) after the sign-in.
    const TViewContext &ViewContext()
    {
        context.HTTPRIOMAIN = rio.get();
        return context;
    }

    // The connection closed and the client-wide variables as they are at program start.
    void SignOut()
    {
        rio.reset();
        ResetClientGlobals();
        ResetBidGlobals();
    }
};

} // namespace bidtest
