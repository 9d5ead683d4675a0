// The information panel of the current-period bids view against the test exchange: what each of
// the five modes shows and lets the trader edit (a table of cases), toggling a mode, the submit of
// modes 1 to 3 with their checks and failures, the marks of a counter-bid's differences, the VAT,
// client and branch, payment and delivery inputs, price spinning, analogs, withdrawing a
// counter-bid and observed marks.

#include "BidReferenceData.h"
#include "BidsViewFixture.h"
#include "TestSupport.h"
#include "TextsShownWhole.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandInfoPanel.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/DemandsFrame.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/WindowMessages.h"

#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <ostream>
#include <string>
#include <tuple>

using namespace bidtest;
using namespace testexchange;

namespace {

class InfoPanel : public BidsViewFixture<TDemandsFrame>
{
public:
    TestExchange &Ex() { return ex; }

    // The demo trader, a buyer, in the current period.
    InfoPanel() : BidsViewFixture({.periodType = 2, .trader = 1001, .direction = 1, .groupAnalogues = false}) {}

    void SetUp() override
    {
        BidsViewFixture::SetUp();
        // The first lot is the demo trader's own (the correction mode needs one).
        ex.withMarket([](Market &m) { m.bids.lots[0].idTrader = 1001; });
        context.ReferenceData = &references.data;
        MakeView(QSize(1280, 900));
        frame->SetPaymentConditionEditor([this](const TPaymentCondition &c) -> std::optional<TPaymentCondition> {
            ++paymentEdits;
            if (!editedPayment)
                return std::nullopt;
            TPaymentCondition e = c;
            e.p_P_C_TEXT = *editedPayment;
            return e;
        });
        frame->SetDeliveryPeriodEditor([this](const TDeliveryPeriod &d) -> std::optional<TDeliveryPeriod> {
            if (!editedPeriod)
                return std::nullopt;
            TDeliveryPeriod e = d;
            e.p_D_P_TEXT = *editedPeriod;
            return e;
        });
        frame->SetAnalogChooser([this](TMemTable *goods, bool chooseShown) {
            chooserShown.push_back(chooseShown);
            if (chooseAt < 0)
                return false;
            goods->SetRecNo(chooseAt + 1);
            return true;
        });
        dm = frame->DataModule();
        panel = frame->InfoPanel();
        rows = panel->GridDemandInfo;
        ASSERT_TRUE(PageLoaded());
        drainEvents();
    }

    int Focus(int row)
    {
        dm->cdsDemands.SetRecNo(row + 1);
        drainEvents();
        return dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    }
    // The details of the focused bid have arrived (and the counter-bid queue in mode 5).
    bool Loaded(int id)
    {
        return waitUntil([&] {
            return dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0
                && !dm->cdsDemandInfo.IsEmpty()
                && dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id;
        });
    }
    // The mode of the column's button `mode` (1 to 5, top down).
    static TInfoPanelMode ModeOf(int mode)
    {
        using enum TInfoPanelMode;
        constexpr TInfoPanelMode modes[] = {Correct, BidOnLot, Counter, Info, Queue};
        return modes[mode - 1];
    }
    // Opens `mode` on the bid at `row` by its button and waits for its details.
    bool Open(int row, int mode)
    {
        const int id = Focus(row);
        QPushButton *buttons[] = {frame->btnEditDemand, frame->btnAddDemand, frame->btnAddAlterDemand, frame->btnInfoDemand,
                                  frame->btnCrossDemand};
        // A panel already open reloads the newly focused bid first: let that finish.
        if (frame->InfoPanelOpen())
            Loaded(id);
        if (frame->InfoPanelOpen() && frame->PrButton() == ModeOf(mode))
            frame->btnCloseInfo();
        // Forget the bid shown, so that what arrives next is this mode's delivery.
        waitUntil([&] { return dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0; });
        dm->SetDefaultDemandId();
        dm->ClearDemandInfo();
        buttons[mode - 1]->click();
        const bool ok = Loaded(id);
        drainEvents();
        return ok;
    }
    bool Unlocked()
    {
        return waitUntil([&] { return !sink.WParams(WM_DEMANDSTATUS).empty() && dm->FIdNewGood == 0 && dm->FDemandsIsRunning == 0; });
    }
    std::vector<SoapRequest> Calls(const QString &op) const
    {
        std::vector<SoapRequest> out;
        for (const auto &c : ex.calls())
            if (c.operation == op)
                out.push_back(c);
        return out;
    }
    void SetDetail(const char *field, const QVariant &value)
    {
        dm->cdsDemandInfo.Edit();
        dm->cdsDemandInfo.FieldByName(QString::fromLatin1(field)).SetValue(value);
        dm->cdsDemandInfo.Post();
    }
    int ListIdDemandOfFocus() const { return dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger(); }
    QString Detail(const char *field) const { return dm->cdsDemandInfo.FieldByName(QString::fromLatin1(field)).AsString(); }
    // What the trader chooses in a row's editor.
    bool Choose(const QString &row, const QVariant &value)
    {
        const QModelIndex at = rows->model()->index(rows->LineOf(row), 1);
        return rows->model()->setData(at, value);
    }
    // E, R or H as the row shows itself.
    char State(const QString &row) const
    {
        if (!rows->RowVisible(row))
            return 'H';
        if (rows->RowEditable(row) && rows->RowStyle(row) == TRowStyle::Edit)
            return 'E';
        return rows->RowEditable(row) ? '?' : 'R';
    }

