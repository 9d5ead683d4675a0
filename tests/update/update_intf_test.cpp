// IUpdateSrv's operations: their wire names, and the Integer and string results read from replies
// in the service's dialect.
#include "services/update/UpdateSrvIntf.h"
#include "soap/SoapCodec.h"
#include "soap/SoapErrors.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Reads a stored reply from ZT_FIXTURES_DIR. An unopenable file records a non-fatal failure naming
// it and yields an empty body.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(ZT_FIXTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The operation table keeps the interface's order. CheckVersionNew returns an Integer and
// GetDownloadLinkNew a String. An unknown name gives nullptr.
TEST(UpdateSrvIntf, OperationsInTheInterfacesOrder)
{
    QStringList names;
    for (const TOperationDesc &op : IUpdateSrvOperations())
        names << QLatin1String(op.name);
    EXPECT_EQ(names, (QStringList{"CheckVersion", "CheckVersionNew", "GetDownloadLink", "GetDownloadLinkNew"}));
    EXPECT_EQ(FindIUpdateSrvOperation("CheckVersionNew")->result, TParamType::Integer);
    EXPECT_EQ(FindIUpdateSrvOperation("GetDownloadLinkNew")->result, TParamType::String);
    EXPECT_EQ(FindIUpdateSrvOperation("Nothing"), nullptr);
}

// The arguments are the software ID, the version, and pointers to the message and code out-values.
// The request must carry the namespace prefix and typed elements. The action is the quoted
// namespace#operation. The URL is trimmed and gets "/soap/IUpdateSrv" appended.
TEST(UpdateSrvIntf, RequestUsesTheDefaultNamespaceAndAction)
{
    const TOperationDesc &op = *FindIUpdateSrvOperation("CheckVersionNew");
    QString msg;
    int code = 0;
    const QByteArray request = soap::writeRequest(QString::fromLatin1(IUpdateSrvNameSpace), op,
                                                  {QStringLiteral("{GUID}"), QStringLiteral("1.0.0"), &msg, &code});
    EXPECT_TRUE(request.contains("xmlns:NS1=\"urn:UpdateSrvIntf-IUpdateSrv\"")) << request.constData();
    EXPECT_TRUE(request.contains("<strSoftwareID xsi:type=\"xsd:string\">{GUID}</strSoftwareID>")) << request.constData();
    EXPECT_TRUE(request.contains("<iErrCode xsi:type=\"xsd:int\">0</iErrCode>")) << request.constData();
    EXPECT_EQ(soap::soapAction(QString::fromLatin1(IUpdateSrvNameSpace), op),
              QByteArray("\"urn:UpdateSrvIntf-IUpdateSrv#CheckVersionNew\""));
    EXPECT_EQ(IUpdateSrvURL(QStringLiteral(" http://h/upd ")), QStringLiteral("http://h/upd/soap/IUpdateSrv"));
}

TEST(UpdateSrvIntf, IntegerResultIsNotReadAsBoolean)
{
    // An Integer result of 2 is no Boolean; it must not fail the call.
    QString msg;
    int code = -1;
    int result = -1;
    const TArg resultArg = &result;
    // The fixture's reply carries return 2, iErrCode 2 and a version text as the message. All of
    // them land in the pointed-to values.
    EXPECT_TRUE(soap::readReply(fixture("CheckVersionNew.response.xml"), 200, *FindIUpdateSrvOperation("CheckVersionNew"),
                                {QString(), QString(), &msg, &code}, nullptr, &resultArg));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(msg, QStringLiteral("2.4.17"));

    // Without a result argument the value is not looked at.
    code = -1;
    // With no result argument, the out-values are still filled.
    EXPECT_TRUE(soap::readReply(fixture("CheckVersionNew.response.xml"), 200, *FindIUpdateSrvOperation("CheckVersionNew"),
                                {QString(), QString(), &msg, &code}));
    EXPECT_EQ(code, 2);
}

TEST(UpdateSrvIntf, StringResultIsTheLink)
{
    QString msg = QStringLiteral("old");
    int code = -1;
    QString link;
    const TArg resultArg = &link;
    // This operation has one input, so the argument list is shorter. The message "old" is replaced
    // by the reply's empty one, and the link's query keeps both parameters.
    soap::readReply(fixture("GetDownloadLinkNew.response.xml"), 200, *FindIUpdateSrvOperation("GetDownloadLinkNew"),
                    {QString(), &msg, &code}, nullptr, &resultArg);
    EXPECT_EQ(link, QStringLiteral("https://upd.example.invalid/ZemoTrader/2.4.17/setup.tar.gz?a=1&b=2"));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(msg.isEmpty());
}

TEST(UpdateSrvIntf, MalformedIntegerResultIsAReplyError)
{
    QByteArray body = fixture("CheckVersionNew.response.xml");
    // A non-numeric xsd:int result makes readReply throw ESOAPReplyError instead of returning.
    body.replace("<return xsi:type=\"xsd:int\">2</return>", "<return xsi:type=\"xsd:int\">два</return>");
    QString msg;
    int code = 0;
    int result = 0;
    const TArg resultArg = &result;
    EXPECT_THROW(soap::readReply(body, 200, *FindIUpdateSrvOperation("CheckVersionNew"), {QString(), QString(), &msg, &code},
                                 nullptr, &resultArg),
                 ESOAPReplyError);
}

} // namespace
