// Every service interface the client calls, against the exchange's own declaration of it: function
// or procedure, result type, parameter names, types and directions (in, var, out). Then the codec
// reads the exchange's reply to every one of their operations, in both server layouts, from the
// fixtures under tests/fixtures/replies.

#include "services/login/LoginIntf.h"
#include "services/msgboard/KVRAInfoIntf.h"
#include "services/pathloader/PathLoaderSrvIntf.h"
#include "services/update/UpdateSrvIntf.h"
#include "core/ZemoServerIntf.h"
#include "soap/SoapCodec.h"
#include "soap/SoapErrors.h"

#include "LoginService.h"
#include "MessageBoardService.h"
#include "PathLoaderService.h"
#include "TestExchange.h"
#include "UpdateService.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>

namespace {

// Pairs the interface name the exchange registers with the client's operation table for it. The
// first test compares the two tables by position, so the operations must be listed in the
// exchange's declaration order.
struct ClientService
{
    QString interfaceName;
    std::vector<TOperationDesc> operations;
};

// Both the declaration test and the reply test walk this list. Each operation here therefore needs
// a fixture named Interface.Operation.xml in every layout directory.
std::vector<ClientService> clientServices()
{
    return {
        {QStringLiteral("IZemoServer"), IZemoServerOperations()},
        {QStringLiteral("IPathLoaderSrv"), {GetDllPathAndMenuOperation()}},
        {QStringLiteral("ILogin"), ILoginOperations()},
        {QStringLiteral("IUpdateSrv"), IUpdateSrvOperations()},
        {QStringLiteral("IKVRAInfo"), {GetNoticesOperation()}},
    };
}

// Maps a client parameter type to the type name the exchange declares. An object parameter takes
// its class's name, and a null class gives an empty string.
QString exchangeType(TParamType t, const TClassInfo *cls)
{
    switch (t) {
    case TParamType::Integer: return QStringLiteral("int");
    case TParamType::Double: return QStringLiteral("double");
    case TParamType::String: return QStringLiteral("string");
    case TParamType::Boolean: return QStringLiteral("boolean");
    case TParamType::Object: return cls ? QString::fromLatin1(cls->name) : QString();
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// The same name-derived values the exchange's fixture writer puts into its replies.
int nameCode(const char *name)
{
    // Weights each UTF-16 code unit by its 1-based position and reduces modulo 9973 at every step,
    // so h stays below 9973 before each addition. For example, "ab" gives 97·1 + 98·2 = 293.
    const QString n = QString::fromLatin1(name);
    int h = 0;
    for (int i = 0; i < n.size(); ++i)
        h = (h + int(n.at(i).unicode()) * (i + 1)) % 9973;
    // Adding one keeps every code in 1..9973, so it never equals the -1 or 0 a slot starts with.
    // For "ab" this returns 294.
    return h + 1;
}

QString sampleText(const char *name)
{
    // Mixes Cyrillic, guillemets, & and <, so the codec has to both unescape XML and decode
    // non-Latin text to match this value.
    return QStringLiteral("%1: «значение» & <текст>").arg(QLatin1String(name));
}

// Checks each property of a decoded object against the values derived from its name. Depth grows
// by 2 per level, so a top-level array must hold 2 elements and arrays inside those elements must
// be empty.
void expectObject(const TRemotable &obj, int depth = 0)
{
    // The property accessors take a non-const object, so the const is cast away here only to read
    // through them.
    auto &o = const_cast<TRemotable &>(obj);
    for (const TPropInfo &p : obj.classInfo().props) {
        SCOPED_TRACE(p.name);
        void *a = p.address(o);
        switch (p.type) {
        case TPropType::Integer: EXPECT_EQ(*static_cast<int *>(a), nameCode(p.name)); break;
        // Any code plus 0.25 is exactly representable in a double, so exact equality is a valid
        // check.
        case TPropType::Double: EXPECT_EQ(*static_cast<double *>(a), nameCode(p.name) + 0.25); break;
        case TPropType::String: EXPECT_EQ(*static_cast<QString *>(a), sampleText(p.name)); break;
        // Booleans are true exactly when the name's code is odd.
        case TPropType::Boolean: EXPECT_EQ(*static_cast<bool *>(a), nameCode(p.name) % 2 == 1); break;
        case TPropType::ObjectArray:
            // ASSERT returns from this call on a size mismatch, so the loop below never indexes
            // past the array.
            ASSERT_EQ(p.array.size(a), depth < 2 ? 2u : 0u);
            for (std::size_t i = 0; i < p.array.size(a); ++i)
                expectObject(*p.array.at(a, i), depth + 2);
            break;
        }
    }
}

// Storage for one argument of any type, and the TArg that points at it.
struct Slot
{
    // These defaults are outside what nameCode and sampleText produce, so an output the codec
    // failed to write shows up as a mismatch.
    int i = -1;
    double d = -1;
    QString s = QStringLiteral("unchanged");
    bool b = false;
    std::unique_ptr<TRemotable> obj;

    // Returns a TArg pointing at the member that matches the parameter's type. For an object, it
    // creates a fresh instance of the declared class and keeps ownership in obj, so the Slot must
    // outlive the TArg, and a second call replaces the object.
    TArg arg(const TParamDesc &p)
    {
        switch (p.type) {
        case TParamType::Integer: return &i;
        case TParamType::Double: return &d;
        case TParamType::String: return &s;
        case TParamType::Boolean: return &b;
        case TParamType::Object:
            obj = p.cls->create();
            return obj.get();
        }
        // Reached only for a value outside the enumerators.
        return &i;
    }

    // Compares the member selected by type against the values derived from the parameter's name,
    // recursing into objects through expectObject.
    void expect(TParamType type, const char *name) const
    {
        SCOPED_TRACE(name);
        switch (type) {
        case TParamType::Integer: EXPECT_EQ(i, nameCode(name)); break;
        case TParamType::Double: EXPECT_EQ(d, nameCode(name) + 0.25); break;
        case TParamType::String: EXPECT_EQ(s, sampleText(name)); break;
        case TParamType::Boolean: EXPECT_EQ(b, nameCode(name) % 2 == 1); break;
        case TParamType::Object: expectObject(*obj); break;
        }
    }
};

} // namespace

TEST(ServiceTables, EveryOperationMatchesTheExchangesDeclaration)
{
    using namespace testexchange;
    // Installs every service the client uses, so each interface in clientServices can be looked up
    // below.
    TestExchange ex;
    addPathLoaderService(ex);
    LoginService::install(ex);
    UpdateService::install(ex);
    MessageBoardService::install(ex);
    for (const ClientService &cs : clientServices()) {
        SCOPED_TRACE(cs.interfaceName.toStdString());
        const ServiceDef *service = ex.service(cs.interfaceName);
        ASSERT_TRUE(service);
        // Asserted before the loop, because the loop indexes both tables with the same k.
        ASSERT_EQ(cs.operations.size(), service->operations.size());
        for (std::size_t k = 0; k < cs.operations.size(); ++k) {
            const TOperationDesc &op = cs.operations[k];
            const OperationDef &def = service->operations[k];
            SCOPED_TRACE(op.name);
            EXPECT_EQ(QString::fromLatin1(op.name), def.name);
            EXPECT_EQ(op.procedure, def.isProcedure());
            if (!op.procedure) {
                // Only functions declare a result type. The result is mapped with no class, so an
                // object result would compare as an empty string.
                EXPECT_EQ(exchangeType(op.result, nullptr), def.result);
            }
            ASSERT_EQ(op.params.size(), def.params.size());
            for (std::size_t i = 0; i < op.params.size(); ++i) {
                const TParamDesc &p = op.params[i];
                const ParamDef &d = def.params[i];
                SCOPED_TRACE(p.name);
                EXPECT_EQ(QString::fromLatin1(p.name), d.name);
                EXPECT_EQ(exchangeType(p.type, p.cls), d.type);
                // Checks direction two ways: whether the client reads the parameter back must
                // match the exchange's io flag, and being Out must match its out flag.
                EXPECT_EQ(p.readBack(), d.io);
                EXPECT_EQ(p.dir == TParamDir::Out, d.out);
            }
        }
    }
}

TEST(ServiceTables, OutParametersAreNotSent)
{
    // These three strings are the write targets for the out parameters Menu, Paths and Msg. They
    // must be supplied even though none is sent.
    QString menu, paths, msg, response;
    const QByteArray path = soap::writeRequest(QStringLiteral("urn:x"), GetDllPathAndMenuOperation(),
                                               {QStringLiteral("SW"), QStringLiteral("M"), &menu, &paths, &msg});
    EXPECT_TRUE(path.contains("<SoftwareID") && path.contains("<MenuID"));
    // "<Menu " and "<Menu>" are checked separately, because a bare "<Menu" would also match the
    // input "<MenuID".
    for (const char *out : {"<Menu ", "<Menu>", "<Paths", "<Msg"})
        EXPECT_FALSE(path.contains(out)) << out;
    const QByteArray notices =
        soap::writeRequest(QStringLiteral("urn:x"), GetNoticesOperation(), {QStringLiteral("SW"), &response});
    EXPECT_TRUE(notices.contains("<Request"));
    EXPECT_FALSE(notices.contains("<Response"));
    // An out parameter still needs somewhere to be written to.
    EXPECT_THROW(soap::writeRequest(QStringLiteral("urn:x"), GetNoticesOperation(), {QStringLiteral("SW"), QString()}),
                 Exception);
}

// The parameter names the fixture subdirectory of one server layout.
class ReplyFixtures : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ReplyFixtures, EveryOperationsReplyReadsBackEveryOutput)
{
    // REPLY_FIXTURES_DIR comes from the build, and the layout name selects the subdirectory under
    // it.
    const QString dir = QStringLiteral(REPLY_FIXTURES_DIR) + u'/' + QLatin1String(GetParam());
    int read = 0;
    for (const ClientService &cs : clientServices()) {
        for (const TOperationDesc &op : cs.operations) {
            const QString file = dir + u'/' + cs.interfaceName + u'.' + QLatin1String(op.name) + QStringLiteral(".xml");
            SCOPED_TRACE(file.toStdString());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray body = f.readAll();

            // One slot per parameter keeps each argument in the same position as its description
            // in op.params.
            std::vector<Slot> slots(op.params.size());
            TArgs args;
            for (std::size_t i = 0; i < op.params.size(); ++i)
                args.push_back(op.params[i].readBack() ? slots[i].arg(op.params[i]) : TArg(&slots[i].i));
            Slot result;
            // The result is described as an out parameter named "return", so Slot::arg picks its
            // storage by the result type, and its expected values are derived from "return".
            const TParamDesc resultDesc{"return", op.result, TParamDir::Out, nullptr};
            const TArg resultArg = result.arg(resultDesc);
            bool returned = false;
            // readReply returns a bool, which for a Boolean function must equal the decoded
            // result, as checked below.
            ASSERT_NO_THROW(returned = soap::readReply(body, 200, op, args, nullptr, &resultArg));

            for (std::size_t i = 0; i < op.params.size(); ++i)
                if (op.params[i].readBack())
                    slots[i].expect(op.params[i].type, op.params[i].name);
            if (!op.procedure) {
                result.expect(op.result, "return");
                if (op.result == TParamType::Boolean) {
                    EXPECT_EQ(returned, nameCode("return") % 2 == 1);
                }
            }
            ++read;
        }
    }
    // Requires more than 100 replies to have been read, so an emptied or shortened table cannot
    // pass silently.
    EXPECT_GT(read, 100);

    QFile f(dir + QStringLiteral("/Fault.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    try {
        // Any operation can carry a fault. Operation 7 of IZemoServer is used with no arguments,
        // and only ERemotableException is caught, so any other exception fails the test.
        soap::readReply(f.readAll(), 200, IZemoServerOperations()[7], {});
        // Reached only if readReply returned normally instead of raising the fault.
        ADD_FAILURE() << "no fault";
    } catch (const ERemotableException &e) {
        // The fault text carries Cyrillic, guillemets, & and <, so the check covers decoding and
        // unescaping in the fault path too.
        EXPECT_EQ(e.message(), QStringLiteral("Сессия «1051» закрыта & <недоступна>"));
        EXPECT_EQ(e.FaultCode(), QStringLiteral("SOAP-ENV:Client"));
    }
}

// Runs the reply test once per layout directory, d7 and xe.
INSTANTIATE_TEST_SUITE_P(BothLayouts, ReplyFixtures, ::testing::Values("d7", "xe"));