    TBidReferences references;
    TDemandsDataModule *dm = nullptr;
    TDemandInfoPanel *panel = nullptr;
    TBidRowsGrid *rows = nullptr;
    int paymentEdits = 0;
    std::optional<QString> editedPayment;
    std::optional<QString> editedPeriod;
    int chooseAt = -1;
    std::vector<bool> chooserShown;
};

// ---- each mode's rows, columns, captions (a sell-bid session, a buyer, period type 2)

TEST_F(InfoPanel, EachModeShowsAndLetsEditItsRows)
{
    struct Case
    {
        int mode, row;
        const char *title, *header, *submit;
        // Клиент, Подразделение, Стоимость, Стоимость предложения, Ставка НДС, Условия поставки,
        // Условия оплаты, Срок поставки, Местонахождение, Источник финансирования, Валюта, Шаг цены
        const char *states;
        bool queue, startPrice, offer, alterColumns;
        const char *editableGoods;
        const char *costCaption;
    };
    const Case cases[] = {
        {1, 0, "Корректировка заявки", "", "Скорректировать лот №1", "RREHRRRREERV", false, true, false, false, "CurPrice",
         "Стоимость (с учётом НДС)"},
        // A sell session: the VAT rate is chosen by the buyer, funds are not asked.
        {2, 1, "Заявка на продажу", "", "Подать заявку на лот №2", "EEHEERRRRHRV", false, false, true, false, "",
         "Стоимость предложения (с учётом НДС)"},
        {3, 1, "Встречная заявка на продажу", "", "Подать заявку", "EEHEEEEEEHEV", false, false, true, false,
         "LotValue,PriceOffer", "Стоимость предложения (с учётом НДС)"},
        {4, 1, "Информация по заявке", "", nullptr, "HHRHRRRRRRRV", false, true, false, false, "", "Стоимость (с учётом НДС)"},
        {5, 3, "Информация по заявке", "ВСТРЕЧНАЯ   ", nullptr, "HHRHRRRRRHRH", true, true, false, true, "",
         "Стоимость (с учётом НДС)"},
    };
    const char *names[] = {"CodeClient", "Branch", "Cost", "PriceOffer", "Act", "MultiEditorUslPost",
                           "UslOpl", "SrokPost", "Location", "Funds", "NameVal", "PriceStep"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(Open(c.row, c.mode));
        EXPECT_EQ(frame->lblNameInfo->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(panel->pInfoTop->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(frame->btnEditDemandInfo->isVisibleTo(frame.get()), c.submit != nullptr);
        if (c.submit) {
            EXPECT_EQ(frame->btnEditDemandInfo->text(), QString::fromUtf8(c.submit));
        }
        for (int i = 0; i < 12; ++i) {
            const QString row = QStringLiteral("GridDemandInfo") + QString::fromLatin1(names[i]);
            const char want = c.states[i];
            if (want == 'V' || want == 'H') {
                EXPECT_EQ(rows->RowVisible(row), want == 'V') << names[i];
            } else {
                EXPECT_EQ(State(row), want) << names[i];
            }
        }
        EXPECT_EQ(panel->pInfoAlterDemands->isVisibleTo(panel), c.queue);
        EXPECT_EQ(panel->AlterDetailsShown(), c.queue);
        EXPECT_EQ(panel->btnCloseInfo2->isVisibleTo(panel), !c.queue);
        // The queue's delete button is the buyer's in period type 2.
        EXPECT_EQ(frame->cxBtnDelAlter->isVisibleTo(frame.get()), c.queue);
        TGoodsGrid *goods = panel->GridCombinedDemandsDBTableView1;
        EXPECT_EQ(goods->ColumnVisible(QStringLiteral("StartPrice1")), c.startPrice);
        EXPECT_EQ(goods->ColumnVisible(QStringLiteral("PriceOffer")), c.offer);
        EXPECT_EQ(goods->ColumnVisible(QStringLiteral("CurPriceAlter")), c.alterColumns);
        EXPECT_EQ(goods->ColumnVisible(QStringLiteral("LotValueAlter")), c.alterColumns);
        QStringList editable;
        for (const char *f : {"LotValue", "CurPrice", "PriceOffer"})
            if (goods->ColumnEditable(QString::fromLatin1(f)))
                editable << QString::fromLatin1(f);
        EXPECT_EQ(editable.join(QLatin1Char(',')), QString::fromLatin1(c.editableGoods));
        EXPECT_EQ(goods->ColumnCaption(QStringLiteral("CostWithAct")), QString::fromUtf8(c.costCaption));
        // Editable rows are white, read-only ones silver: the cell's own colour.
        const QModelIndex cost = rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoCost")), 1);
        EXPECT_EQ(cost.data(Qt::BackgroundRole).value<QColor>(),
                  State(QStringLiteral("GridDemandInfoCost")) == 'E' ? QColor(Qt::white) : QColor(192, 192, 192));
        EXPECT_EQ(AddDemandMode, ModeOf(c.mode) == TInfoPanelMode::BidOnLot);
    }
    // The sort rows are hidden in a sell-bid session.
    EXPECT_FALSE(rows->RowVisible(QStringLiteral("GridDemandInfoSort")));
}

// A panel given no mode (the view's own before the first button) leaves every row as it is and
// offers nothing to send.
TEST_F(InfoPanel, NoModeLeavesTheRowsAsTheyAreAndOffersNoSubmit)
{
    ASSERT_TRUE(Open(0, 2));
    QStringList before;
    for (const QString &row : rows->RowNames())
        before << row + QLatin1Char('=') + QLatin1Char(State(row));
    frame->SetInfoPanelMode(TInfoPanelMode::None);
    QStringList after;
    for (const QString &row : rows->RowNames())
        after << row + QLatin1Char('=') + QLatin1Char(State(row));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(frame->btnEditDemandInfo->isVisibleTo(frame.get()));
    EXPECT_FALSE(AddDemandMode);
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::BidOnLot); // the mode shown is still the button's
}

TEST_F(InfoPanel, SomeoneElsesBidCannotBeCorrected)
{
    ASSERT_TRUE(Open(1, 1));
    EXPECT_EQ(State(QStringLiteral("GridDemandInfoCost")), 'R');
    EXPECT_EQ(State(QStringLiteral("GridDemandInfoLocation")), 'R');
    EXPECT_FALSE(frame->btnEditDemandInfo->isEnabled());
    EXPECT_FALSE(panel->GridCombinedDemandsDBTableView1->ColumnEditable(QStringLiteral("CurPrice")));
    // Moving to the own bid makes it editable again.
    Focus(0);
    EXPECT_EQ(State(QStringLiteral("GridDemandInfoCost")), 'E');
    EXPECT_TRUE(frame->btnEditDemandInfo->isEnabled());
    EXPECT_EQ(frame->btnEditDemandInfo->text(), QStringLiteral("Скорректировать лот №1"));
}

TEST_F(InfoPanel, ASecondClickClosesAndTheInformationIsStillAskedFor)
{
    ASSERT_TRUE(Open(1, 4));
    EXPECT_TRUE(frame->InfoPanelOpen());
    // Another button switches the mode without closing.
    frame->btnAddAlterDemand->click();
    EXPECT_TRUE(frame->InfoPanelOpen());
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::Counter);
    frame->btnAddAlterDemand->click();
    EXPECT_FALSE(frame->InfoPanelOpen());
    // "О заявке" opens, and a second click closes it yet asks for the bid once more.
    frame->btnInfoDemand->click();
    ASSERT_TRUE(frame->InfoPanelOpen());
    drainEvents();
    waitUntil([&] { return dm->FDemandInfoIsRunning == 0; });
    const int asked = ex.callCount(QStringLiteral("GetIncotermDeliveryLink"));
    frame->btnInfoDemand->click();
    EXPECT_FALSE(frame->InfoPanelOpen());
    EXPECT_EQ(ex.callCount(QStringLiteral("GetIncotermDeliveryLink")), asked + 1);
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::Info);
}

// ---- moving over the list and the queue with the panel open

