// The current-period bids view: its rules as tables of cases (page label, buttons by direction
// and period type, filter items and types, row looks), and the view with its data module against
// the test exchange (pages, filters, the error routes and what it posts to the main form).

#include "BidReferenceData.h"
#include "BidsViewFixture.h"

#include "bids/BidPeriod.h"
#include "shell/reference/ReferenceRows.h"
#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandInfoPanel.h"
#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsGrid.h"
#include "bids/workers/BidTables.h"
#include "bids/view/DemandsThirdViewRules.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/workers/BidRules.h"
#include "core/ClientGlobals.h"
#include "core/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/WindowMessages.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <type_traits>

using namespace bidtest;
using namespace testexchange;

namespace {

// ---- rules

struct PageCase
{
    int total, page, delivered, rows;
    const char *text;
    bool previous, next;
};

TEST(DemandsViewRules, PageLabelAndButtons)
{
    const PageCase cases[] = {
        {0, 1, 0, 10, "0", false, false},
        {1, 1, 1, 10, "1", false, false},
        {7, 1, 7, 10, "1-7", false, false},       // one page: both off
        {26, 1, 10, 10, "1-10", false, true},
        {26, 2, 10, 10, "11-20", true, true},
        {26, 3, 6, 10, "21-26", true, false},     // the start counts full pages, not the 6 rows
        {20, 2, 10, 10, "11-20", true, false},
    };
    for (const PageCase &c : cases) {
        const TPageView v = PageViewFor(c.total, c.page, c.delivered, c.rows);
        EXPECT_EQ(v.text, QString::fromLatin1(c.text)) << c.total << "/" << c.page;
        EXPECT_EQ(v.previousEnabled, c.previous) << c.total << "/" << c.page;
        EXPECT_EQ(v.nextEnabled, c.next) << c.total << "/" << c.page;
    }
}

TEST(DemandsViewRules, ButtonsByDirectionAndPeriodType)
{
    struct Case
    {
        TTraderSide side;
        int period;
        // edit, add, alter, info, cross: 1 shown, 0 hidden
        int edit, add, alter, info, cross;
        std::optional<TDemandButtonsVisibility::TAnalogStep> analog; // empty: the button is left
    };
    constexpr TTraderSide B = TTraderSide::Buyer, S = TTraderSide::Seller;
    using enum TDemandButtonsVisibility::TAnalogStep;
    const Case cases[] = {
        {B, 1, 0, 0, 0, 1, 0, Hide}, {B, 2, 0, 1, 1, 1, 1, ByOpenMode}, {B, 3, 0, 0, 0, 1, 0, Hide},
        {B, 4, 0, 1, 0, 1, 0, Info}, {S, 1, 1, 0, 0, 1, 0, {}},        {S, 2, 0, 0, 0, 1, 1, Info},
        {S, 3, 0, 0, 0, 0, 0, {}},   {S, 4, 0, 0, 0, 1, 0, Info},
    };
    for (const Case &c : cases) {
        const TDemandButtonsVisibility b = DemandButtonsFor(c.side, c.period);
        ASSERT_TRUE(b.known);
        const int direction = int(c.side);
        EXPECT_EQ(*b.edit, c.edit == 1) << direction << "/" << c.period;
        EXPECT_EQ(*b.add, c.add == 1) << direction << "/" << c.period;
        EXPECT_EQ(*b.addAlter, c.alter == 1) << direction << "/" << c.period;
        EXPECT_EQ(*b.info, c.info == 1) << direction << "/" << c.period;
        EXPECT_EQ(*b.cross, c.cross == 1) << direction << "/" << c.period;
        EXPECT_EQ(b.analog, c.analog) << direction << "/" << c.period;
    }
    // The buyer's delete button is left as it is in period 2; unknown pairs change nothing.
    EXPECT_FALSE(DemandButtonsFor(B, 2).delAlter.has_value());
    EXPECT_FALSE(DemandButtonsFor(TTraderSide::None, 2).known);
    EXPECT_FALSE(DemandButtonsFor(B, 5).known);
}

// The header's direction and the trader's side are types that do not mix: each rule takes the one
// it reads, the two cannot be compared or assigned, and TraderSideIn is the one way from the
// header's direction to the side.
template <class A, class B>
concept ComparableWith = requires(const A &a, const B &b) { a == b; };
static_assert(!std::is_convertible_v<TDirection, TTraderSide> && !std::is_convertible_v<TTraderSide, TDirection>);
static_assert(!std::is_assignable_v<TTraderSide &, TDirection> && !std::is_assignable_v<TDirection &, TTraderSide>);
static_assert(!ComparableWith<TDirection, TTraderSide> && !ComparableWith<TTraderSide, TDirection>);
static_assert(std::is_same_v<decltype(TraderDirection), TTraderSide>);
static_assert(std::is_same_v<decltype(TThirdPanelInput::side), TTraderSide>);
static_assert(std::is_invocable_v<decltype(&DemandButtonsFor), TTraderSide, int>
              && !std::is_invocable_v<decltype(&DemandButtonsFor), TDirection, int>);
static_assert(std::is_invocable_v<decltype(&ThirdDirectionLook), TTraderSide, TSessionType, bool>
              && !std::is_invocable_v<decltype(&ThirdDirectionLook), TDirection, TSessionType, bool>);
static_assert(std::is_invocable_v<decltype(&SelectDemandsOperation), int, TTraderSide>
              && !std::is_invocable_v<decltype(&SelectDemandsOperation), int, TDirection>);
static_assert(std::is_invocable_v<decltype(&DemandFilterItems), TDirection, TSessionType>
              && !std::is_invocable_v<decltype(&DemandFilterItems), TTraderSide, TSessionType>);
static_assert(std::is_invocable_v<decltype(&ThirdDemandFilterPreselect), TDirection, TSessionType>
              && !std::is_invocable_v<decltype(&ThirdDemandFilterPreselect), TTraderSide, TSessionType>);

TEST(DemandsViewRules, TheSideIsTheHeadersInABuySessionAndTheOtherInASellSession)
{
    struct Case
    {
        int sessionType, naprav; // as the exchange sends them
        TTraderSide side;
    };
    using enum TTraderSide;
    const Case cases[] = {{0, 1, Buyer}, {0, 2, Seller}, {7, 1, Seller}, {7, 2, Buyer},
                          // a direction or session type of no name: none
                          {0, 0, None}, {7, 0, None}, {0, 3, None}, {7, 3, None}, {3, 1, None}};
    for (const Case &c : cases)
        EXPECT_EQ(TraderSideIn(SessionTypeFromWire(c.sessionType), DirectionFromWire(c.naprav)), c.side)
            << c.sessionType << "/" << c.naprav;
}

TEST(DemandsViewRules, FilterItemsAndTypes)
{
    const auto captions = [](const QVector<TDemandFilterItem> &items) {
        QStringList out;
        for (const auto &i : items)
            out << i.caption + QLatin1Char('=') + QString::number(i.code);
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(captions(DemandFilterItems(TDirection::Buyer, TSessionType::SellBids)), QStringLiteral("Все=0,Свои на покупку=2,За государственные средства=4,Наблюдаемые=5"));
    EXPECT_EQ(captions(DemandFilterItems(TDirection::Seller, TSessionType::BuyBids)), QStringLiteral("Все=0,Свои на продажу=1,Наблюдаемые=5"));
    EXPECT_EQ(DemandFilterType(1, 2), 21);
    EXPECT_EQ(DemandFilterType(1, std::nullopt), 1);
    EXPECT_EQ(DemandFilterType(0, 1), 10);
}

TEST(DemandsViewRules, RowLooks)
{
    const QColor own(46, 119, 28), edited(192, 64, 64);
    EXPECT_EQ(DemandRowLook(7, 0, 7, false)->text, own);
    EXPECT_EQ(DemandRowLook(7, 1, 7, false)->text, edited);
    EXPECT_EQ(DemandRowLook(8, 1, 7, false)->background, QColor(192, 192, 192));
    EXPECT_FALSE(DemandRowLook(8, 0, 7, false).has_value());
    EXPECT_EQ(DemandRowLook(7, 0, 7, true)->text, QColor(255, 255, 128));
    EXPECT_EQ(DemandRowLook(8, 1, 7, true)->text, QColor(192, 192, 255));
    EXPECT_EQ(DemandRowLook(8, 0, 7, true)->text, QColor(Qt::white));
    EXPECT_FALSE(DemandRowLook(std::nullopt, 0, 7, true).has_value()); // no integers: the grid's own
}

// The list grid keeps the pictures of its cells: they show the same pixels as the cells painted
// anew by the style, in every look (own, corrected, focused, plain), with wrapped and elided
// names and status pictures, also when the pictures are taken from the store and after a reload
// changed values and moved rows.
TEST(DemandsGrid, KeptCellPicturesShowWhatTheStylePaints)
{
    TMemTable list;
    bidtables::Define(list, bidtables::Demands(TBidPeriod::Current));
    const auto page = [&](const QString &renamed, int gone) {
        auto t = std::make_unique<TMemTable>();
        bidtables::Define(*t, bidtables::Demands(TBidPeriod::Current));
        for (int lot = 1; lot <= 30; ++lot) {
            if (lot == gone)
                continue;
            t->Append();
            if (lot != 4)
                t->FieldByName("IdImage").SetAsInteger(lot % 10);
            t->FieldByName("NumLot").SetAsInteger(lot);
            t->FieldByName("IdDemand").SetAsInteger(900 + lot);
            t->FieldByName("NameGood").SetAsString(
                lot == 2 ? renamed
                : lot % 3 == 0
                    ? QStringLiteral("Пшеница продовольственная %1 класс ГОСТ 9353-2016 урожай 2025 года, партия %2 из элеватора")
                          .arg(lot % 4 + 1)
                          .arg(lot * 37)
                    : QStringLiteral("Ячмень %1").arg(lot));
            t->FieldByName("Sort").SetAsString(QStringLiteral("%1 класс").arg(lot % 4 + 1));
            t->FieldByName("PrCorrect").SetAsInteger(lot % 5 == 0);
            t->FieldByName("IdTrader").SetAsInteger(lot % 3 == 1 ? 1001 : 1002);
            t->FieldByName("DeliveryCondition").SetAsString(QStringLiteral("франко-вагон станция отправления %1").arg(lot));
            t->FieldByName("IdUslPost").SetAsString(QStringLiteral("FCA"));
            t->FieldByName("LotValue").SetAsFloat(50 + lot);
            t->FieldByName("EdIzm").SetAsString(QStringLiteral("т"));
            t->FieldByName("GoodPrice").SetAsString(QStringLiteral("%1,5").arg(400 + lot));
            t->FieldByName("PriceWithAct").SetAsString(QStringLiteral("%1,6").arg(480 + lot));
            t->FieldByName("Valuta").SetAsString(QStringLiteral("BYN"));
            t->FieldByName("Cost").SetAsFloat(24000.25 + lot);
            t->FieldByName("Time").SetAsString(QStringLiteral("1/0:%1:05").arg(lot, 2, 10, QLatin1Char('0')));
            t->Post();
        }
        return t;
    };
    list.CopyFrom(*page(QStringLiteral("Рожь"), 0));
    TMemTableModel model(&list);
    std::unique_ptr<QTableView> grid(NewDemandsGrid(nullptr));
    BindDemandsGrid(
        grid.get(), &model, [] { return 1001; },
        [](const TMemTable &t, int pos, int) {
            return t.StringAt(pos, t.FieldIndex(QStringLiteral("IdUslPost"))) + QLatin1Char(' ') +
                   t.StringAt(pos, t.FieldIndex(QStringLiteral("DeliveryCondition")));
        },
        false);
    grid->resize(1000, 560);
    grid->show();
    list.SetRecNo(6);
    const auto same = [&](const char *what) -> QImage {
        SCOPED_TRACE(what);
        QCoreApplication::processEvents();
        const QImage kept = grid->grab().toImage();
        const QImage again = grid->grab().toImage(); // from the store
        KeepDemandsGridPictures(grid.get(), false);
        const QImage direct = grid->grab().toImage();
        KeepDemandsGridPictures(grid.get(), true);
        EXPECT_FALSE(direct.isNull());
        EXPECT_TRUE(kept == direct);
        EXPECT_TRUE(again == direct);
        return direct;
    };
    const QImage first = same("the page");
    list.MergeFrom(*page(QStringLiteral("Рожь озимая продовольственная 3 класс ГОСТ урожай 2025 года, партия 77 из элеватора"), 3),
                   QStringLiteral("NumLot"));
    const QImage second = same("reloaded: a name changed, a lot gone");
    EXPECT_FALSE(first == second);
    list.SetRecNo(2);
    same("the focus moved");
}

TEST(DemandsViewRules, AnalogButton)
{
    using enum TInfoPanelMode;
    using enum TSessionType;
    EXPECT_FALSE(AnalogButtonVisible(BuyBids, 2, true, false, Info, false, false));
    EXPECT_FALSE(AnalogButtonVisible(SellBids, 2, false, false, Info, false, false));
    EXPECT_TRUE(AnalogButtonVisible(SellBids, 2, true, false, Info, false, false));
    EXPECT_TRUE(AnalogButtonVisible(SellBids, 2, true, true, Counter, true, true));
    EXPECT_FALSE(AnalogButtonVisible(SellBids, 2, true, true, BidOnLot, true, true));
    EXPECT_TRUE(AnalogButtonVisible(SellBids, 4, true, false, Correct, false, false));
}

// ---- the view against the exchange

class DemandsView : public BidsViewFixture<TDemandsFrame>
{
protected:
    // The demo trader, a buyer, in the current period.
    DemandsView() : BidsViewFixture({.periodType = 2, .trader = 1001, .direction = 1, .groupAnalogues = false}) {}

    void SetUp() override
    {
        BidsViewFixture::SetUp();
        context.ReferenceData = &references.data;
        context.GetExchangeTime = [](TDateTime &t) { t = EncodeDate(2026, 12, 12) + EncodeTime(9, 4, 56); };
        MakeView(QSize(1280, 900));
    }
    bool listedAfter(const std::function<void()> &action)
    {
        TDemandsDataModule *dm = frame->DataModule();
        const int calls = ex.callCount();
        action();
        // The answer to this very question: a request it superseded may end (unanswered) first.
        return waitUntil([&] { return ex.callCount() > calls && dm->FDemandsIsRunning == 0 && dm->ListAnswered(); });
    }
    std::vector<SoapRequest> listCalls() const
    {
        std::vector<SoapRequest> out;
        for (const auto &c : ex.calls())
            if (c.operation.contains(QLatin1String("FilterDemandsNew")))
                out.push_back(c);
        return out;
    }

    TBidReferences references;
};

// The view takes the session's type from the session data it is handed, once: a sell-bid session
// reads as one in its captions, its filter, its panel and its list's questions (the own buy bids
// are asked in the buyer's direction) even where the client-wide variable says otherwise.
TEST_F(DemandsView, TheSessionTypeIsTheContextsSession)
{
    SessionTypeID = TSessionType::BuyBids; // the context's session is one of sell bids
    MakeView(QSize(1280, 900));
    EXPECT_EQ(frame->btnAddDemand->text(), QStringLiteral("Заявка на продажу"));
    EXPECT_EQ(frame->lblLegendSelfDemand->text(), QStringLiteral("- Своя заявка на продажу"));
    EXPECT_GE(frame->cbDemandFilter->findText(QStringLiteral("За государственные средства")), 0);
    EXPECT_FALSE(frame->InfoPanel()->GridDemandInfo->RowVisible(QStringLiteral("GridDemandInfoSort")));
    ASSERT_TRUE(PageLoaded());

    frame->btnAddDemandClick();
    EXPECT_EQ(frame->lblNameInfo->text(), QStringLiteral("Заявка на продажу"));

    const int ownBuy = frame->cbDemandFilter->findText(QStringLiteral("Свои на покупку"));
    ASSERT_GE(ownBuy, 0);
    frame->cbDemandFilter->setCurrentIndex(ownBuy);
    ASSERT_TRUE(listedAfter([&] { frame->DemandFilterChange(); }));
    ASSERT_EQ(listCalls().back().operation, QStringLiteral("GetOwnBuyFilterDemandsNew"));
    EXPECT_EQ(listCalls().back().intParam(QStringLiteral("v_Naprav")), ToWire(TDirection::Buyer));
}

// The reference list of currencies loads in the background after the views are set up: until it
// arrives the start-up chain's currencies are offered, then the list's, the chosen one kept.
TEST_F(DemandsView, DisplayCurrenciesFollowTheReferenceListOnceItArrives)
{
    TMemTable valuta;
    ValutaRowLayout().DefineFields(valuta);
    references.data.Valuta = &valuta;
    MakeView(QSize(1280, 900));
    QComboBox *box = frame->LCBValutaFiltr;
    ASSERT_GT(CurrencyList.size(), 4);
    EXPECT_EQ(box->count(), CurrencyList.size() / 4);
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("000"));

    ValutaRowLayout().Append(valuta, {QStringLiteral("000"), QStringLiteral("Валюта заявки")});
    ValutaRowLayout().Append(valuta, {QStringLiteral("933"), QStringLiteral("BYN")});
    ASSERT_TRUE(PageLoaded());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Валюта заявки"));
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("000"));
    frame.reset();
    references.data.Valuta = nullptr;
}

