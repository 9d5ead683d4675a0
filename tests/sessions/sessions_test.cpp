// The session choice: the row parser, the stage rules, the refresh that keeps the chosen row,
// refresh failures, and what a choice hands back.

#include "shell/SessionsForm.h"
#include "core/ZemoServerClasses.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

#include "TestSupport.h"
#include "TextsShownWhole.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A row as the server sends it; `overrides` replaces fields by position.
QString Row(int id, int stage, const QString &name, std::map<int, QString> overrides = {})
{
    // Builds one row of sixteen tab-separated fields in the server's order. Going by
    // ReadsEveryField, position 0 is the id, 1 the section, 2 the registration date, 8 the name, 9
    // the stage, 11 and 12 the begin and stage-end date-times, and 15 the last integer field. The
    // defaults parse cleanly, so each test changes only the fields it is about.
    QStringList f = {QString::number(id),
                     QStringLiteral("3"),
                     QStringLiteral("12.12.2026"),
                     QStringLiteral("14"),
                     QStringLiteral("0"),
                     QStringLiteral("1"),
                     QStringLiteral("7"),
                     QStringLiteral("1"),
                     name,
                     QString::number(stage),
                     QString(),
                     QStringLiteral("12.12.2026 10:00:00"),
                     QStringLiteral("12.12.2026 16:00:00"),
                     QStringLiteral("Проведение торгов"),
                     QStringLiteral("7"),
                     QStringLiteral("1")};
    // Positions must lie in 0..15, because indexing a QStringList out of range is invalid. A short
    // row is made by cutting the joined text, as the FifteenFields case does, not through
    // overrides.
    for (const auto &[position, value] : overrides)
        f[position] = value;
    // No line feed is added, so a single Row is already a one-row list and can be passed straight
    // to the parser.
    return f.join(QLatin1Char('\t'));
}

