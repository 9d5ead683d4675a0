#pragma once

// What the bid worker, data-module and view tests share: the test exchange with the demo session,
// the settings and the main connection pointing at it, the demo trader's header and the
// client-wide variables a buyer in a sell-bid session has; retry pauses are cut to nothing.

#include "bids/BidGlobals.h"
#include "shell/AppSettings.h"
#include "shell/ClientGlobals.h"
#include "shell/Keychain.h"
#include "shell/WorkerThread.h"
#include "shell/kvrZTMisc.h"
#include "shell/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"

#include "TestExchange.h"
#include "TestSupport.h"
#include "WorkerExchangeTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bidtest {

using testsupport::drainEvents;
using testsupport::errorKind;
using testsupport::waitUntil;

// The page the main window, maximised, leaves a bids view on each screen the client must suit.
struct TScreenPage
{
    const char *name; // the screen, as "1280x1024"
    QSize page;
};
inline constexpr TScreenPage kScreenPages[] = {{"1280x1024", QSize(1266, 846)}, {"1024x768", QSize(1010, 590)}};

class ExchangeFixture : public testsupport::WorkerExchangeTest
{
protected:
    ExchangeFixture() : WorkerExchangeTest(marketNow()) {}

    void SetUp() override
    {
        WorkerExchangeTest::SetUp();
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = std::make_shared<TMemorySecretStore>();
        settings = std::make_unique<TAppSettings>(QString(), env);
        settings->setServerURL(ex.serviceUrl());
        rio = std::make_unique<THTTPRIO>(settings->ServerURL(), QString::fromLatin1(IZemoServerNameSpace),
                                         settings->TransportOptions());
        header.ID_Trader = 1001;
        header.ID_Firm = 501;
        header.ID_Naprav = 1;
        header.Session_ID = 1051;
        header.SessionKey = QStringLiteral("key-1");
        RowsPerPage = 10;
        TraderDirection = TDirection::Buyer;
        SessionTypeID = TSessionType::SellBids;
        CodeValOut = QStringLiteral("000");
        CurrencyList = {QStringLiteral("000"), QStringLiteral("Валюта сделки"), QStringLiteral("2"), QStringLiteral("0"),
                        QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
        ResetBidGlobals();
        // The first trading period began 200 s ago; lots posted since then count down.
        ex.withMarket([&](testexchange::Market &m) {
            m.setNow(now);
            m.period.idState = 3;
            m.period.timeBegin = now.addSecs(-200);
            m.period.lengthSeconds = 2400;
            m.period.bidLifetimeSeconds = 300;
        });
        period.per_ID_State = 3;
        period.per_Sound_Time_Begin = 300.0 / 86400.0;
    }
    void TearDown() override
    {
        rio.reset();
        WorkerExchangeTest::TearDown();
        RowsPerPage = 1;
        TraderDirection = TDirection::None;
        SessionTypeID = TSessionType::BuyBids;
        CodeValOut.clear();
        CurrencyList.clear();
        ResetBidGlobals();
    }

    static QDateTime marketNow() { return {QDate(2024, 4, 15), QTime(8, 0), Qt::UTC}; }

    const QDateTime now = marketNow();
    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    // The main connection the views and data modules call the exchange through.
    std::unique_ptr<THTTPRIO> rio;
    TTraderHeader header;
    TPeriodData period;
};

} // namespace bidtest
