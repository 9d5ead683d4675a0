// Password sign-in against the test exchange: the values reach the caller, refusals show the
// service's text, transport failures the sign-in text with their code, cancel leaves nothing.
#include "LoginTestSupport.h"

#include "services/login/ClientLogin.h"
#include "services/login/ClientLoginThread.h"
#include "services/login/PasswordDigest.h"
#include "memory/Wipe.h"
#include "soap/SoapErrors.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace logintest;
using testexchange::LoginAccount;
using testexchange::LoginService;
using testexchange::SoapReply;
using testexchange::SoapRequest;
using testexchange::SoapValue;

const LoginAccount kIvanov{QStringLiteral("ivanov"), QStringLiteral("Секрет 42"), 17, 4, 2, QStringLiteral("SK-7F3A9C")};

// A driver that runs `drive` on the sign-in form once a modal one is up and past its first
// activation.
std::unique_ptr<testsupport::TModalDriver> whenFormIsUp(const std::function<void(TfmClientLogin &)> &drive)
{
    const auto form = [] { return qobject_cast<TfmClientLogin *>(testsupport::activeModal()); };
    auto driver = std::make_unique<testsupport::TModalDriver>();
    driver->then([form] { return form() && form()->LoginMode() != lmUndefined; }, [form, drive] { drive(*form()); });
    return driver;
}

std::optional<SoapRequest> lastCall(const testexchange::TestExchange &exchange, const QString &operation)
{
    const std::vector<SoapRequest> calls = exchange.calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->operation == operation)
            return *it;
    return std::nullopt;
}

class PasswordSignIn : public LoginExchangeTest
{
};