TEST_F(InfoPanel, MovingToAnotherBidReloadsWhatTheModeShows)
{
    struct Case
    {
        int mode;
        const char *asked; // the call a move to another bid makes
    };
    const Case cases[] = {{1, "GetIncotermDeliveryLink"}, {2, "GetGoodsAnalogList"}, {3, "GetIncotermDeliveryLink"},
                          {4, "GetIncotermDeliveryLink"}, {5, "GetBuyerDemands"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(Open(c.mode == 5 ? 3 : 1, c.mode));
        waitUntil([&] { return dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0; });
        const int before = ex.callCount(QString::fromLatin1(c.asked));
        const int target = c.mode == 5 ? 7 : 2;
        const int id = Focus(target);
        ASSERT_TRUE(waitUntil([&] { return ex.callCount(QString::fromLatin1(c.asked)) > before; }));
        if (c.mode != 5) {
            EXPECT_TRUE(Loaded(id));
        }
        // The observed button follows the focused bid (lot 3 is observed).
        EXPECT_EQ(frame->cxBtnObserved->text(), target == 2 ? QStringLiteral("Удалить из наблюдаемых заявок")
                                                             : QStringLiteral("Добавить заявку в наблюдаемые"));
        waitUntil([&] { return dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0; });
        drainEvents();
    }
}

TEST_F(InfoPanel, MovingInTheQueueComparesTheNextCounterBid)
{
    ASSERT_TRUE(Open(3, 5));
    ASSERT_TRUE(waitUntil([&] { return dm->cdsAlterDemands.RecordCount() > 1 && dm->FAlterDemandInfoIsRunning == 0; }));
    drainEvents();
    dm->cdsAlterDemands.First();
    drainEvents();
    const int asked = ex.callCount(QStringLiteral("GetCombDemandInfo"));
    dm->cdsAlterDemands.Next();
    // The next counter-bid's goods are asked for, and its differences marked.
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetCombDemandInfo")) > asked; }));
    waitUntil([&] { return dm->FAlterDemandInfoIsRunning == 0 && dm->FDemandInfoIsRunning == 0; });
    drainEvents();
    EXPECT_EQ(panel->GridDemandInfoAlter->RowStyle(QStringLiteral("GridDemandInfoAlterUslOpl")), TRowStyle::Corrected);
}

// ---- lookups

TEST_F(InfoPanel, DeliveryConditionsOfTheGoodAreListedAndFailuresStayInside)
{
    ASSERT_TRUE(Open(1, 3));
    // The lot's own condition first, shown by its code.
    ASSERT_GE(dm->cdsUslPostLink.RecordCount(), 2);
    dm->cdsUslPostLink.First();
    EXPECT_EQ(dm->cdsUslPostLink.FieldByName(QStringLiteral("IdUslPost")).AsString(), Detail("IdUslPost"));
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoMultiEditorUslPost")), Detail("IdUslPost"));
    EXPECT_TRUE(Choose(QStringLiteral("GridDemandInfoMultiEditorUslPost"), QStringLiteral("DAP")));
    EXPECT_EQ(Detail("IdUslPost"), QStringLiteral("DAP"));

    // A Fault of the lookup is shown once and leaves an empty list; nothing escapes.
    ex.on(QStringLiteral("GetIncotermDeliveryLink"), SoapReply::fault(QStringLiteral("Сбой справочника")));
    ex.on(QStringLiteral("GetGoodsAnalogList"), SoapReply::error(17, QStringLiteral("Аналоги недоступны")));
    EXPECT_EQ(dm->GetIncotermDeliveryLink(), TLookupResult::Failed);
    EXPECT_TRUE(dm->cdsUslPostLink.Active());
    EXPECT_TRUE(dm->cdsUslPostLink.IsEmpty());
    EXPECT_EQ(dm->GoodsAnalog(TInfoPanelMode::BidOnLot), TLookupResult::Failed);
    EXPECT_TRUE(dm->cdsGoodAnalog.IsEmpty());
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Сбой справочника"), QStringLiteral("Аналоги недоступны")}));
}

// ---- submit

TEST_F(InfoPanel, SubmitPathsWithTheirChecksAndFailures)
{
    struct Case
    {
        const char *name;
        int row, mode;
        std::function<void(InfoPanel &)> prepare;
        const char *box;      // the one box shown (nullptr: none)
        const char *operation; // the write expected (nullptr: none sent)
        std::intptr_t status; // WM_DEMANDSTATUS after the unlock (-1: none posted)
        bool stops = false;   // WM_STOPWORK posted
        bool transport = false;
    };
    const auto step = [](int button) { return [button](InfoPanel &t) { t.frame->OnCostButtonClickHandler(nullptr, button); }; };
    const auto offerStep = [](int button) {
        return [button](InfoPanel &t) { t.frame->OnPriceOfferButtonClickHandler(nullptr, button); };
    };
    const Case cases[] = {
        {"correction unchanged", 0, 1, {}, "Данные не изменились, заявка не принята", nullptr, -1},
        {"correction", 0, 1, step(1), nullptr, "EditEngDemand", 1},
        {"correction, zero cost", 0, 1, [](InfoPanel &t) { t.SetDetail("Cost", 0.0); },
         "Стоимость лота не может быть отрицательной либо нулевой", nullptr, -1},
        {"correction, exchange code", 0, 1,
         [](InfoPanel &t) {
             t.frame->OnCostButtonClickHandler(nullptr, 1);
             t.Ex().on(QStringLiteral("EditEngDemand"), SoapReply::error(9, QStringLiteral("Корректировка запрещена")));
         },
         "Корректировка запрещена", "EditEngDemand", 0},
        {"bid on a lot", 2, 2, [](InfoPanel &t) { t.Ex().withMarket([](Market &m) { m.bids.lots[2].buyCount = 0; }); }, nullptr,
         "AddOppositeDemand", 2},
        {"bid on a lot, price above the remembered one", 2, 2,
         [](InfoPanel &t) {
             // Without a numeric base rate the price may only fall.
             t.SetDetail("BaseActValue", QStringLiteral("Без НДС"));
             t.SetDetail("PriceOffer", t.frame->OldPrice() + 10);
         },
         "Цена должна быть меньше текущей", nullptr, -1},
        {"bid on a lot, 241 declined", 2, 2,
         [](InfoPanel &t) {
             t.Ex().withMarket([](Market &m) {
                 m.bids.lots[2].buyCount = 1;
                 m.bids.lots[2].idTraderBuy = 1002;
             });
             t.dialogs.enqueue(mrNo);
         },
         "На лот уже подана заявка другого участника. Подать заявку с лучшими условиями?", "AddOppositeDemand", 0},
        {"bid on a lot, Fault", 2, 2,
         [](InfoPanel &t) { t.Ex().on(QStringLiteral("AddOppositeDemand"), SoapReply::fault(QStringLiteral("Сбой сервера"))); },
         "Сбой сервера", "AddOppositeDemand", 0, true},
        {"bid on a lot, transport", 2, 2,
         [](InfoPanel &t) { t.Ex().on(QStringLiteral("AddOppositeDemand"), SoapReply::httpStatus(503)); }, nullptr,
         "AddOppositeDemand", 0, false, true},
        {"bid on a lot, unknown VAT rate", 2, 2, [](InfoPanel &t) { t.SetDetail("Act", 99); }, "Неверное значение ставки НДС",
         nullptr, 0},
        {"counter-bid unchanged", 1, 3, {}, "Данные не изменились, заявка не принята", nullptr, -1},
        {"counter-bid", 1, 3, offerStep(0), nullptr, "AddAlterDemand", 3},
        {"counter-bid, zero offer", 1, 3, [](InfoPanel &t) { t.SetDetail("PriceOffer", 0.0); },
         "Цена предложения не может быть отрицательной либо нулевой", nullptr, -1},
        {"counter-bid, no payment terms", 1, 3, [](InfoPanel &t) { t.SetDetail("UslOpl", QString()); }, "Поля должны быть заполнеными",
         nullptr, -1},
        {"counter-bid, volume above the lot's", 1, 3,
         [](InfoPanel &t) {
             TMemTable &g = t.dm->cdsCombinedDemands;
             g.First();
             g.Edit();
             g.FieldByName(QStringLiteral("LotValue")).SetAsFloat(g.FieldByName(QStringLiteral("LotValueBase")).AsFloat() + 1);
             g.Post();
         },
         "Количество товара больше допустимого", nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ex.restoreAll();
        ASSERT_TRUE(Open(c.row, c.mode));
        if (c.prepare)
            c.prepare(*this);
        drainEvents();
        dialogs.clear();
        sink.posted.clear();
        transportErrors.clear();
        const int sent = c.operation ? ex.callCount(QString::fromLatin1(c.operation)) : 0;
        frame->btnEditDemandInfo->click();
        if (c.status >= 0) {
            ASSERT_TRUE(Unlocked());
            // The error's unlock and the reload's both say the same.
            for (std::intptr_t status : sink.WParams(WM_DEMANDSTATUS))
                EXPECT_EQ(status, c.status);
        } else {
            drainEvents();
            EXPECT_TRUE(sink.WParams(WM_DEMANDSTATUS).empty());
        }
        if (c.box) {
            EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(c.box)});
        } else {
            EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
        }
        if (c.operation) {
            EXPECT_GT(ex.callCount(QString::fromLatin1(c.operation)), sent);
        }
        EXPECT_EQ(!sink.WParams(WM_STOPWORK).empty(), c.stops);
        EXPECT_EQ(!transportErrors.empty(), c.transport);
        waitUntil([&] { return dm->FDemandInfoIsRunning == 0 && dm->FDemandsIsRunning == 0; });
        drainEvents();
    }
    // The VAT text sent is the rate of the chosen VAT id, not the bid's stored text.
    const auto corr = Calls(QStringLiteral("EditEngDemand"));
    ASSERT_FALSE(corr.empty());
    EXPECT_EQ(corr.front().param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_ACT_Value")), QStringLiteral("20"));
    // Outside an active period nothing is checked or sent.
    period.per_ID_State = 2;
    dialogs.clear();
    frame->btnEditDemandInfo->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Период не активен")});
}

// A correction's new bid is the one the exchange names: its details are shown even when the
// list (here, an exchange that names another lot's bid) still holds the bid corrected.
TEST_F(InfoPanel, AfterACorrectionTheDetailsAreOfTheBidTheExchangeNamed)
{
    ASSERT_TRUE(Open(0, 1));
    const int oldId = dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    int named = 0;
    ex.withMarket([&](Market &m) { named = m.bids.lots[1].idDemand; });
    ASSERT_NE(named, oldId);
    ex.on(QStringLiteral("EditEngDemand"), [](const SoapRequest &, Market &m) {
        return SoapReply::ok()
            .set(QStringLiteral("p_ID_GOOD_NEW"), SoapValue(m.bids.lots[1].idGood))
            .set(QStringLiteral("p_ID_Demand_NEW"), SoapValue(m.bids.lots[1].idDemand));
    });
    frame->OnCostButtonClickHandler(nullptr, 1);
    sink.posted.clear();
    frame->btnEditDemandInfo->click();
    ASSERT_TRUE(Unlocked());
    waitUntil([&] { return dm->FDemandInfoIsRunning == 0 && dm->FDemandsIsRunning == 0; });
    drainEvents();
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(ListIdDemandOfFocus(), oldId); // the list still holds the corrected bid
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), named);
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{1});
}

