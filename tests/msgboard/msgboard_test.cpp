// TMessageBoard against the test exchange's IKVRAInfo: the notices window with every character
// intact, no window without notices, the refusal and the failures in a message box, missing
// settings, and a waiting form that only the service's answer (or its time-out) ends.
#include "services/msgboard/BackgroundForm.h"
#include "services/msgboard/MessageBoard.h"
#include "services/msgboard/MessageBoardForm.h"

#include "MessageBoardService.h"
#include "TestExchange.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <optional>

using namespace testexchange;


namespace {

// Identifier given to each board; NoticesAreShownWithEveryCharacterIntact checks that the service
// received exactly this string as its request.
const QString kSoftwareID = QStringLiteral("{6F1C2B0E-3D4A-4E55-9A77-0B1C2D3E4F50}");

// Watches for the notices window while Execute runs: records what it shows and closes it.
struct NoticesWindowWatcher
{
    // Fires every 10 ms. The ticks run inside whatever event loop Execute keeps going, so the
    // window can be seen and closed while Execute has not yet returned.
    QTimer timer;
    // Counts the ticks that found a notices window. Each such tick also clicks Close, so tests
    // compare this with 1 or 0 to count the windows opened.
    int windows = 0;
    QString caption;
    QString text;
    bool readOnly = false;

    NoticesWindowWatcher()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // qobject_cast yields null while no modal widget is up or while the active one is
            // another form, such as the waiting form, so those ticks do nothing.
            auto *window = qobject_cast<TfmMessageBoard *>(QApplication::activeModalWidget());
            if (!window)
                return;
            ++windows;
            caption = window->windowTitle();
            // The window's children are looked up by object name, so the test also pins the names
            // "memNotices" and "btnClose" as well as the public member read on the next line.
            text = window->findChild<QPlainTextEdit *>(QStringLiteral("memNotices"))->toPlainText();
            readOnly = window->memNotices->isReadOnly();
            // Clicking Close ends the window so that Execute can return to the test body; the
            // values above are recorded first because the window is gone afterwards.
            window->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        // The timer starts in the constructor, so a watcher must exist before Execute is called;
        // every test below declares it before makeBoard or Execute.
        timer.start();
    }
};

class MessageBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installs the scripted board service on the exchange before it starts; the returned
        // handle scripts answers and reports what the service was asked.
        board = MessageBoardService::install(exchange);
        // An ASSERT in SetUp stops the test before its body when the exchange cannot start.
        ASSERT_TRUE(exchange.start());
    }
    void TearDown() override { exchange.stop(); }

    std::unique_ptr<TMessageBoard> makeBoard()
    {
        // Built without a parent widget; the second argument is a lambda that returns an empty
        // string on each call.
        auto b = std::make_unique<TMessageBoard>(nullptr, [] { return QString(); });
        // NoticesAreShownWithEveryCharacterIntact expects this exact caption as the window title,
        // so the board shows the caption it is given unchanged.
        b->Caption = QStringLiteral("Доска объявленийZemoTrader 1.0.0 - Тестовая биржа");
        b->SoftwareID = kSoftwareID;
        // Points at the running exchange, so each request reaches the service installed in SetUp
        // unless a test replaces the address.
        b->URL = exchange.baseUrl();
        b->TransportOptions.connectTimeoutSec = 10;
        // Idle time-out in seconds; SilentServiceIsEndedByTheIdleTimeOut lowers it to 1 while the
        // scripted reply waits 5 s.
        b->TransportOptions.idleTimeoutSec = 20;
        return b;
    }

    TestExchange exchange;
    std::shared_ptr<MessageBoardService> board;
    // Records the message boxes the board shows; tests read shown() for their number, text and
    // buttons.
    TScriptedDialogs dialogs;
};

