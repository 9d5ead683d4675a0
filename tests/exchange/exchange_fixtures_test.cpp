// The reply fixtures under tests/fixtures/replies: one answer to every operation of every service
// the exchange serves, in each of the two server layouts, written by the exchange's own writer with
// a value for every output that the client's codec tests check. This test keeps the committed files
// equal to what the writer produces; ZT_UPDATE_FIXTURES=1 rewrites them instead.

#include "LoginService.h"
#include "MessageBoardService.h"
#include "PathLoaderService.h"
#include "ReplyWriter.h"
#include "TestExchange.h"
#include "UpdateService.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace testexchange;

namespace {

const QString kFixtures = QStringLiteral(REPLY_FIXTURES_DIR);

// A value that depends on the element's name only, so that a reader can tell which element it
// read. The client's fixture test computes the same values from its own tables.
int nameCode(const QString &name)
{
    int h = 0;
    for (int i = 0; i < name.size(); ++i)
        h = (h + int(name.at(i).unicode()) * (i + 1)) % 9973;
    return h + 1;
}

SoapValue sampleValue(const QString &name, const QString &type, const ClassRegistry &classes, int depth = 0)
{
    if (type == QLatin1String(kInt) || type == QLatin1String(kLong))
        return nameCode(name);
    if (type == QLatin1String(kDouble))
        return nameCode(name) + 0.25;
    if (type == QLatin1String(kBoolean))
        return nameCode(name) % 2 == 1;
    if (type == QLatin1String(kString))
        return QStringLiteral("%1: «значение» & <текст>").arg(name);
    const ClassDef *def = classes.find(type);
    if (!def)
        return SoapValue::nil();
    if (def->isArray()) {
        SoapValue items = SoapValue::array(def->itemType);
        if (depth < 3)
            for (int i = 0; i < 2; ++i)
                items.append(sampleValue(name, def->itemType, classes, depth + 1));
        return items;
    }
    SoapValue object = SoapValue::object(def->name, def->ns);
    for (const FieldDef &f : def->fields)
        object.set(f.name, sampleValue(f.name, f.type, classes, depth + 1));
    return object;
}

SoapReply sampleReply(const OperationDef &op, const ClassRegistry &classes)
{
    SoapReply reply;
    if (!op.isProcedure())
        reply.setReturn(sampleValue(QStringLiteral("return"), op.result, classes));
    for (const ParamDef &p : op.params)
        if (p.io)
            reply.set(p.name, sampleValue(p.name, p.type, classes));
    return reply;
}

struct Fixture
{
    QString file; // relative to the fixtures folder
    QByteArray body;
};

// Every fixture the writer produces now.
std::vector<Fixture> currentFixtures()
{
    TestExchange ex;
    addPathLoaderService(ex);
    LoginService::install(ex);
    UpdateService::install(ex);
    MessageBoardService::install(ex);
    const QStringList services{QStringLiteral("IZemoServer"), QStringLiteral("IPathLoaderSrv"), LoginService::kInterface,
                               UpdateService::kInterface, MessageBoardService::kInterface};
    std::vector<Fixture> out;
    for (const WireStyle &style : {WireStyle::d7(), WireStyle::xe()}) {
        for (const QString &name : services) {
            const ServiceDef *service = ex.service(name);
            if (!service)
                continue;
            for (const OperationDef &op : service->operations) {
                const HttpAnswer a = writeReply(sampleReply(op, ex.classes()), *service, op.name, &op, ex.classes(), style);
                out.push_back({style.name() + u'/' + name + u'.' + op.name + QStringLiteral(".xml"), a.body});
            }
        }
        const HttpAnswer fault =
            writeReply(SoapReply::fault(QStringLiteral("Сессия «1051» закрыта & <недоступна>"), QStringLiteral("SOAP-ENV:Client")),
                       *ex.service(QStringLiteral("IZemoServer")), QStringLiteral("GetPeriodState"), nullptr,
                       ex.classes(), style);
        out.push_back({style.name() + QStringLiteral("/Fault.xml"), fault.body});
    }
    return out;
}

} // namespace

