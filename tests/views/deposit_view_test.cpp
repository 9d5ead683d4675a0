// The deposit view against the test exchange: paging and search, the control switches by role
// with their confirmation, the selection kept over reloads, empty answers and faults.
#include "TextsShownWhole.h"
#include "ViewTestSupport.h"

#include "shell/deposit/DepositFrame.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace testexchange;
using namespace viewtest;

namespace {

// Every test starts from a market of 75 numbered deposit rows, set before the frame exists.
class DepositView : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ex.withMarket([](Market &m) { m.deposits = Deposits::numbered(75); });
    }

    // The role goes into the SOAP header before initialisation. Control is the flag carried by the
    // first WM_REFRESHDATA, 1 (control on) by default. Each call replaces the previous frame.
    void Create(int role, int control = 1)
    {
        header.Role = role;
        frame = std::make_unique<TDepositFrame>();
        frame->SetOwnerWindow(&owner);
        frame->resize(1200, 700);
        TViewContext context;
        context.SOAPHeader = &header;
        context.AppSettings = settings.get();
        frame->InitialisationFrame(context);
        frame->show();
        Refresh(control);
    }
    void Refresh(int control)
    {
        // DeliverPosted runs the messages the frame posts while handling the refresh, so the
        // checks see the finished reload.
        SendMessage(frame.get(), WM_REFRESHDATA, control);
        DeliverPosted();
    }

    template <typename T>
    T *Child(const char *name) const
    {
        // Looks the widget up by object name; a missing one is reported by name and returns null.
        T *w = frame->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget *Grid() const { return Child<QTableWidget>("sgFirms"); }
    // A cell without an item reads as an empty string, so blank rows compare as empty.
    QString Cell(int row, int col) const { return Grid()->item(row, col) ? Grid()->item(row, col)->text() : QString(); }
    QString Range() const { return Child<QLabel>("rpPanCurFirm")->text(); }
    QString Total() const { return Child<QLabel>("rpPanNumFirm")->text(); }
    bool PreviousShown() const { return Child<QPushButton>("btnPreviousPage")->isVisible(); }
    bool NextShown() const { return Child<QPushButton>("btnNextPage")->isVisible(); }
    QPushButton *CurFirm() const { return Child<QPushButton>("btnCurFirm"); }
    QPushButton *AllFirm() const { return Child<QPushButton>("btnAllFirm"); }
    // The latest list request, whose parameters show which page, size and filters the frame asked
    // for.
    testexchange::SoapRequest LastList() const { return CallsOf(QStringLiteral("GetFirmDepositInfo")).back(); }

    std::unique_ptr<TDepositFrame> frame;
};

TEST_F(DepositView, PagingScriptOfSeventyFiveClients)
{
    Create(1);
    EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("№ п\\п"));
    // Column 7 holds the control mark checked by the switch tests below.
    EXPECT_EQ(Grid()->horizontalHeaderItem(7)->text(), QStringLiteral("Контроль задатка"));
    EXPECT_EQ(Range(), QStringLiteral("1-30"));
    EXPECT_EQ(Total(), QStringLiteral("75"));
    EXPECT_EQ(Grid()->rowCount(), 30);

    const struct
    {
        bool next;
        QString range;
        bool previous, nextShown;
        int frameNum;
        QString firstNumber, firstClient;
    } steps[] = {
        {true, QStringLiteral("31-60"), true, true, 2, QStringLiteral("31"), QStringLiteral("Клиент 31")},
        {true, QStringLiteral("61-75"), true, false, 3, QStringLiteral("61"), QStringLiteral("Клиент 61")},
        {false, QStringLiteral("31-60"), true, true, 2, QStringLiteral("31"), QStringLiteral("Клиент 31")},
        {false, QStringLiteral("1-30"), false, true, 1, QStringLiteral("1"), QStringLiteral("Клиент 1")},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.range.toStdString());
        if (s.next)
            frame->btnNextPageClick();
        else
            frame->btnPreviousPageClick();
        EXPECT_EQ(Range(), s.range);
        EXPECT_EQ(PreviousShown(), s.previous);
        EXPECT_EQ(NextShown(), s.nextShown);
        // Every click sends a new list request for that page with the size unchanged at 30.
        EXPECT_EQ(LastList().intParam(QStringLiteral("p_Frame_Num")), s.frameNum);
        EXPECT_EQ(LastList().intParam(QStringLiteral("p_Size")), 30);
        // The number column counts on across pages, 31 on page 2, rather than restarting at 1.
        EXPECT_EQ(Cell(0, 0), s.firstNumber);
        EXPECT_EQ(Cell(0, 2), s.firstClient);
    }

    // A page size of 50 returns to page 1.
    Child<QComboBox>("cbFirmsCount")->setCurrentText(QStringLiteral("50"));
    // Changing the combo's text reloads on its own, without a button, and returns to page 1.
    EXPECT_EQ(Range(), QStringLiteral("1-50"));
    EXPECT_EQ(LastList().intParam(QStringLiteral("p_Size")), 50);
    EXPECT_EQ(Grid()->rowCount(), 50);
}