TEST_F(DemandsView, PagesTheListWithCountAndLabel)
{
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    EXPECT_EQ(frame->pCountDemands->text(), QStringLiteral("26"));
    EXPECT_EQ(frame->pCurDemands->text(), QStringLiteral("1-10"));
    EXPECT_FALSE(frame->btnPreviousLot->isEnabled());
    EXPECT_TRUE(frame->btnNextLot->isEnabled());
    EXPECT_EQ(frame->lblRefreshTime->text(), QStringLiteral("09:04:56"));
    EXPECT_EQ(frame->DemandsGrid()->model()->rowCount(), 10);
    EXPECT_EQ(frame->DemandsGrid()->model()->columnCount(), 13);
    // The cost reads as money.
    const TMemTable &list = frame->DataModule()->cdsDemands;
    EXPECT_EQ(frame->DemandsGrid()->model()->index(0, 11).data().toString(),
              FormatFloat(u",0.00", list.FloatAt(0, list.FieldIndex(QStringLiteral("Cost")))));
    // The "Сорт" column is hidden in a sell-bid session, the analog column without analogs.
    EXPECT_TRUE(frame->DemandsGrid()->isColumnHidden(4));
    EXPECT_TRUE(frame->DemandsGrid()->isColumnHidden(1));

    ASSERT_TRUE(listedAfter([&] { frame->btnNextLot->click(); }));
    ASSERT_TRUE(listedAfter([&] { frame->btnNextLot->click(); }));
    drainEvents();
    EXPECT_EQ(frame->pCurDemands->text(), QStringLiteral("21-26"));
    EXPECT_TRUE(frame->btnPreviousLot->isEnabled());
    EXPECT_FALSE(frame->btnNextLot->isEnabled());
    ASSERT_TRUE(listedAfter([&] { frame->btnPreviousLot->click(); }));
    drainEvents();
    EXPECT_EQ(frame->pCurDemands->text(), QStringLiteral("11-20"));
}