TEST_F(MessageBoardTest, NoticesAreShownWithEveryCharacterIntact)
{
    // Characters from outside the Windows Cyrillic code page, and one beyond the BMP.
    const QString notices = QStringLiteral("Торги 15.03 — с 10:00 (€, ₽, ≥ 1 т)\nΕλληνικά, 中文, ✓, 🚚");
    // Scripts the text the service returns for this test.
    board->setNotices(notices);
    NoticesWindowWatcher watcher;
    auto b = makeBoard();
    // Execute returns false even after the notices were shown; success is judged by the window,
    // the absent message box and the empty ErrorMessage.
    EXPECT_FALSE(b->Execute());
    EXPECT_EQ(watcher.windows, 1);
    EXPECT_EQ(watcher.caption, b->Caption);
    // An empty line follows the first line: the window shows the text as NoticesText turns it,
    // with each line break doubled (see NoticesTextTable), while the other characters are
    // unchanged.
    EXPECT_EQ(watcher.text, QStringLiteral("Торги 15.03 — с 10:00 (€, ₽, ≥ 1 т)\n\nΕλληνικά, 中文, ✓, 🚚"));
    EXPECT_TRUE(watcher.readOnly);
    EXPECT_TRUE(dialogs.shown().empty());
    // The service received the software identifier as its request.
    EXPECT_EQ(board->lastRequest(), kSoftwareID);
    EXPECT_TRUE(b->ErrorMessage().isEmpty());
}

TEST_F(MessageBoardTest, DemoNoticesSurviveTheWayToTheWindow)
{
    NoticesWindowWatcher watcher;
    auto b = makeBoard();
    // Spaces on both sides of the address; the window still opens, so the board trims the URL
    // before it uses it.
    b->URL = QStringLiteral("  ") + exchange.baseUrl() + QStringLiteral("  "); // the address is trimmed
    b->Execute();
    ASSERT_EQ(watcher.windows, 1);
    // Without setNotices the service answers with its demo text, and the window shows that text
    // after NoticesText has turned it.
    EXPECT_EQ(watcher.text, NoticesText(MessageBoardService::demoNotices()));
    // A character outside the Cyrillic range is checked on its own, so a lost symbol fails here
    // even if both sides of the comparison above lost it alike.
    EXPECT_TRUE(watcher.text.contains(QStringLiteral("≥ 5 %")));
}

TEST_F(MessageBoardTest, BlankNoticesOpenNoWindow)
{
    // A null string, and a string of spaces, a tab and line breaks only; neither may open a
    // window.
    for (const QString &blank : {QString(), QStringLiteral("  \n \t\n")}) {
        board->setNotices(blank);
        NoticesWindowWatcher watcher;
        auto b = makeBoard();
        EXPECT_FALSE(b->Execute());
        EXPECT_EQ(watcher.windows, 0);
        EXPECT_TRUE(dialogs.shown().empty());
    }
    // Both runs still asked the service once each, so the window is skipped only after the answer
    // has been looked at.
    EXPECT_EQ(board->requestCount(), 2);
}

TEST_F(MessageBoardTest, RefusalIsShownWithoutACode)
{
    board->setRefusal(QStringLiteral("Доступ к объявлениям закрыт"));
    NoticesWindowWatcher watcher;
    auto b = makeBoard();
    EXPECT_FALSE(b->Execute());
    EXPECT_EQ(watcher.windows, 0);
    // Exactly one message box, and no notices window.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // The refusal text is shown as it came, with no "(code)" prefix as HTTP failures get.
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Доступ к объявлениям закрыт"));
    // Only an OK button.
    EXPECT_EQ(dialogs.shown()[0].buttons, mbOK);
}

struct FailureCase
{
    // Name for PrintTo and for the generated test name.
    const char *name;
    // Reply the exchange sends for GetNotices in this case.
    SoapReply reply;
    // Expected message box text as UTF-8, turned into a QString with fromUtf8 in the test.
    const char *text;
};
// A test's listing names the case, not its bytes.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class MessageBoardFailure : public MessageBoardTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(MessageBoardFailure, IsShownAndTheWindowStaysShut)
{
    // Replaces the service's GetNotices answer with the case's reply for this test only.
    exchange.on(MessageBoardService::kInterface, QStringLiteral("GetNotices"), GetParam().reply);
    NoticesWindowWatcher watcher;
    auto b = makeBoard();
    EXPECT_FALSE(b->Execute());
    EXPECT_EQ(watcher.windows, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // HTTP statuses are shown as "(code) text"; faults and scripted refusals are shown as their
    // bare text.
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(GetParam().text));
}

