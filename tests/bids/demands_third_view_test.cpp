// The third-period bids view against the test exchange: what each direction and panel mode shows
// and lets change, the counter-bid decisions from the cell buttons of any row, taking a
// counter-bid's terms over and correcting the own bid, and pictures of the layout.

#include "BidsViewFixture.h"
#include "TextsShownWhole.h"

#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "core/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/WindowMessages.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <string_view>

using namespace bidtest;
using namespace testexchange;

namespace {

constexpr int kSeller = 2001; // the standard market's first seller
constexpr int kOwnLot = 4;    // lot 4 (bid 5004) is the seller's, with three counter-bids 9001..9003
constexpr int kOwnDemand = 5004;
constexpr int kOtherLot = 2;  // lot 2 is another seller's

class DemandsThirdView : public BidsViewFixture<TDemandsThirdPeriodFrame>
{
protected:
    // The standard market's first seller in the third period.
    DemandsThirdView() : BidsViewFixture({.periodType = 3, .trader = kSeller, .direction = 2, .groupAnalogues = true}) {}

    void SetUp() override
    {
        BidsViewFixture::SetUp();
        // The seller's lot 4 offers its counter-bids analog goods.
        ex.withMarket([](Market &m) {
            for (Lot &l : m.bids.lots)
                if (l.numLot == kOwnLot)
                    l.prAnalog = QStringLiteral("1");
        });
        // The VAT rates: 1 is 20 %, 2 is 10 %, 3 is "without VAT", 4 has no rate.
        act.SetFieldDefs({{QStringLiteral("ID"), TFieldType::Integer},
                          {QStringLiteral("Value"), TFieldType::Float},
                          {QStringLiteral("StrValue"), TFieldType::String, 32}});
        act.CreateDataSet();
        act.AppendRecord({1, 20.0, QStringLiteral("20%")});
        act.AppendRecord({2, 10.0, QStringLiteral("10%")});
        act.AppendRecord({3, -1.0, QStringLiteral("Без НДС")});
        act.AppendRecord({4, QVariant(), QStringLiteral("?")});
        reference.Act = &act;
        context.ReferenceData = &reference;
    }
    void BeforeInitialisation(TDemandsThirdPeriodFrame &view) override
    {
        view.PaymentEditor = [](const TPaymentCondition &c) { return std::optional<TPaymentCondition>(c); };
        view.DeliveryEditor = [](const TDeliveryPeriod &d) { return std::optional<TDeliveryPeriod>(d); };
    }
    void make()
    {
        MakeView(QSize(1280, 1000));
        // As the main form binds them.
        QObject::connect(frame->btnDopuskUnlock, &QPushButton::clicked, frame.get(), [this] { frame->Dopusk(); });
        QObject::connect(frame->btnUnRejected, &QPushButton::clicked, frame.get(), [this] { frame->Rejected(); });
    }
    TDemandsThirdPeriodDataModule &dm() { return *frame->DataModule(); }
    bool focusLot(int numLot)
    {
        return dm().cdsDemandsThird.Locate(QStringLiteral("NumLot"), numLot);
    }
    int detailsId()
    {
        const TMemTable &d = dm().cdsDemandThirdInfo;
        return d.Active() && !d.IsEmpty() ? d.FieldByName(QStringLiteral("IdDemand")).AsInteger() : 0;
    }
    // The panel in mode 5 on the lot, its queue delivered with `rows` counter-bids.
    bool openQueue(int numLot, int rows)
    {
        if (!focusLot(numLot))
            return false;
        const int id = dm().cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        frame->btnCrossThirdInfoDemandClick();
        return waitUntil([&] {
            return detailsId() == id && dm().FDemandThirdInfoIsRunning == 0 && dm().FAlterDemansThirdIsRunning == 0
                && dm().FAlterDemandThirdInfoIsRunning == 0 && dm().cdsAlterDemandsThird.RecordCount() == rows;
        });
    }
    bool openOwn(int numLot)
    {
        if (!focusLot(numLot))
            return false;
        const int id = dm().cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        frame->btnThirdEditDemandClick();
        return waitUntil([&] { return detailsId() == id && dm().FDemandThirdInfoIsRunning == 0; });
    }
    // The goods of counter-bid AIdDemand stand beside the own goods and every worker is idle, as
    // the enabled "Принять условия" tells the trader (a details answer still on its way would
    // reload the goods without them).
    bool counterBidTermsIn(int AIdDemand)
    {
        const auto in = [&] {
            return dm().FDemandThirdInfoIsRunning == 0 && dm().FAlterDemansThirdIsRunning == 0
                && dm().FAlterDemandThirdInfoIsRunning == 0 && dm().FIdAlterDemand == AIdDemand
                && dm().CounterBidTermsIn() && frame->btnAlterDemandApply->isEnabled();
        };
        for (int settled = 0; settled < 3;) {
            if (!waitUntil(in))
                return false;
            QTest::qWait(30);
            settled = in() ? settled + 1 : 0;
        }
        return true;
    }
    QString statusOf(int idDemand)
    {
        const TMemTable &q = dm().cdsAlterDemandsThird;
        const int at = q.Find(QStringLiteral("IdDemand"), {idDemand});
        return at >= 0 ? q.StringAt(at, q.FieldIndex(QStringLiteral("StatusDemand"))) : QStringLiteral("<none>");
    }
    void clickCell(int row, int column)
    {
        QTableView *g = frame->AlterDemandsGrid();
        g->scrollTo(g->model()->index(row, column));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, column)).center());
    }
    std::vector<int> decisions(const QString &operation)
    {
        std::vector<int> out;
        for (const auto &c : ex.calls())
            if (c.operation == operation)
                out.push_back(c.intParam(QStringLiteral("p_ID_Demand")));
        return out;
    }

    TMemTable act;
    TReferenceData reference;
};

