// The connection-path loader against the test exchange: the address walk, the menu, the results,
// abort, the tips box's links and the proxy.
#include "FakeProxy.h"
#include "PathLoaderService.h"
#include "TestExchange.h"

#include "services/ServiceThread.h"
#include "services/pathloader/MenuForm.h"
#include "TextsShownWhole.h"
#include "services/pathloader/PathLoader.h"
#include "services/pathloader/PathLoaderForm.h"
#include "services/pathloader/PathLoaderSrvIntf.h"
#include "services/pathloader/PathLoaderText.h"
#include "services/pathloader/RichEditURL.h"

#include "Exception.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QScrollBar>
#include <QToolTip>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace testexchange;

namespace {

// Operation name under which tests script, queue and count the connection-path requests.
const QString kOp = QStringLiteral("GetDllPathAndMenu");
// Sent as the SoftwareID parameter; it also appears in the body of the support mail in
// OnlyTheClientsOwnLinksOpen.
const QString kSoftwareID = QStringLiteral("{6F1D2C44-0B7E-4B7A-9C11-3A5E2B9D0F21}");

using testsupport::visibleTopLevel;

TfmPathLoaderConnection *connectionDialog()
{
    // Tests treat a null result as "dialog not shown yet" in their driver conditions.
    return visibleTopLevel<TfmPathLoaderConnection>("fmPathLoaderConnection");
}

TfmPathLoaderMenu *menuForm()
{
    return visibleTopLevel<TfmPathLoaderMenu>("fmPathLoaderMenu");
}

using ModalDriver = testsupport::TModalDriver;

bool inMode(int mode)
{
    // False when no dialog is shown. Modes seen in these tests: 0 while connecting, 1 after an
    // abort, 2 in the error state, as the pictures in ModesShowTheirPicturesButtonsAndHeights
    // tell.
    auto *d = connectionDialog();
    return d && d->ShowMode() == mode;
}

quint16 closedPort()
{
    // Port 0 lets the system pick a free port; after close() nothing listens there, so a
    // connection to it is refused. Returns 0 if listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The links of a tips box, in order.
QStringList linksOf(const QTextBrowser *box)
{
    QStringList links;
    // Walks every block and every fragment in document order; duplicate links are kept, so an
    // address named twice gives two entries.
    for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links << it.fragment().charFormat().anchorHref();
    return links;
}

// What the dialog showed in its error state.
struct Shown
{
    QString errorMessage;
    int errorCode = 0;
    QString status;
    QString tips;
    QStringList links;
    bool proxyPanelVisible = false;
    // True only when the server, user and password fields and the import button are all enabled.
    bool proxyEditable = false;
};

Shown capture(TfmPathLoaderConnection *d)
{
    Shown s;
    s.errorMessage = d->ErrorMessage();
    s.errorCode = d->ErrorCode();
    s.status = d->StatusMessage();
    s.tips = d->redtTips->toPlainText();
    s.links = linksOf(d->redtTips);
    s.proxyPanelVisible = d->pnlProxy->isVisible();
    s.proxyEditable = d->edtProxyServer->isEnabled() && d->edtProxyUser->isEnabled()
                      && d->edtProxyPassword->isEnabled() && d->btnImportProxy->isEnabled();
    return s;
}

class PathLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The worker count before the test, so workersGone compares with this baseline and not
        // with zero.
        m_liveBefore = TBackgroundThread::LiveCount<TServiceThread>();
        // Adds the connection-path service before the exchange starts.
        addPathLoaderService(ex);
        ASSERT_TRUE(ex.start());
        // Routes message boxes to the scripted dialogs; TearDown removes them again.
        SetDialogs(&dialogs);

        // No browser settings and no system proxy unless a test sets them.
        env.browser.homeDir = QStringLiteral("/nonexistent-home");
        env.browser.env.clear();
        env.transportOptions.connectTimeoutSec = 10;
        env.transportOptions.idleTimeoutSec = 20;
        // Records links instead of opening them, so tests can check what a click would open.
        env.openURL = [this](const QUrl &url) { opened.push_back(url); };
        loader.setEnvironment(env);
        loader.setCaption(QStringLiteral("ZemoTrader 1.0.0"));
        // No delay: the first request goes out at once. Tests that must see mode 0 raise it.
        loader.setConnectionDelay(0);
        loader.setSoftwareID(kSoftwareID);
        loader.setMenuID(QStringLiteral("KVRA"));
        loader.setPathLoaderURLType(plCustom);
        // One address, the exchange's own, unless a test sets another list.
        loader.setPathLoaderURL({ex.baseUrl()});
    }
    void TearDown() override
    {
        // Workers are stopped and joined before the exchange stops, so none is left running
        // against a server that is gone.
        TBackgroundThread::StopAndJoinAll<TServiceThread>();
        SetDialogs(nullptr);
        ex.stop();
        // Problems the exchange found with its script fail the test, and their text is printed.
        EXPECT_TRUE(ex.scriptProblems().isEmpty()) << ex.scriptProblems().join(u'\n').toStdString();
    }
    QString closedURL() { return QStringLiteral("http://127.0.0.1:%1").arg(closedPort()); }
    bool workersGone()
    {
        // Waits until the number of live workers is back to the count taken in SetUp; false if it
        // never gets there.
        return testsupport::waitUntil([this] { return TBackgroundThread::LiveCount<TServiceThread>() == m_liveBefore; });
    }
    // Runs Execute; when the dialog reaches the error state, records it and closes the dialog.
    std::optional<Shown> executeExpectingError(bool &result)
    {
        // Stays empty if the dialog never reached mode 2, which the callers assert.
        std::optional<Shown> shown;
        ModalDriver driver;
        // The driver checks the condition while Execute's modal loop runs. When mode 2 is reached
        // it records the dialog and closes it, which lets Execute return.
        driver.then([] { return inMode(2); },
                    [&] {
                        shown = capture(connectionDialog());
                        connectionDialog()->close();
                    });
        result = loader.Execute();
        // A driver time-out means the expected state never came.
        EXPECT_FALSE(driver.timedOut());
        return shown;
    }

    TestExchange ex;
    TScriptedDialogs dialogs;
    TPathLoaderEnvironment env;
    TPathLoader loader;
    std::vector<QUrl> opened;
    int m_liveBefore = 0;
};

// The support recommendation line; %1 is filled with TfmPathLoaderConnection::SupportMail().
const QString kSupportLine = QStringLiteral("* Свяжитесь со службой технической поддержки. (mailto:%1)");
// First recommendation when the network itself failed.
const QString kNetworkFirstLine = QStringLiteral("* Проверьте Ваше соединение с Интернет");

} // namespace

// ---------------------------------------------------------------------------------------------
// The service interface