// What the trader types into a good's cell: a text the cell can't take is refused with the reason
// and stays in the cell's editor to be corrected; the good keeps its value meanwhile. A volume
// lowered to 0 can be raised again up to the good's own, and the panel closed and opened again
// shows the bid as the exchange has it.
TEST_F(InfoPanel, TypedGoodsValuesAreTakenAsTypedOrRefusedWithTheReason)
{
    ASSERT_TRUE(Open(1, 3));
    TGoodsGrid *grid = panel->GridCombinedDemandsDBTableView1;
    TMemTable &g = dm->cdsCombinedDemands;
    g.First();
    const double base = g.FieldByName(QStringLiteral("LotValueBase")).AsFloat();
    const double offer = g.FieldByName(QStringLiteral("PriceOffer")).AsFloat();
    ASSERT_GE(base, 30);
    const QString baseText = FormatFloat(u",0.####", base);
    // Types into the cell of the first good through its editor and ends with Enter; the editor
    // left open (refused), or nullptr.
    const auto type = [&](const char *field, const QString &text) -> QLineEdit * {
        const QModelIndex at = grid->model()->index(0, grid->ColumnOf(QString::fromLatin1(field)));
        QLineEdit *editor = testsupport::OpenCellEditor<QLineEdit>(grid, at);
        if (!editor)
            return nullptr;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        drainEvents();
        for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
            if (e == editor && e->isVisibleTo(grid))
                return e;
        return nullptr;
    };
    const auto volume = [&] { return g.FieldByName(QStringLiteral("LotValue")).AsFloat(); };
    struct Case
    {
        const char *field;
        QString typed;
        QString message; // empty: taken
        double taken;
    };
    const QString quantity = QStringLiteral("Значение поля \"Количество\" ");
    const Case cases[] = {
        {"LotValue", QStringLiteral("0"), {}, 0},
        {"LotValue", QStringLiteral("30"), {}, 30},
        {"LotValue", QStringLiteral("0"), {}, 0},
        {"LotValue", QStringLiteral("1"), {}, 1},
        {"LotValue", QStringLiteral("1.5"), {}, 1.5},
        {"LotValue", QStringLiteral("abc"), quantity + QStringLiteral("должно быть числом"), 1.5},
        {"LotValue", QStringLiteral("99999"), quantity + QStringLiteral("должно быть не больше ") + baseText, 1.5},
        {"LotValue", QStringLiteral("-5"), quantity + QStringLiteral("должно быть не меньше 0"), 1.5},
        {"LotValue", QString(), QStringLiteral("Необходимо заполнить поле \"Количество\""), 1.5},
        {"LotValue", QStringLiteral("1,23456"), quantity + QStringLiteral("может иметь не более 4 знаков после запятой"), 1.5},
        {"LotValue", baseText, {}, base},
        {"PriceOffer", QStringLiteral("999999999999"),
         QStringLiteral("Стоимость лота при этом значении поля \"Цена предложения (без НДС)\" больше 999 999 999 999,00"), base},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs.clear();
        QLineEdit *left = type(c.field, c.typed);
        if (c.message.isEmpty()) {
            EXPECT_EQ(left, nullptr);
            EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
            ASSERT_NE(left, nullptr);
            EXPECT_EQ(left->text(), c.typed);
            // With ZT_SHOT_DIR set, the refused text in its cell on either screen is saved there.
            if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty() && c.typed == QStringLiteral("99999")) {
                const QSize size = frame->size();
                for (const TScreenPage &screen : kScreenPages) {
                    frame->resize(screen.page);
                    drainEvents();
                    frame->grab().save(QDir(QString::fromLocal8Bit(dir))
                                           .filePath(QStringLiteral("goods_refused_%1.png").arg(QLatin1String(screen.name))));
                }
                frame->resize(size);
                drainEvents();
            }
            QTest::keyClick(left, Qt::Key_Escape); // given up: the cell shows its value again
            drainEvents();
        }
        EXPECT_DOUBLE_EQ(volume(), c.taken);
        EXPECT_DOUBLE_EQ(g.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), offer);
    }

    // Lowered, closed and opened again: the bid as the exchange has it.
    ASSERT_EQ(type("LotValue", QStringLiteral("0")), nullptr);
    EXPECT_DOUBLE_EQ(volume(), 0);
    frame->btnAddAlterDemand->click(); // closes
    EXPECT_FALSE(frame->InfoPanelOpen());
    frame->btnAddAlterDemand->click();
    ASSERT_TRUE(Loaded(dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger()));
    drainEvents();
    EXPECT_DOUBLE_EQ(volume(), base);
    ASSERT_EQ(type("LotValue", QStringLiteral("30")), nullptr);
    EXPECT_DOUBLE_EQ(volume(), 30);
}

// A value typed into a good of a combined lot and ended with Enter is taken, and its editor closed,
// once: the sums over the goods that the value sets off leave the goods' cursor on the last good,
// and the grid following it must not commit and close the same editor again from within the
// first commit (which Qt answers with "closeEditor called with an editor that does not belong to
// this view").
TEST_F(InfoPanel, AValueTypedIntoAGoodOfACombinedLotIsTakenOnce)
{
    // Lot 16, of two goods, found by the list's lot filter.
    dm->FiltringData(16, {}, {}, {}, {}, {}, 0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return PageShown(*dm) && dm->cdsDemands.Locate(QStringLiteral("NumLot"), 16); }));
    ASSERT_TRUE(Open(dm->cdsDemands.RecNo() - 1, 3));
    TGoodsGrid *grid = panel->GridCombinedDemandsDBTableView1;
    ASSERT_EQ(grid->model()->rowCount(), 2);
    const testsupport::TQtWarnings warnings;
    for (const auto &[field, text, value] : {std::tuple{"LotValue", "30", 30.0}, std::tuple{"PriceOffer", "425,5", 425.5}}) {
        SCOPED_TRACE(field);
        const QModelIndex at = grid->model()->index(0, grid->ColumnOf(QString::fromLatin1(field)));
        QLineEdit *editor = testsupport::OpenCellEditor<QLineEdit>(grid, at);
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromUtf8(text));
        QTest::keyClick(editor, Qt::Key_Return);
        drainEvents();
        EXPECT_DOUBLE_EQ(dm->cdsCombinedDemands.FloatAt(0, dm->cdsCombinedDemands.FieldIndex(QString::fromLatin1(field))), value);
        EXPECT_EQ(grid->findChildren<QLineEdit *>().size(), 0) << "an editor left open";
    }
    EXPECT_TRUE(warnings.Texts().filter(QStringLiteral("closeEditor")).isEmpty()) << warnings.Texts().join(u'\n').toStdString();
}

// Every amount of money in the panel, in every mode, reads in digit groups with two decimals: the
// cost and offer spins, the start and current costs, and in the queue mode the counter-bid's half
// and the queue's costs.
TEST_F(InfoPanel, AmountsReadAsMoneyInEveryMode)
{
    const QRegularExpression amount(QStringLiteral("^\\d{1,3}( \\d{3})+,\\d\\d$"));
    const auto expectMoney = [&](TBidRowsGrid *grid, const QString &prefix, const TMemTable &t, const char *field) {
        const QString shown = grid->RowText(prefix + QString::fromLatin1(field));
        EXPECT_TRUE(amount.match(shown).hasMatch()) << field << ": " << shown.toStdString();
        EXPECT_EQ(shown, FormatFloat(u",0.00", t.FieldByName(QString::fromLatin1(field)).AsFloat())) << field;
    };
    struct Case
    {
        int row, mode;
        std::vector<const char *> fields;
    };
    const Case cases[] = {
        {0, 1, {"Cost", "StartPrice", "CurPrice"}},
        {1, 2, {"PriceOffer", "StartPrice", "CurPrice"}},
        {1, 3, {"PriceOffer", "StartPrice", "CurPrice"}},
        {1, 4, {"Cost", "StartPrice", "CurPrice"}},
        {3, 5, {"Cost", "StartPrice", "CurPrice"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(Open(c.row, c.mode));
        for (const char *field : c.fields)
            expectMoney(rows, QStringLiteral("GridDemandInfo"), dm->cdsDemandInfo, field);
        // The goods' prices per unit too ("540,50", not "540,5"); an editor starts from the number.
        TGoodsGrid *goods = panel->GridCombinedDemandsDBTableView1;
        const TMemTable &g = dm->cdsCombinedDemands;
        int prices = 0;
        for (const char *name : {"CurPrice", "PriceOffer", "CurPriceAlter"}) {
            const QString field = QString::fromLatin1(name);
            if (!goods->ColumnVisible(field))
                continue;
            ++prices;
            for (int r = 0; r < g.RecordCount(); ++r) {
                const QModelIndex at = goods->model()->index(r, goods->ColumnOf(field));
                EXPECT_EQ(at.data().toString(), FormatFloat(u",0.00", g.FloatAt(r, g.FieldIndex(field)))) << name;
                EXPECT_EQ(at.data(Qt::EditRole).toString(), DefaultCellText(g, r, g.FieldIndex(field))) << name;
            }
        }
        EXPECT_GT(prices, 0);
    }
    // The focused counter-bid's half and the queue.
    ASSERT_TRUE(waitUntil([&] { return dm->cdsAlterDemands.RecordCount() > 1 && dm->FAlterDemandInfoIsRunning == 0; }));
    drainEvents();
    for (const char *field : {"StartPrice", "CurPrice", "Cost"})
        expectMoney(panel->GridDemandInfoAlter, QStringLiteral("GridDemandInfoAlter"), dm->cdsAlterDemands, field);
    const QAbstractItemModel *queue = panel->GridAlterDemandsDBTableView->model();
    ASSERT_EQ(queue->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Стоимость (с учётом НДС)"));
    const TMemTable &q = dm->cdsAlterDemands;
    for (int r = 0; r < q.RecordCount(); ++r)
        EXPECT_EQ(queue->index(r, 5).data().toString(), FormatFloat(u",0.00", q.FloatAt(r, q.FieldIndex(QStringLiteral("Cost")))));
}

// ---- price spinning

TEST_F(InfoPanel, PricesMoveByTheirButtonsAndTheUpDownKeysOnly)
{
    ASSERT_TRUE(Open(1, 3));
    const double offer = dm->cdsDemandInfo.FieldByName(QStringLiteral("PriceOffer")).AsFloat();
    const double goodsOffer = dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat();
    const double step = dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceStep")).AsFloat();
    ASSERT_GT(step, 0);
    // The spins' smallest step is the lot's step with VAT: 0.5 * volume * 1.2.
    const double volume = dm->cdsCombinedDemands.FieldByName(QStringLiteral("LotValue")).AsFloat();
    EXPECT_NEAR(panel->CostSpin.minimum, step * volume * 1.2, 0.01);
    EXPECT_TRUE(frame->StepDown()); // a sell session steps down
    // The Up key on the offer row steps up, Down steps down.
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoPriceOffer")), 0));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(rows, &up);
    EXPECT_DOUBLE_EQ(dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), goodsOffer + step);
    EXPECT_GT(dm->cdsDemandInfo.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), offer);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(rows, &down);
    QApplication::sendEvent(rows, &down);
    EXPECT_DOUBLE_EQ(dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), goodsOffer - step);
    // The price cannot be typed; the spin's own buttons step it.
    EXPECT_FALSE(Choose(QStringLiteral("GridDemandInfoPriceOffer"), 1.0));
    frame->show();
    rows->setCurrentIndex(rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoPriceOffer")), 1));
    drainEvents();
    auto *spinUp = rows->viewport()->findChild<QToolButton *>(QStringLiteral("spinUp"));
    ASSERT_NE(spinUp, nullptr);
    spinUp->click();
    EXPECT_DOUBLE_EQ(dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), goodsOffer);
    // On a read-only row the keys move the focus and change nothing.
    rows->setCurrentIndex(rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoNumLot")), 0));
    const double now = dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat();
    QApplication::sendEvent(rows, &up);
    EXPECT_DOUBLE_EQ(dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), now);
}

