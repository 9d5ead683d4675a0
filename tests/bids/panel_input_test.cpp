// The trader's hand on the panels of both bids views, against the test exchange: the mouse wheel
// changes no value whose editor lacks the keyboard focus (it scrolls the panel, and the bid's
// tables stay as they were), the focused editor it changes; and what he types into a good of a
// combined lot leaves that good current, so his next keys go into the same good.

#include "BidReferenceData.h"
#include "BidsViewFixture.h"
#include "InputTestSupport.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/DemandInfoPanel.h"
#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "table/MemTableModel.h"
#include "ui/WheelRule.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <functional>

using namespace bidtest;
using namespace inputtest;
using namespace testexchange;

namespace {

// Every value of every record, a record a line.
QStringList Rows(const TMemTable &ATable)
{
    QStringList out;
    for (int r = 0; r < ATable.RecordCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < ATable.FieldCount(); ++f)
            cells << ATable.StringAt(r, f);
        out << cells.join(u'|');
    }
    return out;
}

// The scroll area nearest around AWidget, or nullptr.
QAbstractScrollArea *ScrollAreaAround(QWidget *AWidget)
{
    for (QWidget *w = AWidget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            return area;
    return nullptr;
}

// What the wheel did over the value editors of a panel while the keyboard focus was elsewhere.
struct TWheelSweep
{
    QStringList changed;   // editors whose value the wheel changed
    QStringList focused;   // editors the wheel handed the focus
    int scrolls = 0;       // turns that scrolled what holds the editor
    int editors = 0;
};

// The wheel turned down and up over each value editor of APanel shown now, each first brought
// into sight in its scroll area, the focus staying on AFocus.
TWheelSweep SweepValueEditors(QWidget *APanel, QWidget *AFocus)
{
    TWheelSweep sweep;
    for (QWidget *editor : ShownValueEditors(APanel)) {
        if (ValueEditorOf(editor->parentWidget()))
            continue; // part of another editor
        ++sweep.editors;
        QAbstractScrollArea *area = ScrollAreaAround(editor);
        if (auto *scroll = qobject_cast<QScrollArea *>(area))
            scroll->ensureWidgetVisible(editor, 0, 60);
        drainEvents();
        const QString value = EditorValue(editor);
        for (const int notches : {-1, 1}) {
            const int before = area ? area->verticalScrollBar()->value() : 0;
            TurnWheel(editor, notches);
            drainEvents();
            if (area && area->verticalScrollBar()->value() != before)
                ++sweep.scrolls;
            if (EditorValue(editor) != value)
                sweep.changed << editor->objectName() + QStringLiteral(": ") + value + QStringLiteral(" -> ")
                                     + EditorValue(editor);
            if (QApplication::focusWidget() != AFocus) {
                sweep.focused << editor->objectName();
                AFocus->setFocus();
            }
        }
    }
    return sweep;
}

// ---- the current period's view

class CurrentPanelInput : public BidsViewFixture<TDemandsFrame>
{
public:
    // The demo trader in the current period; lots 4 and 16 are his own (the correction needs one).
    CurrentPanelInput() : BidsViewFixture({.periodType = 2, .trader = 1001, .direction = 1, .groupAnalogues = false}) {}

    void SetUp() override
    {
        BidsViewFixture::SetUp();
        InstallWheelRule();
        ex.withMarket([](Market &m) {
            for (Lot &l : m.bids.lots)
                if (l.numLot == 4 || l.numLot == 16)
                    l.idTrader = 1001;
        });
        context.ReferenceData = &references.data;
        MakeView(kScreenPages[0].page);
        dm = frame->DataModule();
        panel = frame->InfoPanel();
        ASSERT_TRUE(PageLoaded());
        ASSERT_TRUE(ShownActive(frame.get()));
    }

    // The panel in AMode on lot ANumLot (found by the list's lot filter), its details arrived.
    bool OpenOn(int ANumLot, TInfoPanelMode AMode)
    {
        dm->FiltringData(ANumLot, {}, {}, {}, {}, {}, 0, 0, 0);
        if (!waitUntil([&] { return PageShown(*dm) && dm->cdsDemands.Locate(QStringLiteral("NumLot"), ANumLot); }))
            return false;
        drainEvents();
        const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        if (frame->InfoPanelOpen())
            frame->CloseInfoPanel();
        waitUntil([&] { return dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0; });
        dm->SetDefaultDemandId();
        dm->ClearDemandInfo();
        using enum TInfoPanelMode;
        QPushButton *button = AMode == Correct    ? frame->btnEditDemand
                              : AMode == BidOnLot ? frame->btnAddDemand
                              : AMode == Counter  ? frame->btnAddAlterDemand
                              : AMode == Info     ? frame->btnInfoDemand
                                                  : frame->btnCrossDemand;
        button->click();
        const bool loaded = waitUntil([&] {
            return dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0
                && !dm->cdsDemandInfo.IsEmpty()
                && dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id;
        });
        drainEvents();
        return loaded && frame->InfoPanelOpen();
    }

    TBidReferences references;
    TDemandsDataModule *dm = nullptr;
    TDemandInfoPanel *panel = nullptr;
};

// ---- the third period's view

constexpr int kOwner = 2001; // the owner of lots 4 and 16

class ThirdPanelInput : public BidsViewFixture<TDemandsThirdPeriodFrame>
{
public:
    ThirdPanelInput() : BidsViewFixture({.periodType = 3, .trader = kOwner, .direction = 2, .groupAnalogues = true}) {}

    void SetUp() override
    {
        BidsViewFixture::SetUp();
        InstallWheelRule();
        context.ReferenceData = &references.data;
        MakeView(kScreenPages[0].page);
        ASSERT_TRUE(PageLoaded());
        ASSERT_TRUE(ShownActive(frame.get()));
    }
    void BeforeInitialisation(TDemandsThirdPeriodFrame &view) override
    {
        view.PaymentEditor = [](const TPaymentCondition &c) { return std::optional<TPaymentCondition>(c); };
        view.DeliveryEditor = [](const TDeliveryPeriod &d) { return std::optional<TDeliveryPeriod>(d); };
    }

    TDemandsThirdPeriodDataModule &dm() { return *frame->DataModule(); }
    // The own bid on lot ANumLot (found by the list's lot filter) open for its correction.
    bool OpenOwn(int ANumLot)
    {
        dm().FiltringData(ANumLot, {}, {}, {}, {}, {}, 0, 0, 0);
        if (!waitUntil([&] { return PageShown(dm()) && dm().cdsDemandsThird.Locate(QStringLiteral("NumLot"), ANumLot); }))
            return false;
        drainEvents();
        const int id = dm().cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        // Forget the bid shown, so that what arrives next is this opening's delivery.
        waitUntil([&] { return dm().FDemandThirdInfoIsRunning == 0; });
        dm().SetDefaultDemandId();
        dm().ClearDemandInfo();
        frame->btnThirdEditDemandClick();
        const bool loaded = waitUntil([&] {
            const TMemTable &d = dm().cdsDemandThirdInfo;
            return dm().FDemandThirdInfoIsRunning == 0 && d.Active() && !d.IsEmpty()
                && d.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id;
        });
        drainEvents();
        return loaded;
    }

    TBidReferences references;
};

// Types the two values into the good at row 0 of AGrid's AColumn, each ended with Enter, as the
// trader does: the cell made current once, then keys only.
void TypeTwiceIntoTheFirstGood(QTableView *AGrid, int AColumn, const QString &AFirst, const QString &ASecond)
{
    const testsupport::TQtWarnings warnings;
    AGrid->setFocus();
    AGrid->setCurrentIndex(AGrid->model()->index(0, AColumn));
    drainEvents();
    for (const QString &typed : {AFirst, ASecond}) {
        TypeKeys(typed);
        PressKey(Qt::Key_Return);
        drainEvents();
    }
    // Each editor is written and closed once, by this grid.
    EXPECT_TRUE(warnings.Texts().filter(QStringLiteral("editor")).isEmpty()) << warnings.Texts().join(u'\n').toStdString();
}

struct TGoodsCase
{
    const char *field;
    QString first, second;
    double taken; // the first good's value in the end
};

} // namespace

