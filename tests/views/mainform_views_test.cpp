// The messages and deposit views on the main window: the unread counter on the tab, the deposit
// view refreshed with the period's control flag while its page is active, and a Fault on either
// view stopping the polling.
#include "ViewTestSupport.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "core/ClientGlobals.h"
#include "app/MainForm.h"
#include "shell/TopFrame.h"
#include "core/ZemoServerClasses.h"
#include "shell/deals/DealsDataModule.h"
#include "shell/deals/DealsFrame.h"
#include "shell/deposit/DepositFrame.h"
#include "shell/messages/MessageFrame.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

using namespace testexchange;
using namespace viewtest;

namespace {

const QDateTime kMorning(QDate(2024, 4, 15), QTime(10, 30), Qt::UTC);

// Counts the refreshes the window sends to the views.
class TRefreshCounter : public QObject
{
public:
    explicit TRefreshCounter(std::initializer_list<IFrameView *> AViews)
    {
        for (IFrameView *view : AViews)
            if (view && view->Widget())
                view->Widget()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (int(e->type()) == WM_REFRESHDATA)
            ++count;
        return false;
    }
    int count = 0;
};

// The top frame without its poller: the tests hand the window its poll answers.
class TQuietTopFrame : public TTopFrame
{
public:
    using TTopFrame::TTopFrame;

protected:
    void CreatePeriodStatePoller() override {}
};

class MainFormViews : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ex.withMarket([](Market &m) {
            m.setNow(kMorning);
            m.messages = MessageLog();
            m.messages.traders = {{17, QStringLiteral("Иванов Иван"), QStringLiteral("ОАО «Зерно»"), {}}};
            m.messages.post(participant::System, participant::All, QStringLiteral("Сессия открыта"), kMorning);
            m.messages.post(17, participant::All, QStringLiteral("Добрый день"), kMorning);
            m.deposits = Deposits::numbered(5);
        });
        period.per_ID_Type_Period = 1;
        period.per_NCD_Sign = 1;
        session.s_ID_Stage_Session = 24;
        MakeForm();
    }

    void MakeForm()
    {
        TMainFormContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.PeriodData = &period;
        context.SessionData = &session;
        context.LogOff = [] {};
        context.SoftwareID = QStringLiteral("{GUID}");
        TMainFormViews views = DefaultMainFormViews();
        views.CreateTopFrame = [](QWidget *parent) { return new TQuietTopFrame(parent); };
        form = std::make_unique<TMainForm>(std::move(context), views);
        DeliverPosted();
    }

    void TearDown() override
    {
        form.reset();
        NewMessageCount = 0;
        ViewFixture::TearDown();
    }

    TDemandsFrame *Bids() const { return dynamic_cast<TDemandsFrame *>(form->DemandsFrame()); }
    TDealsFrame *Deals() const { return dynamic_cast<TDealsFrame *>(form->DealsFrame()); }
    // The rows of the list shown on `page`: the bids' or the deals'.
    int ListRows(int page) const
    {
        return page == TMainForm::pgDeals ? Deals()->DataModule()->cdsDeals.RecordCount()
                                          : Bids()->DataModule()->cdsDemands.RecordCount();
    }
    // A period of type `type` with the list of `page` shown and filled, then the server's stop:
    // the window stopped and the list emptied.
    void ShowListThenStop(int type, int page)
    {
        ASSERT_NE(Bids(), nullptr);
        ASSERT_NE(Deals(), nullptr);
        period.per_ID_Type_Period = type;
        PollAnswer();
        form->Pages()->setCurrentIndex(page);
        DeliverPosted();
        ASSERT_TRUE(testsupport::waitUntil([&] { return ListRows(page) > 0; }));
        SendMessage(form.get(), WM_STOPWORK);
        DeliverPosted();
        ASSERT_EQ(ListRows(page), 0);
        ASSERT_TRUE(form->IsServerStop());
    }

    // The window handles a poll answer.
    void PollAnswer()
    {
        form->WMRefreshData();
        DeliverPosted();
    }
    QString MessagesCaption() const { return form->Pages()->tabText(TMainForm::pgMessages); }

    TPeriodData period;
    TSessionData session;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormViews, UnreadCounterOnTheMessagesTab)
{
    ASSERT_NE(dynamic_cast<TMessageFrame *>(form->MessageFrame()), nullptr);
    ASSERT_NE(dynamic_cast<TDepositFrame *>(form->DepositFrame()), nullptr);
    // The two messages found at start are unread.
    EXPECT_EQ(MessagesCaption(), QStringLiteral("Сообщения (2)"));
    EXPECT_EQ(form->Pages()->tabBar()->tabTextColor(TMainForm::pgMessages), QColor(255, 0, 0));

    ex.withMarket([](Market &m) {
        m.messages.post(17, participant::All, QStringLiteral("Третье"), kMorning);
        m.messages.post(17, participant::All, QStringLiteral("Четвёртое"), kMorning);
    });
    PollAnswer();
    EXPECT_EQ(MessagesCaption(), QStringLiteral("Сообщения (4)"));
    PollAnswer(); // nothing new
    EXPECT_EQ(MessagesCaption(), QStringLiteral("Сообщения (4)"));

    // Opening the page reads them.
    form->Pages()->setCurrentIndex(TMainForm::pgMessages);
    DeliverPosted();
    EXPECT_EQ(MessagesCaption(), QStringLiteral("Сообщения"));
    ex.withMarket([](Market &m) { m.messages.post(17, participant::All, QStringLiteral("Пятое"), kMorning); });
    PollAnswer();
    EXPECT_EQ(MessagesCaption(), QStringLiteral("Сообщения"));
    auto *grid = form->MessageFrame()->Widget()->findChild<QTableWidget *>(QStringLiteral("sgMessages"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 5);
}

TEST_F(MainFormViews, FaultInTheMessagesViewStopsThePolling)
{
    PollAnswer();
    ASSERT_TRUE(form->PollingTimer()->isActive());
    ex.on(QStringLiteral("ReceiveMessage"), SoapReply::fault(QStringLiteral("Access violation")));
    PollAnswer();
    EXPECT_TRUE(form->IsServerStop());
    EXPECT_FALSE(form->PollingTimer()->isActive());
    EXPECT_TRUE(form->IsErrorStop());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MainFormViews, DepositPageIsRefreshedWithTheControlFlagAndItsFaultStopsThePolling)
{
    PollAnswer();
    EXPECT_TRUE(CallsOf(QStringLiteral("GetFirmDepositInfo")).empty()); // not while another page is shown
    form->Pages()->setCurrentIndex(TMainForm::pgDeposit);
    DeliverPosted();
    ASSERT_EQ(CallsOf(QStringLiteral("GetFirmDepositInfo")).size(), 1u);
    auto *deposit = dynamic_cast<TDepositFrame *>(form->DepositFrame());
    EXPECT_EQ(deposit->IsNeedControlDeposit(), 1);
    EXPECT_EQ(deposit->FirmsDepositInfo().size(), 5u);

    ex.on(QStringLiteral("GetFirmDepositInfo"), SoapReply::fault(QStringLiteral("Access violation")));
    PollAnswer();
    EXPECT_TRUE(form->IsServerStop());
    EXPECT_FALSE(form->PollingTimer()->isActive());
}

// A stop by a server-side error empties the lists of the period, and they stay empty while only
// poll answers come (one on its way, or the top frame's own at the end of the period's time): no
// view is asked again and the polling stays off. The trader's page change then resumes the work:
// polling on, and the list back.
TEST_F(MainFormViews, AStopKeepsTheEmptiedListsEmptyUntilAPageChange)
{
    const struct
    {
        const char *name;
        int type;
        int page;
    } cases[] = {{"the bids list", 1, TMainForm::pgDemands}, {"the deals list", 2, TMainForm::pgDeals}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = [&] { return ListRows(c.page); };
        ASSERT_NO_FATAL_FAILURE(ShowListThenStop(c.type, c.page));
        {
            TRefreshCounter refreshes({form->DemandsFrame(), form->DemandsThirdPeriodFrame(), form->DealsFrame(),
                                       form->DepositFrame(), form->MessageFrame()});
            PollAnswer();
            period.per_ID_Type_Period = 3; // a new period type would make its own view current
            PollAnswer();
            EXPECT_EQ(refreshes.count, 0);
            EXPECT_EQ(rows(), 0);
            EXPECT_EQ(form->Pages()->currentIndex(), c.page);
            EXPECT_FALSE(form->PollingTimer()->isActive());
        }

        // The trader turns to another page and back.
        period.per_ID_Type_Period = c.type;
        form->Pages()->setCurrentIndex(TMainForm::pgMessages);
        DeliverPosted();
        EXPECT_FALSE(form->IsServerStop());
        EXPECT_TRUE(form->PollingTimer()->isActive());
        form->Pages()->setCurrentIndex(c.page);
        DeliverPosted();
        EXPECT_TRUE(testsupport::waitUntil([&] { return rows() > 0; })) << "the list is back";
        // The next case starts from a window that was not stopped.
        form.reset();
        MakeForm();
    }
}

// A view's own request in a stopped window (a sort of the bids, a filter of the deals) resumes the
// work as a page change does: polling on, and the list that fills is refreshed by the polls that
// follow, not left standing.
TEST_F(MainFormViews, AViewsOwnRequestAfterAStopResumesTheWork)
{
    const struct
    {
        const char *name;
        int type;
        int page;
        const char *operation; // the list's
    } cases[] = {{"a sort of the bids", 1, TMainForm::pgDemands, "GetFilterDemandsNew"},
                 {"a filter of the deals", 2, TMainForm::pgDeals, "GetDealsListNew"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = [&] { return ListRows(c.page); };
        ASSERT_NO_FATAL_FAILURE(ShowListThenStop(c.type, c.page));

        if (c.page == TMainForm::pgDeals) {
            auto *filter = Deals()->findChild<QComboBox *>(QStringLiteral("cbDealFilter"));
            ASSERT_NE(filter, nullptr);
            filter->setCurrentIndex(1);
        } else {
            Bids()->cbbOrder->setCurrentIndex(1);
            Bids()->cbbOrderClick();
        }
        DeliverPosted();
        EXPECT_FALSE(form->IsServerStop());
        EXPECT_TRUE(form->PollingTimer()->isActive());
        if (c.page == TMainForm::pgDemands) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return rows() > 0; })) << "the list is back";
        }
        // Not left standing: the next poll asks the list again.
        const int asked = ex.callCount(QString::fromLatin1(c.operation));
        PollAnswer();
        EXPECT_TRUE(testsupport::waitUntil([&] { return ex.callCount(QString::fromLatin1(c.operation)) > asked; }))
            << "the next poll asks the list again";
        form.reset();
        MakeForm();
    }
}

TEST_F(MainFormViews, TheThirdPeriodShowsItsBidsPageWithTheDecisionsBound)
{
    auto *third = dynamic_cast<TDemandsThirdPeriodFrame *>(form->DemandsThirdPeriodFrame());
    ASSERT_NE(third, nullptr);
    PendingThirdFilterIndex = 1;
    period.per_ID_Type_Period = 3;
    PollAnswer();
    EXPECT_TRUE(form->Pages()->isTabVisible(TMainForm::pgDemandsThird));
    EXPECT_FALSE(form->Pages()->isTabVisible(TMainForm::pgDemands));
    EXPECT_EQ(form->Pages()->currentIndex(), int(TMainForm::pgDemandsThird));
    EXPECT_EQ(third->cbDemandFilterThird->currentIndex(), 1);
    EXPECT_EQ(PendingThirdFilterIndex, 0);
    // The window binds the decision items: with no counter-bid shown the trader is told.
    third->btnDopuskUnlock->click();
    third->btnUnRejected->click();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Нет встречных заявок для допуска"),
                                            QStringLiteral("Нет встречных заявок для отклонения")}));
}

} // namespace