// ---- VAT, client and branch

TEST_F(InfoPanel, VatTextsByRateId)
{
    EXPECT_EQ(frame->VatTextForAct(1), QStringLiteral("20"));
    EXPECT_EQ(frame->VatTextForAct(4), QStringLiteral("Без НДС"));
    EXPECT_EQ(frame->VatTextForAct(5), QString()); // a rate without a value
    // An id the list does not hold gives no text, whatever row the list stands on.
    references.act.Last();
    EXPECT_EQ(frame->VatTextForAct(99), QString());
}

TEST_F(InfoPanel, ChangingTheVatRateRecalculatesAndIsSent)
{
    ASSERT_TRUE(Open(2, 3));
    ASSERT_EQ(State(QStringLiteral("GridDemandInfoAct")), 'E');
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoAct")), QStringLiteral("20%"));
    const double cost = dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat()
                        * dm->cdsCombinedDemands.FieldByName(QStringLiteral("LotValue")).AsFloat();
    // Chosen in the row's list.
    frame->resize(1280, 1024);
    frame->show();
    drainEvents();
    rows->setCurrentIndex(rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoAct")), 1));
    drainEvents();
    auto *list = rows->viewport()->findChild<QComboBox *>();
    ASSERT_NE(list, nullptr);
    const int at = list->findText(QStringLiteral("10%"));
    ASSERT_GE(at, 0);
    list->setCurrentIndex(at);
    Q_EMIT list->activated(at);
    drainEvents();
    EXPECT_EQ(Detail("Act"), QStringLiteral("2"));
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoAct")), QStringLiteral("10%"));
    EXPECT_NEAR(dm->cdsDemandInfo.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), cost * 1.1, 0.02);
    frame->OnPriceOfferButtonClickHandler(nullptr, 0);
    frame->btnEditDemandInfo->click();
    ASSERT_TRUE(Unlocked());
    const auto calls = Calls(QStringLiteral("AddAlterDemand"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.back().param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_ACT_Trader_Value")),
              QStringLiteral("10"));
}

TEST_F(InfoPanel, TheClientGivesItsBranch)
{
    ASSERT_TRUE(Open(1, 2));
    SetDetail("IdClient", QStringLiteral("190512345"));
    SetDetail("BranchID", 0);
    // A bid without a branch gets its client's first one.
    frame->ApplyClientBranch(Detail("IdClient"), false);
    EXPECT_EQ(Detail("BranchID"), QStringLiteral("11"));
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoCodeClient")), QStringLiteral("ОАО «Борисовский комбинат хлебопродуктов»"));
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoBranch")), QStringLiteral("Филиал «Жодинский элеватор»"));
    // Another client chosen: its branch replaces the old one.
    ASSERT_EQ(State(QStringLiteral("GridDemandInfoCodeClient")), 'E');
    ASSERT_TRUE(Choose(QStringLiteral("GridDemandInfoCodeClient"), QStringLiteral("290123456")));
    EXPECT_EQ(Detail("BranchID"), QStringLiteral("21"));
    // Only that client's branches are offered.
    const TLookupSource *branches = rows->Lookup(QStringLiteral("BranchID"));
    ASSERT_NE(branches, nullptr);
    int offered = 0;
    for (int p = 0; p < references.branches.RecordCount(); ++p)
        offered += branches->accept(references.branches, p) ? 1 : 0;
    EXPECT_EQ(offered, 1);
    // A code is compared as a value: text that would read as a condition matches nothing.
    frame->ApplyClientBranch(QStringLiteral("290123456' OR CodeClient<>'"), true);
    EXPECT_EQ(Detail("BranchID"), QStringLiteral("0"));
    // Without force a bid that has a branch keeps it, and a branch 0 is never written.
    SetDetail("BranchID", 12);
    frame->ApplyClientBranch(QStringLiteral("290123456"), false);
    EXPECT_EQ(Detail("BranchID"), QStringLiteral("12"));
    SetDetail("BranchID", 0);
    frame->ApplyClientBranch(QStringLiteral("590876543"), false);
    EXPECT_EQ(Detail("BranchID"), QStringLiteral("0"));
}

TEST_F(InfoPanel, ABuyerWithClientZeroGetsTheCurrentClient)
{
    ASSERT_TRUE(Open(1, 2));
    SetDetail("IdClient", QStringLiteral("0"));
    SetDetail("BranchID", 0);
    references.clients.SetRecNo(2);
    frame->OnSetPriceStep(0, QStringLiteral("20"), QStringLiteral("BYN"), false);
    EXPECT_EQ(Detail("IdClient"), QStringLiteral("290123456"));
    EXPECT_EQ(Detail("BranchID"), QStringLiteral("21"));
}

// ---- payment condition and delivery period

TEST_F(InfoPanel, TermsDialogsEditTheBidsTerms)
{
    ASSERT_TRUE(Open(1, 3));
    ASSERT_EQ(State(QStringLiteral("GridDemandInfoUslOpl")), 'E');
    const QString before = Detail("UslOpl");
    // The row's editor carries the button that opens the dialog; left without saving: nothing
    // changes.
    frame->resize(1280, 1024);
    frame->show();
    drainEvents();
    rows->setCurrentIndex(rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoUslOpl")), 1));
    drainEvents();
    auto *ellipsis = rows->viewport()->findChild<QToolButton *>(QStringLiteral("ellipsis"));
    ASSERT_NE(ellipsis, nullptr);
    ellipsis->click();
    EXPECT_EQ(paymentEdits, 1);
    EXPECT_EQ(Detail("UslOpl"), before);
    editedPayment = QStringLiteral("отсрочка платежа 10 дней");
    rows->OnEllipsis(QStringLiteral("GridDemandInfoUslOpl"));
    EXPECT_EQ(Detail("UslOpl"), *editedPayment);
    EXPECT_EQ(dm->FPaymentCondition.p_P_C_TEXT, *editedPayment);
    editedPeriod = QStringLiteral("в течение 10 дней");
    rows->OnEllipsis(QStringLiteral("GridDemandInfoSrokPost"));
    EXPECT_EQ(Detail("DeliveryPeriod"), *editedPeriod);
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoSrokPost")), *editedPeriod);
    // The changed terms are a change of the bid, and they are sent.
    frame->btnEditDemandInfo->click();
    ASSERT_TRUE(Unlocked());
    const auto calls = Calls(QStringLiteral("AddAlterDemand"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.back().param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_USL_OPL")), *editedPayment);
}

// A terms row being edited shows its text once: the editor covers the cell's own text.
TEST_F(InfoPanel, ATermsRowBeingEditedShowsItsTextOnce)
{
    ASSERT_TRUE(Open(1, 3));
    frame->resize(1280, 1024);
    frame->show();
    drainEvents();
    for (const QString &row : {QStringLiteral("GridDemandInfoUslOpl"), QStringLiteral("GridDemandInfoSrokPost")}) {
        SCOPED_TRACE(row.toStdString());
        rows->setCurrentIndex(rows->model()->index(rows->LineOf(row), 1));
        drainEvents();
        QWidget *editor = rows->indexWidget(rows->currentIndex());
        if (!editor) {
            auto *ellipsis = rows->viewport()->findChild<QToolButton *>(QStringLiteral("ellipsis"));
            ASSERT_NE(ellipsis, nullptr);
            editor = ellipsis->parentWidget();
        }
        ASSERT_TRUE(editor->isVisible());
        const QImage shown = rows->viewport()->grab(editor->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage own = editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, own);
        if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty())
            frame->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/panel_editing_%1.png").arg(row));
    }
}

// The last counter-bid of the lot withdrawn: the panel still shows the lot's own details.
TEST_F(InfoPanel, AfterTheLastCounterBidIsWithdrawnThePanelShowsTheLot)
{
    const int lotId = Focus(3);
    const int idGood = dm->cdsDemands.FieldByName(QStringLiteral("IdGood")).AsInteger();
    // Only the demo trader's own counter-bid is left on the lot.
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idGood == idGood)
                std::erase_if(l.counterBids, [](const CounterBid &c) { return c.idTrader != 1001; });
    });
    ASSERT_TRUE(Open(3, 5));
    ASSERT_TRUE(waitUntil([&] { return dm->cdsAlterDemands.RecordCount() == 1 && dm->FAlterDemandInfoIsRunning == 0; }));
    frame->resize(1280, 1024);
    frame->show();
    drainEvents();
    ASSERT_TRUE(frame->cxBtnDelAlter->isVisibleTo(frame.get()));
    dialogs.enqueue(mrYes);
    frame->cxBtnDelAlter->click();
    ASSERT_EQ(Calls(QStringLiteral("DelAlterDemand")).size(), 1u);
    ASSERT_TRUE(waitUntil([&] {
        return dm->cdsAlterDemands.RecordCount() == 0 && dm->FAlterDemansIsRunning == 0 && dm->FDemandInfoIsRunning == 0
            && dm->FDemandsIsRunning == 0 && !dm->cdsDemandInfo.IsEmpty();
    }));
    drainEvents();
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::Queue);
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), lotId);
    EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoNumLot")),
              dm->cdsDemands.FieldByName(QStringLiteral("NumLot")).AsString());
    EXPECT_GT(panel->GridCombinedDemandsDBTableView1->model()->rowCount(), 0);
    // No counter-bid is left to stand beside the goods: neither its price nor its volume.
    const TMemTable &goods = dm->cdsCombinedDemands;
    for (int r = 0; r < goods.RecordCount(); ++r)
        for (const char *field : {"CurPriceAlter", "LotValueAlter"})
            EXPECT_TRUE(goods.IsNullAt(r, goods.FieldIndex(QString::fromLatin1(field)))) << field << " of good " << r;
    if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty())
        frame->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/panel_queue_emptied.png"));
}

