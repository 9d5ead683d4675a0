// The messages view against the test exchange: what each role sees and may do, sending, the
// 400-character limit, replies, the log that grows without duplicates, and faults.
#include "TextsShownWhole.h"
#include "ViewTestSupport.h"

#include "shell/messages/MessageDataModule.h"
#include "shell/messages/MessageFrame.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace testexchange;
using namespace viewtest;

namespace {

const QDateTime kMorning(QDate(2024, 4, 15), QTime(10, 30), Qt::UTC);

class MessagesView : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ex.withMarket([](Market &m) {
            m.setNow(kMorning);
            m.messages = MessageLog();
            m.messages.traders = {{17, QStringLiteral("Иванов Иван"), QStringLiteral("ОАО «Зерно»"), {}},
                                  {18, QStringLiteral("Петров Пётр"), QStringLiteral("ООО «Нива»"), {}},
                                  {19, QStringLiteral("Сидоров Семён"), QStringLiteral("ОАО «Зерно»"), {}},
                                  {1900, QStringLiteral("Маклер секции"), QStringLiteral("Биржа"), {}}};
            m.messages.templates = {QStringLiteral("Перерыв 10 минут"), QStringLiteral("Проверьте задаток & условия")};
            m.messages.post(participant::System, participant::All, QStringLiteral("Сессия открыта"), kMorning);
            m.messages.post(17, 1900, QStringLiteral("Вопрос маклеру"), kMorning);
        });
    }

    void Create(int role)
    {
        header.Role = role;
        frame = std::make_unique<TMessageFrame>();
        frame->SetOwnerWindow(&owner);
        frame->resize(1200, 700);
        TViewContext context;
        context.SOAPHeader = &header;
        context.AppSettings = settings.get();
        context.SoftwareID = QStringLiteral("{GUID}");
        frame->InitialisationFrame(context);
        DeliverPosted();
    }

    template <typename T>
    T *Child(const char *name) const
    {
        T *w = frame->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget *Messages() const { return Child<QTableWidget>("sgMessages"); }
    QTableWidget *TradersGrid() const { return Child<QTableWidget>("sgTraders"); }
    QPlainTextEdit *Text() const { return Child<QPlainTextEdit>("mMessage"); }
    QStringList Column(QTableWidget *grid, int col) const
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << (grid->item(r, col) ? grid->item(r, col)->text() : QString());
        return out;
    }
    void Refresh()
    {
        SendMessage(frame.get(), WM_REFRESHDATA);
        DeliverPosted();
    }
    void SelectTrader(const QString &id)
    {
        const int row = int(Column(TradersGrid(), 1).indexOf(id));
        ASSERT_GE(row, 0) << id.toStdString();
        TradersGrid()->selectRow(row);
    }

    std::unique_ptr<TMessageFrame> frame;
};

TEST_F(MessagesView, RoleLayouts)
{
    const struct
    {
        int role;
        bool traders, sendAll, canSend, templates;
    } cases[] = {
        {3, true, true, true, true},   {4, true, true, true, true},    {10, true, true, true, false},
        {5, false, false, true, false}, {6, false, false, true, false}, {1, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        Create(c.role);
        frame->show();
        EXPECT_EQ(Child<QWidget>("pnlTraders")->isVisible(), c.traders);
        EXPECT_EQ(Child<QCheckBox>("chbSendAll")->isVisible(), c.sendAll);
        EXPECT_EQ(Text()->isEnabled(), c.canSend);
        EXPECT_EQ(Child<QPushButton>("btnSend")->isEnabled(), c.canSend);
        EXPECT_EQ(!frame->Templates()->isEmpty(), c.templates);
        EXPECT_EQ(Text()->contextMenuPolicy() == Qt::CustomContextMenu, c.traders);
        // Titles and widths of the message log.
        QTableWidget *grid = Messages();
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("От кого"));
        EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), QStringLiteral("Сообщение"));
        EXPECT_EQ(grid->columnWidth(0), 170);
        EXPECT_EQ(grid->columnWidth(1), 170);
        EXPECT_GE(grid->columnWidth(2), 60);
        EXPECT_GT(grid->columnWidth(3), 200);
        frame->hide();
    }
    // Templates are asked for by the broker's roles only.
    EXPECT_EQ(CallsOf(QStringLiteral("GetMessageTempl")).size(), 2u);
}