TEST(PathLoaderSrvIntf, NamespaceEndpointAndParameters)
{
    // SOAP namespace of the service interface.
    EXPECT_STREQ(IPathLoaderSrvNameSpace, "urn:uPathLoaderIntf-IPathLoaderSrv");
    // The address is trimmed and the interface path "/soap/IPathLoaderSrv" is appended.
    EXPECT_EQ(IPathLoaderSrvURL(QStringLiteral("  http://h/scripts/PathLoaderSrv.dll ")),
              QStringLiteral("http://h/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"));
    const TOperationDesc &op = GetDllPathAndMenuOperation();
    EXPECT_STREQ(op.name, "GetDllPathAndMenu");
    // Exactly five string parameters: two sent, three read back.
    ASSERT_EQ(op.params.size(), 5u);
    const char *names[] = {"SoftwareID", "MenuID", "Menu", "Paths", "Msg"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(op.params[i].name, names[i]);
        EXPECT_EQ(op.params[i].type, TParamType::String);
        // Menu, Paths and Msg are out parameters: read back, never sent.
        EXPECT_EQ(op.params[i].dir, i >= 2 ? TParamDir::Out : TParamDir::In);
    }
    // Not a procedure: the call returns a Boolean result.
    EXPECT_FALSE(op.procedure);
    EXPECT_EQ(op.result, TParamType::Boolean);
}