// "Очередь встречных заявок" on a lot without counter-bids shows the lot's own details, as after
// the last one was withdrawn, also when the lot is chosen again.
TEST_F(InfoPanel, TheQueueModeOfALotWithoutCounterBidsShowsTheLot)
{
    int row = -1;
    for (int r = 0; r < dm->cdsDemands.RecordCount() && row < 0; ++r)
        if (dm->cdsDemands.IntegerAt(r, dm->cdsDemands.FieldIndex(QStringLiteral("AlterDemand"))) == 0)
            row = r;
    ASSERT_GE(row, 0);
    const int other = row == 0 ? 1 : 0;
    ASSERT_TRUE(Open(row, 5));
    const auto showsTheLot = [&] {
        EXPECT_EQ(dm->cdsAlterDemands.RecordCount(), 0);
        EXPECT_EQ(rows->RowText(QStringLiteral("GridDemandInfoNumLot")),
                  dm->cdsDemands.FieldByName(QStringLiteral("NumLot")).AsString());
        EXPECT_GT(panel->GridCombinedDemandsDBTableView1->model()->rowCount(), 0);
        const TMemTable &goods = dm->cdsCombinedDemands;
        for (int r = 0; r < goods.RecordCount(); ++r)
            EXPECT_TRUE(goods.IsNullAt(r, goods.FieldIndex(QStringLiteral("CurPriceAlter")))) << r;
    };
    showsTheLot();
    // Another lot, then this one again.
    Focus(other);
    ASSERT_TRUE(waitUntil([&] { return dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0; }));
    const int id = Focus(row);
    ASSERT_TRUE(Loaded(id));
    drainEvents();
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::Queue);
    showsTheLot();
}

// ---- counter-bids: differences, withdrawal

