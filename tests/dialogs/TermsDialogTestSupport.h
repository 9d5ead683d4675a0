// What the terms dialog tests share: the test exchange with the settings and header that point
// at it, the client's reference lists as the start-up chain would hold them, the scripted
// dialogs, and a session dated today with a time of day.
#pragma once

#include "core/AppSettings.h"
#include "core/Keychain.h"
#include "core/ZemoServerIntf.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include "TestExchange.h"
#include "TestSupport.h"
#include "TextsShownWhole.h"

#include <QDateTime>
#include <QDir>
#include <QWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace termstest {

class TermsDialogFixture : public testing::Test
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
        header.Session_ID = testexchange::kActiveSession;
        header.SessionKey = QStringLiteral("key-1");
        // The session's date carries a time of day, as the server sends it.
        session.s_Date_Reg = QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime(15, 30)));

        const auto refs = testexchange::ReferenceLists::standard().rows;
        for (const QStringList &row : refs.at(QStringLiteral("GetDelivMethod")))
            methods << row[0] << row[1] << row[2];
        for (const QStringList &row : refs.at(QStringLiteral("GetTerm")))
            terms << row[1] << row[0] << row[2] << row[3];
        for (const QStringList &row : refs.at(QStringLiteral("GetVolumes")))
            volumes << row[0] << row[1];
        for (const QStringList &row : refs.at(QStringLiteral("GetPaymentMoments")))
            moments << row[0] << row[1] << row[2];
        for (const QStringList &row : refs.at(QStringLiteral("GetPaymentConditions")))
            conditions << row[0] << row[2] << row[3] << row[4] << row[5];
    }

    void TearDown() override
    {
        EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(QLatin1Char('\n')).toStdString();
        ex.stop();
    }

    int CallCount(const QString &AOperation) const
    {
        int n = 0;
        for (const auto &c : ex.calls())
            n += c.operation == AOperation ? 1 : 0;
        return n;
    }

    testexchange::TestExchange ex;
    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTraderHeader header;
    TSessionData session;
    QStringList methods, terms, volumes, moments, conditions;
    TScriptedDialogs dialogs;
};

// The ways the server's wording can fail; `AServerText` is the server's error text.
struct TWordingFailure
{
    const char *what;
    testexchange::SoapReply reply;
};
inline std::vector<TWordingFailure> WordingFailures(const char *AServerText)
{
    using testexchange::SoapReply;
    return {{"server error code", SoapReply::error(5, AServerText)},
            {"SOAP Fault", SoapReply::fault("Access violation")},
            {"connection dropped", SoapReply::drop()}};
}

inline TDateTime Day(const QDate &d)
{
    return QDateTimeToDateTime(d.startOfDay());
}

// A dialog as the trader sees it on either screen: every text whole. With ZT_SHOT_DIR set, its
// picture at each size is saved there to be looked at.
inline void ExpectShownWhole(QWidget &ADialog, const QString &AName)
{
    ADialog.show();
    testsupport::drainEvents();
    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
        EXPECT_TRUE(TextsShownWhole(ADialog, screen)) << AName.toStdString();
        const QByteArray dir = qgetenv("ZT_SHOT_DIR");
        if (!dir.isEmpty())
            ADialog.grab().save(QDir(QString::fromLocal8Bit(dir))
                                    .filePath(QStringLiteral("%1-%2x%3.png").arg(AName).arg(screen.width()).arg(screen.height())));
    }
}

} // namespace termstest