QString List(const QStringList &rows)
{
    // Every row, the last one included, ends with a line feed. List({}) therefore yields a lone
    // "\n", which the EmptyLine case shows is rejected, so empty lists are passed as QString()
    // instead.
    return rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The three session names; which one a row carries tells rows apart in the name column and in the
// session data.
const QString kActive = QStringLiteral("Продажа зерна пшеницы продовольственной");
const QString kFormed = QStringLiteral("Продажа ячменя пивоваренного");
const QString kDone = QStringLiteral("Продажа семян рапса");

QString StandardList()
{
    // Rows are given out of id order so the form's sorting shows. Their stages 30, 24 and 20 give
    // one NotActive, one Accept and one Completed row. Their section defaults to 3 and their last
    // field to 1, which ChosenSessionIsHandedBack expects back.
    return List({Row(1052, 30, kFormed), Row(1051, 24, kActive), Row(1047, 20, kDone, {{2, QStringLiteral("11.12.2026")}})});
}

// ---------------------------------------------------------------------------------------------
// Row parser

TEST(SessionRowParser, ReadsEveryField)
{
    // Every integer field gets a value different from its default, and positions 6 and 7 drop to
    // 0, so a field read from the wrong position fails its check.
    const std::vector<TSessionRow> rows = ParseSessionsList(
        Row(1051, 24, kActive, {{1, QStringLiteral("5")}, {3, QStringLiteral("9")}, {4, QStringLiteral("1")},
                                {5, QStringLiteral("2")}, {6, QStringLiteral("0")}, {7, QStringLiteral("0")},
                                {10, QStringLiteral("породам")}, {14, QStringLiteral("0")}, {15, QStringLiteral("0")}}));
    // ASSERT, not EXPECT: the next line reads rows[0], which would be out of range on an empty
    // result.
    ASSERT_EQ(rows.size(), 1u);
    const TSessionRow &r = rows[0];
    EXPECT_EQ(r.IdSession, 1051);
    EXPECT_EQ(r.IDSection, 5);
    EXPECT_EQ(r.DateReg, QStringLiteral("12.12.2026"));
    EXPECT_EQ(r.CountTraders, 9);
    EXPECT_EQ(r.Stop, 1);
    EXPECT_EQ(r.IdTypeMarket, 2);
    EXPECT_EQ(r.IdSessionType, 0);
    EXPECT_EQ(r.Complete, 0);
    EXPECT_EQ(r.NameSession, kActive);
    EXPECT_EQ(r.IdSessionStage, 24);
    EXPECT_EQ(r.BagsGroupBy, QStringLiteral("породам"));
    // Date-times come back as a day count plus a fraction of a day, built from EncodeDate and
    // EncodeTime, so they are compared as doubles.
    EXPECT_DOUBLE_EQ(r.TimeBegin, EncodeDate(2026, 12, 12) + EncodeTime(10, 0, 0));
    EXPECT_DOUBLE_EQ(r.DateEndStage, EncodeDate(2026, 12, 12) + EncodeTime(16, 0, 0));
    EXPECT_EQ(r.NameSessionStage, QStringLiteral("Проведение торгов"));
    EXPECT_EQ(r.TypeSession, 0);
    EXPECT_EQ(r.ISGroupAnalogues, 0);
}

// The layout's table holds every field of the row, and the row comes back from its record whole.
TEST(SessionRowParser, TheLayoutKeepsARowWholeThroughTheTable)
{
    // Different non-default values from the test above (7, 1, 3, 1 at positions 6, 7, 14, 15), so
    // a layout that swaps two integer columns cannot pass both tests.
    const std::vector<TSessionRow> rows = ParseSessionsList(
        Row(1051, 24, kActive, {{1, QStringLiteral("5")}, {3, QStringLiteral("9")}, {4, QStringLiteral("1")},
                                {5, QStringLiteral("2")}, {6, QStringLiteral("7")}, {7, QStringLiteral("1")},
                                {10, QStringLiteral("породам")}, {14, QStringLiteral("3")}, {15, QStringLiteral("1")}}));
    ASSERT_EQ(rows.size(), 1u);
    TMemTable table;
    // DefineFields creates one column per layout field; the next line checks that the counts
    // match.
    SessionRowLayout().DefineFields(table);
    EXPECT_EQ(table.FieldCount(), SessionRowLayout().FieldCount());
    // Append writes the parsed row as record 0, and RecordAt reads record 0 back into a fresh
    // TSessionRow.
    SessionRowLayout().Append(table, rows[0]);
    const TSessionRow back = SessionRowLayout().RecordAt(table, 0);
    // Values compares every field at once; the lines after it spot-check a string, the last
    // integer and a double.
    EXPECT_EQ(SessionRowLayout().Values(back), SessionRowLayout().Values(rows[0]));
    EXPECT_EQ(back.NameSession, kActive);
    EXPECT_EQ(back.ISGroupAnalogues, 1);
    EXPECT_DOUBLE_EQ(back.DateEndStage, rows[0].DateEndStage);
    // Index maps a member pointer to its column, so this reads IdSessionType's cell directly; it
    // holds the 7 given at position 6.
    EXPECT_EQ(table.IntegerAt(0, SessionRowLayout().Index(&TSessionRow::IdSessionType)), 7);
}

// A text placed at position 11 and the TimeBegin value it must parse to.
struct DateCase
{
    const char *text;
    double expected;
};
// A test's listing names the case, not its bytes.
void PrintTo(const DateCase &c, std::ostream *os) { *os << testsupport::Quoted(c.text); }

class SessionRowDates : public testing::TestWithParam<DateCase>
{
};

TEST_P(SessionRowDates, DateTimesDefaultToZero)
{
    // Only position 11 is replaced; position 12 keeps its valid default, so any failure is due to
    // the text under test.
    const auto rows = ParseSessionsList(Row(1, 24, kActive, {{11, QString::fromUtf8(GetParam().text)}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].TimeBegin, GetParam().expected);
}

// A full date-time parses whole and a bare date gives midnight. Empty text, a word and the ISO
// form all give 0.0 rather than an exception, unlike integer fields, which the rejection cases
// show raise.
INSTANTIATE_TEST_SUITE_P(Texts, SessionRowDates,
                         testing::Values(DateCase{"12.12.2026 10:30:00", EncodeDate(2026, 12, 12) + EncodeTime(10, 30, 0)},
                                         DateCase{"12.12.2026", EncodeDate(2026, 12, 12)},
                                         DateCase{"", 0.0}, DateCase{"завтра", 0.0},
                                         DateCase{"2026-12-12T10:30:00", 0.0}));

// The name doubles as the generated test name, so it must hold only letters, digits and
// underscores.
struct BadRowCase
{
    const char *name;
    QString list;
};

void PrintTo(const BadRowCase &c, std::ostream *os)
{
    *os << c.name;
}

class SessionRowRejected : public testing::TestWithParam<BadRowCase>
{
};

TEST_P(SessionRowRejected, Raises)
{
    // Every bad list must raise EListFormatError, whichever field or line is at fault.
    EXPECT_THROW(ParseSessionsList(GetParam().list), EListFormatError);
}

// Integer fields reject trailing letters, empty text and a decimal comma. A row cut to fifteen
// fields is rejected. A bad second row fails the whole list even though the first row is valid. A
// lone line feed counts as one empty, invalid row.
const BadRowCase kBadRows[] = {
    {"IdNotInteger", Row(1, 24, kActive, {{0, QStringLiteral("1051a")}})},
    {"IdEmpty", Row(1, 24, kActive, {{0, QString()}})},
    {"StageNotInteger", Row(1, 24, kActive, {{9, QStringLiteral("двадцать")}})},
    {"LastFieldNotInteger", Row(1, 24, kActive, {{15, QStringLiteral("да")}})},
    {"IntegerWithDecimalComma", Row(1, 24, kActive, {{3, QStringLiteral("1,5")}})},
    {"FifteenFields", Row(1, 24, kActive).section(QLatin1Char('\t'), 0, 14)},
    {"SecondRowBad", List({Row(1, 24, kActive), QStringLiteral("2\tx")})},
    {"EmptyLine", QStringLiteral("\n")},
};

// The name generator labels each instance with the case's name instead of its index.
INSTANTIATE_TEST_SUITE_P(Rows, SessionRowRejected, testing::ValuesIn(kBadRows),
                         [](const testing::TestParamInfo<BadRowCase> &info) { return std::string(info.param.name); });

TEST(SessionRowParser, EmptyListHasNoRows)
{
    // Empty text is the one input that yields no rows without raising; compare the EmptyLine case.
    EXPECT_TRUE(ParseSessionsList(QString()).empty());
}

TEST(SessionRowParser, RowsInServerOrderWithOrWithoutFinalLineFeed)
{
    // Two rows with no final line feed, then the same text with one; both give two rows.
    const QString two = Row(7, 24, kActive) + QLatin1Char('\n') + Row(3, 30, kFormed);
    EXPECT_EQ(ParseSessionsList(two).size(), 2u);
    EXPECT_EQ(ParseSessionsList(two + QLatin1Char('\n')).size(), 2u);
    // The parser keeps the server's order (7 before 3); sorting by id is done only by the form.
    EXPECT_EQ(ParseSessionsList(two)[0].IdSession, 7);
}

// ---------------------------------------------------------------------------------------------
// Stage rules

struct StageCase
{
    // The stage sent to SessionStageVerdict, the verdict expected, and the message that verdict
    // must produce.
    int stage;
    TSessionStageVerdict verdict;
    const char *message;
};
void PrintTo(const StageCase &c, std::ostream *os) { *os << "stage " << c.stage; }

class SessionStage : public testing::TestWithParam<StageCase>
{
};

TEST_P(SessionStage, Verdict)
{
    // The verdict comes from the stage alone, and the message from the verdict alone; Accept has
    // an empty message.
    EXPECT_EQ(SessionStageVerdict(GetParam().stage), GetParam().verdict);
    EXPECT_EQ(SessionStageMessage(GetParam().verdict), QString::fromUtf8(GetParam().message));
}

// Stages 14 and 30 give NotActive and 20 gives Completed. Every other value tried, including 0 and
// -1, is accepted, so an unknown stage is not refused here.
INSTANTIATE_TEST_SUITE_P(
    Stages, SessionStage,
    testing::Values(
        StageCase{14, TSessionStageVerdict::NotActive, "Сессия сформирована, но не активна. Попробуйте подключиться позже."},
        StageCase{30, TSessionStageVerdict::NotActive, "Сессия сформирована, но не активна. Попробуйте подключиться позже."},
        StageCase{20, TSessionStageVerdict::Completed, "Сессия завершина."},
        StageCase{15, TSessionStageVerdict::Accept, ""}, StageCase{24, TSessionStageVerdict::Accept, ""},
        StageCase{25, TSessionStageVerdict::Accept, ""}, StageCase{0, TSessionStageVerdict::Accept, ""},
        StageCase{-1, TSessionStageVerdict::Accept, ""}));

// ---------------------------------------------------------------------------------------------
// The window

class SessionsFormFixture : public testing::Test
{
protected:
    // Builds the form from a list, StandardList by default, points it at the fixture's session
    // data, and installs the refresh callback the timer slot calls.
    void Make(const QString &list = StandardList())
    {
        form = std::make_unique<TSessionsForm>(list);
        form->SetSessionData(&session);
        form->SetCallBackSessionFunction([this](QString &response, QString &sessions) {
            // Counted before any outcome, so refreshCalls also counts refreshes that end in a
            // failure.
            ++refreshCalls;
            // A non-zero transport code makes the callback throw, as a failed HTTP exchange would.
            // Otherwise it fills the message and list through its reference parameters and returns
            // refreshCode, which the failure tests set non-zero.
            if (refreshTransportCode != 0)
                throw ESOAPHTTPException(refreshTransportCode, refreshTransportMessage);
            response = refreshMessage;
            sessions = refreshList;
            return refreshCode;
        });
    }

    // findChild looks widgets up by object name and returns null if none matches, so a renamed
    // button makes the test crash rather than fail cleanly.
    QPushButton *Button(const char *name) const { return form->findChild<QPushButton *>(QString::fromLatin1(name)); }
    QTableView *Grid() const { return form->findChild<QTableView *>(QStringLiteral("grdSessions")); }
    // Reads column 0 of every record in the form's table order; Ids() thus relies on IdSession
    // being the table's first column.
    QList<int> Ids() const
    {
        QList<int> ids;
        for (int r = 0; r < form->Sessions().RecordCount(); ++r)
            ids << form->Sessions().IntegerAt(r, 0);
        return ids;
    }
    // The view's current row, used to check that the grid follows the table's cursor after a
    // refresh.
    int GridRow() const { return Grid()->selectionModel()->currentIndex().row(); }

    // Records the message boxes the form asks for instead of showing them, so tests can read their
    // type, caption and text.
    TScriptedDialogs dialogs;
    TSessionData session;
    // Declared after session and dialogs, so the form is destroyed first, before the session data
    // it points to.
    std::unique_ptr<TSessionsForm> form;
    int refreshCalls = 0;
    // A transport failure of the refresh: status and the transport's own message.
    int refreshTransportCode = 0;
    QString refreshTransportMessage;
    // Until a test sets them, refreshCode 0 and an empty refreshList make a refresh succeed with
    // no rows.
    int refreshCode = 0;
    QString refreshMessage;
    QString refreshList;
};

TEST_F(SessionsFormFixture, ShowsTheListOrderedById)
{
    // The rows are shown sorted by id, the cursor starts on the first of them, and row 1 shows
    // only the time part of TimeBegin.
    Make();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Сессии"));
    EXPECT_EQ(Ids(), (QList<int>{1047, 1051, 1052}));
    EXPECT_EQ(form->CurrentIdSession(), 1047);
    EXPECT_TRUE(Button("btnOk")->isEnabled());
    EXPECT_EQ(Button("btnOk")->text(), QStringLiteral("Выбрать"));
    EXPECT_EQ(Button("btnCancel")->text(), QStringLiteral("Отмена"));
    QAbstractItemModel *model = Grid()->model();
    ASSERT_EQ(model->columnCount(), 5);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Идентификатор сессии"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дата проведения сессии"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Наименование торговой сессии"));
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Время начала торговой сессии"));
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Стадия торговой сессии"));
    EXPECT_EQ(model->index(1, 2).data().toString(), kActive);
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("10:00:00"));
    // The grid's current row matches the table cursor on 1047.
    EXPECT_EQ(GridRow(), 0);
}

// At the window's own size every caption is shown whole on at most two lines, the short columns
// hold their widest value, the name column takes the rest and nothing scrolls sideways; the form
// fits on either screen.
TEST_F(SessionsFormFixture, CaptionsAndValuesFitAtTheDefaultSize)
{
    Make();
    form->show();
    // The section sizes checked below exist only once the window is shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTableView *grid = Grid();
    QHeaderView *header = grid->horizontalHeader();
    // The sections take their sizes once the grid has laid out its rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->length() == grid->viewport()->width(); }, 5000));

    // The whole form is checked against both screen sizes; the stream adds the width to a failure
    // message.
    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)})
        EXPECT_TRUE(TextsShownWhole(*form, screen)) << screen.width();
    const QFontMetrics captionMetrics(header->font());
    // The header must be tall enough for two caption lines.
    EXPECT_GE(header->height(), 2 * captionMetrics.height());
    // The header margin is taken off each side of a section before measuring, matching the room
    // the caption actually has.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        const QString caption = grid->model()->headerData(column, Qt::Horizontal).toString();
        // Measures the caption wrapped to its section's inner width; it must need no more than two
        // lines of spacing.
        const QRect needed = captionMetrics.boundingRect(QRect(0, 0, header->sectionSize(column) - 2 * margin, 10000),
                                                         int(Qt::AlignCenter | Qt::TextWordWrap), caption);
        EXPECT_LE(needed.height(), 2 * captionMetrics.lineSpacing()) << column;
    }
    // The name column, which takes the remaining width, must end up wider than the id column.
    EXPECT_GT(header->sectionSize(2), header->sectionSize(0));
}