TEST_F(DepositView, SearchStartsAtPageOneAndClearingShowsAll)
{
    Create(1);
    frame->btnNextPageClick();
    frame->btnNextPageClick();
    ASSERT_EQ(Range(), QStringLiteral("61-75"));

    Child<QLineEdit>("edFirmName")->setText(QStringLiteral("Участник 3"));
    Child<QLineEdit>("edClientName")->setText(QStringLiteral("клиент 2"));
    frame->btnFirmsSetFilterClick();
    // The filters go to the exchange as typed, lower case included.
    EXPECT_EQ(LastList().text(QStringLiteral("AFirmNameSh")), QStringLiteral("Участник 3"));
    EXPECT_EQ(LastList().text(QStringLiteral("AClientNameSh")), QStringLiteral("клиент 2"));
    // The search asks for page 1 although the view was on page 3.
    EXPECT_EQ(LastList().intParam(QStringLiteral("p_Frame_Num")), 1);
    EXPECT_EQ(Range(), QStringLiteral("1-30"));
    EXPECT_FALSE(PreviousShown());
    EXPECT_EQ(Total(), QStringLiteral("9")); // Клиент 21 .. 29
    EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("Клиент 21"));

    // Clearing empties the fields and reloads with empty filters, giving back all 75 clients.
    frame->btnFirmsClearFilterClick();
    EXPECT_TRUE(Child<QLineEdit>("edFirmName")->text().isEmpty());
    EXPECT_EQ(Total(), QStringLiteral("75"));
    EXPECT_EQ(LastList().text(QStringLiteral("AClientNameSh")), QString());
}

TEST_F(DepositView, ControlOffShowsMinusAndOffersToSwitchItOnForAll)
{
    // Role 3 shows the switches. A control flag of 0 makes every mark "-" and disables the switch
    // for one client.
    Create(3, 0);
    for (int row = 0; row < Grid()->rowCount(); ++row)
        EXPECT_EQ(Cell(row, 7), QStringLiteral("-"));
    EXPECT_TRUE(Child<QWidget>("pnDepositActions")->isVisible());
    EXPECT_FALSE(CurFirm()->isEnabled());
    EXPECT_TRUE(AllFirm()->isEnabled());
    EXPECT_EQ(AllFirm()->text(), QStringLiteral("Включить контроль всем"));

    // Yes: the session's control goes on and the page shows it.
    dialogs.enqueue(mrYes);
    frame->btnAllFirmClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Задаток"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Включить контроль всем?"));
    EXPECT_EQ(dialogs.shown()[0].buttons, mbYes | mbNo);
    ASSERT_EQ(CallsOf(QStringLiteral("SetControlDeposit")).size(), 1u);
    // 1 is the opposite of the flag 0, sent for the active session.
    EXPECT_EQ(CallsOf(QStringLiteral("SetControlDeposit"))[0].intParam(QStringLiteral("AControlDeposit")), 1);
    EXPECT_EQ(CallsOf(QStringLiteral("SetControlDeposit"))[0].intParam(QStringLiteral("ASessionID")), kActiveSession);
    // The frame takes on the new flag itself and redraws the page with "+".
    EXPECT_EQ(frame->IsNeedControlDeposit(), 1);
    EXPECT_EQ(Cell(0, 7), QStringLiteral("+"));
    EXPECT_EQ(AllFirm()->text(), QStringLiteral("Отключить контроль всем"));
}

