// What the view tests share: the test exchange with the settings and header that point at it,
// the scripted dialogs, and an owner window that records what the views post to it.
#pragma once

#include "core/AppSettings.h"
#include "core/Keychain.h"
#include "core/ZemoServerIntf.h"
#include "ui/Dialogs.h"
#include "ui/WindowMessages.h"

#include "TestExchange.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace viewtest {

using testsupport::TMessageSink;

// Delivers what was posted so far.
inline constexpr auto &DeliverPosted = testsupport::deliverPosted;

class ViewFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = std::make_shared<TMemorySecretStore>();
        settings = std::make_unique<TAppSettings>(QString(), env);
        settings->setServerURL(ex.serviceUrl());
        header.ID_Trader = 1900;
        header.ID_Firm = 900;
        header.Session_ID = testexchange::kActiveSession;
        header.Role = 3;
        header.SessionKey = QStringLiteral("key-1");
    }

    void TearDown() override
    {
        EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(QLatin1Char('\n')).toStdString();
        ex.stop();
    }

    // The calls of one operation that the exchange has seen.
    std::vector<testexchange::SoapRequest> CallsOf(const QString &AOperation) const
    {
        std::vector<testexchange::SoapRequest> out;
        for (const auto &c : ex.calls())
            if (c.operation == AOperation)
                out.push_back(c);
        return out;
    }

    testexchange::TestExchange ex;
    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTraderHeader header;
    TScriptedDialogs dialogs;
    TMessageSink owner;
};

} // namespace viewtest