TEST_F(DemandsThirdView, ModesShowAndLetChangeByDirectionAndBid)
{
    struct Case
    {
        const char *name;
        int direction, trader, lot, mode;
        bool list, closeAlter, client, cost, vat, actions, submit;
    };
    const Case cases[] = {
        {"buyer, mode 1", 1, kSeller, kOwnLot, 1, false, true, false, false, false, false, false},
        {"buyer, mode 5", 1, kSeller, kOwnLot, 5, true, false, false, false, false, false, false},
        {"seller own, mode 1", 2, kSeller, kOwnLot, 1, false, true, true, true, true, false, true},
        {"seller own, mode 5", 2, kSeller, kOwnLot, 5, true, false, true, true, true, true, true},
        {"seller other's, mode 5", 2, kSeller, kOtherLot, 5, true, false, true, false, false, false, true},
        // lot 5 is 2002's combined lot: no currency or VAT, no decisions
        {"seller own combined, mode 1", 2, 2002, 5, 1, false, true, true, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TraderDirection = c.direction == 2 ? TTraderSide::Seller : TTraderSide::Buyer;
        header.ID_Trader = c.trader;
        make();
        ASSERT_TRUE(PageLoaded());
        // Buttons by direction: a buyer has only the queue.
        EXPECT_TRUE(frame->btnCrossThirdInfoDemand->isVisibleTo(frame.get()));
        EXPECT_EQ(frame->btnThirdEditDemand->isVisibleTo(frame.get()), c.direction == 2);
        EXPECT_EQ(frame->btnThirdGoodAnalog->isVisibleTo(frame.get()), c.direction == 2);
        if (c.mode == 5)
            ASSERT_TRUE(openQueue(c.lot, c.lot == kOwnLot ? 3 : 0));
        else
            ASSERT_TRUE(openOwn(c.lot));
        drainEvents();
        EXPECT_TRUE(frame->InfoPanelOpen());
        EXPECT_EQ(frame->CounterListOpen(), c.list);
        EXPECT_EQ(frame->btnCloseInfoAlter->isVisibleTo(frame.get()), c.closeAlter);
        EXPECT_EQ(frame->RowVisible(QStringLiteral("GridDemandThirdInfoCodeClient")), c.client);
        EXPECT_FALSE(frame->RowEditable(QStringLiteral("GridDemandThirdInfoCodeClient")));
        for (const char *row : {"Cost", "UslPost", "UslOpl", "SrokPost", "Location", "LotValue"})
            EXPECT_EQ(frame->RowEditable(QStringLiteral("GridDemandThirdInfo") + QString::fromLatin1(row)), c.cost) << row;
        EXPECT_EQ(frame->RowEditable(QStringLiteral("GridDemandThirdInfoAct")), c.vat);
        EXPECT_EQ(frame->RowEditable(QStringLiteral("GridDemandThirdInfoNameVal")), c.vat);
        EXPECT_EQ(frame->ActionColumnsVisible(), c.actions);
        EXPECT_EQ(frame->btnCorrectDemandInfo->isVisibleTo(frame.get()), c.direction == 2);
        EXPECT_EQ(frame->btnCorrectDemandInfo->isEnabled(), c.submit && c.cost);
        // The price spin's lowest value carries the lot's VAT (20 %): a step over the volume.
        if (c.cost && c.lot == kOwnLot) {
            const double volume = dm().cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue")).AsFloat();
            EXPECT_DOUBLE_EQ(frame->PriceSpinMinimum(), 0.5 * volume * 1.2);
        }
        // The same button again closes the panel.
        if (c.mode == 5)
            frame->btnCrossThirdInfoDemandClick();
        else
            frame->btnThirdEditDemandClick();
        EXPECT_FALSE(frame->InfoPanelOpen());
        frame.reset();
        drainEvents();
    }
}

TEST_F(DemandsThirdView, ACellButtonDecidesOnItsOwnRowsCounterBid)
{
    // The exchange records a decision in the counter-bid's status.
    for (const auto &decision : {std::pair{QStringLiteral("AcceptAlterDemand"), QStringLiteral("Допущена")},
                                 std::pair{QStringLiteral("RejectAlterDemand"), QStringLiteral("Отклонена")}})
        ex.on(decision.first, [status = decision.second](const SoapRequest &rq, Market &m) {
            for (Lot &l : m.bids.lots)
                for (CounterBid &c : l.counterBids)
                    if (c.idDemand == rq.intParam(QStringLiteral("p_ID_Demand")))
                        c.status = status;
            return SoapReply::ok().setReturn(SoapValue(true));
        });
    make();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openQueue(kOwnLot, 3));
    drainEvents();
    ASSERT_TRUE(frame->ActionColumnsVisible());
    TMemTable &queue = dm().cdsAlterDemandsThird;
    queue.First();
    ASSERT_EQ(queue.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 9001);

    // "Допустить" of row 3 while row 1 is current: the third counter-bid is admitted.
    dialogs.enqueue(mrYes);
    clickCell(2, 5);
    ASSERT_EQ(dialogs.texts(), QStringList{QStringLiteral("Допустить встречную заявку?")});
    EXPECT_EQ(decisions(QStringLiteral("AcceptAlterDemand")), std::vector<int>{9003});
    // After the queue's reload the decision shows, and that row's admit button is the disabled one.
    ASSERT_TRUE(waitUntil([&] { return statusOf(9003) == QStringLiteral("Допущена"); }));
    drainEvents();
    const int row3 = queue.Find(QStringLiteral("IdDemand"), {9003});
    auto *admit = static_cast<TCounterBidActionDelegate *>(frame->AlterDemandsGrid()->itemDelegateForColumn(5));
    EXPECT_FALSE(admit->RowActive(row3));
    dialogs.clear();
    clickCell(row3, 5);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(decisions(QStringLiteral("AcceptAlterDemand")), std::vector<int>{9003});
    // Through the main form's binding on the current record: already admitted.
    queue.Locate(QStringLiteral("IdDemand"), 9003);
    frame->Dopusk();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Данная встречная заявка уже допущена.")});

    // "Отклонить" of the second row; a No sends nothing.
    dialogs.clear();
    queue.First();
    const int row2 = queue.Find(QStringLiteral("IdDemand"), {9002});
    dialogs.enqueue(mrNo);
    clickCell(row2, 6);
    EXPECT_TRUE(decisions(QStringLiteral("RejectAlterDemand")).empty());
    dialogs.enqueue(mrYes);
    clickCell(row2, 6);
    EXPECT_EQ(decisions(QStringLiteral("RejectAlterDemand")), std::vector<int>{9002});
    ASSERT_TRUE(waitUntil([&] { return statusOf(9002) == QStringLiteral("Отклонена"); }));
    EXPECT_EQ(statusOf(9001), QStringLiteral("На рассмотрении"));
}

