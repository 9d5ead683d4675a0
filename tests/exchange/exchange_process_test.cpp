// The exchange as a process, as the run command starts it.
#include "ExchangeTestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace exchangetest;

TEST(ExchangeProcess, ListensOnAFreePortAnswersAndStopsOnSigterm)
{
    QProcess proc;
    proc.start(QStringLiteral(ZT_EXCHANGE_EXE), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    QByteArray out;
    while (!out.contains('\n') && proc.waitForReadyRead(10000))
        out += proc.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral(R"(^listening on http://127\.0\.0\.1:(\d+)\n)")).match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const int port = m.captured(1).toInt();
    ASSERT_GT(port, 0);

    const HttpResult r = call(port, "Get_Sessions", intParam("id_session_type", 7) + intParam("ErrCode", 0)
                                                        + strParam("ErrMsg", "") + strParam("Ses_Response", ""));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Get_SessionsResponse"), std::string::npos);

    proc.terminate();
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
}

TEST(ExchangeProcess, RejectsABadPort)
{
    QProcess proc;
    proc.start(QStringLiteral(ZT_EXCHANGE_EXE), {QStringLiteral("--port"), QStringLiteral("seventy")});
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitCode(), 2);
}
