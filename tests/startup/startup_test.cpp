// The global data module: transport texts, the currency and reference-list parsers, the header
// operations, the log-off, the reception of the reference data, and the start-up chain against
// the test exchange with its failures as a table.

#include "ChainTestSupport.h"

#include "app/MainForm.h"
#include "bids/view/DemandsViewRules.h"

#include "shell/reference/GetIncotermsThread.h"
#include "core/ZemoServerClasses.h"
#include "soap/SoapErrors.h"

#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace chaintest;
using namespace testexchange;

namespace {

// Caption given to the module's settings in ModuleTest; the module's error boxes carry it, and
// after a full chain the settings hold this same caption, so the chain's failure rows expect it
// too.
const QString kAppCaption = QStringLiteral("ZemoTrader 1.0.0 - Тестовая биржа");

// Lists compared as one readable text.
std::string Joined(const QStringList &list)
{
    // Joining with " | " turns two lists into one string, so a mismatch prints both whole
    // sequences in order; an empty list gives an empty string.
    return list.join(QStringLiteral(" | ")).toStdString();
}

// ---------------------------------------------------------------- pure functions

TEST(TransportErrorMessage, ByStatusThenByMessage)
{
    // Each row is status, message and expected text. Known HTTP statuses are mapped by status
    // alone, whatever the message. Status 0 falls back to the message: an upper-case message with
    // the code in parentheses and a trailing period still gives the same text as status 12029. An
    // unlisted status such as 501 gives a generic text carrying the number, and 0 with an empty
    // message gives an empty text.
    const std::tuple<int, const char *, const char *> cases[] = {
        {400, "x", "Плохой запрос"},
        {401, "x", "Не авторизован"},
        {403, "x", "Запрещено"},
        {404, "Not Found", "Ресурс не найден"},
        {407, "x", "Необходима авторизация прокси"},
        {408, "x", "Время ожидания истекло"},
        {500, "x", "Внутренняя ошибка сервера"},
        {502, "x", "Плохой шлюз"},
        {503, "x", "Сервис недоступен"},
        {12029, "A connection with the server could not be established", "Невозможно установить соединение с сервером"},
        {0, "(12029) A CONNECTION WITH THE SERVER COULD NOT BE ESTABLISHED.", "Невозможно установить соединение с сервером"},
        {12002, "The operation timed out", "Время ожидания операции истекло"},
        {12031, "The connection with the server was reset", "Соединение с сервером было сброшено"},
        {501, "Not Implemented", "Сервер ответил ошибкой HTTP 501"},
        {0, "", ""},
    };
    // Streaming status and message after the check names the failing row in the output.
    for (const auto &[status, message, text] : cases)
        EXPECT_EQ(TGlobalDataModule::GetTransportErrorMessage(status, QString::fromUtf8(message)), QString::fromUtf8(text))
            << status << " " << message;
}

// One row of the currency table: the name doubles as the generated test name, the list is raw
// tab-separated text with newline-separated rows, and the expected list is flat.
struct CurrencyCase
{
    const char *name;
    const char *list;
    // Four strings per kept row: code, name and the two numeric fields, in input order.
    QStringList expected;
};
// A test's listing names the case, not its bytes.
void PrintTo(const CurrencyCase &c, std::ostream *os) { *os << c.name; }

// Empty fixture; it only binds CurrencyCase as the parameter type.
class CurrencyListTest : public testing::TestWithParam<CurrencyCase>
{
};

TEST_P(CurrencyListTest, Parses)
{
    QStringList list;
    // AppendCurrencyList adds to whatever the list already holds; here the list starts empty, so
    // the result is exactly the parsed rows.
    AppendCurrencyList(QString::fromUtf8(GetParam().list), list);
    EXPECT_EQ(list, GetParam().expected);
}

// Traces: the row with code "000" gets a fixed name whatever it carried. In "byn руб" only the
// Latin letters are upper-cased. A second row right after one with the same code is dropped, while
// A, B, A keeps all three, so only adjacent repeats go. A leading empty line is skipped here
// rather than failing, and a last row without a newline is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrencyListTest,
    testing::Values(
        CurrencyCase{"Empty", "", {}},
        CurrencyCase{"OwnCurrencyName", "000\tВалюта заявки\t2\t0\n", {"000", "Валюта сделки", "2", "0"}},
        CurrencyCase{"AsciiUpperCaseOnly", "933\tbyn руб\t2\t1", {"933", "BYN руб", "2", "1"}},
        CurrencyCase{"SameCodeTwiceInARowOnce", "840\tusd\t2\t0\n840\tUSD again\t2\t0\n",
                     {"840", "USD", "2", "0"}},
        CurrencyCase{"SameCodeApartTwice", "A\ta\t2\t0\nB\tb\t0\t0\nA\ta\t2\t1\n",
                     {"A", "A", "2", "0", "B", "B", "0", "0", "A", "A", "2", "1"}},
        CurrencyCase{"EmptyFirstCodeIsSkipped", "\nX\tx\t2\t0", {"X", "X", "2", "0"}}),
    [](const testing::TestParamInfo<CurrencyCase> &info) { return std::string(info.param.name); });

// The second row has three fields instead of four. The call throws and the list still holds only
// its earlier entry, so the valid first row is not appended either: nothing is added unless every
// row parses.
TEST(CurrencyList, AShortRowRaisesAndAddsNothing)
{
    QStringList list{QStringLiteral("kept")};
    EXPECT_THROW(AppendCurrencyList(QStringLiteral("933\tBYN\t2\t1\n643\tRUB\t2\n"), list), EListFormatError);
    EXPECT_EQ(list, QStringList{QStringLiteral("kept")});
}