TEST_F(DemandsThirdView, AnEmptyQueueHasNothingToDecide)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openQueue(1, 0)); // lot 1 has no counter-bids
    frame->Dopusk();
    frame->Rejected();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Нет встречных заявок для допуска"),
                                            QStringLiteral("Нет встречных заявок для отклонения")}));
    EXPECT_TRUE(decisions(QStringLiteral("AcceptAlterDemand")).empty());
    EXPECT_TRUE(decisions(QStringLiteral("RejectAlterDemand")).empty());
}

TEST_F(DemandsThirdView, CounterBidTermsTakenOverAreCorrected)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openQueue(kOwnLot, 3));
    TMemTable &queue = dm().cdsAlterDemandsThird;
    // The second counter-bid: ten less than the lot, at a lower price.
    ASSERT_TRUE(queue.Locate(QStringLiteral("IdDemand"), 9002));
    ASSERT_TRUE(counterBidTermsIn(9002));
    const double alterVolume = queue.FieldByName(QStringLiteral("LotValue")).AsFloat();
    EXPECT_TRUE(frame->MarkedAlterRows().contains(QStringLiteral("GridDemandThirdInfoAlterLotValue")));
    ASSERT_TRUE(frame->btnAlterDemandApply->isEnabled());

    frame->btnAlterDemandApply->click();
    const TMemTable &d = dm().cdsDemandThirdInfo;
    EXPECT_DOUBLE_EQ(d.FieldByName(QStringLiteral("LotValue")).AsFloat(), alterVolume);
    EXPECT_EQ(d.FieldByName(QStringLiteral("UslOpl")).AsString(), queue.FieldByName(QStringLiteral("UslOpl")).AsString());
    EXPECT_FALSE(frame->MarkedAlterRows().contains(QStringLiteral("GridDemandThirdInfoAlterLotValue")));

    // Submitted as a correction of the own bid: the exchange gets the counter-bid's volume.
    sink.posted.clear();
    frame->btnCorrectDemandInfo->click();
    ASSERT_TRUE(waitUntil([&] { return !sink.WParams(WM_DEMANDSTATUS).empty(); }));
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{1});
    std::vector<SoapRequest> corrections;
    for (const auto &c : ex.calls())
        if (c.operation == QLatin1String("EditEngDemand"))
            corrections.push_back(c);
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_DOUBLE_EQ(corrections.back().param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_LOT_VALUE")).toDouble(),
                     alterVolume);

    // Nothing changed since: refused before anything is sent.
    ASSERT_TRUE(waitUntil([&] { return dm().FDemandThirdInfoIsRunning == 0 && frame->btnCorrectDemandInfo->isEnabled(); }));
    dialogs.clear();
    frame->btnCorrectDemandInfo->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Данные не изменились, заявка не принята")});
    // Outside an active period nothing is sent.
    period.per_ID_State = 2;
    dialogs.clear();
    frame->btnCorrectDemandInfo->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Период не активен")});
}

TEST_F(DemandsThirdView, ARefusedCorrectionUnlocksAndReportsOnce)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openQueue(kOwnLot, 3));
    ASSERT_TRUE(counterBidTermsIn(dm().cdsAlterDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger()));
    frame->btnAlterDemandApply->click();
    ex.on(QStringLiteral("EditEngDemand"), SoapReply::error(17, QStringLiteral("Корректировка запрещена")));
    drainEvents();
    sink.posted.clear();
    frame->btnCorrectDemandInfo->click();
    ASSERT_TRUE(waitUntil([&] { return dm().ListAnswered() && dm().FDemandsThirdIsRunning == 0 && dm().FDemandThirdInfoIsRunning == 0; }));
    drainEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Корректировка запрещена")});
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{0});
    EXPECT_TRUE(frame->btnCorrectDemandInfo->isEnabled());
}