TEST_F(MessagesView, ADateAndTimeShowWholeOnOneLine)
{
    // A server that writes the date with the time: "13.12.2026 11:58:32" broke across three lines
    // of a 60-pixel column and lost digits.
    ex.on(QStringLiteral("ReceiveMessage"),
          SoapReply::ok().set(QStringLiteral("Response"),
                              QStringLiteral("7\t-3\t-1\t13.12.2026 11:58:32\tТорги открыты\n")));
    Create(3);
    frame->show();
    QTest::qWait(20);
    ASSERT_EQ(Messages()->rowCount(), 1);
    EXPECT_EQ(Messages()->item(0, 2)->text(), QStringLiteral("13.12.2026 11:58:32"));
    EXPECT_GE(Messages()->columnWidth(2),
              Messages()->fontMetrics().horizontalAdvance(QStringLiteral("13.12.2026 11:58:32")));
    EXPECT_TRUE(TextsShownWhole(*Messages()));
    // Pictures of the view at the two window sizes traders use go to ZT_SCREENSHOT_DIR when set.
    const QString out = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    for (const QSize size : {QSize(1280, 1024 - 120), QSize(1024, 768 - 120)}) {
        frame->resize(size);
        QTest::qWait(20);
        EXPECT_TRUE(TextsShownWhole(*Messages())) << size.width();
        if (!out.isEmpty())
            frame->grab().save(QDir(out).filePath(QStringLiteral("messages-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

// Long messages and names at the two window sizes traders use, with and without the traders
// list: the message column takes what the names and the time leave (the names give way down to
// their longest words), every row is as high as its texts, and nothing breaks inside a word.
TEST_F(MessagesView, LongMessagesShowWholeAtBothSizes)
{
    ex.withMarket([](Market &m) {
        m.messages.traders.push_back({21, QStringLiteral("Мельников Сергей Иванович"),
                                      QStringLiteral("ЗАО «Неманский маслоэкстракционный завод»"), {}});
        m.messages.post(participant::System, participant::All,
                        QStringLiteral("До окончания первого периода торгов осталось 60 секунд."), kMorning);
        m.messages.post(21, participant::All,
                        QStringLiteral("Какие у вас условия оплаты по лоту 21? Готовы к предоплате 30 %, остальное после "
                                       "поставки на станцию назначения. Просим ответить до окончания периода."),
                        kMorning);
        m.messages.post(participant::Broker, 21, QStringLiteral("Ваша заявка на лот 12 принята к торгам."), kMorning);
    });
    const QString out = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    for (const int role : {3, 5}) {
        header.ID_Trader = role == 3 ? 1900 : 21;
        Create(role);
        frame->show();
        for (const QSize size : {QSize(1280 - 16, 1024 - 120), QSize(1024 - 16, 768 - 120)}) {
            SCOPED_TRACE(testing::Message() << "role " << role << ", " << size.width());
            frame->resize(size);
            QTest::qWait(20);
            QTableWidget *grid = Messages();
            const int viewport = grid->viewport()->width();
            // The names give way first (down to their longest words).
            EXPECT_GE(grid->columnWidth(3), std::min(200, viewport * 2 / 5));
            EXPECT_GT(grid->columnWidth(3), std::max(grid->columnWidth(0), grid->columnWidth(1)));
            EXPECT_EQ(grid->columnViewportPosition(3) + grid->columnWidth(3), viewport);
            EXPECT_LE(grid->columnWidth(2), 80); // "12:30" needs no more
            EXPECT_TRUE(TextsShownWhole(*frame, QSize(), TGridCells::Whole));
            if (!out.isEmpty())
                frame->grab().save(QDir(out).filePath(
                    QStringLiteral("messages-role%1-%2x%3.png").arg(role).arg(size.width()).arg(size.height())));
        }
    }
}

TEST_F(MessagesView, BrokerSeesTradersFirmsAndMessagesWithFirms)
{
    Create(3);
    EXPECT_EQ(frame->Firms(), (QStringList{QStringLiteral("ОАО «Зерно»"), QStringLiteral("ООО «Нива»"), QStringLiteral("Биржа")}));
    auto *firms = Child<QComboBox>("cbFirms");
    EXPECT_EQ(firms->count(), 4);
    EXPECT_EQ(firms->currentText(), QStringLiteral("ВСЕ"));
    EXPECT_EQ(Column(TradersGrid(), 1), (QStringList{QStringLiteral("17"), QStringLiteral("18"), QStringLiteral("19"), QStringLiteral("1900")}));
    firms->setCurrentIndex(1);
    EXPECT_EQ(Column(TradersGrid(), 2), (QStringList{QStringLiteral("Иванов Иван"), QStringLiteral("Сидоров Семён")}));
    EXPECT_FALSE(TradersGrid()->item(0, 0)->icon().isNull());

    // The traders sort by name, descending on the second click; the id moves with its row.
    firms->setCurrentIndex(0);
    frame->SortTraders(2);
    EXPECT_EQ(Column(TradersGrid(), 1), (QStringList{QStringLiteral("17"), QStringLiteral("1900"), QStringLiteral("18"), QStringLiteral("19")}));
    frame->SortTraders(2);
    EXPECT_EQ(Column(TradersGrid(), 2).value(0), QStringLiteral("Сидоров Семён"));
    SelectTrader(QStringLiteral("1900"));
    EXPECT_EQ(frame->CurTrader(), 1900);

    EXPECT_EQ(Column(Messages(), 0), (QStringList{QStringLiteral("Система"), QStringLiteral("Иванов Иван (ОАО «Зерно»)")}));
    EXPECT_EQ(Column(Messages(), 1), (QStringList{QStringLiteral("Всем"), QStringLiteral("Маклер секции (Биржа)")}));
    EXPECT_EQ(Column(Messages(), 2), (QStringList{QStringLiteral("12:30"), QStringLiteral("12:30")}));
    EXPECT_EQ(frame->LastMessageID(), 2u);
    EXPECT_EQ(Messages()->currentRow(), 1); // the last row is selected
    EXPECT_EQ(owner.WParams(WM_NEWMESSAGES), (std::vector<std::intptr_t>{2}));

    // A refresh with nothing new reports 0 and asks after the last id.
    Refresh();
    EXPECT_EQ(owner.WParams(WM_NEWMESSAGES), (std::vector<std::intptr_t>{2, 0}));
    EXPECT_EQ(CallsOf(QStringLiteral("ReceiveMessage")).back().intParam(QStringLiteral("MsgID")), 2);
    EXPECT_EQ(Messages()->rowCount(), 2);
}

TEST_F(MessagesView, SendingByRole)
{
    Create(3);
    // To one trader.
    SelectTrader(QStringLiteral("18"));
    EXPECT_EQ(frame->CurTrader(), 18);
    Text()->setPlainText(QStringLiteral("Петрову:\nдве строки"));
    frame->btnSendClick();
    // To all, from a template.
    frame->TemplateChosen(QStringLiteral("Перерыв 10 минут"));
    EXPECT_TRUE(Child<QCheckBox>("chbSendAll")->isChecked());
    frame->btnSendClick();
    EXPECT_FALSE(Child<QCheckBox>("chbSendAll")->isChecked());

    const auto sent = CallsOf(QStringLiteral("SendMessage"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].intParam(QStringLiteral("IDTo")), 18);
    EXPECT_EQ(sent[0].text(QStringLiteral("MsgText")), QStringLiteral("Петрову: две строки"));
    EXPECT_EQ(sent[1].intParam(QStringLiteral("IDTo")), ParticipantAll);
    EXPECT_TRUE(Text()->toPlainText().isEmpty());
    // Both come back in the log (the broker writes as "Маклер").
    EXPECT_EQ(Column(Messages(), 3).mid(2), (QStringList{QStringLiteral("Петрову: две строки"), QStringLiteral("Перерыв 10 минут")}));
    EXPECT_EQ(Column(Messages(), 0).mid(2), (QStringList{QStringLiteral("Маклер"), QStringLiteral("Маклер")}));

    // Role 5 writes to the broker, and a text of 450 characters goes as its first 400.
    header.ID_Trader = 18;
    Create(5);
    Text()->setPlainText(QString(450, QLatin1Char('z')));
    frame->btnSendClick();
    const auto third = CallsOf(QStringLiteral("SendMessage")).at(2);
    EXPECT_EQ(third.intParam(QStringLiteral("IDTo")), ParticipantBroker);
    EXPECT_EQ(third.text(QStringLiteral("MsgText")).size(), 400);

    // A reading role sends nothing, even when the handler is reached.
    Create(1);
    Text()->setPlainText(QStringLiteral("текст"));
    frame->btnSendClick();
    EXPECT_EQ(CallsOf(QStringLiteral("SendMessage")).size(), 3u);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MessagesView, NoRecipientOrNoTextIsAnInputError)
{
    Create(3);
    Text()->setPlainText(QStringLiteral("Кому?"));
    frame->btnSendClick(); // no trader chosen, not to all
    Text()->setPlainText(QStringLiteral("  \n "));
    Child<QCheckBox>("chbSendAll")->setChecked(true);
    frame->btnSendClick(); // no text
    ASSERT_EQ(dialogs.shown().size(), 2u);
    for (const TMessageRequest &r : dialogs.shown()) {
        EXPECT_EQ(r.caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(r.type, TMsgDlgType::Error);
    }
    EXPECT_TRUE(CallsOf(QStringLiteral("SendMessage")).empty());
    EXPECT_EQ(Text()->toPlainText(), QStringLiteral("  \n ")); // nothing typed is lost
}

TEST_F(MessagesView, FourHundredCharactersStopTypingButNotDeleting)
{
    Create(3);
    frame->show();
    QPlainTextEdit *text = Text();
    text->setPlainText(QString(399, QLatin1Char('a')));
    text->moveCursor(QTextCursor::End);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_B);
    EXPECT_EQ(text->toPlainText().size(), 400);
    QTest::keyClick(text, Qt::Key_C);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(text->toPlainText().size(), 400);
    EXPECT_EQ(Child<QLabel>("pnMessageSize")->text(), QStringLiteral("400/400"));
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(text->toPlainText().size(), 399);
    EXPECT_EQ(Child<QLabel>("pnMessageSize")->text(), QStringLiteral("399/400"));
}

TEST_F(MessagesView, UnknownTraderReloadsTheListAndLogsEachMessageOnce)
{
    Create(3);
    ex.clearCalls();
    ex.withMarket([](Market &m) {
        m.messages.post(18, participant::All, QStringLiteral("до новичка"), kMorning);
        m.messages.traders.push_back({40, QStringLiteral("Новиков Николай"), QStringLiteral("ООО «Нива»"), kMorning});
        m.messages.post(40, participant::All, QStringLiteral("от новичка"), kMorning);
        m.messages.post(19, participant::All, QStringLiteral("после"), kMorning);
    });
    Refresh();
    EXPECT_EQ(Column(Messages(), 3), (QStringList{QStringLiteral("Сессия открыта"), QStringLiteral("Вопрос маклеру"),
                                                  QStringLiteral("до новичка"), QStringLiteral("от новичка"),
                                                  QStringLiteral("после")}));
    EXPECT_EQ(Column(Messages(), 0).value(3), QStringLiteral("Новиков Николай (ООО «Нива»)"));
    EXPECT_EQ(frame->Messages().Count(), 5);
    EXPECT_EQ(frame->LastMessageID(), 5u);
    EXPECT_TRUE(frame->Traders().contains(QStringLiteral("40")));
    // The list taken on the refresh (kept, since it was not empty) and once more for the stranger.
    EXPECT_EQ(CallsOf(QStringLiteral("GetAllTraders")).size(), 2u);
    EXPECT_EQ(owner.WParams(WM_NEWMESSAGES).back(), 3);

    // A sender nobody knows even after the reload: nothing is shown, nothing is logged, and the
    // batch is asked for again the next time.
    ex.withMarket([](Market &m) { m.messages.post(77, participant::All, QStringLiteral("неизвестный"), kMorning); });
    Refresh();
    EXPECT_EQ(Messages()->rowCount(), 5);
    EXPECT_EQ(frame->LastMessageID(), 5u);
    Refresh();
    EXPECT_EQ(CallsOf(QStringLiteral("ReceiveMessage")).back().intParam(QStringLiteral("MsgID")), 5);
}

TEST_F(MessagesView, SortedLogStillRepliesToTheRightSenderAndCopiesPlainText)
{
    ex.withMarket([](Market &m) {
        m.messages.post(18, 1900, QStringLiteral("<b>Жирный?</b> & нет"), kMorning);
        m.messages.post(19, participant::All, QStringLiteral("Ещё"), kMorning);
    });
    Create(3);
    // "От кого" ascending: Иванов, Петров, Сидоров, Система.
    frame->SortMessages(0);
    EXPECT_EQ(Column(Messages(), 0).value(0), QStringLiteral("Иванов Иван (ОАО «Зерно»)"));
    frame->SortMessages(0); // the same column again: descending
    EXPECT_EQ(Column(Messages(), 0).value(0), QStringLiteral("Система"));
    const int petrov = int(Column(Messages(), 3).indexOf(QStringLiteral("<b>Жирный?</b> & нет")));
    ASSERT_GE(petrov, 0);
    frame->sgMessagesDblClick(petrov);
    EXPECT_EQ(frame->CurTrader(), 18);
    EXPECT_EQ(Child<QComboBox>("cbFirms")->currentIndex(), 0);

    // The system's message to all has no one to reply to.
    frame->sgMessagesDblClick(int(Column(Messages(), 0).indexOf(QStringLiteral("Система"))));
    EXPECT_EQ(frame->CurTrader(), 18);

    // The text is copied and hinted as it is, never read as markup.
    Messages()->setCurrentCell(petrov, 0);
    frame->miCopyTextClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<b>Жирный?</b> & нет"));
    EXPECT_EQ(Messages()->item(petrov, 3)->toolTip(),
              QStringLiteral("<p style='white-space:pre-wrap'>&lt;b&gt;Жирный?&lt;/b&gt; &amp; нет</p>"));
}

TEST_F(MessagesView, FaultStopsWorkAndChangesNothing)
{
    Create(3);
    ex.on(QStringLiteral("ReceiveMessage"), SoapReply::fault(QStringLiteral("Access violation")));
    ex.withMarket([](Market &m) { m.messages.post(18, participant::All, QStringLiteral("не дойдёт"), kMorning); });
    Refresh();
    EXPECT_EQ(owner.Count(WM_STOPWORK), 1);
    EXPECT_EQ(Messages()->rowCount(), 2);
    EXPECT_EQ(owner.WParams(WM_NEWMESSAGES).back(), 0);
    EXPECT_TRUE(dialogs.shown().empty());

    // A fault on sending keeps the text for another try, and the trader is told why nothing was
    // sent and the client stopped.
    ex.on(QStringLiteral("SendMessage"), SoapReply::fault(QStringLiteral("Access violation")));
    Child<QCheckBox>("chbSendAll")->setChecked(true);
    Text()->setPlainText(QStringLiteral("важное"));
    frame->btnSendClick();
    DeliverPosted();
    EXPECT_EQ(Text()->toPlainText(), QStringLiteral("важное"));
    EXPECT_EQ(owner.Count(WM_STOPWORK), 2);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("Access violation")));
}

// A message whose answer never came (slower than the idle time-out, or the connection lost once it
// was out) may have reached the exchange: the trader is told so, after the log was reloaded; the
// text stays, and sending the same text again asks first.
TEST_F(MessagesView, ASendWithoutAnAnswerHasAnUnknownOutcome)
{
    settings->setIdleTimeout(1);
    const struct
    {
        const char *name;
        bool slow;
        const char *reason;
    } failures[] = {{"idle time-out", true, "время ожидания операции истекло"},
                    {"connection lost", false, "соединение с сервером было сброшено"}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        ex.restore(QStringLiteral("SendMessage"));
        Create(3);
        dialogs.clear();
        const QString text = QStringLiteral("Перерыв: %1").arg(QString::fromLatin1(f.name));
        ex.on(QStringLiteral("SendMessage"), [&, slow = f.slow](const SoapRequest &rq, Market &) {
            SoapReply carried = ex.standardReply(rq);
            return slow ? carried.after(std::chrono::milliseconds(1800)) : SoapReply::drop();
        });
        SelectTrader(QStringLiteral("18"));
        Text()->setPlainText(text);
        bool loggedWhenTold = false;
        dialogs.onShown = [&](const TMessageRequest &) { loggedWhenTold = Column(Messages(), 3).contains(text); };
        frame->btnSendClick();
        dialogs.onShown = nullptr;
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Сообщения"));
        EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Warning);
        EXPECT_EQ(dialogs.texts()[0].left(dialogs.texts()[0].indexOf(QLatin1Char('\n'))),
                  QStringLiteral("Ответ биржи не получен: %1.").arg(QString::fromUtf8(f.reason)));
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("Биржа могла принять сообщение")));
        EXPECT_TRUE(loggedWhenTold);
        EXPECT_EQ(owner.Count(WM_STOPWORK), 0);
        EXPECT_EQ(Text()->toPlainText(), text);

        // The same text again: asked first; No sends nothing.
        ex.restore(QStringLiteral("SendMessage"));
        const std::size_t sends = CallsOf(QStringLiteral("SendMessage")).size();
        dialogs.enqueue(mrNo);
        frame->btnSendClick();
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_EQ(dialogs.shown()[1].type, TMsgDlgType::Confirmation);
        EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("Отправить сообщение ещё раз?")));
        EXPECT_EQ(CallsOf(QStringLiteral("SendMessage")).size(), sends);
        EXPECT_EQ(Text()->toPlainText(), text);
        // Yes sends it, and then it is an ordinary message: the field empties.
        dialogs.enqueue(mrYes);
        frame->btnSendClick();
        EXPECT_TRUE(Text()->toPlainText().isEmpty());
        // Another text is sent without asking.
        Text()->setPlainText(QStringLiteral("другое"));
        frame->btnSendClick();
        EXPECT_EQ(dialogs.shown().size(), 3u);
        EXPECT_EQ(Column(Messages(), 3).count(text), 2);
    }
}