TEST(ReferenceList, TakesTheFieldsInTheGivenOrder)
{
    QStringList terms;
    // The index list picks fields per row and in that order, so {1, 0, 2, 3} swaps the first two:
    // row "1, 10, …" becomes "10", "1", ….
    EXPECT_TRUE(ParseReferenceList(QStringLiteral("1\t10\tДо 10 дней\t0\n2\t10\tДо 30 дней\t1\n"), {1, 0, 2, 3}, terms));
    EXPECT_EQ(terms, (QStringList{"10", "1", "До 10 дней", "0", "10", "2", "До 30 дней", "1"}));

    QStringList conditions;
    // Indices {0, 2, 3, 4, 5} leave field 1 out, so a six-field row yields five entries.
    EXPECT_TRUE(ParseReferenceList(QStringLiteral("7\tне читается\t1\t2\t3\t4"), {0, 2, 3, 4, 5}, conditions));
    EXPECT_EQ(conditions, (QStringList{"7", "1", "2", "3", "4"}));
}

// Failure is reported by the return value, not an exception, unlike AppendCurrencyList.
TEST(ReferenceList, FailsWhenEmptyOrShortAndKeepsTheList)
{
    QStringList list;
    // An empty text returns false rather than an empty success.
    EXPECT_FALSE(ParseReferenceList(QString(), {0, 1}, list));
    EXPECT_TRUE(list.isEmpty());
    // The second row has no field 1, so the call fails, and the valid first row is not kept
    // either.
    EXPECT_FALSE(ParseReferenceList(QStringLiteral("1\tТонна\n2\n"), {0, 1}, list));
    EXPECT_TRUE(list.isEmpty());
    // An empty line is a row with one field.
    EXPECT_FALSE(ParseReferenceList(QStringLiteral("1\tТонна\n\n2\tКг"), {0, 1}, list));
}

// ---------------------------------------------------------------- operations of the module

class ModuleTest : public ChainFixture
{
protected:
    // Builds a fresh module per test against the test exchange and fills its shared header as if
    // sign-in had already happened. The IDs match those the full chain test expects after a real
    // sign-in.
    void SetUp() override
    {
        // Must run first: it sets up the exchange and environment used below.
        ChainFixture::SetUp();
        module = std::make_unique<TGlobalDataModule>(nullptr, Environment());
        // Points the module's transport at the test exchange, so every call in these tests reaches
        // it.
        module->HTTPRIOMAIN()->setURL(ex.serviceUrl());
        module->AppSettings()->setAppCaption(kAppCaption);
        // The header is held by the module and sent with each call; the tests below check which
        // fields a reply may change.
        TTraderHeader &h = *module->SOAPHeader();
        h.ID_Trader = 1001;
        h.ID_Firm = 501;
        h.Session_ID = 1051;
        h.Section_ID = 3;
        h.Role = 1;
        h.SessionKey = QStringLiteral("KEY-7");
    }
};

TEST_F(ModuleTest, TheDirectionComesFromTheReplyHeader)
{
    // The exchange answers with direction 2; the call returns code 0 and copies ID_Naprav from the
    // reply header into the module's header.
    ex.withMarket([](Market &m) { m.idNaprav = 2; });
    QString errMsg;
    EXPECT_EQ(module->RequestSalerBuyerState(errMsg), 0);
    EXPECT_EQ(module->SOAPHeader()->ID_Naprav, 2);
    EXPECT_EQ(module->SOAPHeader()->SessionKey, QStringLiteral("KEY-7"));
    // calls() records requests in order, so back() is the one just sent; its header must carry the
    // key kept from SetUp.
    EXPECT_EQ(ex.calls().back().headerText(QStringLiteral("SessionKey")), QStringLiteral("KEY-7"));
}

// Regression: a reply header without some fields wiped them (the session key among them).
TEST_F(ModuleTest, AReplyHeaderOverwritesOnlyWhatItCarries)
{
    // The reply header carries only ID_Naprav. The module merges present fields, so the key,
    // trader and session IDs keep their SetUp values.
    ex.on(QStringLiteral("GetSalerBuyerState"),
          SoapReply::ok().setHeader(SoapValue::object(QStringLiteral("TTraderHeader")).set(QStringLiteral("ID_Naprav"), 1)));
    QString errMsg;
    module->RequestSalerBuyerState(errMsg);
    const TTraderHeader &h = *module->SOAPHeader();
    EXPECT_EQ(h.ID_Naprav, 1);
    EXPECT_EQ(h.SessionKey, QStringLiteral("KEY-7"));
    EXPECT_EQ(h.ID_Trader, 1001);
    EXPECT_EQ(h.Session_ID, 1051);

    // No header at all: the shared one stays usable.
    ex.on(QStringLiteral("GetSalerBuyerState"), SoapReply::ok());
    // A reply with no header at all leaves every field as it was.
    module->RequestSalerBuyerState(errMsg);
    EXPECT_EQ(h.ID_Naprav, 1);
    EXPECT_EQ(h.SessionKey, QStringLiteral("KEY-7"));
}

TEST_F(ModuleTest, ShellCallsSendTheHeaderAndReturnTheCode)
{
    // A server error reply: the method returns its code and fills errMsg with its message instead
    // of throwing.
    ex.on(QStringLiteral("Check_Current_Log"), SoapReply::error(12, QStringLiteral("Место не зарегистрировано")));
    module->AppSettings()->setPlace(QStringLiteral("Гомель"));
    QString errMsg;
    EXPECT_EQ(module->CheckCurrentLog(errMsg), 12);
    EXPECT_EQ(errMsg, QStringLiteral("Место не зарегистрировано"));
    // The place set in the settings is sent as the Location parameter.
    EXPECT_EQ(ex.calls().back().text(QStringLiteral("Location")), QStringLiteral("Гомель"));

    QString sessions;
    // GetSessions returns its list text through the second argument; each session row ends in a
    // newline, so three rows give three newlines.
    EXPECT_EQ(module->GetSessions(errMsg, sessions), 0);
    EXPECT_EQ(ex.calls().back().intParam(QStringLiteral("id_session_type")), 7);
    EXPECT_EQ(sessions.count(u'\n'), 3); // the three sessions of sell bids
    EXPECT_EQ(module->ResetConnection(errMsg), 0);
    // resetCount counts resets the exchange accepted; one successful call gives 1.
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.resetCount; }), 1);
    // Every request of the test, including the failed one, carried the session ID from the shared
    // header.
    for (const SoapRequest &rq : ex.calls())
        EXPECT_EQ(rq.headerInt(QStringLiteral("Session_ID")), 1051) << rq.operation.toStdString();
}