TEST_F(DemandsThirdView, TheOriginalGoodReplacesTheAnalogAndItsCodeAndPacking)
{
    // Lot 1 is the seller's bid on an analog good; the buy bid's first good is barley in bags.
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.numLot == 1) {
                l.prAnalog = QStringLiteral("1");
                l.addInformation = QStringLiteral("Код ТНВЭД: %1; Упаковка: насыпью").arg(l.codeTnved);
                l.packet.clear(); // no packing given: nothing of it is rewritten
            }
    });
    ex.on(QStringLiteral("GetAnalogFieldsListOriginal"), [](const SoapRequest &) {
        return SoapReply::ok().set(QStringLiteral("Response"),
                                   SoapValue(QStringLiteral("Ячмень\t2 класс\tГОСТ 28672\t1003900000\tурожай 2025 г."
                                                            "\tЯровой\tГОСТ 28672-2019\tв мешках\t168\tт\n")));
    });
    // The seller's bid stands on an analog, not on the buy bid's first good.
    ex.on(QStringLiteral("GetDemandInfo"), [this](const SoapRequest &rq, Market &m) {
        const int id = rq.intParam(QStringLiteral("p_ID_Demand"));
        const std::optional<SoapValue> info = m.bids.demandInfo(ex.classes(), id, id == 5001);
        return SoapReply::ok()
            .set(QStringLiteral("v_DemandInfo"), *info)
            .set(QStringLiteral("v_PaymentCondition"), m.bids.paymentCondition(ex.classes(), id))
            .set(QStringLiteral("v_DeliveryPeriod"), m.bids.deliveryPeriod(ex.classes(), id));
    });
    std::vector<QString> shown;
    make();
    frame->GoodsChooser = [&](const QString &caption, bool choose, TMemTable *source) {
        shown.push_back(caption + (choose ? QStringLiteral(" +") : QString()));
        return source && source->RecordCount() == 1;
    };
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openOwn(1));
    drainEvents();
    ASSERT_TRUE(frame->RowEditable(QStringLiteral("GridDemandThirdInfoNameGood")));
    const TMemTable &d = dm().cdsDemandThirdInfo;
    const QString oldCode = d.FieldByName(QStringLiteral("CodeTNVED")).AsString();
    ASSERT_FALSE(oldCode.isEmpty());
    frame->GoodOriginalClick();
    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("Первоначальный товар заявки на покупку +")});
    EXPECT_EQ(d.FieldByName(QStringLiteral("CodeTNVED")).AsString(), QStringLiteral("1003900000"));
    EXPECT_TRUE(d.FieldByName(QStringLiteral("NameGood")).AsString().startsWith(QStringLiteral("Ячмень 2 класс")));
    const QString info = d.FieldByName(QStringLiteral("AddInformation")).AsString();
    EXPECT_EQ(info, QStringLiteral("Код ТНВЭД: 1003900000; Упаковка: насыпью"));

    // No first good: said so, the chooser is not shown.
    ex.on(QStringLiteral("GetAnalogFieldsListOriginal"), [](const SoapRequest &) { return SoapReply::ok(); });
    shown.clear();
    frame->GoodOriginalClick();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Отсутствует первоначальный товар заявки на покупку")});
    // A failed look-up shows its error only.
    dialogs.clear();
    ex.on(QStringLiteral("GetAnalogFieldsListOriginal"), SoapReply::error(12, QStringLiteral("Нет доступа")));
    frame->GoodOriginalClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Нет доступа")});
}

// The reference lists load in the background after the views are set up: VAT rates that arrive
// later are offered all the same, with the own bid's rate chosen.
TEST_F(DemandsThirdView, VatRatesThatArriveAfterTheSetUpAreOffered)
{
    TMemTable late;
    late.SetFieldDefs({{QStringLiteral("ID"), TFieldType::Integer},
                       {QStringLiteral("Value"), TFieldType::Float},
                       {QStringLiteral("StrValue"), TFieldType::String, 32}});
    late.CreateDataSet();
    reference.Act = &late;
    make();
    auto *rate = frame->findChild<QComboBox *>(QStringLiteral("GridDemandThirdInfoAct"));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->count(), 0);

    late.CopyFrom(act);
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openOwn(kOwnLot));
    drainEvents();
    EXPECT_EQ(rate->count(), act.RecordCount());
    EXPECT_EQ(rate->currentText(), QStringLiteral("20%"));
}

TEST_F(DemandsThirdView, PriceKeysAndTheVatRateRecostTheOwnBid)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openOwn(kOwnLot));
    drainEvents();
    const TMemTable &d = dm().cdsDemandThirdInfo;
    const auto cost = [&] { return d.FieldByName(QStringLiteral("Cost")).AsFloat(); };
    const double volume = d.FieldByName(QStringLiteral("LotValue")).AsFloat();
    const double before = cost();
    // Up on the cost row: one price step on the good, with the lot's VAT.
    QDoubleSpinBox *spin = frame->findChild<QDoubleSpinBox *>(QStringLiteral("GridDemandThirdInfoCost"));
    ASSERT_NE(spin, nullptr);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_NEAR(cost(), before + 0.5 * volume * 1.2, 1e-6);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_NEAR(cost(), before, 1e-6);

    // 10 % instead of 20 %: the same prices cost less.
    frame->VatChange(2);
    EXPECT_EQ(d.FieldByName(QStringLiteral("Act")).AsInteger(), 2);
    EXPECT_NEAR(cost(), before / 1.2 * 1.1, 0.01);
    EXPECT_TRUE(dialogs.shown().empty());

    // The rate texts sent with a correction.
    EXPECT_EQ(frame->VatTextForAct(1), QStringLiteral("20"));
    EXPECT_EQ(frame->VatTextForAct(3), QStringLiteral("Без НДС"));
    EXPECT_EQ(frame->VatTextForAct(4), QString());  // no rate
    EXPECT_EQ(frame->VatTextForAct(99), QString()); // unknown: no text, never another row's
}