// ---- the wheel

// Over the panel of a counter-bid on a combined lot, on either screen: with the focus in the list,
// the wheel over any value of the panel changes nothing of the bid; with the focus in the VAT
// rate's editor it changes the rate, and the bid's sums follow.
TEST_F(CurrentPanelInput, TheWheelChangesOnlyTheValueWhoseEditorHasTheFocus)
{
    for (const TScreenPage &screen : kScreenPages) {
        SCOPED_TRACE(screen.name);
        frame->resize(screen.page);
        ASSERT_TRUE(OpenOn(12, TInfoPanelMode::Counter));
        TBidRowsGrid *rows = panel->GridDemandInfo;
        QTableView *list = frame->DemandsGrid();
        const int vatLine = rows->LineOf(QStringLiteral("GridDemandInfoAct"));
        ASSERT_TRUE(rows->RowEditable(QStringLiteral("GridDemandInfoAct")));
        // The VAT rate's editor opened, and the trader went back to the list.
        rows->setCurrentIndex(rows->model()->index(vatLine, 1));
        drainEvents();
        list->setFocus();
        drainEvents();
        ASSERT_EQ(QApplication::focusWidget(), list);
        const QStringList details = Rows(dm->cdsDemandInfo), goods = Rows(dm->cdsCombinedDemands);

        const TWheelSweep sweep = SweepValueEditors(panel, list);
        EXPECT_TRUE(sweep.changed.isEmpty()) << sweep.changed.join(u'\n').toStdString();
        EXPECT_TRUE(sweep.focused.isEmpty()) << sweep.focused.join(u'\n').toStdString();
        // Every value of the details, and every cell of the goods.
        for (int line = 0; line < rows->model()->rowCount(); ++line) {
            if (rows->isRowHidden(line))
                continue;
            const QModelIndex at = rows->model()->index(line, 1);
            rows->scrollTo(at);
            for (const int notches : {-1, 1})
                TurnWheel(rows->viewport(), rows->visualRect(at).center(), notches);
        }
        TGoodsGrid *goodsGrid = panel->GridCombinedDemandsDBTableView1;
        for (int c = 0; c < goodsGrid->model()->columnCount(); ++c)
            if (!goodsGrid->isColumnHidden(c))
                TurnWheel(goodsGrid->viewport(), goodsGrid->visualRect(goodsGrid->model()->index(0, c)).center(), -1);
        drainEvents();
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(Rows(dm->cdsDemandInfo), details);
        EXPECT_EQ(Rows(dm->cdsCombinedDemands), goods);

        // In the VAT rate's editor, the wheel is the trader's choice.
        rows->setFocus();
        rows->setCurrentIndex(rows->model()->index(0, 0));
        rows->setCurrentIndex(rows->model()->index(vatLine, 1));
        drainEvents();
        QComboBox *vat = nullptr;
        for (QComboBox *c : rows->viewport()->findChildren<QComboBox *>())
            if (c->isVisible())
                vat = c;
        ASSERT_NE(vat, nullptr);
        ASSERT_TRUE(vat->hasFocus());
        const QString rate = EditorValue(vat);
        TurnWheel(vat, vat->currentIndex() + 1 < vat->count() ? -1 : 1);
        drainEvents();
        EXPECT_NE(EditorValue(vat), rate);
        EXPECT_NE(Rows(dm->cdsDemandInfo), details);

        // The offer's spin steps by its buttons and keys only, focused or not.
        rows->setCurrentIndex(rows->model()->index(rows->LineOf(QStringLiteral("GridDemandInfoPriceOffer")), 1));
        drainEvents();
        QWidget *spin = rows->viewport()->findChild<QWidget *>(QStringLiteral("spin"));
        ASSERT_NE(spin, nullptr);
        ASSERT_TRUE(spin->isAncestorOf(QApplication::focusWidget()));
        const QStringList offered = Rows(dm->cdsDemandInfo), offeredGoods = Rows(dm->cdsCombinedDemands);
        for (const int notches : {-1, 1})
            TurnWheel(spin, notches);
        drainEvents();
        EXPECT_EQ(Rows(dm->cdsDemandInfo), offered);
        EXPECT_EQ(Rows(dm->cdsCombinedDemands), offeredGoods);
    }
}