// "<<" goes back a page only from a later page: on the first it asks the server nothing.
TEST_F(DemandsView, PreviousPageOnTheFirstPageAsksNothing)
{
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    frame->btnPreviousLotClick();
    // A new question would leave the shown list unanswered at once.
    EXPECT_TRUE(frame->DataModule()->ListAnswered());
    EXPECT_EQ(frame->DataModule()->FrameNum(), 1);
    drainEvents();
    EXPECT_EQ(frame->pCurDemands->text(), QStringLiteral("1-10"));
}

TEST_F(DemandsView, FiltersSearchAndOrderReachTheListCall)
{
    ASSERT_TRUE(PageLoaded());
    // "Свои на покупку" (2) with the analog box on "Аналоги" (2): type 22 with the trader's id.
    frame->cbDemandFilter->setCurrentIndex(1);
    frame->cbDemandFilterAnalog->setCurrentIndex(1);
    frame->cbDemandFilterAnalog->show();
    ASSERT_TRUE(listedAfter([&] { frame->DemandFilterChange(); }));
    EXPECT_EQ(listCalls().back().operation, QStringLiteral("GetOwnBuyFilterDemandsNew"));
    EXPECT_EQ(listCalls().back().intParam(QStringLiteral("v_Flt")), 22);
    EXPECT_EQ(PendingThirdFilterIndex, 1);

    frame->cbDemandFilter->setCurrentIndex(0);
    frame->cbDemandFilterAnalog->setCurrentIndex(0);
    ASSERT_TRUE(listedAfter([&] { frame->DemandFilterChange(); }));
    frame->meFilterNameGood->setText(QStringLiteral("рожь"));
    frame->cbbOrder->setCurrentIndex(4);
    ASSERT_TRUE(listedAfter([&] { frame->btnApplyFilter->click(); }));
    EXPECT_EQ(listCalls().back().text(QStringLiteral("v_Name_Good")), QStringLiteral("%рожь%"));
    EXPECT_EQ(listCalls().back().intParam(QStringLiteral("v_OrderBy")), 4);
    ASSERT_TRUE(listedAfter([&] { frame->btnClearFilter->click(); }));
    EXPECT_TRUE(frame->meFilterNameGood->text().isEmpty());
    EXPECT_EQ(listCalls().back().text(QStringLiteral("v_Name_Good")), QStringLiteral("%%"));
    EXPECT_EQ(listCalls().back().intParam(QStringLiteral("v_OrderBy")), 0);
}