// Regression: a chain that started again listed every currency twice.
TEST_F(ModuleTest, CurrencyListIsLoadedAfreshEachTime)
{
    // Loading twice gives each row once: LoadCurrencyList replaces CurrencyList rather than
    // appending. Five rows of four fields make 20 strings, the same count the full chain checks.
    ASSERT_TRUE(module->LoadCurrencyList());
    ASSERT_TRUE(module->LoadCurrencyList());
    EXPECT_EQ(CurrencyList, (QStringList{"000", "Валюта сделки", "2", "0", "933", "BYN", "2", "1", "643", "RUB", "2", "0",
                                         "840", "USD", "2", "0", "978", "EUR", "2", "0"}));
    EXPECT_EQ(GetDefaultCurrencyName(), QStringLiteral("BYN"));
    // A successful load shows no box.
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ModuleTest, CurrencyListFailureIsShownWithTheCaption)
{
    // Two failures: a server error whose message becomes the box text, and an accepted reply whose
    // two-field row is too short to parse; for the latter only the box itself is checked.
    const std::pair<SoapReply, QString> cases[] = {
        {SoapReply::error(7, QStringLiteral("Валюты недоступны")), QStringLiteral("Валюты недоступны")},
        {SoapReply::ok().set(QStringLiteral("Response"), QStringLiteral("933\tBYN\n")), QString()},
    };
    for (const auto &[reply, text] : cases) {
        // Cleared per row so the size check counts only this row's box.
        dialogs.clear();
        ex.on(QStringLiteral("GetCurrencyListFiltr"), reply);
        EXPECT_FALSE(module->LoadCurrencyList());
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].caption, kAppCaption);
        EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
        if (!text.isEmpty()) {
            EXPECT_EQ(dialogs.shown()[0].text, text);
        }
        // A failed load leaves CurrencyList empty, not partly filled.
        EXPECT_TRUE(CurrencyList.isEmpty());
    }
}

TEST_F(ModuleTest, LogOffFailureIsShownAndSwallowed)
{
    // A working log-off is counted once by the exchange and shows nothing.
    module->LogOff();
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), 1);
    EXPECT_TRUE(dialogs.shown().empty());

    ex.on(QStringLiteral("User_LogOff"), SoapReply::error(9, QStringLiteral("Сессия уже закрыта")));
    // Neither a server error nor an HTTP 503 escapes LogOff; each becomes one box, and the
    // server's message is shown under a fixed caption rather than the app caption.
    EXPECT_NO_THROW(module->LogOff());
    ex.on(QStringLiteral("User_LogOff"), SoapReply::httpStatus(503));
    EXPECT_NO_THROW(module->LogOff());
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Сессия уже закрыта"));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));

    // As the program ends from outside, a failed log-off shows nothing, and one that works is sent.
    const int before = ex.withMarket([](Market &m) { return m.logOffCount; });
    // LogOffAtExit still meets the 503 reply: it adds no box and the exchange counts no log-off.
    module->MainFormContext().LogOffAtExit();
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), before);
    // restore gives the operation back its default answer, so the next log-off is accepted and
    // counted.
    ex.restore(QStringLiteral("User_LogOff"));
    module->MainFormContext().LogOffAtExit();
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), before + 1);
}

// The loader's tables as the reference-data worker hands them over.
struct IncotermTables
{
    // The loader's data module; the four Get* calls fill its clients, funds, delivery-condition
    // and currency tables from tab text. Funds arrive with ID 3 before ID 1, which the reception
    // test uses to see the sort order.
    TGetIncotermsDataModuleThread dm;
    IncotermTables()
    {
        dm.GetOwnClients(QStringLiteral("C1\tАгрокомбинат\nC2\tЗерно"));
        dm.GetOwnFunds(QStringLiteral("3\tФонд развития\n1\tРезервный фонд"));
        dm.GetOwnUslPost(QStringLiteral("FCA\tФранко-перевозчик"));
        dm.GetOwnValutaFiltr(QStringLiteral("000\tx\n933\tBYN"));
    }
    // A delivery of these tables with the five list texts (which must outlive it).
    TIncotermsResult Result(const QString &volumes, const QString &moments, const QString &conditions,
                            const QString &methods, const QString &terms) const
    {
        // Eight tables first, then the five list texts in the order volumes, moments, conditions,
        // methods, terms; the failure messages below follow the same order.
        return {dm.cdsTraderClientsThread, dm.cdsClientBranchesThread, dm.cdsUslPostThread, dm.cdsFundsThread,
                dm.cdsActThread, dm.cdsPriceStepThread, dm.cdsLocationThread, dm.cdsValutaThread,
                volumes, moments, conditions, methods, terms};
    }
};