// The own bid's volume and cost take what is typed as it stands (a dot is the decimal comma, and
// no keystroke is dropped: 200 in a box of up to 75 stays 200) or refuse it with the reason,
// leaving the text to be corrected and the bid as it was. The cost is written as an amount.
TEST_F(DemandsThirdView, TypedVolumeAndCostAreTakenAsTypedOrRefused)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openOwn(kOwnLot));
    drainEvents();
    const TMemTable &d = dm().cdsDemandThirdInfo;
    const auto detail = [&](const char *field) { return d.FieldByName(QString::fromLatin1(field)).AsFloat(); };
    const double volume = detail("LotValue");
    ASSERT_GT(volume, 2);
    auto *lot = frame->findChild<QDoubleSpinBox *>(QStringLiteral("GridDemandThirdInfoLotValue"));
    auto *cost = frame->findChild<QDoubleSpinBox *>(QStringLiteral("GridDemandThirdInfoCost"));
    ASSERT_TRUE(lot && cost);
    ASSERT_TRUE(frame->RowEditable(QStringLiteral("GridDemandThirdInfoLotValue")));

    // Money in digit groups with two decimals.
    EXPECT_EQ(cost->text(), FormatFloat(u",0.00", detail("Cost")));
    EXPECT_TRUE(cost->text().contains(u' ')) << cost->text().toStdString();
    for (const char *row : {"StartPrice", "CurPrice", "Cost"}) {
        const QLabel *shown = frame->findChild<QLabel *>(QStringLiteral("GridDemandThirdInfo%1Value").arg(QLatin1String(row)));
        ASSERT_TRUE(shown) << row;
        EXPECT_EQ(shown->text(), FormatFloat(u",0.00", detail(row))) << row;
    }

    struct Case
    {
        QDoubleSpinBox *box;
        QString typed;
        QString message; // empty: taken
        const char *field;
        double taken;
    };
    const QString lotValue = QStringLiteral("Значение поля \"Объём лота\" ");
    const Case cases[] = {
        {lot, QStringLiteral("200"), lotValue + QStringLiteral("должно быть не больше ") + FormatFloat(u",0.####", volume),
         "LotValue", volume},
        {lot, QStringLiteral("abc"), lotValue + QStringLiteral("должно быть числом"), "LotValue", volume},
        {lot, QStringLiteral("-5"), lotValue + QStringLiteral("должно быть не меньше 0"), "LotValue", volume},
        {lot, QString(), QStringLiteral("Необходимо заполнить поле \"Объём лота\""), "LotValue", volume},
        {lot, QStringLiteral("1.5"), {}, "LotValue", 1.5},
        {cost, QStringLiteral("1000000000000"),
         QStringLiteral("Значение поля \"Стоимость (с уч. НДС)\" должно быть не больше 999 999 999 999"), "Cost", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const double costBefore = detail("Cost");
        dialogs.clear();
        QTest::keyClick(c.box, Qt::Key_A, Qt::ControlModifier);
        if (c.typed.isEmpty())
            QTest::keyClick(c.box, Qt::Key_Delete);
        else
            QTest::keyClicks(c.box, c.typed);
        QTest::keyClick(c.box, Qt::Key_Return);
        drainEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
            EXPECT_EQ(c.box->text(), c.typed);
        }
        if (c.taken >= 0) {
            EXPECT_DOUBLE_EQ(detail(c.field), c.taken);
        } else {
            EXPECT_DOUBLE_EQ(detail(c.field), costBefore);
        }
    }
}

// The own bid's goods take a typed volume up to the good's own as delivered, as typed; more is
// refused with the reason and left in the cell to be corrected.
TEST_F(DemandsThirdView, TypedGoodsVolumeIsTakenAsTypedOrRefused)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openOwn(kOwnLot));
    drainEvents();
    auto *grid = frame->findChild<QTableView *>(QStringLiteral("GridCombinedDemandsThird"));
    ASSERT_TRUE(grid);
    TMemTable &g = dm().cdsCombinedDemandsThird;
    g.First();
    const double base = g.FieldByName(QStringLiteral("LotValueBase")).AsFloat();
    ASSERT_GT(base, 2);
    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Количество"))
            column = c;
    ASSERT_GE(column, 0);
    const auto type = [&](const QString &text) -> QDoubleSpinBox * {
        const QModelIndex at = grid->model()->index(0, column);
        QDoubleSpinBox *editor = testsupport::OpenCellEditor<QDoubleSpinBox>(grid, at);
        if (!editor)
            return nullptr;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        drainEvents();
        for (QDoubleSpinBox *e : grid->viewport()->findChildren<QDoubleSpinBox *>())
            if (e == editor && e->isVisibleTo(grid))
                return e;
        return nullptr;
    };
    dialogs.clear();
    QDoubleSpinBox *left = type(QStringLiteral("200"));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->text(), QStringLiteral("200"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Значение поля \"Количество\" должно быть не больше ")
                                           + FormatFloat(u",0.####", base)});
    EXPECT_DOUBLE_EQ(g.FieldByName(QStringLiteral("LotValue")).AsFloat(), base);
    QTest::keyClick(left, Qt::Key_Escape);
    drainEvents();
    dialogs.clear();
    EXPECT_EQ(type(QStringLiteral("1.5")), nullptr);
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_DOUBLE_EQ(g.FieldByName(QStringLiteral("LotValue")).AsFloat(), 1.5);
}

// A volume typed into a good of a combined lot and ended with Enter is taken, and its editor
// closed, once: the sums the value sets off leave the goods' cursor on the last good, and the grid
// following it must not commit and close the same editor again from within the first commit.
TEST_F(DemandsThirdView, AVolumeTypedIntoAGoodOfACombinedLotIsTakenOnce)
{
    make();
    ASSERT_TRUE(PageLoaded());
    // Lot 16, of two goods, found by the list's lot filter.
    dm().FiltringData(16, {}, {}, {}, {}, {}, 0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return PageShown(dm()) && focusLot(16); }));
    ASSERT_TRUE(openOwn(16));
    drainEvents();
    QTableView *grid = frame->GoodsGrid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Количество"))
            column = c;
    ASSERT_GE(column, 0);
    const testsupport::TQtWarnings warnings;
    QDoubleSpinBox *editor = testsupport::OpenCellEditor<QDoubleSpinBox>(grid, grid->model()->index(0, column));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("30"));
    QTest::keyClick(editor, Qt::Key_Return);
    drainEvents();
    const TMemTable &g = dm().cdsCombinedDemandsThird;
    EXPECT_DOUBLE_EQ(g.FloatAt(0, g.FieldIndex(QStringLiteral("LotValue"))), 30);
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(warnings.Texts().filter(QStringLiteral("closeEditor")).isEmpty()) << warnings.Texts().join(u'\n').toStdString();
}