// The case: the owner's correction of lot 4 in the third period, on either screen.
TEST_F(ThirdPanelInput, TheWheelChangesOnlyTheValueWhoseEditorHasTheFocus)
{
    QWidget *panel = frame->findChild<QWidget *>(QStringLiteral("SplitterInfo"));
    ASSERT_NE(panel, nullptr);
    QTableView *list = frame->DemandsGrid();
    for (const TScreenPage &screen : kScreenPages) {
        SCOPED_TRACE(screen.name);
        frame->resize(screen.page);
        ASSERT_TRUE(OpenOwn(4));
        list->setFocus();
        drainEvents();
        ASSERT_EQ(QApplication::focusWidget(), list);
        const QStringList details = Rows(dm().cdsDemandThirdInfo), goods = Rows(dm().cdsCombinedDemandsThird);

        const TWheelSweep sweep = SweepValueEditors(panel, list);
        EXPECT_GE(sweep.editors, 3); // the VAT rate, the place, the cost, ...
        EXPECT_TRUE(sweep.changed.isEmpty()) << sweep.changed.join(u'\n').toStdString();
        EXPECT_TRUE(sweep.focused.isEmpty()) << sweep.focused.join(u'\n').toStdString();
        if (screen.page.height() < 700) {
            EXPECT_GT(sweep.scrolls, 0) << "the details did not scroll under the wheel";
        }
        EXPECT_EQ(Rows(dm().cdsDemandThirdInfo), details);
        EXPECT_EQ(Rows(dm().cdsCombinedDemandsThird), goods);

        auto *vat = frame->findChild<QComboBox *>(QStringLiteral("GridDemandThirdInfoAct"));
        ASSERT_NE(vat, nullptr);
        ASSERT_TRUE(vat->isVisible());
        if (auto *scroll = qobject_cast<QScrollArea *>(ScrollAreaAround(vat)))
            scroll->ensureWidgetVisible(vat, 0, 60);
        vat->setFocus();
        drainEvents();
        ASSERT_TRUE(vat->hasFocus());
        const QString rate = EditorValue(vat);
        TurnWheel(vat, vat->currentIndex() + 1 < vat->count() ? -1 : 1);
        drainEvents();
        EXPECT_NE(EditorValue(vat), rate);
        EXPECT_NE(Rows(dm().cdsDemandThirdInfo), details);
        frame->CloseInfoPanel();
        drainEvents();
    }
}