TEST_F(ModuleTest, ReceivedReferenceDataFillsTablesAndLists)
{
    IncotermTables t;
    const QString volumes = QStringLiteral("1\tТонна\n2\tВагон"), moments = QStringLiteral("1\tПредоплата\t0"),
                  conditions = QStringLiteral("5\t1\t1\t2\t3\t4"), methods = QStringLiteral("1\tС даты\t1"),
                  terms = QStringLiteral("8\t1\tДо 10 дней\t0");
    // ReceiveIncoterms copies the tables into the module and parses each list with its own field
    // order: conditions drop field 1 (5, 1, 1, 2, 3, 4 becomes 5, 1, 2, 3, 4), and terms swap the
    // first two (8, 1 becomes 1, 8).
    module->ReceiveIncoterms(t.Result(volumes, moments, conditions, methods, terms));
    EXPECT_TRUE(dialogs.shown().empty());
    // A clean delivery neither shows a box nor ends the program.
    EXPECT_FALSE(Application().Terminated());
    EXPECT_EQ(module->cdsTraderClients.RecordCount(), 2);
    EXPECT_EQ(module->cdsFunds.RecordCount(), 2);
    // Funds came in as 3 then 1; the first row holding 1 shows the module's table is ordered by
    // IdF.
    EXPECT_EQ(module->cdsFunds.IntegerAt(0, 0), 1); // by its index on IdF
    EXPECT_EQ(module->cdsValuta.RecordCount(), 2);
    // dsUslPost is a model over the delivery-condition table, and it sees the single row.
    EXPECT_EQ(module->dsUslPost->rowCount(), 1);
    EXPECT_EQ(VolumeList, (QStringList{"1", "Тонна", "2", "Вагон"}));
    EXPECT_EQ(PaymentMomentList, (QStringList{"1", "Предоплата", "0"}));
    EXPECT_EQ(PaymentConditionList, (QStringList{"5", "1", "2", "3", "4"}));
    EXPECT_EQ(DeliveryMethodList, (QStringList{"1", "С даты", "1"}));
    EXPECT_EQ(DeliveryTermList, (QStringList{"1", "8", "До 10 дней", "0"}));
}

TEST_F(ModuleTest, AFailingReferenceListSaysWhichAndEndsTheProgram)
{
    // One good text per list, in delivery order; each loop pass replaces just one of them.
    const QString good[5] = {QStringLiteral("1\tТонна"), QStringLiteral("1\tПредоплата\t0"),
                             QStringLiteral("5\t1\t1\t2\t3\t4"), QStringLiteral("1\tС даты\t1"),
                             QStringLiteral("8\t1\tДо 10 дней\t0")};
    const char *messages[5] = {
        "Возникла ошибка при получении объёмов поставки. Пожалуйста, перезапустите программу.",
        "Возникла ошибка при получении моментов оплаты. Пожалуйста, перезапустите программу.",
        "Возникла ошибка при получении условий оплаты. Пожалуйста, перезапустите программу.",
        "Возникла ошибка при получении вариантов начала поставки. Пожалуйста, перезапустите программу.",
        "Возникла ошибка при получении сроков поставки. Пожалуйста, перезапустите программу.",
    };
    IncotermTables t;
    // Each list fails in turn, either empty or with a row of one field, while the other four stay
    // good.
    for (int failing = 0; failing < 5; ++failing) {
        for (const QString &bad : {QString(), QStringLiteral("1")}) { // empty, or a row too short
            // Starts each pass from a fresh client state, so the termination flag and lists
            // checked below reflect only this delivery.
            ResetClientState();
            dialogs.clear();
            QString lists[5] = {good[0], good[1], good[2], good[3], good[4]};
            lists[failing] = bad;
            // The box is not shown during ReceiveIncoterms itself; it appears only once
            // drainEvents runs the queued events.
            module->ReceiveIncoterms(t.Result(lists[0], lists[1], lists[2], lists[3], lists[4]));
            // Said after the loader's step has returned.
            EXPECT_TRUE(dialogs.shown().empty());
            testsupport::drainEvents();
            ASSERT_EQ(dialogs.shown().size(), 1u) << failing;
            // This path uses a caption other than kAppCaption, with the Information type, and it
            // terminates while leaving ShowMainForm true.
            EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("ZemoTrader"));
            EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(messages[failing]));
            EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Information);
            EXPECT_TRUE(Application().Terminated());
            EXPECT_TRUE(Application().ShowMainForm());
            // The lists after the failing one are not read.
            EXPECT_TRUE(DeliveryTermList.isEmpty());
        }
    }
}