TEST_F(DepositView, ClientSwitchAsksAndSendsTheOppositeState)
{
    // The second row of the market starts out of the control, so it shows "-".
    ex.withMarket([](Market &m) { m.deposits.rows[1].excluded = 1; });
    Create(4);
    EXPECT_EQ(Cell(0, 7), QStringLiteral("+"));
    EXPECT_EQ(Cell(1, 7), QStringLiteral("-"));
    Grid()->selectRow(1);
    EXPECT_TRUE(CurFirm()->isEnabled());
    EXPECT_EQ(CurFirm()->text(), QStringLiteral("Включить контроль"));

    // No changes nothing and reloads nothing.
    const auto lists = CallsOf(QStringLiteral("GetFirmDepositInfo")).size();
    dialogs.enqueue(mrNo);
    frame->btnCurFirmClick();
    EXPECT_TRUE(CallsOf(QStringLiteral("SetExcludedDepositFirm")).empty());
    EXPECT_EQ(CallsOf(QStringLiteral("GetFirmDepositInfo")).size(), lists);

    // Yes sends AExcluded 0 for that client; the reload keeps it selected.
    dialogs.enqueue(mrYes);
    frame->btnCurFirmClick();
    EXPECT_EQ(dialogs.shown().back().text, QStringLiteral("Включить контроль?"));
    const auto sent = CallsOf(QStringLiteral("SetExcludedDepositFirm"));
    ASSERT_EQ(sent.size(), 1u);
    // 100 and 1001 are the IDs of the selected row in the numbered market; AExcluded 0 is the
    // opposite of its state 1.
    EXPECT_EQ(sent[0].intParam(QStringLiteral("AFrimID")), 100);
    EXPECT_EQ(sent[0].intParam(QStringLiteral("AClientID")), 1001);
    EXPECT_EQ(sent[0].intParam(QStringLiteral("AExcluded")), 0);
    // The reload after the switch shows the new mark and keeps row 1 selected.
    EXPECT_EQ(Cell(1, 7), QStringLiteral("+"));
    EXPECT_EQ(frame->SelectedIndex(), 1);
    EXPECT_EQ(CurFirm()->text(), QStringLiteral("Отключить контроль"));

    // The next period's refresh keeps the selection too, on the same page.
    Refresh(1);
    EXPECT_EQ(frame->SelectedIndex(), 1);
}

TEST_F(DepositView, OtherRolesHaveNoSwitches)
{
    Create(1);
    EXPECT_FALSE(Child<QWidget>("pnDepositActions")->isVisible());
    Grid()->selectRow(0);
    // The handlers are called directly, past the hidden panel, and still neither ask nor send.
    frame->btnCurFirmClick();
    frame->btnAllFirmClick();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(CallsOf(QStringLiteral("SetExcludedDepositFirm")).empty());
    EXPECT_TRUE(CallsOf(QStringLiteral("SetControlDeposit")).empty());
}

TEST_F(DepositView, EmptyAnswerShowsZeroAndNoClientToSwitch)
{
    Create(3);
    // A row is selected before the list empties, to show that the old selection does not survive.
    Grid()->selectRow(4);
    ex.withMarket([](Market &m) { m.deposits.rows.clear(); });
    Refresh(1);
    EXPECT_EQ(Total(), QStringLiteral("0"));
    // The empty answer leaves one blank row in the grid, with no data behind it.
    EXPECT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Cell(0, 1), QString());
    EXPECT_TRUE(frame->FirmsDepositInfo().empty());
    EXPECT_FALSE(CurFirm()->isEnabled());
    // The blank row does not become a selection.
    Grid()->selectRow(0); // the empty row cannot be chosen
    EXPECT_EQ(frame->SelectedIndex(), -1);
    // Even reached directly, the switch finds no client.
    dialogs.enqueue(mrYes);
    frame->btnCurFirmClick();
    EXPECT_TRUE(CallsOf(QStringLiteral("SetExcludedDepositFirm")).empty());
}

TEST_F(DepositView, FaultStopsWorkAndEmptiesThePage)
{
    Create(3);
    // A fault on the list posts WM_STOPWORK to the owner once and empties the data, without any
    // dialog.
    ex.on(QStringLiteral("GetFirmDepositInfo"), SoapReply::fault(QStringLiteral("Access violation")));
    Refresh(1);
    EXPECT_EQ(owner.Count(WM_STOPWORK), 1);
    EXPECT_TRUE(frame->FirmsDepositInfo().empty());
    EXPECT_TRUE(dialogs.shown().empty());

    // A fault in the session switch leaves the flag as it was, and its text is shown: the trader
    // learns why the switch was not made and the client stopped.
    ex.on(QStringLiteral("SetControlDeposit"), SoapReply::fault(QStringLiteral("Access violation")));
    dialogs.enqueue(mrYes);
    frame->btnAllFirmClick();
    DeliverPosted();
    // The flag keeps its value of 1 when the switch fails.
    EXPECT_EQ(frame->IsNeedControlDeposit(), 1);
    // One WM_STOPWORK from the list before it, one from the switch and one from the reload that
    // follows.
    EXPECT_EQ(owner.Count(WM_STOPWORK), 3); // the switch and the reload after it
    ASSERT_EQ(dialogs.shown().size(), 2u); // the question and the fault
    EXPECT_EQ(dialogs.shown()[1].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("Access violation")));
}