TEST_F(MessagesView, ServerErrorIsShownAndTheLogStays)
{
    Create(3);
    ex.on(QStringLiteral("ReceiveMessage"), SoapReply::error(7, QStringLiteral("Сессия недоступна")));
    Refresh();
    ASSERT_EQ(dialogs.texts(), QStringList{QStringLiteral("Сессия недоступна")});
    EXPECT_EQ(Messages()->rowCount(), 2);
    EXPECT_EQ(owner.Count(WM_STOPWORK), 0);

    // A malformed row: a Russian message, nothing logged.
    ex.on(QStringLiteral("ReceiveMessage"), SoapReply::ok().set(QStringLiteral("Response"), QStringLiteral("3\t17\t-1\n")));
    Refresh();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_TRUE(dialogs.texts().back().contains(QStringLiteral("Строка 1")));
    EXPECT_EQ(frame->LastMessageID(), 2u);
}

TEST_F(MessagesView, RefreshesWhileItsErrorBoxIsOpenShowNoSecondBox)
{
    Create(3);
    ex.on(QStringLiteral("ReceiveMessage"), SoapReply::error(7, QStringLiteral("Сессия недоступна")));
    const int before = int(CallsOf(QStringLiteral("ReceiveMessage")).size());
    // The polls go on while the box is open.
    dialogs.onShown = [this](const TMessageRequest &) { SendMessage(frame.get(), WM_REFRESHDATA); };
    Refresh();
    dialogs.onShown = nullptr;
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(int(CallsOf(QStringLiteral("ReceiveMessage")).size()), before + 1);
    Refresh(); // and the next one after it is closed is made again
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

} // namespace