TEST_F(DemandsView, ButtonsFollowTheDirectionAndPeriod)
{
    TraderDirection = TTraderSide::Buyer;
    period.per_ID_Type_Period = 3;
    frame->ApplyPeriodState();
    EXPECT_TRUE(frame->btnInfoDemand->isVisibleTo(frame.get()));
    for (QPushButton *b : {frame->btnEditDemand, frame->btnAddDemand, frame->btnAddAlterDemand, frame->btnCrossDemand,
                           frame->cxBtnDelAlter})
        EXPECT_FALSE(b->isVisibleTo(frame.get())) << b->objectName().toStdString();
    TraderDirection = TTraderSide::Seller;
    frame->ApplyPeriodState();
    EXPECT_FALSE(frame->btnInfoDemand->isVisibleTo(frame.get()));
    // The countdown runs only while the period is active.
    period.per_ID_State = 2;
    frame->ApplyPeriodState();
    EXPECT_FALSE(frame->UpdateTimer()->isActive());
    period.per_ID_State = 3;
    frame->ApplyPeriodState();
    EXPECT_TRUE(frame->UpdateTimer()->isActive());
}

TEST_F(DemandsView, ErrorsAreRoutedAndUnlockWithStatusZero)
{
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    sink.posted.clear();

    // A Fault stops the work, then is shown; the unlock reports nothing placed.
    frame->SetMessage(2);
    ex.on(QStringLiteral("GetFilterDemandsNew"), SoapReply::fault(QStringLiteral("Сбой сервера")));
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    drainEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Сбой сервера")});
    ASSERT_FALSE(sink.posted.empty());
    EXPECT_EQ(sink.posted.front().msg, WM_STOPWORK);
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{0});
    EXPECT_TRUE(transportErrors.empty());

    // A transport failure goes to the main form's callback, without a box.
    dialogs.clear();
    sink.posted.clear();
    ex.on(QStringLiteral("GetFilterDemandsNew"), SoapReply::httpStatus(503));
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(waitUntil([&] { return !transportErrors.empty(); }));
    drainEvents();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(sink.WParams(WM_STOPWORK).empty());
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{0});
}