TEST_F(DemandsThirdView, ObservedMarkFollowsTheBidAndIsAskedFirst)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(focusLot(3)); // lot 3 is observed
    drainEvents();
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Удалить из наблюдаемых заявок"));
    dialogs.enqueue(mrNo);
    frame->cxBtnObserved->click();
    EXPECT_EQ(ex.callCount(QStringLiteral("SetObservedDemand")), 0);
    const int calls = ex.callCount();
    QSignalSpy resets(frame->DemandsGrid()->model(), &QAbstractItemModel::modelReset);
    dialogs.enqueue(mrYes);
    frame->cxBtnObserved->click();
    ASSERT_EQ(ex.callCount(QStringLiteral("SetObservedDemand")), 1);
    // The button follows the answer at once, before the list comes again.
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Добавить заявку в наблюдаемые"));
    for (const auto &c : ex.calls()) {
        if (c.operation == QLatin1String("SetObservedDemand")) {
            EXPECT_EQ(c.intParam(QStringLiteral("p_Add_Del_Sign")), 0);
        }
    }
    // The list comes again and the mark with it.
    ASSERT_TRUE(waitUntil([&] {
        const TMemTable &t = dm().cdsDemandsThird;
        const int at = t.Find(QStringLiteral("NumLot"), {3});
        return ex.callCount() > calls + 1 && at >= 0 && t.IntegerAt(at, t.FieldIndex(QStringLiteral("PrObserved"))) == 0;
    }));
    // The same page reloaded is merged: the grid is not reset, the focus stays on the lot and the
    // button follows its new mark at once.
    drainEvents();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(dm().cdsDemandsThird.FieldByName(QStringLiteral("NumLot")).AsInteger(), 3);
    EXPECT_EQ(frame->DemandsGrid()->currentIndex().row(), dm().cdsDemandsThird.RecNo() - 1);
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Добавить заявку в наблюдаемые"));
    ASSERT_TRUE(focusLot(3));
    drainEvents();
    EXPECT_EQ(frame->cxBtnObserved->text(), QStringLiteral("Добавить заявку в наблюдаемые"));
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Удалить из наблюдаемых заявок"),
                                            QStringLiteral("Удалить из наблюдаемых заявок")}));
}

TEST_F(DemandsThirdView, ErrorsAreRoutedAndUnlockingPostsTheStatus)
{
    make();
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    sink.posted.clear();
    // A Fault stops the work and is shown.
    ex.on(QStringLiteral("GetFilterDemandsNew"), SoapReply::fault(QStringLiteral("Сбой сервера")));
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    drainEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Сбой сервера")});
    EXPECT_EQ(sink.WParams(WM_STOPWORK).size(), 1u);
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{0});
    // A transport failure goes to the main window's callback, without a box.
    dialogs.clear();
    ex.on(QStringLiteral("GetFilterDemandsNew"), SoapReply::httpStatus(503));
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(waitUntil([&] { return !transportErrors.empty(); }));
    EXPECT_TRUE(dialogs.shown().empty());

    // The lock covers the panel's bid controls.
    frame->LockInterface(true);
    for (QPushButton *b : {frame->btnCorrectDemandInfo, frame->btnAlterDemandApply, frame->btnCloseInfo1,
                           frame->btnCloseInfoAlter, frame->btnCrossThirdInfoDemand})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    drainEvents();
    sink.posted.clear();
    frame->LockInterface(false);
    drainEvents();
    EXPECT_TRUE(frame->btnCrossThirdInfoDemand->isEnabled());
    EXPECT_EQ(sink.WParams(WM_DEMANDSTATUS), std::vector<std::intptr_t>{0});
    // Clearing empties the list.
    SendMessage(frame.get(), WM_CLEARDATA);
    EXPECT_EQ(frame->DemandsGrid()->model()->rowCount(), 0);
}

// The view takes the session's type from the session data it is handed, as the current period's
// does: a sell-bid session reads as one even where the client-wide variable says otherwise.
TEST_F(DemandsThirdView, TheSessionTypeIsTheContextsSession)
{
    SessionTypeID = TSessionType::BuyBids; // the context's session is one of sell bids
    make();
    EXPECT_GE(frame->cbDemandFilter->findText(QStringLiteral("За государственные средства")), 0);
    EXPECT_FALSE(frame->RowVisible(QStringLiteral("GridDemandThirdInfoSort")));
    EXPECT_TRUE(frame->GoodsGrid()->isColumnHidden(3)); // the goods' sort
}

TEST_F(DemandsThirdView, TheDisplayFilterIsPreselectedAndPassedToTheCurrentView)
{
    make();
    // A seller in a sell session: "Все" preselected; choosing an item is kept for the other view.
    EXPECT_EQ(frame->cbDemandFilterThird->currentIndex(), 0);
    PendingDemandFilterIndex = 0;
    frame->SetDemandFilterIndex(1);
    EXPECT_EQ(PendingDemandFilterIndex, 1);
    PendingDemandFilterIndex = 0;
    frame.reset();
    // A buyer (direction 1 header) in a sell session gets "Свои на покупку".
    header.ID_Naprav = 1;
    make();
    EXPECT_EQ(frame->cbDemandFilterThird->currentText(), QStringLiteral("Свои на покупку"));
}

// A client that signs in during the third period never shows the current period's view, so the
// client-wide count of rows (from that view's grid) stays 1: the third view, first reloaded on its
// hidden tab, asks its list once its page is shown, for the rows its own grid shows whole.
TEST_F(DemandsThirdView, ASignInDuringTheThirdPeriodGetsAFullPage)
{
    ExpectOneListOfItsRowsOnceItsTabIsShown([this] { make(); });
}

// The list's page is the rows its own grid shows whole, on either screen.
TEST_F(DemandsThirdView, APageIsTheRowsItsGridShowsWhole)
{
    MoreLots(6);
    make();
    frame->show();
    ExpectAPageOfItsRowsOnEitherScreen();
}

// The bid the trader works on stays in sight when a panel opens or closes beside the list.
TEST_F(DemandsThirdView, TheFocusedBidStaysInSightAsTheGridResizes)
{
    MoreLots(6);
    make();
    frame->show();
    ExpectTheFocusedBidStaysInSightAsItsGridResizes();
}