TEST_F(ModuleTest, TheLoadersErrorEndsTheProgram)
{
    // The loader's own error shows the server message and, unlike a failing list, clears
    // ShowMainForm as well as terminating.
    module->ErrorGetIncoterms(EServerError(4, QStringLiteral("Фонды недоступны")));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Фонды недоступны")});
    EXPECT_FALSE(Application().ShowMainForm());
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(ModuleTest, DeliveryConditionsAppend)
{
    // GetOwnUslPost appends: two rows then one give three, kept in arrival order.
    module->GetOwnUslPost(QStringLiteral("EXW\tФранко-завод\nFCA\tФранко-перевозчик\n"));
    module->GetOwnUslPost(QStringLiteral("CPT\tПеревозка оплачена"));
    ASSERT_EQ(module->cdsUslPost.RecordCount(), 3);
    // IdEng holds each row's first field and IdUslPost its second.
    EXPECT_EQ(module->cdsUslPost.StringAt(2, module->cdsUslPost.FieldIndex(QStringLiteral("IdEng"))), QStringLiteral("CPT"));
    EXPECT_EQ(module->cdsUslPost.StringAt(0, module->cdsUslPost.FieldIndex(QStringLiteral("IdUslPost"))),
              QStringLiteral("Франко-завод"));
}

TEST(ApplicationState, AQuitAskedBeforeTheLoopEndsTheProgram)
{
    // Application() is shared by every test in the process, so each test resets it before and
    // after.
    Application().Reset();
    Application().Terminate();
    // Run() returns at once instead of entering a loop that would wait for ever.
    EXPECT_EQ(Application().Run(), 0);
    EXPECT_TRUE(Application().Terminated());
    // Reset clears Terminated and sets ShowMainForm back to true.
    Application().Reset();
    EXPECT_FALSE(Application().Terminated());
    EXPECT_TRUE(Application().ShowMainForm());
}

TEST(ApplicationState, TerminateEndsARunningLoop)
{
    Application().Reset();
    // The zero-delay timer fires only once Run's loop is processing events, so this covers
    // Terminate from inside a running loop.
    QTimer::singleShot(0, [] { Application().Terminate(); });
    EXPECT_EQ(Application().Run(), 0);
    EXPECT_TRUE(Application().Terminated());
    Application().Reset();
}

// ---------------------------------------------------------------- the chain

TEST_F(ChainFixture, TheWholeChainFillsTheSharedState)
{
    // A stale entry shows that the chain's currency load replaces the list: afterwards it holds
    // exactly 20 strings with "000" first.
    CurrencyList << QStringLiteral("left over");
    // An empty script lets the trader go through every window without cancelling or closing.
    TChainDriver driver({});
    RunChain(driver);
    EXPECT_TRUE(Application().ShowMainForm());
    EXPECT_FALSE(Application().Terminated());
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'|').toStdString();

    const TAppSettings &s = *module->AppSettings();
    // The server URL is the exchange's base URL plus the service path, and the module's transport
    // uses that same URL.
    EXPECT_EQ(s.ServerURL(), ex.baseUrl() + QStringLiteral("/soap/IZemoServer"));
    EXPECT_EQ(module->HTTPRIOMAIN()->URL(), s.ServerURL());
    EXPECT_EQ(s.AppCaption(), kAppCaption);

    const TTraderHeader &h = *module->SOAPHeader();
    EXPECT_EQ(h.ID_Trader, 1001);
    EXPECT_EQ(h.ID_Firm, 501);
    EXPECT_EQ(h.Role, 1);
    EXPECT_FALSE(h.SessionKey.isEmpty());
    // The header keeps the key the login service issued last.
    EXPECT_EQ(h.SessionKey, login->lastSessionKey());
    EXPECT_EQ(h.Session_ID, 1051);
    EXPECT_EQ(h.Section_ID, 3);
    EXPECT_EQ(h.ID_Naprav, 2); // the demo trader buys in the sell session
    EXPECT_EQ(CurrentSessionID, 1051);
    EXPECT_EQ(SessionTypeID, TSessionType::SellBids);
    EXPECT_EQ(IsGroupAnalogues, 1);
    EXPECT_EQ(TraderDirection, TTraderSide::Buyer);
    EXPECT_EQ(module->SessionData()->s_NameSession, QStringLiteral("Продажа зерна пшеницы продовольственной"));
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.lastLocation; }), QStringLiteral("Минск, рабочее место 2"));
    EXPECT_EQ(CurrencyList.size(), 20);
    EXPECT_EQ(CurrencyList.first(), QStringLiteral("000"));
    // The message board was asked exactly once during the chain.
    EXPECT_EQ(board->requestCount(), 1);

    // The windows the trader went through, in order.
    QStringList windows = driver.seen();
    // The splash and background windows are left out of the order check, so only the trader's
    // dialogs are compared.
    windows.removeAll(QStringLiteral("FormSplashNfUpdate"));
    windows.removeAll(QStringLiteral("fmBackground"));
    EXPECT_EQ(windows, (QStringList{"fmPathLoaderConnection", "fmClientLogin", "fmMessageBoard", "SessionsForm"}));

    // The trading server's calls of the chain, in order, each with the trader's header.
    QStringList zemo;
    for (const SoapRequest &rq : ex.calls())
        if (rq.interfaceName == TestExchange::kZemoServer)
            zemo << rq.operation;
    // The first four trading-server calls follow the chain's steps: session list, location check,
    // direction, currency list.
    EXPECT_EQ(zemo.mid(0, 4), (QStringList{"Get_Sessions", "Check_Current_Log", "GetSalerBuyerState", "GetCurrencyListFiltr"}));

    // The reference lists arrive from the background.
    ASSERT_TRUE(testsupport::waitUntil([] { return !DeliveryTermList.isEmpty(); }));
    EXPECT_FALSE(VolumeList.isEmpty());
    EXPECT_GT(module->cdsTraderClients.RecordCount(), 0);
    EXPECT_FALSE(Application().Terminated());
    // wireProblems lists requests the exchange found malformed; it must be empty for the whole
    // chain.
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'|').toStdString();
}

struct DirectionCase
{
    // The raw session type value; SessionTypeFromWire maps it for the comparison below.
    int sessionType; // as the exchange sends them
    int naprav;
    // The side the client must derive from the session type and direction together.
    TTraderSide side;
};
// A test's listing names the case, not its bytes.
void PrintTo(const DirectionCase &c, std::ostream *os)
{
    *os << "session type " << c.sessionType << ", direction " << c.naprav;
}

class TraderDirectionTest : public ChainFixture, public testing::WithParamInterface<DirectionCase>
{
};

TEST_P(TraderDirectionTest, FollowsTheSessionType)
{
    const DirectionCase c = GetParam();
    // With napravByTrader cleared and idNaprav set, the direction the exchange answers is
    // c.naprav, which the header check below confirms.
    ex.withMarket([&](Market &m) {
        m.napravByTrader.clear();
        m.idNaprav = c.naprav;
    });
    // Answers with the exchange's first session with only its type changed, so each row varies
    // just the type.
    ex.on(QStringLiteral("Get_Sessions"), [c](const SoapRequest &, Market &m) {
        SessionRow row = m.sessions[0];
        row.IdSessionType = c.sessionType;
        return SoapReply::ok().set(QStringLiteral("Ses_Response"), row.toRow());
    });
    TChainDriver driver({});
    RunChain(driver);
    ASSERT_TRUE(Application().ShowMainForm());
    EXPECT_EQ(SessionTypeID, SessionTypeFromWire(c.sessionType));
    EXPECT_EQ(module->SOAPHeader()->ID_Naprav, c.naprav);
    EXPECT_EQ(TraderDirection, c.side);
}