TEST_F(DemandsView, LockDisablesTheBidControlsAndUnlockPostsTheStatus)
{
    frame->SetMessage(3);
    frame->LockInterface(true);
    EXPECT_FALSE(frame->btnAddDemand->isEnabled());
    EXPECT_FALSE(frame->btnEditDemandInfo->isEnabled());
    frame->LockInterface(false);
    drainEvents();
    EXPECT_TRUE(frame->btnAddDemand->isEnabled());
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{3});
}

TEST_F(DemandsView, ClearDataEmptiesTheList)
{
    ASSERT_TRUE(PageLoaded());
    SendMessage(frame.get(), WM_CLEARDATA);
    EXPECT_EQ(frame->DemandsGrid()->model()->rowCount(), 0);
}

TEST_F(DemandsView, SubmitOfABidPostsItsStatusAndADeclinedOneNothing)
{
    TraderDirection = TTraderSide::Buyer;
    ASSERT_TRUE(PageLoaded());
    TDemandsDataModule *dm = frame->DataModule();
    const auto openLot = [&] {
        dm->cdsDemands.SetRecNo(2);
        const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        frame->OpenInfoPanel(TInfoPanelMode::BidOnLot);
        return waitUntil([&] {
            return dm->FDemandInfoIsRunning == 0 && !dm->cdsDemandInfo.IsEmpty()
                && dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id;
        }) ? id : 0;
    };
    const int id = openLot();
    ASSERT_GT(id, 0);
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idDemand == id) {
                l.buyCount = 0;
                l.idTraderBuy = 0;
            }
    });
    drainEvents();
    sink.posted.clear();
    frame->btnEditDemandInfo->click();
    ASSERT_TRUE(waitUntil([&] { return !sink.WParams(WM_DEMANDSTATUS).empty(); }));
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{2});
    EXPECT_TRUE(frame->btnAddDemand->isEnabled());

    // Another trader leads now: the exchange asks, the trader says No, nothing is placed.
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idDemand == id)
                l.idTraderBuy = 1002;
    });
    ASSERT_EQ(openLot(), id);
    drainEvents();
    sink.posted.clear();
    dialogs.enqueue(mrNo);
    frame->btnEditDemandInfo->click();
    ASSERT_TRUE(waitUntil([&] { return !sink.WParams(WM_DEMANDSTATUS).empty(); }));
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{0});

    // Outside an active period nothing is sent.
    period.per_ID_State = 2;
    dialogs.clear();
    frame->btnEditDemandInfo->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Период не активен")});
}

// The exchange's clock as both sides read it: the test exchange answers at this moment and the
// client's countdown counts from it, until the test moves it on. The market's clock starts there.
std::atomic<qint64> g_exchangeUtcMs{0};