// The queue writes a counter-bid's cost as money, as the details do.
TEST_F(DemandsThirdView, TheQueueWritesItsCostsAsMoney)
{
    make();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openQueue(kOwnLot, 3));
    const QRegularExpression money(QStringLiteral("^\\d{1,3}( \\d{3})+,\\d\\d$"));
    const TMemTable &queue = dm().cdsAlterDemandsThird;
    QAbstractItemModel *model = frame->AlterDemandsGrid()->model();
    ASSERT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Стоимость (с учётом НДС)"));
    for (int r = 0; r < queue.RecordCount(); ++r) {
        const QString cost = model->index(r, 3).data().toString();
        EXPECT_TRUE(money.match(cost).hasMatch()) << cost.toStdString();
        EXPECT_EQ(cost, FormatFloat(u",0.00", queue.FloatAt(r, queue.FieldIndex(QStringLiteral("Cost")))));
    }
}

// Money reads one way: the goods' prices as money ("540,00", not "540"), the counter-bid's VAT rate
// by its name as the own bid's ("20%", not "20"); and prices of another display currency (five
// digits in roubles) fit the list's columns in the bold face of the own, corrected and focused
// rows, at both sizes, with the panel closed and open.
TEST_F(DemandsThirdView, MoneyReadsOneWayAndFitsInEveryLook)
{
    CurrencyList << QStringLiteral("643") << QStringLiteral("RUB") << QStringLiteral("2") << QStringLiteral("0");
    make();
    frame->show();
    ASSERT_TRUE(PageLoaded());
    drainEvents();
    ASSERT_TRUE(ShowListIn(QStringLiteral("643"), QStringLiteral("RUB")));
    drainEvents();
    const auto fits = [&](const char *state) {
        for (const TScreenPage &screen : kScreenPages) {
            frame->resize(screen.page);
            drainEvents();
            const QStringList cut = BoldCellsCut(*frame->DemandsGrid(), {2, 6, 8, 9, 11});
            EXPECT_TRUE(cut.isEmpty()) << state << " " << screen.name << ":\n" << cut.join(u'\n').toStdString();
            // With ZT_SHOT_DIR=/some/dir the view is saved there as a picture to be looked at.
            if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty())
                frame->grab().save(QString::fromLocal8Bit(dir) +
                                   QStringLiteral("/third_rub_%1_%2.png").arg(QLatin1String(state), QLatin1String(screen.name)));
        }
    };
    fits("list");
    // Narrower still, where the amounts are down to their least widths before columns give way.
    for (int width = kScreenPages[1].page.width(); width >= 700; width -= 30) {
        frame->resize(width, kScreenPages[1].page.height());
        drainEvents();
        const QStringList cut = BoldCellsCut(*frame->DemandsGrid(), {2, 6, 8, 9, 11});
        EXPECT_TRUE(cut.isEmpty()) << width << ":\n" << cut.join(u'\n').toStdString();
    }
    ASSERT_TRUE(openQueue(kOwnLot, 3));
    drainEvents();
    fits("queue");

    const QRegularExpression money(QStringLiteral("^\\d{1,3}( \\d{3})*,\\d\\d$"));
    QAbstractItemModel *goods = frame->GoodsGrid()->model();
    ASSERT_GT(goods->rowCount(), 0);
    for (const int column : {7, 8}) {
        const QString price = goods->index(0, column).data().toString();
        EXPECT_TRUE(money.match(price).hasMatch()) << goods->headerData(column, Qt::Horizontal).toString().toStdString()
                                                   << ": " << price.toStdString();
    }
    const auto *own = frame->findChild<QLabel *>(QStringLiteral("GridDemandThirdInfoActValue"));
    const auto *counter = frame->findChild<QLabel *>(QStringLiteral("GridDemandThirdInfoAlterActValue"));
    ASSERT_TRUE(own && counter);
    EXPECT_EQ(own->text(), QStringLiteral("20%"));
    EXPECT_EQ(counter->text(), QStringLiteral("20%"));
}

// The view as the main window shows it on either screen (the page it leaves the view), with the
// counter-bid queue and with the own bid open: the list beside the panel, the buttons, the queue
// and the goods show every text whole. With ZT_SHOT_DIR=/some/dir each state is saved there as a
// picture to be looked at.
TEST_F(DemandsThirdView, ShowsItsTextsWholeOnEitherScreenWithThePanelOpen)
{
    const QByteArray dir = qgetenv("ZT_SHOT_DIR");
    // A long place in the list the details offer must not widen them past their half.
    TMemTable places;
    places.SetFieldDefs({{QStringLiteral("Name"), TFieldType::String, 200}});
    places.CreateDataSet();
    places.AppendRecord({QStringLiteral("Минская обл., г. Борисов, элеватор ОАО «Борисовский комбинат хлебопродуктов»")});
    reference.Location = &places;
    make();
    frame->show();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openQueue(kOwnLot, 3));
    const auto check = [&](const char *name) {
        for (const TScreenPage &screen : kScreenPages) {
            frame->resize(screen.page);
            drainEvents();
            // The page of the rows the list now shows, and the panel settled again.
            EXPECT_TRUE(PageOfItsRows()) << name << " " << screen.name;
            EXPECT_TRUE(waitUntil([&] {
                return dm().FDemandThirdInfoIsRunning == 0 && dm().FAlterDemansThirdIsRunning == 0
                    && dm().FAlterDemandThirdInfoIsRunning == 0;
            }));
            drainEvents();
            // Every text whole; only on the small screen may the halves of the bid's details
            // scroll up and down (never sideways): their rows outnumber its height.
            QStringList cut = TextsNotShownWhole(*frame);
            if (screen.page.width() < 1200)
                cut.removeIf([](const QString &ALine) {
                    static const QRegularExpression below(QStringLiteral(
                        " at (-?\\d+),-?\\d+ (\\d+)x\\d+ is cut off by QWidget qt_scrollarea_viewport of (\\d+)x"));
                    const QRegularExpressionMatch m = below.match(ALine);
                    return m.hasMatch() && m.captured(1).toInt() >= 0
                           && m.captured(1).toInt() + m.captured(2).toInt() <= m.captured(3).toInt();
                });
            EXPECT_TRUE(cut.isEmpty()) << name << " " << screen.name << ":\n" << cut.join(u'\n').toStdString();
            for (QScrollArea *area : frame->findChildren<QScrollArea *>())
                if (area->isVisible()) {
                    EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
                        << name << " " << screen.name << " " << area->objectName().toStdString();
                }
            // The list beside the panel keeps its status and lot.
            for (int c : {0, 2})
                EXPECT_FALSE(frame->DemandsGrid()->isColumnHidden(c)) << name << " " << screen.name << " column " << c;
            if (!dir.isEmpty())
                frame->grab().save(QString::fromLocal8Bit(dir) +
                                   QStringLiteral("/third_%1_%2.png").arg(QString::fromLatin1(name), QString::fromLatin1(screen.name)));
        }
    };
    check("queue");
    frame->btnThirdEditDemandClick(); // mode 1 on the same bid
    ASSERT_TRUE(waitUntil([&] { return dm().FDemandThirdInfoIsRunning == 0; }));
    check("own");
}