// Traces: type 0 with direction 1 gives Buyer and with 2 gives Seller; type 7 reverses this, 1
// giving Seller and 2 Buyer. Direction 3 under type 7, or type 3 with direction 1, gives None.
INSTANTIATE_TEST_SUITE_P(Table, TraderDirectionTest,
                         testing::Values(DirectionCase{0, 1, TTraderSide::Buyer}, DirectionCase{0, 2, TTraderSide::Seller},
                                         DirectionCase{7, 1, TTraderSide::Seller}, DirectionCase{7, 2, TTraderSide::Buyer},
                                         DirectionCase{7, 3, TTraderSide::None}, DirectionCase{3, 1, TTraderSide::None}));

// ---- the first bid list after sign-in

struct FirstListCase
{
    const char *name;
    int periodType; // 1: the current period's view opens, 3: the third period's
    // Object names of the period view and its grid, looked up with findChild after the form is
    // shown.
    const char *frame;
    const char *grid;
};
// A test's listing names the case, not its bytes.
void PrintTo(const FirstListCase &c, std::ostream *os) { *os << c.name; }

class FirstListTest : public ChainFixture, public testing::WithParamInterface<FirstListCase>
{
};

// From the session chosen to the first list shown, the list of the period's view is asked once,
// for the page its grid shows whole, not first for one row while the tabs are still to come.
TEST_P(FirstListTest, IsAskedOnceForTheRowsItsGridShows)
{
    const FirstListCase c = GetParam();
    // The exchange's period type decides which view the first poll opens.
    ex.withMarket([&](Market &m) { m.period.idTypePeriod = c.periodType; });
    TChainDriver driver({});
    RunChain(driver);
    ASSERT_TRUE(Application().ShowMainForm());
    // The form is built from the module's context only after the chain, and its fixed size fixes
    // how many grid rows fit.
    TMainForm form(module->MainFormContext());
    form.resize(1280, 1024);
    form.show();
    // The first poll's answer opens the period's tab; no later poll asks the list again meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.IDTypePeriod() == c.periodType; }, 60000));
    form.PollingTimer()->stop();
    const auto *view = form.findChild<QWidget *>(QLatin1String(c.frame));
    ASSERT_NE(view, nullptr);
    const auto *grid = view->findChild<QTableView *>(QLatin1String(c.grid));
    ASSERT_NE(grid, nullptr);
    // Waits for the grid to be shown and filled, since the list request is sent asynchronously.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->model()->rowCount() > 0; }, 60000));
    // Runs pending events so any request still queued is recorded before counting.
    testsupport::drainEvents();

    std::vector<SoapRequest> lists;
    for (const SoapRequest &rq : ex.calls())
        if (rq.operation.contains(QLatin1String("FilterDemandsNew")))
            lists.push_back(rq);
    // Exactly one list request from session choice to first display, which rules out an earlier
    // small request made before the tabs existed.
    ASSERT_EQ(lists.size(), 1u);
    // Expected page size from the grid's viewport height and its default row height; it must be
    // above one, and the request asked for frame 1 with that many rows.
    const int rows = RowsShownWhole(grid->viewport()->height(), grid->verticalHeader()->defaultSectionSize());
    EXPECT_GT(rows, 1);
    EXPECT_EQ(lists[0].intParam(QStringLiteral("v_Size")), rows);
    EXPECT_EQ(lists[0].intParam(QStringLiteral("v_Frame_Num")), 1);
    // The grid shows exactly the requested number of rows, so the exchange held at least that many
    // bids.
    EXPECT_EQ(grid->model()->rowCount(), rows);
}

INSTANTIATE_TEST_SUITE_P(BothViews, FirstListTest,
                         testing::Values(FirstListCase{"current", 1, "DemandsFrame", "GridDemands"},
                                         FirstListCase{"third", 3, "DemandsThirdPeriodFrame", "GridDemandsThird"}),
                         [](const testing::TestParamInfo<FirstListCase> &info) { return std::string(info.param.name); });

// ---- failures of the chain

struct ChainCase
{
    const char *name;
    // Sets up exchange replies, the driver's script and queued dialog answers before the chain
    // runs.
    std::function<void(ChainFixture &, TestExchange &, TChainScript &, TScriptedDialogs &)> arrange;
    bool mainForm;             // the chain ended with the main window to be shown
    QStringList texts;         // every box shown, in order
    QString caption;           // of every box shown
    int resets;                // ResetConnsection calls
    int rounds;                // connection dialogs (rounds of the chain)
    QStringList notCalled;     // operations the chain never reached
};
// A test's listing names the case, not its bytes.
void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

class ChainFailureTest : public ChainFixture, public testing::WithParamInterface<ChainCase>
{
};

TEST_P(ChainFailureTest, EndsOrStartsAgain)
{
    // A reference into the parameter table; the row outlives the test.
    const ChainCase &c = GetParam();
    TChainScript script;
    // The script is filled first, because the driver is built from it on the next line.
    c.arrange(*this, ex, script, dialogs);
    TChainDriver driver(script);
    RunChain(driver);
    // In every row the two flags are opposite: a chain that does not end with the main window ends
    // the program.
    EXPECT_EQ(Application().ShowMainForm(), c.mainForm);
    EXPECT_EQ(Application().Terminated(), !c.mainForm);
    EXPECT_EQ(Joined(dialogs.texts()), Joined(c.texts));
    // Every box must carry the row's caption; rows with no boxes leave the caption unchecked.
    for (const TMessageRequest &r : dialogs.shown())
        EXPECT_EQ(r.caption, c.caption) << r.text.toStdString();
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.resetCount; }), c.resets);
    // Counts rounds of the connection dialog; each restart of the chain adds one.
    EXPECT_EQ(driver.pathLoaderRounds(), c.rounds);
    // Calls counts recorded requests of that operation; each listed one must never have been sent.
    for (const QString &op : c.notCalled)
        EXPECT_EQ(Calls(op), 0) << op.toStdString();
}