class THeldExchangeClock
{
public:
    explicit THeldExchangeClock(TestExchange &ex) : m_ex(ex)
    {
        g_exchangeUtcMs = ex.withMarket([](Market &m) { return m.now().toMSecsSinceEpoch(); });
        SetServerClockSource([] { return QDateTime::fromMSecsSinceEpoch(g_exchangeUtcMs, Qt::UTC); });
    }
    ~THeldExchangeClock() { SetServerClockSource(nullptr); }
    THeldExchangeClock(const THeldExchangeClock &) = delete;
    THeldExchangeClock &operator=(const THeldExchangeClock &) = delete;

    void advance(std::chrono::milliseconds by, bool exchangeToo = true)
    {
        if (exchangeToo)
            m_ex.withMarket([by](Market &m) { m.advance(by); });
        g_exchangeUtcMs += by.count();
    }

private:
    TestExchange &m_ex;
};

// What a view that repaints only the announced cells shows: the texts of the cells, brought up to
// date by each dataChanged alone. An announced cell whose text did not change is needless; a cell
// whose text changed and shows the old one was missed. Whatever runs between (a reload, the
// countdown's own timer), the view must end up showing what the model holds.
class TRepaintedCells
{
public:
    explicit TRepaintedCells(QAbstractItemModel *model) : m_model(model), m_shown(texts())
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_receiver,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             ranges.push_back({from.row(), to.row(), from.column(), to.column()});
                             for (int r = from.row(); r <= to.row(); ++r)
                                 for (int c = from.column(); c <= to.column(); ++c) {
                                     const QString now = m_model->index(r, c).data().toString();
                                     QString &shown = m_shown[std::size_t(r)][std::size_t(c)];
                                     if (now == shown)
                                         needless.emplace_back(r, c);
                                     else
                                         repainted.emplace(r, c);
                                     shown = now;
                                 }
                         });
    }

    struct Range
    {
        int firstRow, lastRow, firstColumn, lastColumn;
        bool operator==(const Range &) const = default;
        friend void PrintTo(const Range &r, std::ostream *os)
        {
            *os << "rows " << r.firstRow << "-" << r.lastRow << ", columns " << r.firstColumn << "-" << r.lastColumn;
        }
    };
    std::vector<Range> ranges;                 // the announcements, in order
    std::set<std::pair<int, int>> repainted;   // the cells that changed, announced
    std::vector<std::pair<int, int>> needless; // the cells announced that had not changed

    // The cells that show other texts than the model holds.
    std::vector<std::pair<int, int>> missed() const
    {
        std::vector<std::pair<int, int>> out;
        const auto now = texts();
        for (std::size_t r = 0; r < now.size(); ++r)
            for (std::size_t c = 0; c < now[r].size(); ++c)
                if (now[r][c] != m_shown[r][c])
                    out.emplace_back(int(r), int(c));
        return out;
    }
    void clear()
    {
        ranges.clear();
        repainted.clear();
        needless.clear();
    }

private:
    std::vector<std::vector<QString>> texts() const
    {
        std::vector<std::vector<QString>> out(std::size_t(m_model->rowCount()));
        for (int r = 0; r < m_model->rowCount(); ++r)
            for (int c = 0; c < m_model->columnCount(); ++c)
                out[std::size_t(r)].push_back(m_model->index(r, c).data().toString());
        return out;
    }

    QAbstractItemModel *m_model;
    std::vector<std::vector<QString>> m_shown;
    QObject m_receiver;
};

