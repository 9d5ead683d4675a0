// The exchange as a process, as the run command starts it.
#include "ExchangeTestSupport.h"

#include "ExchangeMarket.h"
#include "MessageBoardService.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace exchangetest;

TEST(ExchangeProcess, ListensOnAFreePortAnswersInTheChosenLayoutAndStopsOnSigterm)
{
    // The layout switch: the Body's encoding-style attribute tells the two server runtimes apart.
    const std::string d7Body = "<SOAP-ENV:Body SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\"";
    const std::string xeBody = "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
    const struct
    {
        QStringList extra;
        std::string body;
    } cases[] = {{{}, d7Body}, {{"--layout", "d7"}, d7Body}, {{"--layout", "XE"}, xeBody}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        QProcess proc;
        // Port 0 lets the process pick a free port, and it reports that port on its first line of
        // stdout.
        proc.start(QStringLiteral(ZT_EXCHANGE_EXE), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + c.extra);
        ASSERT_TRUE(proc.waitForStarted(10000));
        QByteArray out;
        // Output may arrive in pieces, so reading goes on until a newline appears or a 10 s wait
        // ends with no data.
        while (!out.contains('\n') && proc.waitForReadyRead(10000))
            out += proc.readAllStandardOutput();
        // The regex is anchored at the start, so the listening line must be the very first output.
        const auto m = QRegularExpression(QStringLiteral(R"(^listening on http://127\.0\.0\.1:(\d+)\n)")).match(QString::fromUtf8(out));
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        const int port = m.captured(1).toInt();
        ASSERT_GT(port, 0);

        const HttpResult r = call(port, "Get_Sessions", intParam("id_session_type", 7) + intParam("ErrCode", 0)
                                                            + strParam("ErrMsg", "") + strParam("Ses_Response", ""));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("Get_SessionsResponse"), std::string::npos);
        EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;

        // On Unix, QProcess::terminate sends SIGTERM. The process must then exit normally with
        // code 0, not crash or be killed.
        proc.terminate();
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
    }
}

TEST(ExchangeProcess, RejectsBadArguments)
{
    // A non-numeric port and an unknown layout both make the process exit by itself with code 2,
    // so the test only waits for it to finish.
    for (const QStringList &args : {QStringList{"--port", "seventy"}, QStringList{"--port", "0", "--layout", "d8"}}) {
        QProcess proc;
        proc.start(QStringLiteral(ZT_EXCHANGE_EXE), args);
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitCode(), 2) << args.join(' ').toStdString();
    }
}

// The run command tells the newcomer which session to choose: the one the exchange names after its
// address, which is its trading session; the README names the same one.
TEST(ExchangeProcess, NamesTheDemoSessionThatTheRunCommandAndTheReadmeName)
{
    QProcess proc;
    proc.start(QStringLiteral(ZT_EXCHANGE_EXE), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    QByteArray out;
    // The demo session line is the second line of output, so reading stops after two newlines.
    while (out.count('\n') < 2 && proc.waitForReadyRead(10000))
        out += proc.readAllStandardOutput();
    proc.terminate();
    ASSERT_TRUE(proc.waitForFinished(10000));
    const auto m = QRegularExpression(QStringLiteral(R"(\ndemo session: ([^\n]+)\n)")).match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const QString name = m.captured(1);
    EXPECT_EQ(name, testexchange::kActiveSessionName);

    // A fresh Market on the current time lists the sessions; the one the process names must be the
    // active session at its trading stage.
    testexchange::Market market(QDateTime::currentDateTimeUtc());
    const auto listed = std::find_if(market.sessions.begin(), market.sessions.end(),
                                     [&](const testexchange::SessionRow &r) { return r.NameSession == name; });
    ASSERT_NE(listed, market.sessions.end());
    EXPECT_EQ(listed->IdSession, testexchange::kActiveSession);
    EXPECT_EQ(listed->IdSessionStage, testexchange::stage::Trading);

    // EXPECT is used rather than ASSERT because gtest's fatal assertions need a function that
    // returns void, and this lambda returns the file's text.
    auto read = [](const char *path) {
        QFile file(QStringLiteral(ZT_SOURCE_DIR "/") + QLatin1String(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return QString::fromUtf8(file.readAll());
    };
    const QString script = read("scripts/run.sh");
    // The run script must pull the name out of the "demo session: " line and pass it on in its
    // instructions.
    EXPECT_TRUE(script.contains(QStringLiteral("s/^demo session: ")));
    EXPECT_TRUE(script.contains(QStringLiteral("choose the session \"$SESSION\"")));
    const QString readme = read("README.md");
    // The README's step must quote the same session name the process prints.
    const auto step = QRegularExpression(QStringLiteral(R"re(choose the session the script names[^"]*"([^"]+)")re")).match(readme);
    ASSERT_TRUE(step.hasMatch());
    EXPECT_EQ(step.captured(1), name);
}

// The notices speak of the exchange's own clock.
TEST(ExchangeProcess, DemoNoticesGiveTheExchangeClocksOffset)
{
    const QString notices = testexchange::MessageBoardService::demoNotices();
    // The offset is shown in whole hours, and "UTC" appears exactly once in the notices.
    EXPECT_TRUE(notices.contains(QStringLiteral("(UTC+%1)").arg(testexchange::kExchangeUtcOffsetSeconds / 3600)))
        << notices.toStdString();
    EXPECT_EQ(notices.count(QStringLiteral("UTC")), 1);
}