// %1 is the number of addresses the connection service returned (2 or 3 in the rows below).
const QString kIndexError = QStringLiteral("Индекс списка вне допустимого диапазона (%1)");

// Cancels and a closed connection dialog end quietly with no box. Server errors after sign-in show
// their message under kAppCaption. Error codes from the session list and location check reset the
// connection once, while transport errors and faults do not.
INSTANTIATE_TEST_SUITE_P(
    Table, ChainFailureTest,
    testing::Values(
        ChainCase{"ConnectionDialogClosed",
                  [](ChainFixture &, TestExchange &, TChainScript &s, TScriptedDialogs &) { s.closePathLoaderAtRound = 1; },
                  false, {}, {}, 0, 1, {"CheckVersionNew", "LoginByPassword", "Get_Sessions"}},
        ChainCase{"ConnectionRefused",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // A refusal from the connection service ends after one round with no box;
                      // neither the version check nor sign-in is sent.
                      ex.on(kPathLoaderSrv, QStringLiteral("GetDllPathAndMenu"),
                            pathLoaderRefusal(QStringLiteral("Меню не найдено")));
                  },
                  false, {}, {}, 0, 1, {"CheckVersionNew", "LoginByPassword"}},
        ChainCase{"UpdateDeclined",
                  [](ChainFixture &f, TestExchange &, TChainScript &, TScriptedDialogs &d) {
                      // A newer current version on the update service makes the chain ask whether
                      // to update, and the queued mrNo answers no: the program ends before sign-in
                      // or any download link.
                      static_cast<ChainFailureTest &>(f).update->setCurrentVersion(QStringLiteral("2.0.0"));
                      d.enqueue(mrNo);
                  },
                  false, {"Версия программы устарела. Обновить программу?"}, QStringLiteral("ZemoTrader"), 0, 1,
                  {"LoginByPassword", "GetDownloadLinkNew"}},
        ChainCase{"SignInCancelled",
                  [](ChainFixture &, TestExchange &, TChainScript &s, TScriptedDialogs &) { s.cancelSignIn = true; },
                  false, {}, {}, 0, 1, {"GetNotices", "Get_Sessions"}},
        ChainCase{"SessionChoiceCancelled",
                  [](ChainFixture &, TestExchange &, TChainScript &s, TScriptedDialogs &) { s.cancelSession = true; },
                  false, {}, {}, 1, 1, {"Check_Current_Log", "GetCurrencyListFiltr"}},
        ChainCase{"SessionListRefused",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // A session-list error shows its message, then the connection is reset once
                      // and the location check is never sent.
                      ex.on(QStringLiteral("Get_Sessions"), SoapReply::error(5, QStringLiteral("Нет доступа к сессиям")));
                  },
                  false, {"Нет доступа к сессиям"}, kAppCaption, 1, 1, {"Check_Current_Log"}},
        ChainCase{"SessionListRefusedAndResetFails",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // When the reset itself fails, its message is a second box and the exchange
                      // counts no accepted reset.
                      ex.on(QStringLiteral("Get_Sessions"), SoapReply::error(5, QStringLiteral("Нет доступа к сессиям")));
                      ex.on(QStringLiteral("ResetConnsection"), SoapReply::error(3, QStringLiteral("Сброс не удался")));
                  },
                  false, {"Нет доступа к сессиям", "Сброс не удался"}, kAppCaption, 0, 1, {"Check_Current_Log"}},
        ChainCase{"LocationNotFound",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // An HTTP 404 shows the transport text from the status table and resets
                      // nothing, unlike the error code 12 row below.
                      ex.on(QStringLiteral("Check_Current_Log"), SoapReply::httpStatus(404));
                  },
                  false, {"Ресурс не найден"}, kAppCaption, 0, 1, {"GetSalerBuyerState"}},
        ChainCase{"LocationRefused",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // A server error code from the location check shows its message and resets
                      // the connection once.
                      ex.on(QStringLiteral("Check_Current_Log"), SoapReply::error(12, QStringLiteral("Место не зарегистрировано")));
                  },
                  false, {"Место не зарегистрировано"}, kAppCaption, 1, 1, {"GetSalerBuyerState"}},
        ChainCase{"DirectionFault",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // A SOAP fault shows its fault string, sends no reset, and stops before the
                      // currency list.
                      ex.on(QStringLiteral("GetSalerBuyerState"), SoapReply::fault(QStringLiteral("Access violation")));
                  },
                  false, {"Access violation"}, kAppCaption, 0, 1, {"GetCurrencyListFiltr"}},
        // Regression: a failed currency list left the main window to be created and polling.
        ChainCase{"CurrencyListFails",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // A failed currency list ends the program, so the main window is never
                      // created and the buyer clients are never asked.
                      ex.on(QStringLiteral("GetCurrencyListFiltr"), SoapReply::error(7, QStringLiteral("Валюты недоступны")));
                  },
                  false, {"Валюты недоступны"}, kAppCaption, 0, 1, {"GetBuyerClients"}},
        ChainCase{"ThreeAddresses",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // Three addresses produce the index error with 3, one reset and an end;
                      // notices and the session list are never asked.
                      const QString b = ex.baseUrl();
                      ex.on(kPathLoaderSrv, QStringLiteral("GetDllPathAndMenu"),
                            pathLoaderAnswer({{QStringLiteral("Тестовая биржа"), {b, b, b}}}));
                  },
                  false, {kIndexError.arg(3)}, kAppCaption, 1, 1, {"GetNotices", "Get_Sessions"}},
        // An exception escaping a step is shown and the chain starts again from the connection.
        ChainCase{"TwoAddressesStartAgain",
                  [](ChainFixture &, TestExchange &ex, TChainScript &, TScriptedDialogs &) {
                      // queue answers only the first GetDllPathAndMenu with two addresses; the
                      // second round gets the default answer. So the error box, under the fixed
                      // caption, is followed by a restart and a chain that ends with the main
                      // window.
                      const QString b = ex.baseUrl();
                      ex.queue(kPathLoaderSrv, QStringLiteral("GetDllPathAndMenu"),
                               pathLoaderAnswer({{QStringLiteral("Тестовая биржа"), {b, b}}}));
                  },
                  true, {kIndexError.arg(2)}, QStringLiteral("Ошибка"), 0, 2, {}},
        ChainCase{"TwoAddressesThenClosed",
                  [](ChainFixture &, TestExchange &ex, TChainScript &s, TScriptedDialogs &) {
                      // on answers every round with two addresses, so each round shows the box and
                      // starts again.
                      const QString b = ex.baseUrl();
                      ex.on(kPathLoaderSrv, QStringLiteral("GetDllPathAndMenu"),
                            pathLoaderAnswer({{QStringLiteral("Тестовая биржа"), {b, b}}}));
                      // The third round closes the connection dialog, which gives two boxes and
                      // three rounds, and sign-in is never reached.
                      s.closePathLoaderAtRound = 3;
                  },
                  false, {kIndexError.arg(2), kIndexError.arg(2)}, QStringLiteral("Ошибка"), 0, 3, {"LoginByPassword"}}),
    [](const testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

TEST_F(ChainFixture, ARestartedChainStartsClean)
{
    const QString b = ex.baseUrl();
    // Only the first round gets the two addresses, so the chain runs twice and both shared lists
    // are seeded with stale entries first.
    ex.queue(kPathLoaderSrv, QStringLiteral("GetDllPathAndMenu"), pathLoaderAnswer({{QStringLiteral("Тестовая биржа"), {b, b}}}));
    CurrencyList << QStringLiteral("left over");
    VolumeList << QStringLiteral("left over");
    TChainDriver driver({});
    RunChain(driver);
    ASSERT_TRUE(Application().ShowMainForm());
    EXPECT_EQ(driver.pathLoaderRounds(), 2);
    // After two rounds the currency list still holds 20 strings rather than 40, and the stale
    // volume entry is gone.
    EXPECT_EQ(CurrencyList.size(), 20);
    EXPECT_FALSE(VolumeList.contains(QStringLiteral("left over")));
    EXPECT_EQ(module->SOAPHeader()->Session_ID, 1051);
}

TEST_F(ChainFixture, NothingRunsWhenTheMainWindowIsAlreadyNotToBeShown)
{
    // With ShowMainForm already false, RunChain opens no window and sends no request.
    Application().SetShowMainForm(false);
    TChainDriver driver({});
    RunChain(driver);
    EXPECT_TRUE(driver.seen().isEmpty());
    EXPECT_EQ(ex.callCount(), 0);
}

// SIGTERM before the main window exists ends the program as the open window's "Отмена" would:
// the session list resets the connection; nothing after the window is asked.
TEST_F(ChainFixture, SigtermBeforeTheMainWindowEndsTheProgramAsCancelDoes)
{
    // Each case names the window at which the driver delivers SIGTERM, with the expected resets
    // and session-list requests.
    const struct
    {
        const char *window;
        int resets;
        int sessionLists;
    } cases[] = {{"fmClientLogin", 0, 0}, {"SessionsForm", 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        // Fresh client state and an empty call log per case, so the counts below belong to this
        // case alone.
        ResetClientState();
        ex.clearCalls();
        TChainScript script;
        // terminateAt makes the driver raise the termination while the named window is open.
        script.terminateAt = QString::fromLatin1(c.window);
        TChainDriver driver(script);
        RunChain(driver);
        EXPECT_TRUE(Application().Terminated());
        EXPECT_FALSE(Application().ShowMainForm());
        EXPECT_EQ(Calls(QStringLiteral("ResetConnsection")), c.resets);
        EXPECT_EQ(Calls(QStringLiteral("Get_Sessions")), c.sessionLists);
        // In neither case does the chain reach the location check.
        EXPECT_EQ(Calls(QStringLiteral("Check_Current_Log")), 0);
        EXPECT_EQ(driver.seen().count(QString::fromLatin1(c.window)), 1);
        // The module is destroyed before SIGTERM's handler is read.
        module.reset();
        // With the module gone, the signals have their former handlers again.
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        // This expects SIGTERM to have had the default handling before the module installed its
        // own.
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

TEST_F(ChainFixture, AFailingReferenceListEndsTheProgramAfterTheChain)
{
    // An empty volume list, the first of the five, fails in the background worker; the chain
    // itself still ends with ShowMainForm true.
    ex.on(QStringLiteral("GetVolumes"), SoapReply::ok().set(QStringLiteral("Response"), QString()));
    TChainDriver driver({});
    RunChain(driver);
    EXPECT_TRUE(Application().ShowMainForm());
    // Termination comes later from the background worker, so the test polls for it.
    ASSERT_TRUE(testsupport::waitUntil([] { return Application().Terminated(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral(
                                   "Возникла ошибка при получении объёмов поставки. Пожалуйста, перезапустите программу.")});
    // shownInsideStep counts boxes shown while a loader step was running.
    EXPECT_EQ(dialogs.shownInsideStep(), 0); // the box waits until the loader's step has returned
    EXPECT_TRUE(Application().ShowMainForm());
}

TEST_F(ChainFixture, TheReferenceLoadersErrorEndsTheProgram)
{
    // A fund-list error takes the loader's error path: the program ends, and unlike a failing
    // list, ShowMainForm is cleared too.
    ex.on(QStringLiteral("GetFunds"), SoapReply::error(4, QStringLiteral("Фонды недоступны")));
    TChainDriver driver({});
    RunChain(driver);
    ASSERT_TRUE(testsupport::waitUntil([] { return Application().Terminated(); }));
    EXPECT_FALSE(Application().ShowMainForm());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Фонды недоступны")});
    // This box, too, is shown only after the loader's step has returned.
    EXPECT_EQ(dialogs.shownInsideStep(), 0);
}

} // namespace