TEST_F(SessionsFormFixture, EmptyListDisablesChoice)
{
    // An empty list builds a form with no rows. Only Cancel stays usable, since there is nothing
    // to choose.
    Make(QString());
    EXPECT_EQ(form->Sessions().RecordCount(), 0);
    EXPECT_FALSE(Button("btnOk")->isEnabled());
    EXPECT_TRUE(Button("btnCancel")->isEnabled());
}

TEST(SessionsForm, BadRowMakesCreationFail)
{
    // A bad row anywhere in the list makes the constructor throw, so no form exists to show an
    // error box.
    EXPECT_THROW(TSessionsForm(List({Row(1, 24, kActive), Row(2, 24, kFormed, {{0, QStringLiteral("x")}})})),
                 EListFormatError);
}

TEST_F(SessionsFormFixture, RefreshKeepsTheChosenSession)
{
    Make();
    // Moves the table cursor to 1052 before the refresh, as a user's choice would.
    ASSERT_TRUE(form->Sessions().Locate(QStringLiteral("IdSession"), QVariant(1052)));
    // The new list adds 1060 and drops 1047, so 1052 moves from row 2 to row 1.
    refreshList = List({Row(1060, 30, QStringLiteral("Новая сессия")), Row(1052, 24, kFormed), Row(1051, 24, kActive)});
    // Calls the timer slot directly instead of waiting fifteen seconds.
    form->TimerSessionsTimer();
    EXPECT_EQ(refreshCalls, 1);
    EXPECT_EQ(Ids(), (QList<int>{1051, 1052, 1060}));
    EXPECT_EQ(form->CurrentIdSession(), 1052);
    EXPECT_EQ(GridRow(), 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(SessionsFormFixture, RefreshWithoutTheChosenSessionFallsBackToTheFirstRow)
{
    Make();
    ASSERT_TRUE(form->Sessions().Locate(QStringLiteral("IdSession"), QVariant(1052)));
    // 1052 is gone, so the cursor falls back to the first row after sorting, 1049, not to the row
    // the server sent first.
    refreshList = List({Row(1051, 24, kActive), Row(1049, 24, kDone)});
    form->TimerSessionsTimer();
    EXPECT_EQ(Ids(), (QList<int>{1049, 1051}));
    EXPECT_EQ(form->CurrentIdSession(), 1049);
    EXPECT_EQ(GridRow(), 0);
}

TEST_F(SessionsFormFixture, RefreshToAnEmptyListDisablesChoice)
{
    Make();
    // An empty refresh empties the table and disables OK. A later non-empty one enables OK again
    // and puts the cursor on its only row.
    refreshList.clear();
    form->TimerSessionsTimer();
    EXPECT_EQ(form->Sessions().RecordCount(), 0);
    EXPECT_FALSE(Button("btnOk")->isEnabled());
    refreshList = List({Row(1051, 24, kActive)});
    form->TimerSessionsTimer();
    EXPECT_TRUE(Button("btnOk")->isEnabled());
    EXPECT_EQ(form->CurrentIdSession(), 1051);
}

// The server's return code, a transport status to throw (0 for none), the list the callback
// returns, and the expected box text; empty text means any non-empty text will do.
struct RefreshFailure
{
    const char *name;
    int code;
    int transportCode;
    const char *transportMessage;
    QString list;
    QString message;
};

void PrintTo(const RefreshFailure &c, std::ostream *os)
{
    *os << c.name;
}

class SessionsFormRefreshFailure : public SessionsFormFixture, public testing::WithParamInterface<RefreshFailure>
{
};

// A failed refresh keeps the list and the chosen row, and says why.
TEST_P(SessionsFormRefreshFailure, KeepsTheListAndShowsTheError)
{
    const RefreshFailure &c = GetParam();
    Make();
    // The cursor is placed on 1051, which must still be current after the failure.
    ASSERT_TRUE(form->Sessions().Locate(QStringLiteral("IdSession"), QVariant(1051)));
    refreshCode = c.code;
    refreshTransportCode = c.transportCode;
    refreshTransportMessage = QString::fromLatin1(c.transportMessage);
    refreshMessage = QStringLiteral("Сессии временно недоступны");
    // In the ServerCode case this is a valid list, which must not replace the table because the
    // code is non-zero.
    refreshList = c.list;
    form->TimerSessionsTimer();
    EXPECT_EQ(Ids(), (QList<int>{1047, 1051, 1052}));
    EXPECT_EQ(form->CurrentIdSession(), 1051);
    EXPECT_TRUE(Button("btnOk")->isEnabled());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
    // An unparseable row has no fixed expected text, so only a non-empty text is required.
    if (!c.message.isEmpty())
        EXPECT_EQ(dialogs.shown()[0].text, c.message);
    else
        EXPECT_FALSE(dialogs.shown()[0].text.isEmpty());
}

// The server's own message is shown as given. A transport failure is shown in the Russian wording
// that ServiceTransportErrorText gives. A parse failure of a refreshed list is reported the same
// way.
const RefreshFailure kRefreshFailures[] = {
    {"ServerCode", 5, 0, "", List({Row(9, 24, kActive)}), QStringLiteral("Сессии временно недоступны")},
    // transport failures read in Russian, as every other box of the client shows them
    {"Unreachable", 0, 12029, "A connection with the server could not be established", QString(),
     QStringLiteral("Невозможно установить соединение с сервером")},
    {"Unavailable", 0, 503, "Service Unavailable", QString(), QStringLiteral("Сервис недоступен")},
    {"RowThatDoesNotParse", 0, 0, "", List({Row(9, 24, kActive), QStringLiteral("x\t1")}), QString()},
};

INSTANTIATE_TEST_SUITE_P(Refresh, SessionsFormRefreshFailure, testing::ValuesIn(kRefreshFailures),
                         [](const testing::TestParamInfo<RefreshFailure> &info) { return std::string(info.param.name); });

TEST_F(SessionsFormFixture, OneRefreshErrorBoxAtATime)
{
    Make();
    refreshCode = 5;
    refreshMessage = QStringLiteral("Сессии временно недоступны");
    // Further ticks while the box is open (its own event loop runs the timer).
    dialogs.onShown = [this](const TMessageRequest &) {
        form->TimerSessionsTimer();
        form->TimerSessionsTimer();
    };
    form->TimerSessionsTimer();
    EXPECT_EQ(dialogs.shown().size(), 1u);
    // refreshCalls staying at 1 shows the ticks during an open box skip even the server call, not
    // just the second box.
    EXPECT_EQ(refreshCalls, 1);
    dialogs.onShown = nullptr;
    // Once it is closed, the next failure is shown again.
    form->TimerSessionsTimer();
    // With the hook cleared, the next failing tick shows a new box, so only an open box holds
    // refreshes back.
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(SessionsFormFixture, RefreshTimerRunsEveryFifteenSeconds)
{
    Make();
    // Looked up by object name; the timer must already be running after construction, at 15000 ms.
    auto *timer = form->findChild<QTimer *>(QStringLiteral("TimerSessions"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 15000);
}

// The row to choose, whether the dialog should be accepted, and the message shown when it is not.
struct ChoiceCase
{
    const char *name;
    int id;
    bool accepted;
    const char *message;
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class SessionsFormChoice : public SessionsFormFixture, public testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(SessionsFormChoice, ByStage)
{
    const ChoiceCase &c = GetParam();
    Make();
    // Locate moves the table cursor, and clicking OK acts on that record.
    ASSERT_TRUE(form->Sessions().Locate(QStringLiteral("IdSession"), QVariant(c.id)));
    Button("btnOk")->click();
    // Only the Accept stage closes the dialog as accepted; the other stages leave a single
    // Information box captioned like the window.
    EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
        EXPECT_TRUE(dialogs.shown().empty());
    } else {
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Сессии"));
        EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Information);
        EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(c.message));
    }
    // The session data is filled whatever the stage.
    const int stage = c.id == 1051 ? 24 : c.id == 1052 ? 30 : 20;
    // The stages 24, 30 and 20 match the rows of StandardList.
    EXPECT_EQ(session.s_ID_Stage_Session, stage);
    EXPECT_EQ(form->IdSession(), c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SessionsFormChoice,
    testing::Values(ChoiceCase{"Active", 1051, true, ""},
                    ChoiceCase{"FormedNotActive", 1052, false,
                               "Сессия сформирована, но не активна. Попробуйте подключиться позже."},
                    ChoiceCase{"Completed", 1047, false, "Сессия завершина."}),
    [](const testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

TEST_F(SessionsFormFixture, ChoiceFillsTheSessionData)
{
    // Position 2 carries a date-time here, to show that only its date part reaches the session
    // data.
    Make(List({Row(1051, 24, kActive,
                   {{1, QStringLiteral("6")}, {2, QStringLiteral("12.12.2026 09:15:00")}, {4, QStringLiteral("1")},
                    {5, QStringLiteral("2")}, {6, QStringLiteral("0")}, {7, QStringLiteral("1")},
                    {15, QStringLiteral("1")}})}));
    // Calls the choice directly; it gives the same result as clicking OK.
    form->ChooseSession();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->IdSession(), 1051);
    // The section comes from position 1 and the group flag from position 15.
    EXPECT_EQ(form->IdSection(), 6);
    EXPECT_EQ(form->IsGroupAnalogues(), 1);
    EXPECT_EQ(session.s_ID_Stage_Session, 24);
    EXPECT_EQ(session.s_ID_Type_Market, 2);
    EXPECT_EQ(session.s_Stop, 1);
    // s_ID_Session_Type and s_Complete come from positions 6 and 7.
    EXPECT_EQ(session.s_ID_Session_Type, 0);
    EXPECT_EQ(session.s_Complete, 1);
    EXPECT_EQ(session.s_NameSession, kActive);
    EXPECT_DOUBLE_EQ(session.s_Date_Reg, EncodeDate(2026, 12, 12)) << "the date part only";
}

TEST_F(SessionsFormFixture, DateThatIsNotADateIsShownAndTheWindowStays)
{
    // A registration date that does not parse gives an Error box and leaves the dialog open.
    // Unlike TimeBegin, it does not default to zero.
    Make(List({Row(1051, 24, kActive, {{2, QStringLiteral("на днях")}})}));
    Button("btnOk")->click();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
}

TEST_F(SessionsFormFixture, DoubleClickChooses)
{
    Make();
    // Row 1 holds 1051 after sorting; column 2 is its name cell.
    const QModelIndex cell = Grid()->model()->index(1, 2);
    // Moving the grid's current index moves the table cursor too, as CurrentIdSession shows.
    Grid()->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(form->CurrentIdSession(), 1051);
    // The signal is emitted directly, with no mouse events, to test the handler the form connects
    // to it.
    Q_EMIT Grid()->doubleClicked(cell);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->IdSession(), 1051);
}

// ---------------------------------------------------------------------------------------------
// The modal call

class ShowSessionsFormTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // A driver that was set must have run all its actions, so a test whose modal window never
        // opened fails here.
        if (driver) {
            EXPECT_TRUE(driver->allDone());
        }
    }

    // Acts on the modal window once it is up.
    void WhenShown(std::function<void(TSessionsForm &)> act)
    {
        // ShowSessionsForm blocks in its own event loop, so the actions must be registered before
        // it is called.
        driver = std::make_unique<testsupport::TModalDriver>();
        driver->onModal(std::move(act));
    }

    std::unique_ptr<testsupport::TModalDriver> driver;
    TScriptedDialogs dialogs;
    TSessionData session;
    // The -1 starting values show whether ShowSessionsForm wrote each output.
    int id = -1, section = -1, group = -1;
};

TEST_F(ShowSessionsFormTest, ChosenSessionIsHandedBack)
{
    WhenShown([](TSessionsForm &form) {
        form.Sessions().Locate(QStringLiteral("IdSession"), QVariant(1051));
        form.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    // Returns true on acceptance, and writes the chosen id, section and group flag to the output
    // arguments.
    EXPECT_TRUE(TSessionsForm::ShowSessionsForm(StandardList(), nullptr, &session, {}, id, section, group));
    EXPECT_EQ(id, 1051);
    EXPECT_EQ(section, 3);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(session.s_NameSession, kActive);
}

TEST_F(ShowSessionsFormTest, CancelHandsBackTheCurrentRow)
{
    WhenShown([](TSessionsForm &form) {
        form.Sessions().Locate(QStringLiteral("IdSession"), QVariant(1052));
        form.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    // Cancelling returns false but still writes the id and section of the row under the cursor.
    EXPECT_FALSE(TSessionsForm::ShowSessionsForm(StandardList(), nullptr, &session, {}, id, section, group));
    EXPECT_EQ(id, 1052);
    EXPECT_EQ(section, 3);
}

TEST_F(ShowSessionsFormTest, EmptyListCancelledGivesZeros)
{
    WhenShown([](TSessionsForm &form) { form.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click(); });
    // With no rows, cancelling overwrites the -1 starting values with zeros.
    EXPECT_FALSE(TSessionsForm::ShowSessionsForm(QString(), nullptr, &session, {}, id, section, group));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(section, 0);
    EXPECT_EQ(group, 0);
}

TEST_F(ShowSessionsFormTest, ListThatDoesNotParseRaises)
{
    // The list fails to parse before any window exists, so no driver is set and TearDown checks
    // nothing.
    EXPECT_THROW(TSessionsForm::ShowSessionsForm(QStringLiteral("x\t1\n"), nullptr, &session, {}, id, section, group),
                 EListFormatError);
}

} // namespace

namespace {

TEST(SessionsFormLook, ButtonTextsChangeColourUnderTheMouse)
{
    // An empty list is enough here, since only the buttons' style is checked.
    TSessionsForm form{QString()};
    auto *ok = form.findChild<QPushButton *>(QStringLiteral("btnOk"));
    auto *cancel = form.findChild<QPushButton *>(QStringLiteral("btnCancel"));
    // Reads the seven characters after the first "color: " in the style sheet, a hash sign and six
    // hex digits.
    const auto colourOf = [](QPushButton *b) { return b->styleSheet().section(QStringLiteral("color: "), 1).left(7); };
    EXPECT_EQ(colourOf(ok), QStringLiteral("#454545"));
    EXPECT_EQ(colourOf(cancel), QStringLiteral("#ffffff"));
    // Sending these events straight to each button stands in for the mouse entering and leaving.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(ok, &enter);
    QCoreApplication::sendEvent(cancel, &enter);
    // Under the mouse each button takes a different text colour.
    EXPECT_EQ(colourOf(ok), QStringLiteral("#ffffff"));
    EXPECT_EQ(colourOf(cancel), QStringLiteral("#f9d873"));
    QCoreApplication::sendEvent(ok, &leave);
    QCoreApplication::sendEvent(cancel, &leave);
    // Leaving restores the colours each button started with.
    EXPECT_EQ(colourOf(ok), QStringLiteral("#454545"));
    EXPECT_EQ(colourOf(cancel), QStringLiteral("#ffffff"));
}

} // namespace