// The last argument names each test after the case's name field; gtest accepts only letters,
// digits and underscores there, which the names keep to.
INSTANTIATE_TEST_SUITE_P(
    Failures, MessageBoardFailure,
    ::testing::Values(FailureCase{"Status400", SoapReply::httpStatus(400), "(400) Плохой запрос"},
                      FailureCase{"Status502", SoapReply::httpStatus(502), "(502) Плохой шлюз"},
                      FailureCase{"Status503", SoapReply::httpStatus(503), "(503) Сервис недоступен"},
                      FailureCase{"Fault", SoapReply::fault(QStringLiteral("Нет интерфейса IKVRAInfo")),
                                  "Нет интерфейса IKVRAInfo"},
                      FailureCase{"ScriptedRefusal", MessageBoardService::refusal(QStringLiteral("Закрыто")),
                                  "Закрыто"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(MessageBoardTest, UnreachableServiceShowsTheNetworkCode)
{
    // A second exchange only provides a port number; after it is stopped nothing listens there, so
    // the connection is refused.
    TestExchange closed;
    ASSERT_TRUE(closed.start());
    const QString url = closed.baseUrl();
    closed.stop();
    auto b = makeBoard();
    b->URL = url;
    b->Execute();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // A refused connection is reported with the code 12029 in parentheses followed by its text.
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("(12029) Невозможно установить соединение с сервером"));
}

TEST_F(MessageBoardTest, SilentServiceIsEndedByTheIdleTimeOut)
{
    exchange.on(MessageBoardService::kInterface, QStringLiteral("GetNotices"),
                MessageBoardService::notices(QStringLiteral("поздно")).after(std::chrono::seconds(5)));
    NoticesWindowWatcher watcher;
    auto b = makeBoard();
    // Lowered after makeBoard has set 20 s, so the transport gives up before the reply arrives.
    b->TransportOptions.idleTimeoutSec = 1;
    b->Execute();
    EXPECT_EQ(watcher.windows, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // Only the "(12002) " prefix is checked; the text after it is not compared. On failure the
    // shown text is printed.
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(QStringLiteral("(12002) "))) << dialogs.shown()[0].text.toStdString();
}

TEST_F(MessageBoardTest, WaitingFormCannotBeDismissedWhileTheRequestRuns)
{
    exchange.on(MessageBoardService::kInterface, QStringLiteral("GetNotices"),
                MessageBoardService::notices(QStringLiteral("Объявление")).after(std::chrono::milliseconds(600)));
    // Empty until the probe has acted once; a set value also keeps the probe from repeating.
    std::optional<bool> visibleAfterEscAndClose;
    QString label;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto *form = qobject_cast<TfmBackground *>(QApplication::activeModalWidget());
        // Skips ticks where the active modal widget is not the waiting form, and every tick after
        // the first attempt.
        if (!form || visibleAfterEscAndClose)
            return;
        label = form->findChild<QLabel *>(QStringLiteral("lbBackgroundMessage"))->text();
        // Three ways of dismissing are tried one after another: the Escape key, close() and
        // reject().
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form, &esc);
        form->close();
        form->reject();
        // Read right after the three attempts; true means none of them hid the form.
        visibleAfterEscAndClose = form->isVisible();
    });
    probe.start();
    NoticesWindowWatcher watcher;
    makeBoard()->Execute();
    // Fails if the waiting form was never seen, so the checks below cannot pass on an unset value.
    ASSERT_TRUE(visibleAfterEscAndClose.has_value());
    EXPECT_TRUE(*visibleAfterEscAndClose);
    EXPECT_EQ(label, QStringLiteral("Ожидайте, идет получение данных..."));
    // The notices window still opens once with the delayed text, so the form ended only when the
    // answer came.
    EXPECT_EQ(watcher.windows, 1);
    EXPECT_EQ(watcher.text, QStringLiteral("Объявление"));
}