TEST(PathLoaderText, SplitsAsAStringListText)
{
    // An empty text gives no lines at all, not one empty line.
    EXPECT_EQ(SplitTextLines(QString()), QStringList());
    EXPECT_EQ(SplitTextLines(QStringLiteral("a")), QStringList{QStringLiteral("a")});
    // A final line break adds no empty last line.
    EXPECT_EQ(SplitTextLines(QStringLiteral("a\n")), QStringList{QStringLiteral("a")});
    // "\r\n", "\r" and "\n" each end a line.
    EXPECT_EQ(SplitTextLines(QStringLiteral("a\r\nb\rc\nd")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // Leading empty lines are kept as empty strings.
    EXPECT_EQ(SplitTextLines(QStringLiteral("\n\nx")), (QStringList{QString(), QString(), QStringLiteral("x")}));
    // Joined as a string list's Text, lines come back as they were, an empty last one included.
    for (const QStringList &lines : {QStringList(), QStringList{QString()}, QStringList{QStringLiteral("a"), QString()},
                                     QStringList{QString(), QStringLiteral("b"), QString(), QString()}})
        EXPECT_EQ(SplitTextLines(JoinTextLines(lines)), lines) << JoinTextLines(lines).toStdString();
}

TEST(PathLoaderText, ChoosesTheConnectionsAddresses)
{
    // The middle menu line is empty but still counts as a connection.
    const QStringList menu{QStringLiteral("Основной"), QString(), QStringLiteral("Резервный")};
    // One line of addresses per menu line, with tab-separated addresses inside a line; the lines
    // are split on "\r\n" or "\n".
    const QString paths = QStringLiteral("http://m/base\thttp://m/upd\r\nhttp://e/base\n\thttp://r/upd");
    // Choice 0 takes the first menu line and every address of the first paths line.
    const TConnectionChoice first = ChooseConnection(menu, paths, 0);
    EXPECT_EQ(first.Caption, QStringLiteral("Основной"));
    EXPECT_EQ(first.URLs, (QStringList{QStringLiteral("http://m/base"), QStringLiteral("http://m/upd")}));
    EXPECT_EQ(ChooseConnection(menu, paths, 1).URLs, QStringList{QStringLiteral("http://e/base")});
    // No base address for the third connection: the service's fault, named.
    EXPECT_THROW(ChooseConnection(menu, paths, 2), Exception);
    // With no paths text there is no line for any choice.
    EXPECT_THROW(ChooseConnection(menu, QString(), 0), Exception);
}

TEST(ServiceTransportOptions, EmptyProxyMeansTheSystemProxy)
{
    TTransportOptions base;
    base.connectTimeoutSec = 7;
    // The last argument is the system proxy; the explicit one is given with spaces around it.
    const TTransportOptions own =
        ServiceTransportOptions(base, QStringLiteral(" proxy.lan:3128 "), QStringLiteral("u"), QStringLiteral("p"),
                                QStringLiteral("sys:8080"));
    // Trimmed, and it wins over the system proxy.
    EXPECT_EQ(own.proxy, QStringLiteral("proxy.lan:3128"));
    EXPECT_EQ(own.proxyUser, QStringLiteral("u"));
    EXPECT_EQ(own.proxyPassword, QStringLiteral("p"));
    // Fields not about the proxy are copied from base.
    EXPECT_EQ(own.connectTimeoutSec, 7);
    // An empty explicit proxy falls back to the system proxy.
    EXPECT_EQ(ServiceTransportOptions(base, QString(), {}, {}, QStringLiteral("sys:8080")).proxy,
              QStringLiteral("sys:8080"));
    // With neither set, the proxy stays empty.
    EXPECT_TRUE(ServiceTransportOptions(base, QString(), {}, {}, QString()).proxy.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Component settings

TEST(PathLoaderComponent, DefaultsAndAddressLists)
{
    TPathLoader loader;
    EXPECT_EQ(loader.About(), QStringLiteral("PathLoader Client Component v2.02"));
    // The setter is ignored: About keeps its fixed text.
    loader.setAbout(QStringLiteral("другое"));
    EXPECT_EQ(loader.About(), QStringLiteral("PathLoader Client Component v2.02"));
    // ConnectionDelay is in seconds: 4 becomes a 4000 ms timer in
    // ConnectionDelayWaitsBeforeTheFirstRequest.
    EXPECT_EQ(loader.ConnectionDelay(), 3);
    EXPECT_TRUE(loader.AllowSetProxy());
    EXPECT_EQ(loader.PathLoaderURLType(), plDefault);
    EXPECT_EQ(loader.Language(), plRussian);

    const QStringList builtIn = TPathLoader::BuiltInURLs();
    ASSERT_EQ(builtIn.size(), 2);
    for (const QString &url : builtIn)
        EXPECT_TRUE(url.startsWith(QLatin1String("http"))) << url.toStdString();
    EXPECT_EQ(loader.PathLoaderURL(), builtIn);
    // AddressText joins the active list with "\r\n".
    EXPECT_EQ(loader.AddressText(), builtIn.join(QStringLiteral("\r\n")));

    loader.setPathLoaderURLType(plLocal);
    // plLocal switches to the local list, whatever custom list is set.
    EXPECT_EQ(loader.AddressText(), TPathLoader::LocalURLs().join(QStringLiteral("\r\n")));

    loader.setPathLoaderURLType(plCustom);
    loader.setPathLoaderURL({QStringLiteral("http://a"), QStringLiteral("http://b")});
    EXPECT_EQ(loader.AddressText(), QStringLiteral("http://a\r\nhttp://b"));
    // An empty custom list falls back to the built-in one; so does one of blank lines only.
    for (const QStringList &empty : {QStringList(), QStringList{QString(), QStringLiteral("  ")}}) {
        loader.setPathLoaderURL(empty);
        EXPECT_EQ(loader.AddressText(), builtIn.join(QStringLiteral("\r\n")));
    }
}

// ---------------------------------------------------------------------------------------------
// The address walk

namespace {

// One address of the list: an answer of the exchange, or a closed port.
struct Address
{
    // An answer to queue on the exchange; empty stands for a closed port.
    std::optional<SoapReply> reply; // empty: a closed port
};

Address answer(const SoapReply &r)
{
    return {r};
}
// An address with no reply: a closed port.
const Address kClosed{};

struct WalkCase
{
    const char *name;
    std::vector<Address> addresses;
    // True: Execute succeeds and the fields below are unused.
    bool ok;
    // error state
    QString message{};
    // Expected ErrorCode: -1 for a refusal, 0 for a SOAP fault, otherwise the HTTP or network
    // code.
    int code = 0;
    QString status{};
    QString recommendation{}; // first line of the recommendation; "%MAIL%" stands for the mail
    // A refusal locks the proxy fields; a connection failure leaves them editable.
    bool proxyEditable = false;
};
// A test's listing names the case, not its bytes.
void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

const QString kConnErr = QStringLiteral("Ошибка соединения");
const QString kRefusalErr = QStringLiteral("Ошибка обработки запроса на подключение");

std::vector<WalkCase> walkCases()
{
    // A successful answer with one menu line, so no menu form opens.
    const SoapReply ok = pathLoaderAnswer({{QStringLiteral("Основной"), {QStringLiteral("http://127.0.0.1:1/a")}}});
    // A refusal answer from the service.
    const SoapReply refusal = pathLoaderRefusal(QStringLiteral("Меню KVRA не найдено"));
    const QString support = QStringLiteral("%MAIL%");
    // Each case lists addresses in request order, and the report is that of the last one whatever
    // failed earlier. 404 then refusal reports the refusal with code -1 and locked proxy fields;
    // refusal then 404 reports (404) with editable fields.
    return {
        {"FirstFailsSecondAnswers", {answer(SoapReply::httpStatus(404)), answer(ok)}, true},
        {"ClosedPortThenAnswer", {kClosed, answer(ok)}, true},
        {"RefusalThenSuccess", {answer(refusal), answer(ok)}, true},
        {"NotFoundThenRefusal",
         {answer(SoapReply::httpStatus(404)), answer(refusal)},
         false,
         QStringLiteral("Меню KVRA не найдено"),
         -1,
         kRefusalErr,
         support,
         false},
        {"RefusalThenNotFound",
         {answer(refusal), answer(SoapReply::httpStatus(404))},
         false,
         QStringLiteral("(404) Ресурс не найден"),
         404,
         kConnErr,
         support,
         true},
        {"RefusalThenServerError",
         {answer(refusal), answer(SoapReply::httpStatus(500))},
         false,
         QStringLiteral("(500) Внутренняя ошибка сервера"),
         500,
         kConnErr,
         support,
         true},
        {"RefusalThenClosedPort",
         {answer(refusal), kClosed},
         false,
         QStringLiteral("(12029) Невозможно установить соединение с сервером"),
         12029,
         kConnErr,
         kNetworkFirstLine,
         true},
        {"UnavailableThenProxyAuth",
         {answer(SoapReply::httpStatus(503)), answer(SoapReply::httpStatus(407))},
         false,
         QStringLiteral("(407) Необходима авторизация прокси"),
         407,
         kConnErr,
         QStringLiteral("* Проверьте настройки прокси-сервера"),
         true},
        {"NotFoundThenUnavailable",
         {answer(SoapReply::httpStatus(404)), answer(SoapReply::httpStatus(503))},
         false,
         QStringLiteral("(503) Сервис недоступен"),
         503,
         kConnErr,
         QStringLiteral("* Повторите попытку через несколько минут"),
         true},
        // (A drop on a kept-alive connection would be retried by the transport on a new one.)
        {"ClosedPortThenReset",
         {kClosed, answer(SoapReply::drop())},
         false,
         QStringLiteral("(12031) Соединение с сервером было сброшено"),
         12031,
         kConnErr,
         kNetworkFirstLine,
         true},
        // A fault carries no code: it must not be reported with the refusal's -1 of the address
        // before it (which would call it a refusal and lock the proxy fields).
        {"RefusalThenFault",
         {answer(refusal), answer(SoapReply::fault(QStringLiteral("Access violation at address 0040A1B2")))},
         false,
         QStringLiteral("Access violation at address 0040A1B2"),
         0,
         kConnErr,
         kNetworkFirstLine,
         true},
        {"BothRefuse",
         {answer(pathLoaderRefusal(QStringLiteral("первый"))), answer(pathLoaderRefusal(QStringLiteral("второй")))},
         false,
         QStringLiteral("второй"),
         -1,
         kRefusalErr,
         support,
         false},
    };
}

} // namespace

class PathLoaderWalkTest : public PathLoaderTest, public ::testing::WithParamInterface<WalkCase>
{
};

TEST_P(PathLoaderWalkTest, LastFailureIsReported)
{
    const WalkCase &c = GetParam();
    QStringList urls;
    // An answered address is the exchange's own URL with its reply queued. Queued replies are used
    // in list order, so each reply belongs to its place in the list; a closed port gets its own
    // freshly picked URL.
    for (const Address &a : c.addresses) {
        if (a.reply) {
            ex.queue(kPathLoaderSrv, kOp, *a.reply);
            urls << ex.baseUrl();
        } else {
            urls << closedURL();
        }
    }
    loader.setPathLoaderURL(urls);

    bool result = false;
    if (c.ok) {
        // No steps: the driver only has to see that no dialog waits for an input that never comes.
        ModalDriver driver;
        result = loader.Execute();
        EXPECT_FALSE(driver.timedOut());
        EXPECT_TRUE(result);
        // The single address from the ok answer.
        EXPECT_EQ(loader.Paths(), QStringList{QStringLiteral("http://127.0.0.1:1/a")});
        EXPECT_TRUE(loader.ErrorMessage().isEmpty());
        return;
    }
    // Records the error state and closes the dialog; Execute then returns false.
    const std::optional<Shown> shown = executeExpectingError(result);
    EXPECT_FALSE(result);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->errorMessage, c.message);
    EXPECT_EQ(shown->errorCode, c.code);
    EXPECT_EQ(shown->status, c.status);
    EXPECT_TRUE(shown->proxyPanelVisible);
    // Follows the last address's kind of failure, not the first one's.
    EXPECT_EQ(shown->proxyEditable, c.proxyEditable);
    const QString mail = TfmPathLoaderConnection::SupportMail();
    // "%MAIL%" is turned into the support line with the mail filled in.
    const QString recommendation = c.recommendation == QLatin1String("%MAIL%") ? kSupportLine.arg(mail) : c.recommendation;
    const QStringList tipLines = shown->tips.split(u'\n');
    // At least five lines, checked before they are indexed; the whole tips text is printed on
    // failure.
    ASSERT_GE(tipLines.size(), 5) << shown->tips.toStdString();
    EXPECT_EQ(tipLines[0], QStringLiteral("Ошибка:"));
    EXPECT_EQ(tipLines[1], c.message);
    EXPECT_EQ(tipLines[2], QString());
    EXPECT_EQ(tipLines[3], QStringLiteral("Рекомендации по устранению:"));
    EXPECT_EQ(tipLines[4], recommendation);
    // Execute hands back the text shown.
    EXPECT_EQ(loader.ErrorMessage(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Walk, PathLoaderWalkTest, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

TEST_F(PathLoaderTest, BlankLastLineStillReportsTheLastAddress)
{
    // Only one reply is queued, for the single real address.
    ex.queue(kPathLoaderSrv, kOp, SoapReply::httpStatus(404));
    // Blank entries around the only real address are skipped: there is one call, and the error is
    // still that address's 404.
    loader.setPathLoaderURL({QStringLiteral("  "), ex.baseUrl(), QString(), QStringLiteral("\t")});
    bool result = true;
    const std::optional<Shown> shown = executeExpectingError(result);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->errorMessage, QStringLiteral("(404) Ресурс не найден"));
    EXPECT_EQ(ex.callCount(kOp), 1);
}

TEST_F(PathLoaderTest, RequestCarriesTheIdentifiersInTheServiceDialect)
{
    ModalDriver driver;
    ASSERT_TRUE(loader.Execute());
    const std::vector<SoapRequest> calls = ex.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The request goes to the interface path appended to the base address.
    EXPECT_EQ(calls[0].path, QStringLiteral("/soap/IPathLoaderSrv"));
    // SOAPAction is the namespace, '#' and the operation name, in double quotes.
    EXPECT_EQ(calls[0].soapAction, QStringLiteral("\"urn:uPathLoaderIntf-IPathLoaderSrv#GetDllPathAndMenu\""));
    EXPECT_EQ(calls[0].text(QStringLiteral("SoftwareID")), kSoftwareID);
    EXPECT_EQ(calls[0].text(QStringLiteral("MenuID")), QStringLiteral("KVRA"));
    // Problems the exchange found in the request's wire form fail the test and are printed.
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'\n').toStdString();
}

// ---------------------------------------------------------------------------------------------
// Menu and results

TEST_F(PathLoaderTest, OneLineMenuOpensNoMenuFormAndFillsTheResults)
{
    bool menuSeen = false;
    ModalDriver driver;
    // Checked at every driver tick, so a menu form that only flashed up is caught too.
    driver.watch([&] { menuSeen = menuSeen || menuForm() != nullptr; });
    ASSERT_TRUE(loader.Execute());
    EXPECT_FALSE(menuSeen);
    // The caption of the default answer's single menu line.
    EXPECT_EQ(loader.MenuCaption(), QStringLiteral("Тестовая биржа"));
    // By default all four services are the exchange itself.
    EXPECT_EQ(loader.Paths(), QStringList(4, ex.baseUrl()));
    // BasePath is the first of the chosen addresses.
    EXPECT_EQ(loader.BasePath(), ex.baseUrl());
    EXPECT_TRUE(loader.ErrorMessage().isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(PathLoaderTest, SeveralLinesAskTheMenuFormForTheConnection)
{
    // Four addresses, so all four results differ from the first line's one.
    const QStringList second{QStringLiteral("http://s/base"), QStringLiteral("http://s/upd"),
                             QStringLiteral("http://s/login"), QStringLiteral("http://s/board")};
    ex.on(kPathLoaderSrv, kOp,
          pathLoaderAnswer({{QStringLiteral("Основной"), {QStringLiteral("http://m/base")}},
                            {QStringLiteral("Резервный & запасной"), second},
                            {QStringLiteral("Тестовый: резервный канал связи через спутниковое подключение"),
                             {QStringLiteral("http://t/base")}}}));
    QStringList captions;
    QList<int> tops;
    ::testing::AssertionResult whole = ::testing::AssertionFailure() << "not looked at";
    ModalDriver driver;
    driver.then([] { return menuForm() != nullptr; },
                [&] {
                    TfmPathLoaderMenu *menu = menuForm();
                    // Every text of the menu must be shown whole within a 1024×768 screen.
                    whole = TextsShownWhole(*menu, QSize(1024, 768));
                    // To be looked at: ZT_SCREENSHOT_DIR receives the menu as a picture.
                    if (const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR"); !dir.isEmpty())
                        menu->grab().save(dir + QStringLiteral("/connection-menu.png"));
                    // Takes the caption and the top edge of each of the three buttons, found by
                    // object name.
                    for (int k = 0; k < 3; ++k)
                        if (auto *b = menu->findChild<QPushButton *>(QStringLiteral("btnChoice%1").arg(k))) {
                            captions << b->text();
                            tops << b->y();
                        }
                    // Chooses the second line.
                    menu->findChild<QPushButton *>(QStringLiteral("btnChoice1"))->click();
                });
    ASSERT_TRUE(loader.Execute());
    // All driver steps ran.
    EXPECT_TRUE(driver.allDone());
    // One button per line, below each other, every caption whole (the long one included).
    EXPECT_TRUE(whole);
    ASSERT_EQ(tops.size(), 3);
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_LT(tops[1], tops[2]);
    // The service's '&' is shown, not taken as a mnemonic.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Основной"), QStringLiteral("Резервный && запасной"),
                                     QStringLiteral("Тестовый: резервный канал связи через спутниковое подключение")}));
    // The caption handed back keeps the single '&' as the service sent it.
    EXPECT_EQ(loader.MenuCaption(), QStringLiteral("Резервный & запасной"));
    EXPECT_EQ(loader.Paths(), second);
    EXPECT_EQ(loader.BasePath(), QStringLiteral("http://s/base"));
}

// An empty last menu line is a connection too: the menu shows a button for every line.
TEST_F(PathLoaderTest, EveryMenuLineGetsAButtonAnEmptyLastOneToo)
{
    ex.on(kPathLoaderSrv, kOp,
          pathLoaderRawAnswer(QStringLiteral("Основной\n\n"), QStringLiteral("http://m/base\nhttp://e/base")));
    int buttons = -1;
    ModalDriver driver;
    driver.then([] { return menuForm() != nullptr; },
                [&] {
                    TfmPathLoaderMenu *menu = menuForm();
                    // Counts the buttons whose object names begin with "btnChoice".
                    buttons = int(menu->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^btnChoice"))).size());
                    // If the second button is missing the menu is closed instead, so Execute still
                    // returns and the count fails.
                    if (auto *b = menu->findChild<QPushButton *>(QStringLiteral("btnChoice1")))
                        b->click();
                    else
                        menu->close();
                });
    EXPECT_TRUE(loader.Execute());
    EXPECT_EQ(buttons, 2);
    // The chosen empty line gives an empty caption.
    EXPECT_EQ(loader.MenuCaption(), QString());
    // The second paths line belongs to the second menu line.
    EXPECT_EQ(loader.BasePath(), QStringLiteral("http://e/base"));
}

TEST_F(PathLoaderTest, MenuClosedWithoutChoiceFails)
{
    ex.on(kPathLoaderSrv, kOp,
          pathLoaderAnswer({{QStringLiteral("A"), {QStringLiteral("http://a")}},
                            {QStringLiteral("B"), {QStringLiteral("http://b")}}}));
    ModalDriver driver;
    driver.then([] { return menuForm() != nullptr; }, [&] { menuForm()->close(); });
    // Closing the menu without a choice makes Execute fail.
    EXPECT_FALSE(loader.Execute());
    EXPECT_TRUE(loader.Paths().isEmpty());
    EXPECT_TRUE(loader.MenuCaption().isEmpty());
    // It also leaves no error text, unlike a failed connection.
    EXPECT_TRUE(loader.ErrorMessage().isEmpty());
}

TEST_F(PathLoaderTest, EmptyMenuFailsWithoutAnError)
{
    // Both the menu and the paths are empty.
    ex.on(kPathLoaderSrv, kOp, pathLoaderRawAnswer(QString(), QString()));
    ModalDriver driver;
    EXPECT_FALSE(loader.Execute());
    EXPECT_TRUE(loader.ErrorMessage().isEmpty());
    EXPECT_TRUE(loader.Paths().isEmpty());
}

// The service's answer lacks the chosen connection's addresses: a clear text, not a list-index
// error, and nothing half-filled.
TEST_F(PathLoaderTest, MissingOrEmptyPathLineFailsWithAClearText)
{
    struct Case
    {
        QString menu;
        QString paths;
        // The button to click; -1 means a single menu line, so no menu form opens.
        int choice; // -1: no menu form
    };
    // Cases: no paths at all; a paths text of one empty line; a second menu line without a second
    // paths line; a second paths line whose base address is empty.
    const Case cases[] = {
        {QStringLiteral("Один"), QString(), -1},
        {QStringLiteral("Один"), QStringLiteral("\n"), -1},
        {QStringLiteral("Один\nДва"), QStringLiteral("http://a"), 1},
        {QStringLiteral("Один\nДва"), QStringLiteral("http://a\n\thttp://b"), 1},
    };
    for (const Case &c : cases) {
        ex.on(kPathLoaderSrv, kOp, pathLoaderRawAnswer(c.menu, c.paths));
        ModalDriver driver;
        // Only menus with several lines need a click on the menu form.
        if (c.choice >= 0)
            driver.then([] { return menuForm() != nullptr; },
                        [&] { menuForm()->findChild<QPushButton *>(QStringLiteral("btnChoice%1").arg(c.choice))->click(); });
        // Caption of the connection chosen, expected inside the error text.
        const QString chosen = SplitTextLines(c.menu).at(c.choice < 0 ? 0 : c.choice);
        try {
            // Execute must throw an Exception here rather than return; falling through is reported
            // as a failure.
            loader.Execute();
            ADD_FAILURE() << "no error for paths " << c.paths.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Сервис подключений не передал адреса для подключения «%1». "
                                     "Обратитесь в службу технической поддержки.")
                          .arg(chosen));
        }
        // The results stay empty: nothing is filled in part.
        EXPECT_TRUE(loader.Paths().isEmpty());
        EXPECT_TRUE(loader.BasePath().isEmpty());
        EXPECT_FALSE(driver.timedOut());
    }
}

TEST_F(PathLoaderTest, EmptyCustomListUsesTheBuiltInAddresses)
{
    loader.setPathLoaderURL({});
    // The built-in addresses are not to be asked from a test: the delay keeps the request back
    // while the dialog is looked at and left.
    loader.setConnectionDelay(60);
    QStringList shownTitle;
    ModalDriver driver;
    driver.then([] { return connectionDialog() != nullptr; },
                [&] {
                    shownTitle << connectionDialog()->windowTitle();
                    // Abort first, so no request goes out before the dialog closes.
                    connectionDialog()->btnAbort->click();
                    connectionDialog()->close();
                });
    EXPECT_FALSE(loader.Execute());
    // The dialog's title is the loader's caption.
    EXPECT_EQ(shownTitle, QStringList{QStringLiteral("ZemoTrader 1.0.0")});
    EXPECT_EQ(loader.AddressText(), TPathLoader::BuiltInURLs().join(QStringLiteral("\r\n")));
    // No request reached the exchange.
    EXPECT_EQ(ex.callCount(), 0);
}

TEST_F(PathLoaderTest, EmptyAddressListIsReportedNotLeftConnecting)
{
    bool result = true;
    // The lambda runs the driver and the call in one scope and hands out what was recorded.
    const std::optional<Shown> shown = [&] {
        // Only blank lines reach the dialog through ShowPathLoaderConnection directly.
        std::optional<Shown> s;
        ModalDriver driver;
        driver.then([] { return inMode(2); },
                    [&] {
                        s = capture(connectionDialog());
                        connectionDialog()->close();
                    });
        QString proxy, user, password, menu, paths, error;
        // The address text has blank lines only, the delay is 0, and proxy use is allowed. The
        // proxy, credentials, menu, paths and error strings are output arguments.
        result = ShowPathLoaderConnection(QStringLiteral("T"), QStringLiteral("\r\n  \r\n"), 0, kSoftwareID, {}, true,
                                          proxy, user, password, menu, paths, error, env);
        return s;
    }();
    EXPECT_FALSE(result);
    ASSERT_TRUE(shown.has_value());
    // The dialog reports the missing address in its error state instead of staying in the
    // connecting state.
    EXPECT_EQ(shown->errorMessage, QStringLiteral("Не задан адрес сервиса подключений"));
}

// ---------------------------------------------------------------------------------------------
// Dialog behaviour

TEST_F(PathLoaderTest, AbortDuringASlowReplyDeliversNothing)
{
    // The reply waits 30 s, so the abort comes while the call is running.
    ex.on(kPathLoaderSrv, kOp, pathLoaderAnswer({{QStringLiteral("A"), {QStringLiteral("http://a")}}})
                                   .after(std::chrono::seconds(30)));
    bool stayedAborted = false;
    QString status;
    bool tryAgainShown = false;
    ModalDriver driver;
    // Waits until the request has reached the exchange, so the abort hits a running call.
    driver.then([this] { return connectionDialog() && ex.callCount(kOp) == 1; },
                [] { connectionDialog()->btnAbort->click(); })
        .then([this] { return TBackgroundThread::LiveCount<TServiceThread>() == m_liveBefore; },
              [&] {
                  // The abandoned worker has ended (its call aborted) and the dialog is as the
                  // user left it.
                  TfmPathLoaderConnection *d = connectionDialog();
                  stayedAborted = d->ShowMode() == 1 && !d->IsInProcess();
                  status = d->StatusMessage();
                  // After an abort, Try again takes the place of Abort.
                  tryAgainShown = d->btnTryAgain->isVisible() && !d->btnAbort->isVisible();
                  d->close();
              });
    EXPECT_FALSE(loader.Execute());
    EXPECT_TRUE(driver.allDone());
    EXPECT_TRUE(stayedAborted);
    EXPECT_EQ(status, QStringLiteral("Соединение прервано пользователем"));
    EXPECT_TRUE(tryAgainShown);
    // An abort leaves no error text and shows no message box.
    EXPECT_TRUE(loader.ErrorMessage().isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(PathLoaderTest, TryAgainAfterAbortConnects)
{
    // queue, not on: the delayed reply serves the first request only. The retry gets the service's
    // default answer, whose caption is checked below.
    ex.queue(kPathLoaderSrv, kOp,
             pathLoaderAnswer({{QStringLiteral("A"), {QStringLiteral("http://a")}}}).after(std::chrono::seconds(30)));
    ModalDriver driver;
    driver.then([this] { return connectionDialog() && ex.callCount(kOp) == 1; },
                [] { connectionDialog()->btnAbort->click(); })
        .then([] { return inMode(1); }, [] { connectionDialog()->btnTryAgain->click(); });
    ASSERT_TRUE(loader.Execute());
    EXPECT_EQ(loader.MenuCaption(), QStringLiteral("Тестовая биржа"));
    // The worker of the aborted call ends as well.
    EXPECT_TRUE(workersGone());
}

TEST_F(PathLoaderTest, ClosingWhileConnectingAbandonsTheWorker)
{
    ex.on(kPathLoaderSrv, kOp, pathLoaderAnswer({{QStringLiteral("A"), {QStringLiteral("http://a")}}})
                                   .after(std::chrono::seconds(30)));
    ModalDriver driver;
    driver.then([this] { return connectionDialog() && ex.callCount(kOp) == 1; },
                [] { connectionDialog()->close(); });
    EXPECT_FALSE(loader.Execute());
    EXPECT_TRUE(loader.ErrorMessage().isEmpty());
    // The abandoned worker still ends.
    EXPECT_TRUE(workersGone());
}

TEST_F(PathLoaderTest, ModesShowTheirPicturesButtonsAndHeights)
{
    // Every request is refused, so Try again leads to the error state, mode 2.
    ex.on(kPathLoaderSrv, kOp, pathLoaderRefusal(QStringLiteral("нет")));
    struct Seen
    {
        QSize size;
        bool connecting, aborted, error, tips, proxy;
        bool animating;
        QStringList cut;
    };
    std::vector<Seen> seen;
    // Records the size, which pictures and panels are visible, whether the connecting animation
    // runs, and the texts not shown whole at 1024×768.
    const auto look = [&] {
        TfmPathLoaderConnection *d = connectionDialog();
        seen.push_back({d->size(), d->imgConnection->isVisible(), d->imgAbort->isVisible(), d->imgError->isVisible(),
                        d->pnlTips->isVisible(), d->pnlProxy->isVisible(),
                        d->imgConnection->movie() && d->imgConnection->movie()->state() == QMovie::Running,
                        TextsNotShownWhole(*d, QSize(1024, 768))});
    };
    loader.setConnectionDelay(30); // mode 0 lasts until the abort below
    ModalDriver driver;
    // Mode 0 is seen and aborted; in mode 1 Try again is clicked; mode 2 is seen and closed.
    driver.then([] { return inMode(0); },
                [&] {
                    look();
                    connectionDialog()->btnAbort->click();
                })
        .then([] { return inMode(1); },
              [&] {
                  look();
                  connectionDialog()->btnTryAgain->click();
              })
        .then([] { return inMode(2); },
              [&] {
                  look();
                  connectionDialog()->close();
              });
    EXPECT_FALSE(loader.Execute());
    ASSERT_EQ(seen.size(), 3u);
    // Connecting: only the connecting picture, with no tips and no proxy panel.
    EXPECT_TRUE(seen[0].connecting && !seen[0].aborted && !seen[0].error && !seen[0].tips && !seen[0].proxy);
    EXPECT_TRUE(seen[0].animating);
    // Aborted: the abort picture and the proxy panel.
    EXPECT_TRUE(!seen[1].connecting && seen[1].aborted && !seen[1].error && !seen[1].tips && seen[1].proxy);
    // Error: the error picture, the tips and the proxy panel.
    EXPECT_TRUE(!seen[2].connecting && !seen[2].aborted && seen[2].error && seen[2].tips && seen[2].proxy);
    // The dialog grows by the panels each mode shows, keeps its width, and shows its texts whole.
    EXPECT_LT(seen[0].size.height(), seen[1].size.height());
    EXPECT_LT(seen[1].size.height(), seen[2].size.height());
    for (const Seen &s : seen) {
        EXPECT_EQ(s.size.width(), seen[0].size.width());
        EXPECT_TRUE(s.cut.isEmpty()) << s.cut.join(u'\n').toStdString();
    }
}

// The error state with the longest recommendation (no connection at all) and with a long fault
// text of the service: the tips box uses the dialog's width, shows the error and every
// recommendation whole from the top, and every caption fits.
TEST_F(PathLoaderTest, ErrorStateShowsEveryTextWhole)
{
    // A prefix and eight copies of one phrase joined by spaces, long enough to need several lines
    // in the tips box.
    const QString longFault = QStringLiteral("Служба путей подключения временно не может обработать запрос: ")
                              + QStringList(8, QStringLiteral("идет обновление справочников")).join(u' ');
    // One run with a closed port (no connection at all) and one with a long fault.
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "fault" : "no connection");
        if (fault) {
            ex.queue(kPathLoaderSrv, kOp, SoapReply::fault(longFault));
            // The list is set again in each run, since the other run leaves a different one.
            loader.setPathLoaderURL({ex.baseUrl()});
        } else {
            loader.setPathLoaderURL({closedURL()});
        }
        QStringList cut1280, cut1024;
        int tipsWidth = 0, dialogWidth = 0, scrolled = -1;
        ModalDriver driver;
        driver.then([] { return inMode(2); },
                    [&] {
                        TfmPathLoaderConnection *d = connectionDialog();
                        // Checked at two screen sizes; an empty list means every text is shown
                        // whole.
                        cut1280 = TextsNotShownWhole(*d, QSize(1280, 1024));
                        cut1024 = TextsNotShownWhole(*d, QSize(1024, 768));
                        tipsWidth = d->redtTips->width();
                        dialogWidth = d->width();
                        scrolled = d->redtTips->verticalScrollBar()->value();
                        // To be looked at: ZT_SCREENSHOT_DIR receives the dialog as a picture.
                        if (const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR"); !dir.isEmpty())
                            d->grab().save(QStringLiteral("%1/connection-error-%2.png").arg(dir, fault ? QStringLiteral("fault") : QStringLiteral("no-connection")));
                        d->close();
                    });
        EXPECT_FALSE(loader.Execute());
        EXPECT_TRUE(driver.allDone());
        EXPECT_TRUE(cut1280.isEmpty()) << cut1280.join(u'\n').toStdString();
        EXPECT_TRUE(cut1024.isEmpty()) << cut1024.join(u'\n').toStdString();
        // The tips box takes more than 90% of the dialog's width, in integer arithmetic: with a
        // 500 px dialog it must be wider than 450 px.
        EXPECT_GT(tipsWidth, dialogWidth * 9 / 10);
        // The box shows the error from its top line, not scrolled down.
        EXPECT_EQ(scrolled, 0);
    }
}

TEST_F(PathLoaderTest, ConnectingPictureIsAnAnimation)
{
    // A standalone dialog; no loader and no request are involved.
    TfmPathLoaderConnection dialog(env);
    QMovie *movie = dialog.imgConnection->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isValid());
    // More than one frame: a moving picture, not a still one.
    EXPECT_GT(movie->frameCount(), 1);
}

TEST_F(PathLoaderTest, WithoutProxySettingTheDelayIsShortAndTipsSaySupport)
{
    loader.setAllowSetProxy(false);
    // A 60 s delay is asked for, yet the timer below is set to 100 ms because proxy setting is
    // off.
    loader.setConnectionDelay(60);
    // A 407 is a proxy failure, but with proxy setting off the user is sent to support instead of
    // to the proxy fields.
    ex.on(kPathLoaderSrv, kOp, SoapReply::httpStatus(407));
    int interval = 0;
    ModalDriver driver;
    driver.then([] { return connectionDialog() != nullptr; },
                [&] { interval = connectionDialog()->tmrDelay->interval(); })
        .then([] { return inMode(2); },
              [&] {
                  const Shown s = capture(connectionDialog());
                  EXPECT_FALSE(s.proxyPanelVisible);
                  // The tips end with the support line without "(mailto:…)", and the box holds no
                  // links.
                  EXPECT_TRUE(s.tips.endsWith(QStringLiteral("* Свяжитесь со службой технической поддержки.")))
                      << s.tips.toStdString();
                  EXPECT_TRUE(s.links.isEmpty());
                  connectionDialog()->close();
              });
    EXPECT_FALSE(loader.Execute());
    EXPECT_TRUE(driver.allDone());
    EXPECT_EQ(interval, 100);
}

TEST_F(PathLoaderTest, ConnectionDelayWaitsBeforeTheFirstRequest)
{
    // Set to 4 s; the dialog is closed before the timer fires.
    loader.setConnectionDelay(4);
    int interval = 0;
    ModalDriver driver;
    driver.then([] { return connectionDialog() != nullptr; },
                [&] {
                    interval = connectionDialog()->tmrDelay->interval();
                    connectionDialog()->close();
                });
    EXPECT_FALSE(loader.Execute());
    // The delay's seconds become the timer's milliseconds.
    EXPECT_EQ(interval, 4000);
    // No request goes out before the delay has passed.
    EXPECT_EQ(ex.callCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// The tips box's links

TEST_F(PathLoaderTest, OnlyTheClientsOwnLinksOpen)
{
    const QString refusal =
        QStringLiteral("Доступ закрыт, см. http://evil.example/x & mailto:boss@evil.example #1 100%\nвторая строка");
    ex.on(kPathLoaderSrv, kOp, pathLoaderRefusal(refusal));
    QStringList links;
    ModalDriver driver;
    driver.then([] { return inMode(2); },
                [&] {
                    TfmPathLoaderConnection *d = connectionDialog();
                    // Only the support mail is a link in the tips box.
                    links = linksOf(d->redtTips);
                    // A click on what the service wrote opens nothing; the support mail opens.
                    Q_EMIT d->redtTips->anchorClicked(QUrl(QStringLiteral("http://evil.example/x")));
                    Q_EMIT d->redtTips->anchorClicked(QUrl(QStringLiteral("mailto:boss@evil.example")));
                    Q_EMIT d->redtTips->anchorClicked(
                        QUrl(QStringLiteral("mailto:") + TfmPathLoaderConnection::SupportMail()));
                    d->close();
                });
    EXPECT_FALSE(loader.Execute());
    EXPECT_EQ(links, QStringList{QStringLiteral("mailto:") + TfmPathLoaderConnection::SupportMail()});
    // Of the three clicks only the support mail was opened.
    ASSERT_EQ(opened.size(), 1u);
    const QUrl mail = opened[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), TfmPathLoaderConnection::SupportMail());
    const QUrlQuery query(mail);
    // Subject and body are read decoded from the mailto query.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("PathLoader Error"));
    // The body's key is "Body" with a capital B, and is looked up that way.
    const QString body = query.queryItemValue(QStringLiteral("Body"), QUrl::FullyDecoded);
    // The body starts with the refusal text, then "\r\nTime = ".
    EXPECT_TRUE(body.startsWith(QStringLiteral("Error message: ") + refusal + QStringLiteral("\r\nTime = ")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\r\nTitle = ZemoTrader 1.0.0\r\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("\r\nID = ") + kSoftwareID + QStringLiteral(" : KVRA\r\n")));
    // The body ends with the list of addresses tried, here only URL[0].
    EXPECT_TRUE(body.endsWith(QStringLiteral("URL[0] = ") + ex.baseUrl() + QStringLiteral("\r\n")));
    // Exactly two query items: the '&', '#' and '%' of the refusal were encoded inside the body
    // and split nothing off.
    EXPECT_EQ(query.queryItems().size(), 2);
}

TEST_F(PathLoaderTest, TheServiceAddressLinkOpensTheAddress)
{
    const QString closed = closedURL();
    // An empty first entry and a closed port, so the error is about the closed address.
    loader.setPathLoaderURL({QString(), closed});
    QStringList links;
    ModalDriver driver;
    driver.then([] { return inMode(2); },
                [&] {
                    TfmPathLoaderConnection *d = connectionDialog();
                    links = linksOf(d->redtTips);
                    Q_EMIT d->redtTips->anchorClicked(QUrl(closed));
                    d->close();
                });
    EXPECT_FALSE(loader.Execute());
    // The checklist names the address twice.
    EXPECT_EQ(links, (QStringList{closed, closed}));
    ASSERT_EQ(opened.size(), 1u);
    // A click on the service address opens it through the environment's openURL.
    EXPECT_EQ(opened[0], QUrl(closed));
}

// ---------------------------------------------------------------------------------------------
// Proxy

TEST_F(PathLoaderTest, ProxySetByTheUserIsUsedOnTheNextTryAndHandedBack)
{
    // The proxy demands these credentials; the password itself contains ':'.
    FakeProxy proxy(ex.port(), QStringLiteral("ivan"), QStringLiteral("пароль:1"));
    ASSERT_TRUE(proxy.start());
    const QString closed = closedURL();
    // The target is a closed port, so the request can only succeed through the proxy, which
    // forwards it to the exchange whatever host it names.
    loader.setPathLoaderURL({closed});
    bool editableAfterFailure = false;
    ModalDriver driver;
    driver.then([] { return inMode(2); },
                [&] {
                    TfmPathLoaderConnection *d = connectionDialog();
                    // The proxy fields are editable after a connection failure.
                    editableAfterFailure = d->edtProxyServer->isEnabled();
                    d->edtProxyServer->setText(proxy.address());
                    d->edtProxyUser->setText(QStringLiteral("ivan"));
                    d->edtProxyPassword->setText(QStringLiteral("пароль:1"));
                    // Try again uses the proxy typed in.
                    d->btnTryAgain->click();
                });
    ASSERT_TRUE(loader.Execute());
    EXPECT_TRUE(editableAfterFailure);
    EXPECT_EQ(loader.Proxy(), proxy.address());
    EXPECT_EQ(loader.ProxyUserName(), QStringLiteral("ivan"));
    EXPECT_EQ(loader.ProxyPassword(), QStringLiteral("пароль:1"));
    // The proxy received the request as an absolute URL: the closed address followed by the
    // interface path.
    EXPECT_EQ(proxy.forwarded(), QStringList{closed + QStringLiteral("/soap/IPathLoaderSrv")});
    // The credentials arrived whole, the ':' inside the password kept.
    EXPECT_EQ(proxy.credentials(), QStringList{QStringLiteral("ivan:пароль:1")});
}

// An empty proxy stands for the system proxy, which must then be used, not a direct connection.
TEST_F(PathLoaderTest, SystemProxyIsUsedAndHandedBackAsEmpty)
{
    FakeProxy proxy(ex.port());
    ASSERT_TRUE(proxy.start());
    // The system proxy is given as http_proxy with a scheme and a trailing slash.
    env.browser.env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://") + proxy.address() + u'/');
    // The loader is given the changed environment; SetUp's call came before the variable existed.
    loader.setEnvironment(env);
    const QString closed = closedURL();
    // A closed port: only the system proxy can make the request succeed.
    loader.setPathLoaderURL({closed});
    QString shownProxy;
    ModalDriver driver;
    // Keeps the first non-empty text of the proxy field.
    driver.watch([&] {
        if (auto *d = connectionDialog(); d && shownProxy.isEmpty())
            shownProxy = d->edtProxyServer->text();
    });
    ASSERT_TRUE(loader.Execute());
    // The field shows the system proxy as host:port, without the scheme or the slash.
    EXPECT_EQ(shownProxy, proxy.address());
    // Handed back empty, since the proxy used was the system one.
    EXPECT_TRUE(loader.Proxy().isEmpty());
    EXPECT_EQ(proxy.forwarded(), QStringList{closed + QStringLiteral("/soap/IPathLoaderSrv")});
}

TEST_F(PathLoaderTest, ImportMenuOffersTheSystemProxyOrNone)
{
    env.browser.env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://sys.lan:3128"));
    TfmPathLoaderConnection withProxy(env);
    // The scheme is dropped from the variable's value.
    EXPECT_EQ(withProxy.SystemProxy(), QStringLiteral("sys.lan:3128"));
    // Only the first import entry offers the system proxy; the other stays hidden.
    EXPECT_TRUE(withProxy.miIE->isVisible());
    EXPECT_EQ(withProxy.miIE->text(), QStringLiteral("sys.lan:3128"));
    EXPECT_FALSE(withProxy.miFirefox->isVisible());
    // Choosing the entry fills the proxy field.
    Q_EMIT withProxy.pmnuProxy->triggered(withProxy.miIE);
    EXPECT_EQ(withProxy.edtProxyServer->text(), QStringLiteral("sys.lan:3128"));

    env.browser.env.clear();
    TfmPathLoaderConnection without(env);
    // Without a system proxy the entry reads "без прокси".
    EXPECT_EQ(without.miIE->text(), QStringLiteral("без прокси"));
}

TEST_F(PathLoaderTest, ProxyGroupExplainsItselfOnlyOverItsTitleWord)
{
    TfmPathLoaderConnection dialog(env);
    // Mode 1 shows the proxy panel.
    dialog.SetShowMode(1);
    dialog.show();
    // Waits until the window is on screen, so the help events reach a shown widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Sends a tool-tip help event at pos, in the group's own coordinates, and returns the tip
    // shown, or empty if none.
    const auto hover = [&](QPoint pos) {
        QHelpEvent help(QEvent::ToolTip, pos, dialog.gbProxy->mapToGlobal(pos));
        QCoreApplication::sendEvent(dialog.gbProxy, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // (Outside first: hiding a shown tip takes a moment.)
    EXPECT_TRUE(hover(QPoint(200, 60)).isEmpty());
    // On the title row, (40, 8) shows no tip while (80, 8) does.
    EXPECT_TRUE(hover(QPoint(40, 8)).isEmpty());
    EXPECT_TRUE(hover(QPoint(80, 8)).startsWith(QStringLiteral("Прокси – промежуточный компьютер")));
    // Hides the tip so that it does not carry over to later tests.
    QToolTip::hideText();
}