// The poll's reload of the same page and the countdown's tick announce the cells that changed and
// no others: a reload the runs of neighbouring rows that changed the same cells, one range each
// (a row whole when a column that writes its text from other fields changed, as money does), a
// tick each countdown by itself. No reset; the focused lot stays focused and the list where it was
// scrolled to. The clock the countdowns read is held, so that how long a reload takes changes
// nothing.
TEST_F(DemandsView, AReloadAndATickChangeOnlyTheCellsThatChanged)
{
    THeldExchangeClock clock(ex);
    frame->resize(1280, 500);
    frame->show();
    drainEvents();
    // All 26 on one page, more than the grid shows: a page to scroll.
    frame->DataModule()->SetRowsPerPage(26);
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    QTableView *grid = frame->DemandsGrid();
    QAbstractItemModel *model = grid->model();
    ASSERT_EQ(model->rowCount(), 26);
    grid->setCurrentIndex(model->index(12, 3));
    TMemTable &list = frame->DataModule()->cdsDemands;
    const int focusedLot = list.FieldByName(QStringLiteral("NumLot")).AsInteger();
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 4);
    grid->verticalScrollBar()->setValue(4);
    const int fLot = list.FieldIndex(QStringLiteral("NumLot"));
    const std::set<int> changedLots{list.IntegerAt(3, fLot), list.IntegerAt(4, fLot), list.IntegerAt(7, fLot)};
    const auto changeLots = [&](const std::function<void(Lot &)> &change) {
        return ex.withMarket([&](Market &m) {
            for (Lot &lot : m.bids.lots)
                if (changedLots.count(lot.numLot))
                    change(lot);
            return true;
        });
    };
    ASSERT_TRUE(changeLots([](Lot &lot) { lot.edIzm = QStringLiteral("кг"); }));

    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    TRepaintedCells cells(model);
    const int unit = 7, time = 12;
    const auto expectKept = [&](bool wholeRowsAllowed = false) {
        EXPECT_EQ(reset.size(), 0);
        EXPECT_EQ(inserted.size(), 0);
        EXPECT_EQ(removed.size(), 0);
        EXPECT_EQ(list.FieldByName(QStringLiteral("NumLot")).AsInteger(), focusedLot);
        EXPECT_EQ(grid->currentIndex().row(), list.RecNo() - 1);
        EXPECT_EQ(grid->verticalScrollBar()->value(), 4);
        if (!wholeRowsAllowed) {
            EXPECT_EQ(cells.needless, (std::vector<std::pair<int, int>>{}));
        }
        EXPECT_EQ(cells.missed(), (std::vector<std::pair<int, int>>{}));
    };

    // The same moment: the three units alone, the two neighbours as one range.
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    expectKept();
    using Range = TRepaintedCells::Range;
    EXPECT_EQ(cells.ranges, (std::vector<Range>{{3, 4, unit, unit}, {7, 7, unit, unit}}));

    // A volume moves the lot's money with it, and money columns write their text from more than
    // their own field: each changed row is announced whole, one range a row, and nothing else.
    cells.clear();
    ASSERT_TRUE(changeLots([](Lot &lot) { lot.lotValue += 1; }));
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    expectKept(true);
    const int last = model->columnCount() - 1;
    EXPECT_EQ(cells.ranges, (std::vector<Range>{{3, 3, 0, last}, {4, 4, 0, last}, {7, 7, 0, last}}));

    // A second later on both clocks: the running countdowns, whether the view's own tick or the
    // reload brings them.
    cells.clear();
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    expectKept();
    EXPECT_FALSE(cells.repainted.empty());
    for (const auto &[row, column] : cells.repainted)
        EXPECT_EQ(column, time) << row;

    // A countdown's tick a second later still: only countdown cells, one by one.
    cells.clear();
    clock.advance(std::chrono::seconds(1), false);
    frame->UpdateTimerTick();
    expectKept();
    EXPECT_FALSE(cells.ranges.empty());
    for (const Range &r : cells.ranges)
        EXPECT_EQ(r, (Range{r.firstRow, r.firstRow, time, time}));
}

// A view first reloaded on a hidden tab asks its list once its page is shown, for the rows its
// grid shows whole, not first for the one row of the client-wide count.
TEST_F(DemandsView, AViewReloadedOnAHiddenTabAsksOnceItsPageIsShown)
{
    frame.reset();
    ExpectOneListOfItsRowsOnceItsTabIsShown([this] { MakeView(QSize(1280, 900)); });
}

// The list's page is the rows its grid shows whole, on either screen.
TEST_F(DemandsView, APageIsTheRowsItsGridShowsWhole)
{
    MoreLots(3);
    frame->show();
    ExpectAPageOfItsRowsOnEitherScreen();
}

// The bid the trader works on stays in sight when a panel opens or closes beside the list.
TEST_F(DemandsView, TheFocusedBidStaysInSightAsTheGridResizes)
{
    MoreLots(3);
    frame->show();
    ExpectTheFocusedBidStaysInSightAsItsGridResizes();
}

// Amounts and the running countdown ("00/0:00:59") show on one line at both sizes: never broken at
// the "/", never cut.
TEST_F(DemandsView, AmountsAndTheCountdownShowOnOneLine)
{
    MoreLots(3);
    frame->show();
    for (const TScreenPage &screen : kScreenPages) {
        SCOPED_TRACE(screen.name);
        frame->resize(screen.page);
        ASSERT_TRUE(PageOfItsRows());
        // The bid's panel open beside the list leaves the list its least width.
        if (frame->DemandsGrid()->width() > screen.page.width() / 2)
            frame->btnInfoDemandClick();
        drainEvents();
        period.per_ID_State = 3;
        frame->UpdateTimerTick();
        drainEvents();
        QTableView *grid = frame->DemandsGrid();
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.font = grid->font();
        option.features = QStyleOptionViewItem::WrapText;
        for (const int column : {2, 6, 8, 9, 11, 12}) {
            // A narrow list sets some columns aside.
            if (grid->isColumnHidden(column) || grid->columnWidth(column) == 0)
                continue;
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QModelIndex index = grid->model()->index(row, column);
                const int needed = grid->itemDelegate()->sizeHint(option, index).width();
                EXPECT_LE(needed, grid->columnWidth(column)) << index.data().toString().toStdString() << " in column " << column;
            }
        }
        EXPECT_FALSE(grid->model()->index(0, 12).data().toString().isEmpty());
    }
}