TEST_F(InfoPanel, CounterBidDifferencesAreHighlighted)
{
    ASSERT_TRUE(Open(3, 5));
    ASSERT_TRUE(waitUntil([&] { return dm->cdsAlterDemands.RecordCount() > 0 && dm->FAlterDemandInfoIsRunning == 0; }));
    drainEvents();
    TBidRowsGrid *alter = panel->GridDemandInfoAlter;
    const auto cellColour = [alter](const char *row) {
        return alter->model()->index(alter->LineOf(QStringLiteral("GridDemandInfoAlter") + QString::fromLatin1(row)), 1)
            .data(Qt::BackgroundRole)
            .value<QColor>();
    };
    const QColor corrected(255, 202, 176), plain(192, 192, 192);
    // The counter-bid asks another price and other payment terms; the good is the same.
    EXPECT_EQ(alter->RowStyle(QStringLiteral("GridDemandInfoAlterUslOpl")), TRowStyle::Corrected);
    EXPECT_EQ(cellColour("UslOpl"), corrected);
    EXPECT_EQ(cellColour("SrokPost"), corrected);
    EXPECT_EQ(cellColour("NameTNVED"), plain);
    EXPECT_EQ(cellColour("NumLot"), plain);

    // Each marked row is exactly a differing value.
    struct Case
    {
        const char *field;
        QVariant value;
        const char *row;
    };
    const Case cases[] = {{"Location", QStringLiteral("г. Лида"), "Location"},
                          {"CodeTNVED", QStringLiteral("0000000000"), "NameTNVED"},
                          {"ActValue", QStringLiteral("10"), "Act"},
                          {"DeliveryCondition", QStringLiteral("другое"), "MultiEditorUslPost"},
                          {"EdIzm", QStringLiteral("кг"), "MultiEditorLotValue"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        dm->cdsAlterDemands.Edit();
        const QVariant old = dm->cdsAlterDemands.FieldByName(QString::fromLatin1(c.field)).Value();
        dm->cdsAlterDemands.FieldByName(QString::fromLatin1(c.field)).SetValue(dm->cdsDemandInfo.FieldByName(QString::fromLatin1(c.field)).Value());
        dm->cdsAlterDemands.Post();
        frame->HighlightCounterBidDifferences();
        EXPECT_EQ(cellColour(c.row), plain);
        dm->cdsAlterDemands.Edit();
        dm->cdsAlterDemands.FieldByName(QString::fromLatin1(c.field)).SetValue(c.value);
        dm->cdsAlterDemands.Post();
        frame->HighlightCounterBidDifferences();
        EXPECT_EQ(cellColour(c.row), corrected);
        (void)old;
    }
    // An empty queue leaves every row read-only.
    dm->cdsAlterDemands.EmptyDataSet();
    frame->HighlightCounterBidDifferences();
    for (const QString &row : alter->RowNames())
        EXPECT_NE(alter->RowStyle(row), TRowStyle::Corrected) << row.toStdString();
}

TEST_F(InfoPanel, TheOwnCounterBidIsWithdrawnOnYes)
{
    ASSERT_TRUE(Open(3, 5));
    ASSERT_TRUE(waitUntil([&] { return dm->cdsAlterDemands.RecordCount() > 1 && dm->FAlterDemandInfoIsRunning == 0; }));
    // The demo trader's counter-bid is the second of the queue.
    ASSERT_TRUE(dm->cdsAlterDemands.Locate(QStringLiteral("IdTrader"), QVariant(1001)));
    const int own = dm->cdsAlterDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    drainEvents();
    ASSERT_TRUE(frame->cxBtnDelAlter->isVisibleTo(frame.get()));
    dialogs.enqueue(mrNo);
    frame->cxBtnDelAlter->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Снять встречную заявку")});
    EXPECT_EQ(ex.callCount(QStringLiteral("DelAlterDemand")), 0);
    dialogs.clear();
    dialogs.enqueue(mrYes);
    frame->cxBtnDelAlter->click();
    const auto calls = Calls(QStringLiteral("DelAlterDemand"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().intParam(QStringLiteral("p_ID_Demand")), own);
    EXPECT_TRUE(waitUntil([&] { return !dm->cdsAlterDemands.Locate(QStringLiteral("IdDemand"), QVariant(own)) && dm->FAlterDemansIsRunning == 0; }));
    // Someone else's: the exchange refuses, the box says so, nothing escapes.
    dialogs.clear();
    dialogs.enqueue(mrYes);
    dm->cdsAlterDemands.First();
    frame->cxBtnDelAlter->click();
    drainEvents();
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.texts().back(), QStringLiteral("Заявка принадлежит другому участнику"));
}

TEST_F(InfoPanel, ObservedMarkIsSetAndRemoved)
{
    Focus(1);
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Добавить заявку в наблюдаемые"));
    const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    dialogs.enqueue(mrYes);
    const int calls = ex.callCount();
    frame->cxBtnObserved->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Добавить заявку в наблюдаемые")});
    // The button follows the answer at once, not a second "add".
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Удалить из наблюдаемых заявок"));
    EXPECT_EQ(frame->cxBtnObserved->property("tag").toInt(), 0);
    // The reloaded list says the bid is observed.
    ASSERT_TRUE(waitUntil([&] {
        return ex.callCount() > calls + 1 && dm->FDemandsIsRunning == 0 && dm->cdsDemands.RecordCount() > 1
            && dm->cdsDemands.Find(QStringLiteral("IdDemand"), {id}) >= 0
            && dm->cdsDemands.IntegerAt(dm->cdsDemands.Find(QStringLiteral("IdDemand"), {id}),
                                        dm->cdsDemands.FieldIndex(QStringLiteral("PrObserved"))) == 1;
    }));
    drainEvents();
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Удалить из наблюдаемых заявок"));
    ASSERT_EQ(Calls(QStringLiteral("SetObservedDemand")).size(), 1u);
    EXPECT_EQ(Calls(QStringLiteral("SetObservedDemand")).front().intParam(QStringLiteral("p_Add_Del_Sign")), 1);
    EXPECT_EQ(ex.withMarket([&](Market &m) { return m.bids.lotByDemand(id)->prObserved; }), 1);
    // The next click removes it, No changes nothing.
    Focus(0);
    Focus(1);
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Удалить из наблюдаемых заявок"));
    dialogs.enqueue(mrNo);
    frame->cxBtnObserved->click();
    EXPECT_EQ(Calls(QStringLiteral("SetObservedDemand")).size(), 1u);
    dialogs.enqueue(mrYes);
    frame->cxBtnObserved->click();
    ASSERT_EQ(Calls(QStringLiteral("SetObservedDemand")).size(), 2u);
    EXPECT_EQ(Calls(QStringLiteral("SetObservedDemand")).back().intParam(QStringLiteral("p_Add_Del_Sign")), 0);
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Добавить заявку в наблюдаемые"));
    // A failure is shown and goes no further.
    ex.on(QStringLiteral("SetObservedDemand"), SoapReply::error(5, QStringLiteral("Нельзя наблюдать")));
    dialogs.clear();
    dialogs.enqueue(mrYes);
    frame->cxBtnObserved->click();
    EXPECT_EQ(dialogs.texts().back(), QStringLiteral("Нельзя наблюдать"));
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Добавить заявку в наблюдаемые"));
}

// A write whose answer never came (the connection lost once it was sent) is said once, after the
// write has asked for the list again.
TEST_F(InfoPanel, AWriteWithoutAnAnswerIsSaidOnce)
{
    Focus(1);
    ex.on(QStringLiteral("SetObservedDemand"), SoapReply::drop());
    dialogs.clear();
    dialogs.enqueue(mrYes);
    frame->cxBtnObserved->click();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].caption, QStringLiteral("Заявки"));
    EXPECT_EQ(dialogs.shown()[1].type, TMsgDlgType::Warning);
    EXPECT_TRUE(dialogs.shown()[1].text.startsWith(QStringLiteral("Ответ биржи не получен: ")))
        << dialogs.shown()[1].text.toStdString();
    EXPECT_TRUE(dialogs.shown()[1].text.endsWith(QStringLiteral("\nБиржа могла выполнить операцию. Список заявок "
                                                                "обновляется: проверьте состояние заявки, прежде "
                                                                "чем повторять операцию.")));
    EXPECT_TRUE(transportErrors.empty());
    // Said once: the next write that is answered says nothing more.
    ex.restore(QStringLiteral("SetObservedDemand"));
    waitUntil([&] { return dm->FDemandsIsRunning == 0; });
    drainEvents();
    dialogs.clear();
    dialogs.enqueue(mrYes);
    frame->cxBtnObserved->click();
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

// ---- analogs

TEST_F(InfoPanel, AnAnalogChosenForABidOnALotRewritesItsGoods)
{
    // Lot 1 has analog goods.
    ex.withMarket([](Market &m) {
        m.bids.lots[0].buyCount = 0;
        m.bids.lots[0].addInformation = QStringLiteral("Код ТНВЭД: 1001990000; Упаковка: насыпью");
    });
    ASSERT_TRUE(Open(0, 2));
    SetDetail("p_Is_First_Rate", 0);
    SetDetail("AddInformation", QStringLiteral("Код ТНВЭД: 1001990000; Упаковка: насыпью"));
    // Left without a choice: nothing is sent, nothing is said.
    chooseAt = -1;
    dialogs.clear();
    frame->btnEditDemandInfo->click();
    drainEvents();
    ASSERT_EQ(chooserShown.size(), 1u);
    EXPECT_TRUE(chooserShown.front()); // the choose button is offered
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_EQ(ex.callCount(QStringLiteral("AddOppositeDemand")), 0);
    // The analog chosen replaces the good, its code in the additional information too.
    chooseAt = 1;
    frame->btnEditDemandInfo->click();
    ASSERT_TRUE(Unlocked());
    const auto calls = Calls(QStringLiteral("AddOppositeDemand"));
    ASSERT_EQ(calls.size(), 1u);
    const SoapNode *info = calls.front().param(QStringLiteral("v_DemandInfo"));
    EXPECT_EQ(info->childText(QStringLiteral("p_NAME_GOOD")), QStringLiteral("Пшеница продовольственная"));
    EXPECT_EQ(info->childText(QStringLiteral("p_ADD_INFORMATION")), QStringLiteral("Код ТНВЭД: 1001990000; Упаковка: насыпью"));
}

TEST_F(InfoPanel, RewriteSkipsAnEmptyOldValue)
{
    ASSERT_TRUE(Open(0, 2));
    ASSERT_EQ(dm->GoodsAnalog(TInfoPanelMode::BidOnLot), TLookupResult::Loaded);
    ASSERT_GT(dm->cdsGoodAnalog.RecordCount(), 1);
    SetDetail("CodeTNVED", QString());
    SetDetail("packet", QString());
    SetDetail("AddInformation", QStringLiteral("Урожай 2025 г."));
    chooseAt = 1;
    frame->cxBtnGoodAnalogClick();
    EXPECT_EQ(Detail("AddInformation"), QStringLiteral("Урожай 2025 г."));
    EXPECT_EQ(Detail("CodeTNVED"), dm->cdsGoodAnalog.FieldByName(QStringLiteral("CodeTNVED")).AsString());
    EXPECT_TRUE(Detail("NameGood").endsWith(QStringLiteral(". ")));
}

TEST_F(InfoPanel, AnalogButtonSaysWhenThereIsNothingToChoose)
{
    ASSERT_TRUE(Open(1, 4)); // lot 2 has no analogs
    LastInfoPanelMode = TInfoPanelMode::Info;
    frame->cxBtnGoodAnalogClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Отсутствуют товары-аналоги, допущенные к торгам по лоту")});
    dialogs.clear();
    LastInfoPanelMode = TInfoPanelMode::Counter;
    frame->cxBtnGoodAnalogClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Отсутствуют заявки на продажу на данную заявку на покупку")});
    EXPECT_TRUE(chooserShown.empty());
}