TEST_F(DepositView, FaultOfTheClientSwitchIsShown)
{
    Create(3);
    ASSERT_FALSE(frame->FirmsDepositInfo().empty());
    Grid()->selectRow(0);
    ex.on(QStringLiteral("SetExcludedDepositFirm"), SoapReply::fault(QStringLiteral("Клиент заблокирован")));
    dialogs.enqueue(mrYes);
    frame->btnCurFirmClick();
    DeliverPosted();
    // At least one WM_STOPWORK, as the switch's fault stops work.
    EXPECT_GE(owner.Count(WM_STOPWORK), 1);
    ASSERT_EQ(dialogs.shown().size(), 2u); // the question and the fault
    // The fault's text is shown as it came, with nothing added.
    EXPECT_EQ(dialogs.texts()[1], QStringLiteral("Клиент заблокирован"));
}

// A switch whose answer never came (slower than the idle time-out, or the connection lost once it
// was out) may have been made: the page is reloaded, then the trader is told so. After the
// session switch the flag is not known: the switch for all stays off until the next refresh.
TEST_F(DepositView, ASwitchWithoutAnAnswerHasAnUnknownOutcome)
{
    // The slow case below answers only after 1800 ms, later than the idle time-out set here.
    settings->setIdleTimeout(1);
    // The same script runs for a late answer and for a dropped connection.
    const std::pair<const char *, bool> failures[] = {{"idle time-out", true}, {"connection lost", false}};
    for (const auto &[failure, slow] : failures) {
        SCOPED_TRACE(failure);
        // Clears the overrides of the previous pass. The market is rebuilt with no flag recorded
        // for any period.
        ex.restoreAll();
        ex.withMarket([](Market &m) {
            m.deposits = Deposits::numbered(75);
            m.deposits.controlByPeriod.clear();
        });
        Create(3);
        dialogs.clear();
        // The exchange makes the change in both cases through its standard reply. Then it either
        // delays the answer past the time-out or drops the connection, so the change is made but
        // its answer is lost.
        const auto carriedThen = [&, slow = slow](const SoapRequest &rq, Market &) {
            SoapReply carried = ex.standardReply(rq);
            return slow ? carried.after(std::chrono::milliseconds(1800)) : SoapReply::drop();
        };

        // The client switch: the reloaded page shows the client out of the control when told.
        Grid()->selectRow(2);
        ex.on(QStringLiteral("SetExcludedDepositFirm"), carriedThen);
        QString cellWhenTold;
        // Records the mark of row 2 at the moment the warning appears, to show the reload ran
        // before the trader was told.
        dialogs.onShown = [&](const TMessageRequest &r) {
            if (r.type == TMsgDlgType::Warning)
                cellWhenTold = Cell(2, 7);
        };
        dialogs.enqueue(mrYes);
        frame->btnCurFirmClick();
        ASSERT_EQ(dialogs.shown().size(), 2u); // the question and the unknown outcome
        EXPECT_EQ(dialogs.shown()[1].caption, QStringLiteral("Задаток"));
        EXPECT_EQ(dialogs.shown()[1].type, TMsgDlgType::Warning);
        EXPECT_TRUE(dialogs.texts()[1].startsWith(QStringLiteral("Ответ биржи не получен: ")));
        EXPECT_TRUE(dialogs.texts()[1].contains(slow ? QStringLiteral("время ожидания операции истекло")
                                                     : QStringLiteral("соединение с сервером было сброшено")));
        EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("Биржа могла переключить контроль задатка")));
        // "-" means the exchange did exclude the client, though no answer came.
        EXPECT_EQ(cellWhenTold, QStringLiteral("-"));
        EXPECT_EQ(frame->SelectedIndex(), 2);
        EXPECT_EQ(CurFirm()->text(), QStringLiteral("Включить контроль"));
        // An unknown outcome is a warning, not a fault, so work does not stop.
        EXPECT_EQ(owner.Count(WM_STOPWORK), 0);

        // The session switch: carried out, flag unknown; the switch for all waits for the refresh.
        ex.on(QStringLiteral("SetControlDeposit"), carriedThen);
        const auto lists = CallsOf(QStringLiteral("GetFirmDepositInfo")).size();
        dialogs.enqueue(mrYes);
        frame->btnAllFirmClick();
        ASSERT_EQ(dialogs.shown().size(), 4u);
        EXPECT_TRUE(dialogs.texts()[3].startsWith(QStringLiteral("Ответ биржи не получен: ")));
        // One reload follows the session switch, as it does the client switch.
        EXPECT_EQ(CallsOf(QStringLiteral("GetFirmDepositInfo")).size(), lists + 1);
        // The frame keeps its flag, since the answer never said what the exchange did.
        EXPECT_EQ(frame->IsNeedControlDeposit(), 1);
        EXPECT_FALSE(AllFirm()->isEnabled());
        EXPECT_TRUE(CurFirm()->isEnabled());
        // One period entry shows that the exchange did record the session switch.
        EXPECT_EQ(ex.withMarket([](Market &m) { return m.deposits.controlByPeriod.size(); }), 1u);
        // The switch sent 0, the opposite of the frame's 1, so the refresh brings 0.
        Refresh(0); // the period's flag as the exchange now reports it
        EXPECT_TRUE(AllFirm()->isEnabled());
        // With the flag known again as 0, the switch for all comes back offering to turn the
        // control on.
        EXPECT_EQ(AllFirm()->text(), QStringLiteral("Включить контроль всем"));
        // Cleared so that later passes and tests do not read cells when a box opens.
        dialogs.onShown = nullptr;
    }
}