// Prices of another display currency (five digits in roubles) fit their columns as soon as the
// list shows them, in the bold face of the own and focused rows, at both sizes; they were cut
// until the next reload.
TEST_F(DemandsView, AmountsOfAnotherDisplayCurrencyFitAtOnce)
{
    frame.reset();
    CurrencyList << QStringLiteral("643") << QStringLiteral("RUB") << QStringLiteral("2") << QStringLiteral("0");
    MakeView(kScreenPages[0].page);
    frame->show();
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    ASSERT_TRUE(ShowListIn(QStringLiteral("643"), QStringLiteral("RUB")));
    drainEvents();
    QTableView *grid = frame->DemandsGrid();
    // Money reads grouped: "15 428,57".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,3}( \\d{3})+,\\d\\d$"))
                    .match(grid->model()->index(0, 8).data().toString())
                    .hasMatch())
        << grid->model()->index(0, 8).data().toString().toStdString();
    const auto fits = [&](const char *state) {
        for (const TScreenPage &screen : kScreenPages) {
            frame->resize(screen.page);
            drainEvents();
            const QStringList cut = BoldCellsCut(*grid, {2, 6, 8, 9, 11});
            EXPECT_TRUE(cut.isEmpty()) << state << " " << screen.name << ":\n" << cut.join(u'\n').toStdString();
            // With ZT_SHOT_DIR=/some/dir the view is saved there as a picture to be looked at.
            if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty())
                frame->grab().save(QString::fromLocal8Bit(dir) +
                                   QStringLiteral("/demands_rub_%1_%2.png").arg(QLatin1String(state), QLatin1String(screen.name)));
        }
    };
    fits("list");
    // Beside the bid's panel.
    TDemandsDataModule &dm = *frame->DataModule();
    frame->btnInfoDemandClick();
    ASSERT_TRUE(waitUntil([&] { return dm.FDemandInfoIsRunning == 0 && !dm.cdsDemandInfo.IsEmpty(); }));
    drainEvents();
    fits("panel");
}

// The view holds its data module once: from the moment its delete begins (the workers stopping,
// the tables going) the view hands out none, so a click that reaches the view then finds no
// module rather than one half gone (it used to ask the half-deleted module for the next page).
// The module goes in the shared base's destructor: the click reaches the view through the base.
TEST_F(DemandsView, HandsOutNoDataModuleWhileDeletingIt)
{
    ASSERT_TRUE(PageLoaded());
    TDemandsFrame *view = frame.get();
    ASSERT_GT(view->DataModule()->ListCount(), view->DataModule()->RowsPerPage()); // a next page to ask for
    int deleted = 0;
    TDemandsViewBase *base = view;
    QObject::connect(view->DataModule(), &QObject::destroyed, [base, &deleted] {
        ++deleted;
        base->btnNextLotClick();
    });
    const int calls = ex.callCount();
    frame.reset();
    EXPECT_EQ(deleted, 1);
    drainEvents();
    EXPECT_EQ(ex.callCount(), calls);
}

// A bids view of the least a view adds to the shared base, whose own destructor does nothing.
class TViewWithoutItsOwnTeardown final : public TDemandsViewBase
{
public:
    TViewWithoutItsOwnTeardown() : TDemandsViewBase(QStringLiteral("Bare"), s_otherFilter, nullptr) {}

    void Start(const TViewContext &AContext, TDemandsDataModuleCallBacks ACallBacks)
    {
        SetContext(AContext);
        auto module = std::make_unique<TDemandsDataModule>(this, AContext, FSessionType, std::move(ACallBacks));
        dataModule = module.get();
        SetDataModule(std::move(module));
    }
    // What the base hands out, asked through the base at any time of the teardown (also once this
    // class's own part has gone).
    static TBidsDataModule *HandedOut(const TDemandsViewBase *AView)
    {
        constexpr auto handOut = &TViewWithoutItsOwnTeardown::BidsDataModule;
        return (AView->*handOut)();
    }

    QPointer<TDemandsDataModule> dataModule;

protected:
    QTableView *ListGrid() const override { return nullptr; }
    std::vector<QWidget *> LockedControls() const override { return {}; }
    int PanelPreferredWidth(int) const override { return 0; }
    int ListCompactWidth(bool) const override { return 0; }

private:
    static inline int s_otherFilter = 0;
};

class ViewTeardown : public ExchangeFixture
{
};

// A view that frees nothing itself still has its data module freed by the base, its workers
// stopped (test_main's teardown check fails a test whose module goes before them) with a list
// answer on its way that then reaches nothing, and hands the module out no more while it goes.
TEST_F(ViewTeardown, AViewWithoutItsOwnTeardownStillFreesItsDataModule)
{
    auto view = std::make_unique<TViewWithoutItsOwnTeardown>();
    view->Start(context, ViewCallBacks<TDemandsDataModuleCallBacks>());
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().after(std::chrono::seconds(5)));
    view->dataModule->UpdateDemands(1);
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetFilterDemandsNew")) == 1; }));
    ASSERT_EQ(TBackgroundThread::RunningCount<TGetDemandsThread>(), 1);

    int deleted = 0;
    const TDemandsViewBase *base = view.get();
    QObject::connect(view->dataModule.data(), &QObject::destroyed, [base, &deleted] {
        ++deleted;
        EXPECT_EQ(TViewWithoutItsOwnTeardown::HandedOut(base), nullptr);
    });
    const int refreshesBefore = refreshes;
    view.reset();
    EXPECT_EQ(deleted, 1);
    ASSERT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    EXPECT_EQ(refreshes, refreshesBefore);
    EXPECT_TRUE(errors.empty());
}

// Pictures of the view for a look at the layout: ZT_SHOT_DIR=/some/dir.
TEST_F(DemandsView, Screenshots)
{
    const QByteArray dir = qgetenv("ZT_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ZT_SHOT_DIR not set";
    TraderDirection = TTraderSide::Buyer;
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    for (const QSize size : {QSize(1280, 1024), QSize(1024, 768)}) {
        frame->resize(size);
        frame->show();
        drainEvents();
        // The page of the rows the list now shows.
        EXPECT_TRUE(PageOfItsRows());
        drainEvents();
        frame->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/demands_%1x%2.png").arg(size.width()).arg(size.height()));
    }
}

} // namespace