// A combined lot's goods are all in sight under the grid's titles, on either screen, also when
// the panel was opened on a lot of one good (the room the grid had then is one row).
TEST_F(DemandsThirdView, EveryGoodOfACombinedLotIsInSight)
{
    constexpr int kCombinedLot = 16; // the seller's lot of two goods
    make();
    frame->show();
    ASSERT_TRUE(PageLoaded());
    ASSERT_TRUE(openOwn(kOwnLot));
    ASSERT_TRUE(waitUntil([&] { return dm().cdsCombinedDemandsThird.RecordCount() == 1; }));
    ASSERT_TRUE(focusLot(kCombinedLot));
    const int id = dm().cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    ASSERT_TRUE(waitUntil([&] {
        return detailsId() == id && dm().FDemandThirdInfoIsRunning == 0 && dm().cdsCombinedDemandsThird.RecordCount() == 2;
    }));
    QTableView *goods = frame->GoodsGrid();
    for (const TScreenPage &screen : kScreenPages) {
        frame->resize(screen.page);
        drainEvents();
        for (int r = 0; r < goods->model()->rowCount(); ++r) {
            const QRect cell = goods->visualRect(goods->model()->index(r, 1));
            EXPECT_TRUE(!cell.isEmpty() && goods->viewport()->rect().contains(cell))
                << screen.name << " good " << r + 1 << " at " << cell.y() << "+" << cell.height() << " in "
                << goods->viewport()->height();
        }
        if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty())
            frame->grab().save(QString::fromLocal8Bit(dir)
                               + QStringLiteral("/third_combined_%1.png").arg(QString::fromLatin1(screen.name)));
    }
}

// Lot 13's counter-bid for an analog, focused in the queue: its price and volume stand beside the
// lot's one good, whole, on either screen; taking its terms over shows them as the own bid's.
TEST_F(DemandsThirdView, AnAnalogCounterBidsPriceStandsBesideTheLotsGood)
{
    const QByteArray dir = qgetenv("ZT_SHOT_DIR");
    constexpr int kAnalogLot = 13;
    const Lot lot = ex.withMarket([](Market &m) {
        for (const Lot &l : m.bids.lots)
            if (l.idSession == 1051 && l.numLot == kAnalogLot)
                return l;
        return Lot{};
    });
    const testexchange::CounterBid analog = lot.counterBids.front();
    ASSERT_FALSE(analog.goods.empty());
    make();
    frame->show();
    ASSERT_TRUE(PageLoaded());
    // The list of lot 13 alone, so that no page size takes it off the page.
    frame->DataModule()->FiltringData(kAnalogLot, QString(), QString(), QString(), QString(), QString(), 0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return PageShown(dm()) && dm().FDemandsThirdCount == 1; }));
    ASSERT_TRUE(openQueue(kAnalogLot, 2));
    ASSERT_TRUE(dm().cdsAlterDemandsThird.Locate(QStringLiteral("IdDemand"), analog.idDemand));
    dm().UpdateAlterDemandThirdInfo();
    ASSERT_TRUE(counterBidTermsIn(analog.idDemand));
    QTableView *goods = frame->GoodsGrid();
    const auto column = [&](const QString &caption) {
        for (int c = 0; c < goods->model()->columnCount(); ++c)
            if (goods->model()->headerData(c, Qt::Horizontal).toString() == caption)
                return c;
        return -1;
    };
    const int alterPrice = column(QStringLiteral("Встречная цена (без НДС)"));
    ASSERT_GE(alterPrice, 0);
    EXPECT_FALSE(goods->isColumnHidden(alterPrice));
    // The text as the grid shows it, read back as a number (its format is the grid's).
    const auto shown = [&](int c) {
        return goods->model()->index(0, c).data().toString().remove(u' ').replace(u',', u'.').toDouble();
    };
    EXPECT_DOUBLE_EQ(shown(alterPrice), analog.price);
    for (const TScreenPage &screen : kScreenPages) {
        frame->resize(screen.page);
        drainEvents();
        ASSERT_TRUE(counterBidTermsIn(analog.idDemand)) << screen.name;
        drainEvents();
        QStringList cut = TextsNotShownWhole(*goods);
        EXPECT_TRUE(cut.isEmpty()) << screen.name << ":\n" << cut.join(u'\n').toStdString();
        if (!dir.isEmpty())
            frame->grab().save(QString::fromLocal8Bit(dir)
                               + QStringLiteral("/third_analog_%1.png").arg(QString::fromLatin1(screen.name)));
    }
    frame->btnAlterDemandApply->click();
    drainEvents();
    const int price = column(QStringLiteral("Текущая цена (без НДС)"));
    ASSERT_GE(price, 0);
    EXPECT_DOUBLE_EQ(shown(price), analog.price);
    EXPECT_DOUBLE_EQ(dm().cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue")).AsFloat(), analog.quantity);
    if (!dir.isEmpty())
        frame->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/third_analog_taken.png"));
}

} // namespace