TEST_F(PasswordSignIn, ValuesReachTheCaller)
{
    service->setAccount(kIvanov);
    TClientLogin component(nullptr, [] { return QString(); });
    component.Caption = kCaption;
    component.SoftwareID = kSoftwareID;
    component.LoginURL = QStringLiteral("  ") + exchange.baseUrl() + QStringLiteral(" ");
    const auto driver =
        whenFormIsUp([](TfmClientLogin &form) { signIn(form, QStringLiteral("ivanov"), QStringLiteral("Секрет 42")); });

    ASSERT_TRUE(component.Execute());
    EXPECT_TRUE(driver->allDone());
    EXPECT_EQ(component.SessionKey(), QStringLiteral("SK-7F3A9C"));
    EXPECT_EQ(component.TraderID(), 17);
    EXPECT_EQ(component.FirmID(), 4);
    EXPECT_EQ(component.Role(), 2);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(PasswordSignIn, RequestIsTheServicesFormat)
{
    service->setAccount(kIvanov);
    auto form = openForm();
    signIn(*form, QStringLiteral(" ivanov "), QStringLiteral("Секрет 42"));
    ASSERT_TRUE(waitUntil([&] { return form->result() == QDialog::Accepted; }));

    const std::optional<SoapRequest> rq = lastCall(exchange, QStringLiteral("LoginByPassword"));
    ASSERT_TRUE(rq.has_value());
    EXPECT_EQ(rq->path, QStringLiteral("/soap/ILoginSRV"));
    EXPECT_EQ(rq->soapAction, QStringLiteral("\"urn:LoginIntf-ILogin#LoginByPassword\""));
    EXPECT_EQ(rq->interfaceName, LoginService::kInterface);
    const auto *data = rq->param(QStringLiteral("AuthorisationData"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->xsiType, QStringLiteral("TAuthorisationData"));
    EXPECT_EQ(data->childText(QStringLiteral("Login")), QStringLiteral("ivanov"));
    EXPECT_EQ(data->childText(QStringLiteral("Password")), PasswordDigest(QStringLiteral("Секрет 42")));
    EXPECT_EQ(data->childText(QStringLiteral("IDApplication")), kSoftwareID);
    EXPECT_EQ(data->childText(QStringLiteral("ApplicationVersion")), kVersion);
    EXPECT_FALSE(rq->body.contains(QStringLiteral("Секрет").toUtf8()));
    EXPECT_TRUE(exchange.wireProblems().isEmpty()) << exchange.wireProblems().join(QLatin1Char('\n')).toStdString();
}

// The accounts the run command names sign in as their traders.
TEST_F(PasswordSignIn, RunAccountsSignIn)
{
    for (const LoginAccount &a : {LoginService::demoAccount(), LoginService::brokerAccount(),
                                  LoginService::toBrokerAccount(), LoginService::ownerAccount()}) {
        auto form = openForm();
        signIn(*form, a.login, a.password);
        ASSERT_TRUE(waitUntil([&] { return form->result() == QDialog::Accepted; })) << a.login.toStdString();
        EXPECT_FALSE(form->SessionKey().isEmpty());
        EXPECT_EQ(form->SessionKey(), service->lastSessionKey());
        EXPECT_EQ(form->TraderID(), a.traderId);
        EXPECT_EQ(form->FirmID(), a.firmId);
        EXPECT_EQ(form->Role(), a.role);
    }
}

// The typed password, trimmed, is what the digest is taken of.
struct TypedCase
{
    const char *name;
    QString typed;
    QString stored;
    const char *digest;
};
// A test's listing names the case, not its bytes.
void PrintTo(const TypedCase &c, std::ostream *os) { *os << c.name; }

class TypedPassword : public LoginExchangeTest, public ::testing::WithParamInterface<TypedCase>
{
};

TEST_P(TypedPassword, SignsInWithTheDigestOfTheTrimmedPassword)
{
    service->setAccount({QStringLiteral("petrov"), GetParam().stored, 3, 2, 1, {}});
    auto form = openForm();
    signIn(*form, QStringLiteral("petrov"), GetParam().typed);
    ASSERT_TRUE(waitUntil([&] { return form->result() == QDialog::Accepted; }));
    const std::optional<SoapRequest> rq = lastCall(exchange, QStringLiteral("LoginByPassword"));
    ASSERT_TRUE(rq.has_value());
    EXPECT_EQ(rq->param(QStringLiteral("AuthorisationData"))->childText(QStringLiteral("Password")),
              QString::fromLatin1(GetParam().digest));
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, TypedPassword,
    ::testing::Values(TypedCase{"BlankPadded", QStringLiteral("   demo \t"), QStringLiteral("demo"),
                                "FE01CE2A7FBAC8FAFAED7C982A04E229"},
                      TypedCase{"Cyrillic", QStringLiteral("Пароль"), QStringLiteral("Пароль"),
                                "08F8E03BD59A7C67DC44028B3E073D5E"},
                      TypedCase{"MixedPadded", QStringLiteral(" Pass Слово 123 "), QStringLiteral("Pass Слово 123"),
                                "A7C98A7AA2F8D6DD3A2782798E2085C5"},
                      // only characters up to U+0020 are trimmed: a final no-break space is part of it
                      TypedCase{"NoBreakSpaceKept", QStringLiteral("\t demo\u00A0 \r"), QStringLiteral("demo\u00A0"),
                                "43C03B275E172F4955A456E0507576BD"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return std::string(info.param.name); });

// An HTTP proxy on 127.0.0.1 that wants Basic credentials, records what reached it and answers
// every authorised request with a refusal of its own.
class FakeProxy : public QObject
{
public:
    FakeProxy()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QTcpServer server;
    QStringList requestLines;
    QByteArray credentials; // the Proxy-Authorization value of the authorised request

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        qsizetype length = 0;
        QByteArray authorization;
        for (const QByteArray &line : lines) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-length:"))
                length = l.mid(15).trimmed().toLongLong();
            if (l.toLower().startsWith("proxy-authorization:"))
                authorization = l.mid(20).trimmed();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        requestLines << QString::fromLatin1(lines.value(0).trimmed());
        buffers.remove(socket);
        QByteArray answer;
        if (authorization.isEmpty()) {
            answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            credentials = authorization;
            const QByteArray body =
                "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                "<faultstring>Ответ через прокси</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
            answer = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/xml\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        }
        socket->write(answer);
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> buffers;
};

// The proxy the trader gave, or the system's when none was given.
class ThroughProxy : public LoginExchangeTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ThroughProxy, RequestAndCredentialsReachIt)
{
    if (!qEnvironmentVariableIsEmpty("no_proxy") || !qEnvironmentVariableIsEmpty("NO_PROXY"))
        GTEST_SKIP() << "a no_proxy setting may bypass the proxy for 127.0.0.1";
    FakeProxy proxy;
    ASSERT_TRUE(proxy.server.isListening());
    // The service's own address is a closed port: only the proxy can answer.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    const QString serviceURL = QStringLiteral("http://127.0.0.1:%1/kvr").arg(closedPort);
    probe.close();
    auto form = openForm(serviceURL);
    const QString proxyAddress = QStringLiteral("127.0.0.1:%1").arg(proxy.server.serverPort());
    if (GetParam()) {
        form->FProxy = proxyAddress;
        form->FSystemProxy = QStringLiteral("127.0.0.1:%1").arg(closedPort); // not used: a proxy was given
    } else {
        form->FSystemProxy = proxyAddress;
    }
    form->FProxyUserName = QStringLiteral("proxyuser");
    form->FProxyPassword = QStringLiteral("proxy-secret");
    signIn(*form, QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Ответ через прокси"));
    ASSERT_FALSE(proxy.requestLines.isEmpty());
    EXPECT_EQ(proxy.requestLines.last(), QStringLiteral("POST %1/soap/ILoginSRV HTTP/1.1").arg(serviceURL));
    EXPECT_EQ(proxy.credentials, "Basic " + QByteArray("proxyuser:proxy-secret").toBase64());
    EXPECT_EQ(exchange.callCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughProxy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Given" : "System");
                         });

// ---- refusals ----

struct RefusalCase
{
    const char *name;
    std::function<void(testexchange::TestExchange &)> script;
    QString password;
    QString shown;
};
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refusal : public LoginExchangeTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusal, ShowsTheTextWithoutACodeAndKeepsTheFormOpen)
{
    service->setAccount(kIvanov);
    if (GetParam().script)
        GetParam().script(exchange);
    auto form = openForm();
    FormControls c(form.get());
    signIn(*form, QStringLiteral("ivanov"), GetParam().password);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));

    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, GetParam().shown);
    EXPECT_EQ(dialogs.shown()[0].caption, kCaption);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->result(), 0);
    EXPECT_FALSE(form->IsLoginInProcess());
    EXPECT_TRUE(form->SessionKey().isEmpty());
    // The password is cleared for the next attempt; the user name stays.
    EXPECT_TRUE(c.password->text().isEmpty());
    EXPECT_EQ(c.userName->text(), QStringLiteral("ivanov"));
    EXPECT_TRUE(c.password->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Service, Refusal,
    ::testing::Values(
        RefusalCase{"WrongPassword", nullptr, QStringLiteral("не тот"), LoginService::wrongPasswordText()},
        RefusalCase{"ServiceText",
                    [](testexchange::TestExchange &ex) {
                        ex.on(LoginService::kInterface, QStringLiteral("LoginByPassword"),
                              LoginService::refusal(QStringLiteral("Учётная запись заблокирована до 01.02.2025")));
                    },
                    kIvanov.password, QStringLiteral("Учётная запись заблокирована до 01.02.2025")},
        RefusalCase{"FaultWithStatus200",
                    [](testexchange::TestExchange &ex) {
                        ex.on(LoginService::kInterface, QStringLiteral("LoginByPassword"),
                              SoapReply::fault(QStringLiteral("Доступ запрещён")));
                    },
                    kIvanov.password, QStringLiteral("Доступ запрещён")},
        // A reply without a session key is no sign-in, whatever else it carries.
        RefusalCase{"EmptySessionKey",
                    [](testexchange::TestExchange &ex) {
                        SoapValue user = SoapValue::defaults(ex.classes(), QStringLiteral("TAuthorizedUserData"));
                        user.set(QStringLiteral("IDTrader"), 17).set(QStringLiteral("IDFirm"), 4);
                        ex.on(LoginService::kInterface, QStringLiteral("LoginByPassword"),
                              SoapReply().omitReturn().set(QStringLiteral("AuthorizedUserData"), user));
                    },
                    kIvanov.password, NoSessionKeyText()},
        RefusalCase{"BlankSessionKey",
                    [](testexchange::TestExchange &ex) {
                        SoapValue user = SoapValue::defaults(ex.classes(), QStringLiteral("TAuthorizedUserData"));
                        user.set(QStringLiteral("SessionKey"), QStringLiteral("   "));
                        ex.on(LoginService::kInterface, QStringLiteral("LoginByPassword"),
                              SoapReply().omitReturn().set(QStringLiteral("AuthorizedUserData"), user));
                    },
                    kIvanov.password, NoSessionKeyText()}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(PasswordSignIn, AfterARefusalTheNextAttemptSucceeds)
{
    service->setAccount(kIvanov);
    auto form = openForm();
    FormControls c(form.get());
    signIn(*form, QStringLiteral("ivanov"), QStringLiteral("опечатка"));
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    c.password->setText(kIvanov.password);
    ASSERT_TRUE(c.login->isEnabled());
    c.login->click();
    ASSERT_TRUE(waitUntil([&] { return form->result() == QDialog::Accepted; }));
    EXPECT_EQ(form->SessionKey(), kIvanov.sessionKey);
    EXPECT_EQ(exchange.callCount(QStringLiteral("LoginByPassword")), 2);
}

// Every block wiped while a test watches, as it was just before it was overwritten.
struct TWipedBlocks
{
    static std::mutex &lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<QByteArray> &blocks()
    {
        static std::vector<QByteArray> b;
        return b;
    }
    static void observe(const void *data, std::size_t size)
    {
        const std::lock_guard<std::mutex> guard(lock());
        blocks().emplace_back(static_cast<const char *>(data), qsizetype(size));
    }
    TWipedBlocks()
    {
        blocks().clear();
        wipe::SetWipeObserverForTests(&observe);
    }
    ~TWipedBlocks()
    {
        wipe::SetWipeObserverForTests(nullptr);
        blocks().clear();
    }
    int count(const std::function<bool(const QByteArray &)> &holds) const
    {
        const std::lock_guard<std::mutex> guard(lock());
        return int(std::count_if(blocks().begin(), blocks().end(), holds));
    }
};

class DigestWipe : public LoginExchangeTest, public ::testing::WithParamInterface<bool>
{
};

// The digest, which the service takes in place of the password, is wiped out of the buffers of the
// worker's request that held it before they are given back, whether the service lets the trader
// in or refuses: the request object as written, the whole request as written and as the client
// kept it, and the digest's own text.
TEST_P(DigestWipe, TheBuffersThatHeldTheDigestAreWiped)
{
    service->setAccount(kIvanov);
    const QString password = GetParam() ? kIvanov.password : QStringLiteral("опечатка");
    const QString digest = PasswordDigest(password);
    const QByteArray digest8 = digest.toLatin1();
    const QByteArray digest16(reinterpret_cast<const char *>(digest.utf16()), digest.size() * 2);

    TWipedBlocks wiped;
    auto form = openForm();
    signIn(*form, QStringLiteral("ivanov"), password);
    ASSERT_TRUE(waitUntil([&] { return form->result() == QDialog::Accepted || !dialogs.shown().empty(); }));
    EXPECT_EQ(form->result() == QDialog::Accepted, GetParam());
    // The worker and its SOAP client are gone.
    ASSERT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }));

    const QByteArray field = "<Password xsi:type=\"xsd:string\">" + digest8 + "</Password>";
    EXPECT_GE(wiped.count([&](const QByteArray &b) { return b.contains(field) && !b.contains("Envelope"); }), 1);
    EXPECT_GE(wiped.count([&](const QByteArray &b) {
        return b.contains(field) && b.contains("<SOAP-ENV:Envelope") && b.contains("</SOAP-ENV:Envelope>");
    }), 2);
    EXPECT_GE(wiped.count([&](const QByteArray &b) { return b.contains(digest16); }), 1);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DigestWipe, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "SignedIn" : "Refused");
});