struct MissingCase
{
    const char *name;
    // False means the test clears the URL.
    bool url;
    // False means the test clears the software identifier.
    bool softwareID;
    // Expected ErrorMessage text, as UTF-8.
    const char *error;
};
void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.name; }

class MessageBoardMissing : public MessageBoardTest, public ::testing::WithParamInterface<MissingCase>
{
};

TEST_P(MessageBoardMissing, OnlySetsTheErrorMessage)
{
    auto b = makeBoard();
    if (!GetParam().url)
        b->URL.clear();
    if (!GetParam().softwareID)
        b->SoftwareID.clear();
    // Execute returns false and only sets ErrorMessage; no message box is shown.
    EXPECT_FALSE(b->Execute());
    EXPECT_EQ(b->ErrorMessage(), QString::fromUtf8(GetParam().error));
    EXPECT_TRUE(dialogs.shown().empty());
    // No request reaches the exchange when a setting is missing.
    EXPECT_EQ(exchange.callCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, MessageBoardMissing,
                         ::testing::Values(MissingCase{"NoURL", false, true, "Не задан путь подключения"},
                                           MissingCase{"Neither", false, false, "Не задан путь подключения"},
                                           MissingCase{"NoSoftwareID", true, false, "Не задан идентификатор приложения"}),
                         [](const ::testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

TEST_F(MessageBoardTest, ErrorMessageIsClearedByTheNextRun)
{
    // The second run succeeds against the demo service, and the watcher closes the window it
    // opens.
    NoticesWindowWatcher watcher;
    auto b = makeBoard();
    const QString url = b->URL;
    // Cleared only for the first run, to force an error.
    b->URL.clear();
    b->Execute();
    EXPECT_FALSE(b->ErrorMessage().isEmpty());
    b->URL = url;
    b->Execute();
    // A successful run empties the message left by the failed one.
    EXPECT_TRUE(b->ErrorMessage().isEmpty());
}

TEST(MessageBoard, AboutIsFixed)
{
    // Default-constructed board, with no fixture and no exchange.
    TMessageBoard b;
    // The setter has no effect: About keeps its fixed text.
    b.SetAbout(QStringLiteral("something else"));
    EXPECT_EQ(b.About(), QStringLiteral("KVRA MessageBoard v1.01"));
    EXPECT_EQ(b.Caption, QStringLiteral("Доска объявлений"));
}

struct TextCase
{
    // Text as the service sends it, in UTF-8.
    const char *response;
    // Text the notices window is expected to show.
    const char *shown;
};
// Prints the response text through testsupport::Quoted, not the struct's bytes.
void PrintTo(const TextCase &c, std::ostream *os) { *os << testsupport::Quoted(c.response); }

class NoticesTextTable : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(NoticesTextTable, EmptyLineAfterEveryLine)
{
    // NoticesText is checked on its own, with no window and no service involved.
    EXPECT_EQ(NoticesText(QString::fromUtf8(GetParam().response)), QString::fromUtf8(GetParam().shown));
}

// No name generator is given, so gtest numbers these tests by index.
INSTANTIATE_TEST_SUITE_P(Text, NoticesTextTable,
                         ::testing::Values(TextCase{"одна", "одна"},
                                           TextCase{"первая\nвторая", "первая\n\nвторая"},
                                           TextCase{"первая\nвторая\n", "первая\n\nвторая\n\n"},
                                           TextCase{"первая\r\nвторая", "первая\n\nвторая"},
                                           TextCase{"а\n\nб", "а\n\n\n\nб"}));

TEST(MessageBoardWindow, ClosesWithEscape)
{
    // A standalone window with no board and no service.
    TfmMessageBoard window;
    EXPECT_EQ(window.btnClose->text(), QStringLiteral("Закрыть"));
    window.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &esc);
    // Escape hides the window and leaves its result as Rejected, as QDialog does on Escape.
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

} // namespace