// ---- the goods grid's current good

// Lot 12 of three goods (volumes 40, 60 and 80) answered by a counter-bid, and lot 16 of two
// corrected: what the trader types twice into the first good goes into the first good both times.
TEST_F(CurrentPanelInput, WhatIsTypedIntoAGoodStaysInThatGood)
{
    struct Case
    {
        int lot;
        TInfoPanelMode mode;
        TGoodsCase typed;
    };
    const Case cases[] = {
        {12, TInfoPanelMode::Counter, {"LotValue", QStringLiteral("35"), QStringLiteral("30"), 30}},
        {12, TInfoPanelMode::Counter, {"PriceOffer", QStringLiteral("500"), QStringLiteral("501,5"), 501.5}},
        {16, TInfoPanelMode::Correct, {"CurPrice", QStringLiteral("431"), QStringLiteral("432,5"), 432.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lot) + " " + c.typed.field);
        ASSERT_TRUE(OpenOn(c.lot, c.mode));
        TGoodsGrid *grid = panel->GridCombinedDemandsDBTableView1;
        const TMemTable &g = dm->cdsCombinedDemands;
        ASSERT_EQ(g.RecordCount(), c.lot == 12 ? 3 : 2);
        const QString field = QString::fromLatin1(c.typed.field);
        ASSERT_TRUE(grid->ColumnEditable(field));
        const int f = g.FieldIndex(field);
        const int last = g.RecordCount() - 1;
        const QStringList others = [&] {
            QStringList out = Rows(g);
            out.removeFirst();
            return out;
        }();
        const double lastValue = g.FloatAt(last, f);
        TypeTwiceIntoTheFirstGood(grid, grid->ColumnOf(field), c.typed.first, c.typed.second);
        EXPECT_DOUBLE_EQ(g.FloatAt(0, f), c.typed.taken);
        EXPECT_DOUBLE_EQ(g.FloatAt(last, f), lastValue);
        QStringList after = Rows(g);
        after.removeFirst();
        EXPECT_EQ(after, others) << "another good changed";
        EXPECT_EQ(grid->currentIndex().row(), 0);
        EXPECT_EQ(g.RecNo(), 1);
        EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
    }
}

// The owner's correction of lot 16 in the third period: the volume and the price typed twice into
// the first good.
TEST_F(ThirdPanelInput, WhatIsTypedIntoAGoodStaysInThatGood)
{
    ASSERT_TRUE(OpenOwn(16));
    QTableView *grid = frame->GoodsGrid();
    auto *model = qobject_cast<TMemTableModel *>(grid->model());
    ASSERT_NE(model, nullptr);
    const TMemTable &g = dm().cdsCombinedDemandsThird;
    ASSERT_EQ(g.RecordCount(), 2);
    const TGoodsCase cases[] = {
        {"LotValue", QStringLiteral("35"), QStringLiteral("30"), 30},
        {"CurPrice", QStringLiteral("431"), QStringLiteral("432,5"), 432.5},
    };
    for (const TGoodsCase &c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromLatin1(c.field);
        const int f = g.FieldIndex(field);
        const double secondValue = g.FloatAt(1, f);
        TypeTwiceIntoTheFirstGood(grid, model->ColumnOfField(field), c.first, c.second);
        EXPECT_DOUBLE_EQ(g.FloatAt(0, f), c.taken);
        EXPECT_DOUBLE_EQ(g.FloatAt(1, f), secondValue);
        EXPECT_EQ(grid->currentIndex().row(), 0);
        EXPECT_EQ(g.RecNo(), 1);
        EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().join(u'|').toStdString();
    }
}
