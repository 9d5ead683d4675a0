// The exchange as a process, as the run command starts it.
#include "ExchangeTestSupport.h"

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
        proc.start(QStringLiteral(ZT_EXCHANGE_EXE), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + c.extra);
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
        EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;

        proc.terminate();
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
    }
}

TEST(ExchangeProcess, RejectsBadArguments)
{
    for (const QStringList &args : {QStringList{"--port", "seventy"}, QStringList{"--port", "0", "--layout", "d8"}}) {
        QProcess proc;
        proc.start(QStringLiteral(ZT_EXCHANGE_EXE), args);
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitCode(), 2) << args.join(' ').toStdString();
    }
}