// While the refusal's box is open the worker still lives, and its SOAP client keeps nothing of the
// request that carried the digest: it was wiped when the call returned, not when the box is closed.
TEST_F(PasswordSignIn, NothingOfTheDigestIsKeptWhileTheRefusalIsShown)
{
    service->setAccount(kIvanov);
    const QString password = QStringLiteral("опечатка");
    const QByteArray digest = PasswordDigest(password).toLatin1();
    auto form = openForm();
    QPointer<TServiceThread> worker;
    std::optional<bool> keptDigest;
    qsizetype keptSize = -1;
    dialogs.onShown = [&](const TMessageRequest &) {
        ASSERT_FALSE(worker.isNull()) << "the worker is gone before the box";
        keptDigest = worker->LastRequestForTests().contains(digest);
        keptSize = worker->LastRequestForTests().size();
    };
    signIn(*form, QStringLiteral("ivanov"), password);
    worker = form->LoginThread();
    ASSERT_FALSE(worker.isNull());
    ASSERT_TRUE(waitUntil([&] { return keptDigest.has_value(); })) << "the refusal's box";
    dialogs.onShown = nullptr;
    EXPECT_EQ(dialogs.texts(), QStringList{LoginService::wrongPasswordText()});
    // The digest went out, and nothing of it stayed.
    const std::optional<SoapRequest> sent = lastCall(exchange, QStringLiteral("LoginByPassword"));
    ASSERT_TRUE(sent.has_value());
    const auto *data = sent->param(QStringLiteral("AuthorisationData"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->childText(QStringLiteral("Password")).toLatin1(), digest);
    EXPECT_FALSE(*keptDigest);
    EXPECT_EQ(keptSize, 0);
}

// The service's refusal is shown as the service wrote it, even where it happens to contain a
// secret of the attempt: blanking it out would change what the server said.
TEST_F(PasswordSignIn, ServiceTextsAreShownAsTheServiceWroteThem)
{
    service->setAccount(kIvanov);
    exchange.on(LoginService::kInterface, QStringLiteral("LoginByPassword"), [](const SoapRequest &, testexchange::Market &) {
        return LoginService::refusal(QStringLiteral("Неверный логин или пароль"));
    });
    auto form = openForm();
    form->FProxyPassword = QStringLiteral("пароль");
    form->FProxy = QString(); // the proxy password is an input even without a proxy in use
    signIn(*form, QStringLiteral("ivanov"), kIvanov.password);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Неверный логин или пароль"));
}

// Secrets are blanked out of the texts the client composes only.
TEST(SignInFailureText, BlanksSecretsOfTheClientsOwnTextsOnly)
{
    const QStringList secrets = {QStringLiteral("пароль"), QStringLiteral("ABCD1234")};
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        QString shown;
    };
    const Case cases[] = {
        {"Fault", std::make_exception_ptr(ERemotableException(QStringLiteral("Неверный логин или пароль"))),
         QStringLiteral("Неверный логин или пароль")},
        {"ServerCode", std::make_exception_ptr(EServerError(5, QStringLiteral("ключ ABCD1234 устарел"))),
         QStringLiteral("ключ ABCD1234 устарел")},
        {"Transport", std::make_exception_ptr(ESOAPHTTPException(12029, QStringLiteral("http://u:пароль@proxy:3128 не отвечает"))),
         QStringLiteral("http://u:***@proxy:3128 не отвечает")},
        {"Reply", std::make_exception_ptr(ESOAPReplyError(QStringLiteral("ответ с ключом ABCD1234 не прочитан"))),
         QStringLiteral("ответ с ключом *** не прочитан")},
        {"Own", std::make_exception_ptr(Exception(QStringLiteral("пароль ABCD1234"))), QStringLiteral("*** ***")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignInFailureText(c.error, secrets), c.shown) << c.name;
}

TEST(WithoutSecrets, BlanksLongSecretsOnly)
{
    EXPECT_EQ(WithoutSecrets(QStringLiteral("ключ ABCD1234 в тексте"), {QStringLiteral("ABCD1234")}),
              QStringLiteral("ключ *** в тексте"));
    EXPECT_EQ(WithoutSecrets(QStringLiteral("код 12029"), {QStringLiteral("1"), QString()}), QStringLiteral("код 12029"));
}

// ---- transport failures ----

struct TransportCase
{
    const char *name;
    int status; // 0: nothing listens at the address
    QString shown;
};
void PrintTo(const TransportCase &c, std::ostream *os) { *os << c.name; }

class TransportFailure : public LoginExchangeTest, public ::testing::WithParamInterface<TransportCase>
{
};

TEST_P(TransportFailure, ShowsTheCodeAndTheSignInText)
{
    QString url = exchange.baseUrl();
    if (GetParam().status == 0) {
        QTcpServer probe; // a free port, closed again: the connection is refused
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
    } else {
        exchange.on(LoginService::kInterface, QStringLiteral("LoginByPassword"), SoapReply::httpStatus(GetParam().status));
    }
    auto form = openForm(url);
    signIn(*form, QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, GetParam().shown);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(FormControls(form.get()).password->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, TransportFailure,
    ::testing::Values(TransportCase{"ProxyAuthorisation", 407, QStringLiteral("(407) Необходима авторизация прокси")},
                      TransportCase{"BadRequest", 400, QStringLiteral("(400) Плохой запрос")},
                      TransportCase{"BadGateway", 502, QStringLiteral("(502) Плохой шлюз")},
                      TransportCase{"Unavailable", 503, QStringLiteral("(503) Сервис недоступен")},
                      TransportCase{"InternalErrorWithoutFault", 500, QStringLiteral("(500) Внутренняя ошибка сервера")},
                      TransportCase{"Refused", 0, QStringLiteral("(12029) Невозможно установить соединение с сервером")}),
    [](const ::testing::TestParamInfo<TransportCase> &info) { return std::string(info.param.name); });

// ---- cancel ----

enum class CancelBy { Button, CloseBox, Escape };
void PrintTo(CancelBy by, std::ostream *os)
{
    switch (by) {
    case CancelBy::Button: *os << "Button"; return;
    case CancelBy::CloseBox: *os << "CloseBox"; return;
    case CancelBy::Escape: *os << "Escape"; return;
    }
}

class CancelDuringSlowReply : public LoginExchangeTest, public ::testing::WithParamInterface<CancelBy>
{
};

TEST_P(CancelDuringSlowReply, AbandonsTheAttemptAtOnce)
{
    exchange.on(LoginService::kInterface, QStringLiteral("LoginByPassword"),
                [this](const SoapRequest &rq, testexchange::Market &) {
                    return exchange.standardReply(rq).after(std::chrono::seconds(30));
                });
    auto form = openForm();
    FormControls c(form.get());
    signIn(*form, QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(waitUntil([&] { return exchange.callCount(QStringLiteral("LoginByPassword")) == 1; }));
    EXPECT_TRUE(form->IsLoginInProcess());
    EXPECT_FALSE(c.login->isEnabled());
    EXPECT_FALSE(child<QWidget>(form.get(), "PanelLoginByPassword")->isEnabled());
    EXPECT_EQ(TBackgroundThread::LiveCount<TServiceThread>(), 1);

    switch (GetParam()) {
    case CancelBy::Button: c.cancel->click(); break;
    case CancelBy::CloseBox: form->close(); break;
    case CancelBy::Escape: QTest::keyClick(form.get(), Qt::Key_Escape); break;
    }
    // Closed at once, without waiting for the service.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(form->IsLoginInProcess());

    // The worker ends on its own (its call aborted) and delivers nothing.
    EXPECT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }, 5000));
    drainEvents();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(form->SessionKey().isEmpty());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelDuringSlowReply,
                         ::testing::Values(CancelBy::Button, CancelBy::CloseBox, CancelBy::Escape),
                         [](const ::testing::TestParamInfo<CancelBy> &info) {
                             switch (info.param) {
                             case CancelBy::Button: return std::string("Button");
                             case CancelBy::CloseBox: return std::string("CloseBox");
                             case CancelBy::Escape: return std::string("Escape");
                             }
                             return std::string();
                         });

TEST_F(PasswordSignIn, DestroyingTheFormDuringAnAttemptLeavesNothing)
{
    exchange.on(LoginService::kInterface, QStringLiteral("LoginByPassword"),
                [this](const SoapRequest &rq, testexchange::Market &) {
                    return exchange.standardReply(rq).after(std::chrono::seconds(30));
                });
    auto form = openForm();
    signIn(*form, QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(waitUntil([&] { return exchange.callCount(QStringLiteral("LoginByPassword")) == 1; }));
    form.reset();
    EXPECT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }, 5000));
    drainEvents();
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(PasswordSignIn, CancelledExecuteReturnsFalseWithNoResults)
{
    TClientLogin component(nullptr, [] { return QString(); });
    component.Caption = kCaption;
    component.SoftwareID = kSoftwareID;
    component.LoginURL = exchange.baseUrl();
    const auto driver = whenFormIsUp([](TfmClientLogin &form) { FormControls(&form).cancel->click(); });
    EXPECT_FALSE(component.Execute());
    EXPECT_TRUE(driver->allDone());
    EXPECT_TRUE(component.SessionKey().isEmpty());
    EXPECT_EQ(component.TraderID(), 0);
    EXPECT_EQ(exchange.callCount(), 0);
}

} // namespace