TEST(ExchangeFixtures, RepliesOfEveryOperationInBothLayoutsMatchTheCommittedFiles)
{
    const std::vector<Fixture> fixtures = currentFixtures();
    ASSERT_GT(fixtures.size(), 200u);
    const bool update = qEnvironmentVariableIntValue("ZT_UPDATE_FIXTURES") == 1;
    QStringList expected;
    for (const Fixture &f : fixtures) {
        const QString path = kFixtures + u'/' + f.file;
        expected << f.file;
        if (update) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
            out.write(f.body + '\n');
            continue;
        }
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "missing fixture " << path.toStdString()
                                                   << " (ZT_UPDATE_FIXTURES=1 writes them)";
        EXPECT_EQ(in.readAll(), f.body + '\n') << f.file.toStdString();
    }
    // No stale files of operations that are gone.
    QStringList present;
    for (const QString &layout : {QStringLiteral("d7"), QStringLiteral("xe")})
        for (const QString &name : QDir(kFixtures + u'/' + layout).entryList(QDir::Files))
            present << layout + u'/' + name;
    expected.sort();
    present.sort();
    EXPECT_EQ(present, expected);
}

TEST(ExchangeFixtures, TheTwoLayoutsDifferWhereTheServersDo)
{
    TestExchange ex;
    LoginService::install(ex);
    const ServiceDef *login = ex.service(LoginService::kInterface);
    ASSERT_TRUE(login);
    const OperationDef *op = login->operation(QStringLiteral("LoginByPassword"));
    ASSERT_TRUE(op);
    const SoapReply reply = sampleReply(*op, ex.classes());

    const QByteArray d7 = writeReply(reply, *login, op->name, op, ex.classes(), WireStyle::d7()).body;
    const QByteArray xe = writeReply(reply, *login, op->name, op, ex.classes(), WireStyle::xe()).body;
    // A procedure: no result in either.
    EXPECT_FALSE(d7.contains("<return")) << d7.constData();
    EXPECT_FALSE(xe.contains("<return")) << xe.constData();
    // D7: the object inside the response element, before its reference; swapped attribute.
    EXPECT_TRUE(d7.contains("SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\""));
    const qsizetype target = d7.indexOf(":TAuthorizedUserData id=");
    ASSERT_GE(target, 0);
    EXPECT_LT(target, d7.indexOf("<AuthorizedUserData href="));
    EXPECT_LT(target, d7.indexOf("</NS1:LoginByPasswordResponse>"));
    // XE: the object after the response element.
    EXPECT_TRUE(xe.contains("SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""));
    EXPECT_GT(xe.indexOf(":TAuthorizedUserData id="), xe.indexOf("LoginByPasswordResponse>"));

    // A function: `return` first in both.
    const OperationDef *date = login->operation(QStringLiteral("GetServerDateTime"));
    ASSERT_TRUE(date);
    for (const WireStyle &style : {WireStyle::d7(), WireStyle::xe()}) {
        const QByteArray body = writeReply(SoapReply().setReturn(45000.5), *login, date->name, date, ex.classes(), style).body;
        EXPECT_TRUE(body.contains("Response><return xsi:type=\"xsd:double\">45000.5</return></NS1:GetServerDateTimeResponse>")
                    || body.contains("\"><return xsi:type=\"xsd:double\">45000.5</return></NS1:GetServerDateTimeResponse>"))
            << body.constData();
    }

    // Fault children: faultactor first in D7, faultcode first in XE.
    const SoapReply fault = SoapReply::fault(QStringLiteral("x"));
    const QByteArray f7 = writeReply(fault, *login, op->name, op, ex.classes(), WireStyle::d7()).body;
    const QByteArray fx = writeReply(fault, *login, op->name, op, ex.classes(), WireStyle::xe()).body;
    EXPECT_LT(f7.indexOf("<faultactor"), f7.indexOf("<faultcode"));
    EXPECT_GT(fx.indexOf("<faultactor"), fx.indexOf("<faultcode"));
}

TEST(ExchangeFixtures, TheLayoutIsChosenByName)
{
    EXPECT_EQ(WireStyle::fromName(QStringLiteral("D7"))->name(), QStringLiteral("d7"));
    EXPECT_EQ(WireStyle::fromName(QStringLiteral("xe"))->name(), QStringLiteral("xe"));
    EXPECT_FALSE(WireStyle::fromName(QStringLiteral("xe2")));
    EXPECT_EQ(TestExchange().wireStyle().name(), QStringLiteral("d7"));
}