// The participants' and clients' names wrap between words at the two window sizes traders use;
// amounts and the other values stay on one line, and nothing is cut.
TEST_F(DepositView, NamesWrapBetweenWordsAtBothSizes)
{
    // Role 3 shows the control column and the switch panel, so all columns take part in the check.
    ex.withMarket([](Market &m) { m.deposits = Deposits::standard(); });
    Create(3);
    // Screenshots are saved only when this variable names a directory.
    const QString out = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    for (const int page : {1, 2}) {
        if (page == 2)
            frame->btnNextPageClick();
        for (const QSize size : {QSize(1280 - 16, 1024 - 120), QSize(1024 - 16, 768 - 120)}) {
            SCOPED_TRACE(testing::Message() << "page " << page << ", " << size.width());
            frame->resize(size);
            // The short wait lets the layout settle after the resize before the texts are
            // measured.
            QTest::qWait(20);
            // TGridCells::Whole asks that grid cell texts be checked too, not only labels and
            // buttons.
            EXPECT_TRUE(TextsShownWhole(*frame, QSize(), TGridCells::Whole));
            if (!out.isEmpty())
                frame->grab().save(QDir(out).filePath(
                    QStringLiteral("deposit-page%1-%2x%3.png").arg(page).arg(size.width()).arg(size.height())));
        }
    }
}

TEST_F(DepositView, ServerErrorAndMalformedListAreShown)
{
    Create(3);
    // An error reply with code 5 shows its message as the dialog's whole text.
    ex.on(QStringLiteral("GetFirmDepositInfo"), SoapReply::error(5, QStringLiteral("Нет данных о задатках")));
    Refresh(1);
    // A line of five fields is malformed and shows a box captioned "Ошибка".
    ex.on(QStringLiteral("GetFirmDepositInfo"),
          SoapReply::ok().set(QStringLiteral("Response"), QStringLiteral("Участник\tКлиент\t1\t2\tBYN\n")));
    Refresh(1);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.texts()[0], QStringLiteral("Нет данных о задатках"));
    EXPECT_EQ(dialogs.shown()[1].caption, QStringLiteral("Ошибка"));
    // The page shown before stays.
    EXPECT_EQ(frame->FirmsDepositInfo().size(), 30u);
    // Server errors and malformed lists do not stop work, unlike faults.
    EXPECT_EQ(owner.Count(WM_STOPWORK), 0);

    // The polls go on while a box is open: no second box over it.
    ex.on(QStringLiteral("GetFirmDepositInfo"), SoapReply::error(5, QStringLiteral("Нет данных о задатках")));
    // A refresh arriving while the box is open adds no second box, so the count grows by one only.
    dialogs.onShown = [this](const TMessageRequest &) { Refresh(1); };
    Refresh(1);
    dialogs.onShown = nullptr;
    EXPECT_EQ(dialogs.shown().size(), 3u);
}

} // namespace