// In the special first period a counter-bid on a lot with analogs offers one: the button's caption
// is read back to decide, so a caption compared in the wrong encoding would hide it for good.
TEST_F(InfoPanel, ACounterBidInTheSpecialFirstPeriodOffersAnAnalog)
{
    IsGroupAnalogues = 1;
    IsSpecialFirstPeriod = true;
    ASSERT_EQ(dm->cdsDemands.FieldByName(QStringLiteral("PR_ANALOG")).AsString(), QStringLiteral("1")); // lot 1
    ASSERT_TRUE(Open(0, 3));
    EXPECT_EQ(frame->cxBtnGoodAnalog->text(), QStringLiteral("Предложить аналог"));
    EXPECT_FALSE(frame->cxBtnGoodAnalog->isHidden());
    // A lot without analogs offers none.
    ASSERT_TRUE(Open(1, 3));
    EXPECT_TRUE(frame->cxBtnGoodAnalog->isHidden());
}

// The list as the main window shows it on either screen (the page it leaves the view), alone and
// beside the panel open in each mode: every text of the view whole, no column beyond its grid.
// With ZT_SHOT_DIR=/some/dir each state is saved there as a picture to be looked at. One case per
// screen: each state is a full look at every text of the view, which takes a while under the
// sanitizers.
class InfoPanelOnScreen : public InfoPanel, public ::testing::WithParamInterface<TScreenPage>
{
};

TEST_P(InfoPanelOnScreen, TheListAndThePanelShowTheirTextsWhole)
{
    const QByteArray dir = qgetenv("ZT_SHOT_DIR");
    // The widest list: the analog column shown as well.
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            l.isGroupAnalogues = 1;
    });
    const int calls = ex.callCount();
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(waitUntil([&] { return ex.callCount() > calls && dm->FDemandsIsRunning == 0 && dm->ListAnswered(); }));
    drainEvents();
    ASSERT_EQ(dm->cdsDemands.FieldByName(QStringLiteral("IS_Group_Analogues")).AsInteger(), 1);
    frame->ApplyPeriodState();
    const int lotOf[] = {0, 0, 1, 1, 1, 3};
    {
        const TScreenPage &screen = GetParam();
        frame->resize(screen.page);
        frame->show();
        for (int mode = 0; mode <= 5; ++mode) {
            frame->btnCloseInfo();
            if (mode > 0) {
                ASSERT_TRUE(Open(lotOf[mode], mode));
                if (mode == 5)
                    waitUntil([&] { return dm->cdsAlterDemands.RecordCount() > 0 && dm->FAlterDemandInfoIsRunning == 0; });
            }
            drainEvents();
            // Every text whole: the list's titles and values, the buttons beside it wrapped or
            // not, the panel's details and goods (on the small screen the goods' titles of the
            // counter-bid queue in a smaller font).
            const QStringList cut = TextsNotShownWhole(*frame);
            EXPECT_TRUE(cut.isEmpty()) << screen.name << " mode " << mode << ":\n" << cut.join(u'\n').toStdString();
            // A caption wrapped onto lines is drawn with room for all of them (within the style's
            // padding, which would cut the last line's descenders).
            for (const QPushButton *b : frame->findChildren<QPushButton *>())
                if (b->isVisible() && b->property("wrapsCaption").toBool()) {
                    const QStyleOptionButton o = wrapcaption::Option(b);
                    const int lines = int(o.text.count(u'\n')) + 1;
                    const QRect caption = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b);
                    EXPECT_GE(caption.height(), lines * b->fontMetrics().lineSpacing())
                        << screen.name << " mode " << mode << " " << b->text().toStdString();
                }
            // On the large screen every row of the bid's details is in sight.
            if (mode > 0 && screen.page.width() > 1200) {
                for (const TBidRowsGrid *details : {panel->GridDemandInfo, panel->GridDemandInfoAlter}) {
                    EXPECT_TRUE(!details->isVisible() || !details->verticalScrollBar()->isVisible())
                        << screen.name << " mode " << mode << " " << details->objectName().toStdString();
                }
            }
            // The goods' titles keep the grid's font wherever their longest words fit in it.
            if (mode > 0) {
                const TGoodsGrid *goods = panel->GridCombinedDemandsDBTableView1;
                const qreal titles = goods->horizontalHeader()->font().pointSizeF();
                if (mode == 5 && screen.page.width() < 1200)
                    EXPECT_LT(titles, goods->font().pointSizeF()) << screen.name;
                else
                    EXPECT_EQ(titles, goods->font().pointSizeF()) << screen.name << " mode " << mode;
            }
            QTableView *list = frame->DemandsGrid();
            if (mode == 0) {
                // Alone it shows all of its twelve columns, the name with room for a long name on
                // its two lines: a fair share on the large screen, 160 px on the small one.
                for (int c = 0; c < 13; ++c)
                    EXPECT_EQ(list->isColumnHidden(c), c == 4) << screen.name << " column " << c;
                EXPECT_GE(list->columnWidth(3), screen.page.width() > 1200 ? list->viewport()->width() * 22 / 100 : 160)
                    << screen.name;
            } else {
                // Beside the panel it keeps at least the status and the lot, on the large screen
                // the name too.
                for (int c : {0, 2, 3})
                    EXPECT_TRUE(!list->isColumnHidden(c) || (c == 3 && screen.page.width() < 1200))
                        << screen.name << " mode " << mode << " column " << c;
            }
            if (!dir.isEmpty())
                frame->grab().save(QString::fromLocal8Bit(dir)
                                   + QStringLiteral("/panel_mode%1_%2.png").arg(mode).arg(QString::fromLatin1(screen.name)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EitherScreen, InfoPanelOnScreen, ::testing::ValuesIn(kScreenPages),
                         [](const ::testing::TestParamInfo<TScreenPage> &screen) { return std::string(screen.param.name); });

// ---- the header's direction and the trader's side told apart, as the exchange pairs them in a
// sell-bid session: the queue's withdraw button goes by the side (a buyer's), the funds row of
// the information mode by the header (a buying header's).

struct SidesCase
{
    const char *name;
    TDirection header;
    bool withdraw; // cxBtnDelAlter in the queue mode
    bool funds;    // the funds row in the information mode
};
void PrintTo(const SidesCase &c, std::ostream *os) { *os << c.name; }

class InfoPanelSides : public BidsViewFixture<TDemandsFrame>, public ::testing::WithParamInterface<SidesCase>
{
protected:
    InfoPanelSides() : BidsViewFixture({.periodType = 2, .trader = 1001, .direction = 1, .groupAnalogues = false}) {}

    void SetUp() override
    {
        BidsViewFixture::SetUp();
        ASSERT_EQ(SessionTypeFromWire(session.s_ID_Session_Type), TSessionType::SellBids);
        header.ID_Naprav = ToWire(GetParam().header);
        TraderDirection = TraderSideIn(TSessionType::SellBids, GetParam().header);
        context.ReferenceData = &references.data;
        MakeView(QSize(1280, 900));
        ASSERT_TRUE(PageLoaded());
        drainEvents();
    }
    // The trader clicks a mode's button on the list's row ARow; true once what it asked has come.
    bool Open(int ARow, QPushButton *AButton)
    {
        TDemandsDataModule &dm = *frame->DataModule();
        dm.cdsDemands.SetRecNo(ARow + 1);
        drainEvents();
        const int id = dm.cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        AButton->click();
        const bool loaded = waitUntil([&] {
            return dm.FDemandInfoIsRunning == 0 && dm.FAlterDemansIsRunning == 0 && dm.FAlterDemandInfoIsRunning == 0
                && !dm.cdsDemandInfo.IsEmpty() && dm.cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id;
        });
        drainEvents();
        return loaded;
    }

    TBidReferences references;
};

TEST_P(InfoPanelSides, TheWithdrawButtonGoesByTheSideAndTheFundsByTheHeader)
{
    const SidesCase c = GetParam();
    ASSERT_TRUE(Open(3, frame->btnCrossDemand)); // lot 4 has counter-bids
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::Queue);
    EXPECT_EQ(frame->cxBtnDelAlter->isVisibleTo(frame.get()), c.withdraw);
    ASSERT_TRUE(Open(1, frame->btnInfoDemand));
    EXPECT_EQ(frame->PrButton(), TInfoPanelMode::Info);
    EXPECT_EQ(frame->InfoPanel()->GridDemandInfo->RowVisible(QStringLiteral("GridDemandInfoFunds")), c.funds);
}

INSTANTIATE_TEST_SUITE_P(
    SellSession, InfoPanelSides,
    ::testing::Values(SidesCase{"the header sells, the trader buys", TDirection::Seller, true, false},
                      SidesCase{"the header buys, the trader sells", TDirection::Buyer, false, true}),
    [](const auto &info) { return info.index == 0 ? std::string("HeaderSellsTraderBuys") : std::string("HeaderBuysTraderSells"); });

} // namespace
