// The third-period bids view's information panel: its build, its looks by mode and bid, its details.
#include "bids/view/DemandsThirdPeriodFrame.h"

#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/view/FittingGrid.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <numeric>

using namespace thirdview;

namespace {

// Background for a counter-bid value whose field differs from the own bid's;
// HighlightCounterBidDifferences gives it to marked rows and a plain grey to all others.
const QColor kCorrected(255, 202, 176);

} // namespace

// Appends one row to the own-bid details and returns the TRow, so a caller can attach a text
// function or a button to it. The row's grid index is the count of rows already added, so rows
// appear in call order. The reference stays valid as FRowOrder grows because each TRow is held by
// a unique_ptr. A repeated name would add a second grid row but overwrite the FRows entry.
TDemandsThirdPeriodFrame::TRow &TDemandsThirdPeriodFrame::AddRow(const QString &AName, const QString &ACaption,
                                                                 const QString &AField, QWidget *AEditor)
{
    // The details widget must already carry its QGridLayout; buildInfoPanel creates that layout
    // before the first AddRow call.
    auto *grid = static_cast<QGridLayout *>(GridDemandThirdInfo->layout());
    const int r = int(FRowOrder.size());
    FRowOrder.push_back(std::make_unique<TRow>());
    TRow *row = FRowOrder.back().get();
    row->name = AName;
    row->field = AField;
    row->caption = Caption(ACaption, GridDemandThirdInfo);
    row->caption->setObjectName(AName + QStringLiteral("Caption"));
    row->caption->setWordWrap(true);
    row->value = ValueLabel(GridDemandThirdInfo, AName);
    row->editor = AEditor;
    grid->addWidget(row->caption, r, 0, Qt::AlignTop);
    // Column 1 holds one horizontal cell per row: the read-only value label, then the editor if
    // there is one, and for some rows a "…" button added later by buildInfoPanel.
    auto *cell = new QHBoxLayout;
    cell->setSpacing(2);
    cell->addWidget(row->value, 1);
    if (AEditor) {
        AEditor->setObjectName(AName);
        AEditor->setParent(GridDemandThirdInfo);
        // As low as its text allows: the details have many rows to show.
        AEditor->setMaximumHeight(AEditor->fontMetrics().height() + 7);
        // A long item (a place's full name) must not widen the details past their half.
        if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
            //X combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            combo->setMinimumContentsLength(6);
        }
        cell->addWidget(AEditor, 1);
        // Editors start hidden; ApplyPanelLook later shows either the label or the editor, never
        // both.
        AEditor->hide();
    }
    grid->addLayout(cell, r, 1);
    // Name lookup used by the set helper in ApplyPanelLook and by RowVisible and RowEditable.
    FRows[AName] = row;
    return *row;
}

// Builds a vertical splitter of three panes in this order: the counter-bid queue, the two detail
// halves side by side, and the lot's goods grid. The pane order matters: the stretch factors at
// the end and the sizes set in OpenPanel refer to the panes by index 0, 1 and 2.
QWidget *TDemandsThirdPeriodFrame::buildInfoPanel(QWidget *parent)
{
    SplitterInfo = new QSplitter(Qt::Vertical, parent);
    SplitterInfo->setObjectName(QStringLiteral("SplitterInfo"));
    SplitterInfo->setChildrenCollapsible(false);
    // A pane header is a grey strip with a bold white caption. When a button pointer is given, a
    // ">" button is created, written through that pointer so the frame's member is set, and placed
    // at the right.
    const auto header = [](QWidget *p, const QString &text, QPushButton **close, const char *closeName) {
        auto *top = new QFrame(p);
        top->setObjectName(QStringLiteral("pHeader"));
        top->setStyleSheet(QStringLiteral("QFrame#pHeader { background: grey; } QLabel { color: white; font-weight: bold; }"));
        auto *l = new QHBoxLayout(top);
        l->setContentsMargins(4, 2, 4, 2);
        l->addWidget(Caption(text, top), 1);
        if (close) {
            *close = MakePanelButton(top, closeName, QStringLiteral(">"));
            l->addWidget(*close);
        }
        return top;
    };

    // The counter-bid queue.
    pInfo2AlterDemands = new QFrame(SplitterInfo);
    pInfo2AlterDemands->setObjectName(QStringLiteral("pInfo2AlterDemands"));
    auto *alter = new QVBoxLayout(pInfo2AlterDemands);
    alter->setContentsMargins(0, 0, 0, 0);
    alter->setSpacing(0);
    alter->addWidget(header(pInfo2AlterDemands, QStringLiteral("   Встречные заявки"), &btnCloseInfo1, "btnCloseInfo1"));
    // The queue grid shows a placeholder text while it has no rows.
    GridAlterDemandsThird = MakeGrid(pInfo2AlterDemands, "GridAlterDemandsThird", QStringLiteral("<Нет данных>"));
    alter->addWidget(GridAlterDemandsThird, 1);

    // The counter-bid (left) and the own bid (right), always halves.
    auto *pInfoDemands = new QWidget(SplitterInfo);
    pInfoDemands->setObjectName(QStringLiteral("pInfoDemands"));
    auto *halves = new QHBoxLayout(pInfoDemands);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(4);

    pnlDemandAlter = new QFrame(pInfoDemands);
    pnlDemandAlter->setObjectName(QStringLiteral("pnlDemandAlter"));
    auto *left = new QVBoxLayout(pnlDemandAlter);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);
    left->addWidget(header(pnlDemandAlter, QStringLiteral("    Встречная"), nullptr, nullptr));
    auto *alterScroll = new QScrollArea(pnlDemandAlter);
    alterScroll->setWidgetResizable(true);
    alterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridDemandThirdInfoAlter = new QWidget(alterScroll);
    GridDemandThirdInfoAlter->setObjectName(QStringLiteral("GridDemandThirdInfoAlter"));
    auto *alterGrid = new QGridLayout(GridDemandThirdInfoAlter);
    alterGrid->setContentsMargins(6, 4, 6, 4);
    alterGrid->setVerticalSpacing(1);
    alterGrid->setColumnStretch(1, 1);
    // Pairs each counter-bid row's name suffix with the field it reads from the counter-bid table.
    // The pairs are matched to alterCaptions by index, so adding a field needs a caption at the
    // same position; alterCaptions.at(i) in the loop below expects at least as many captions as
    // pairs.
    FAlterFields = {{QStringLiteral("NumLot"), QStringLiteral("NumLot1")},
                     {QStringLiteral("NameGood"), QStringLiteral("NameGood")},
                     {QStringLiteral("NameTNVED"), QStringLiteral("CodeTNVED")},
                     {QStringLiteral("Sort"), QStringLiteral("Sort")},
                     {QStringLiteral("LotValue"), QStringLiteral("LotValue")},
                     {QStringLiteral("StartPrice"), QStringLiteral("StartPrice")},
                     {QStringLiteral("CurPrice"), QStringLiteral("CurPrice")},
                     {QStringLiteral("PriceStep"), QStringLiteral("PriceStep")},
                     {QStringLiteral("NameVal"), QStringLiteral("Valuta")},
                     {QStringLiteral("Act"), QStringLiteral("ActValue")},
                     {QStringLiteral("SumAct"), QStringLiteral("SumAct")},
                     {QStringLiteral("Cost"), QStringLiteral("Cost")},
                     {QStringLiteral("Location"), QStringLiteral("Location")},
                     {QStringLiteral("UslPost"), QStringLiteral("DeliveryCondition")},
                     {QStringLiteral("UslOpl"), QStringLiteral("UslOpl")},
                     {QStringLiteral("SrokPost"), QStringLiteral("DeliveryPeriod")},
                     {QStringLiteral("Standart"), QStringLiteral("Standart")},
                     {QStringLiteral("AddInformation"), QStringLiteral("AddInformation")},
                     {QStringLiteral("DBPacket"), QStringLiteral("packet")}};
    const QStringList alterCaptions = {
        QStringLiteral("№"), QStringLiteral("Наименование"), QStringLiteral("Код ТНВЭД"), QStringLiteral("Сорт"),
        QStringLiteral("Объём лота"), QStringLiteral("Стартовая стоимость (с уч. НДС)"),
        QStringLiteral("Текущая стоимость (с уч. НДС)"), QStringLiteral("Шаг цены"), QStringLiteral("Валюта"),
        QStringLiteral("Ставка НДС"), QStringLiteral("Сумма НДС"), QStringLiteral("Стоимость (с уч. НДС)"),
        QStringLiteral("Местонахождение"), QStringLiteral("Условия поставки"), QStringLiteral("Условия оплаты"),
        QStringLiteral("Срок поставки"), QStringLiteral("Качество товара"), QStringLiteral("Доп. информация"),
        QStringLiteral("Упаковка и маркировка")};
    // Each row's full name is the prefix plus the suffix, the same form
    // HighlightCounterBidDifferences writes into FMarked, so a marked name finds its label in
    // FAlterRows.
    for (int i = 0; i < int(FAlterFields.size()); ++i) {
        const QString name = QStringLiteral("GridDemandThirdInfoAlter") + FAlterFields[std::size_t(i)].first;
        auto *c = Caption(alterCaptions.at(i), GridDemandThirdInfoAlter);
        c->setWordWrap(true);
        QLabel *v = ValueLabel(GridDemandThirdInfoAlter, name);
        // Auto-fill lets the label paint the Window colour that HighlightCounterBidDifferences
        // sets in its palette; without it the difference colour would not show.
        v->setAutoFillBackground(true);
        alterGrid->addWidget(c, i, 0, Qt::AlignTop);
        alterGrid->addWidget(v, i, 1);
        FAlterRows[name] = v;
    }
    // A stretching empty row after the last one keeps the rows at the top when the pane is taller
    // than they need.
    alterGrid->setRowStretch(int(FAlterFields.size()), 1);
    alterScroll->setWidget(GridDemandThirdInfoAlter);
    new TCaptionColumnFit(alterScroll, alterGrid);
    left->addWidget(alterScroll, 1);
    // Visibility follows the look's submit flag; enabling goes through CanApplyCounterBid in
    // UpdateApplyButton.
    btnAlterDemandApply = MakePanelButton(pnlDemandAlter, "btnAlterDemandApply", QStringLiteral("Принять условия встречной заявки"));
    left->addWidget(btnAlterDemandApply);
    halves->addWidget(pnlDemandAlter, 1);

    pnlDemandOwn = new QFrame(pInfoDemands);
    pnlDemandOwn->setObjectName(QStringLiteral("pnlDemandOwn"));
    auto *own = new QVBoxLayout(pnlDemandOwn);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(2);
    own->addWidget(header(pnlDemandOwn, QStringLiteral("    Своя заявка "), &btnCloseInfoAlter, "btnCloseInfoAlter"));
    auto *ownScroll = new QScrollArea(pnlDemandOwn);
    ownScroll->setWidgetResizable(true);
    ownScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridDemandThirdInfo = new QWidget(ownScroll);
    GridDemandThirdInfo->setObjectName(QStringLiteral("GridDemandThirdInfo"));
    auto *ownGrid = new QGridLayout(GridDemandThirdInfo);
    ownGrid->setContentsMargins(6, 4, 6, 4);
    ownGrid->setVerticalSpacing(1);
    ownGrid->setColumnStretch(1, 1);

    // The small "…" button that sits after a row's value; ApplyPanelLook shows and enables it only
    // while its row is editable.
    const auto ellipsis = [](QWidget *p, const char *name, const QString &hint) {
        auto *b = new QToolButton(p);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("…"));
        b->setToolTip(hint);
        return b;
    };
    // Every own-bid row name starts with this prefix; the set helper in ApplyPanelLook and the
    // callers of RowVisible and RowEditable use the same prefix.
    const QString P = QStringLiteral("GridDemandThirdInfo");
    AddRow(P + QStringLiteral("NumLot"), QStringLiteral("Лот №"), QStringLiteral("NumLot"));
    TRow &name = AddRow(P + QStringLiteral("NameGood"), QStringLiteral("Наименование"), QStringLiteral("NameGood"));
    btnNameGood = ellipsis(GridDemandThirdInfo, "btnNameGood", QStringLiteral("Первоначальный товар заявки на покупку"));
    name.button = btnNameGood;
    // The name row comes from the second AddRow call, so it sits at grid row 1, and its button is
    // appended to that row's cell after the value label. Adding a row above it would need this
    // index changed as well.
    static_cast<QHBoxLayout *>(static_cast<QGridLayout *>(GridDemandThirdInfo->layout())->itemAtPosition(1, 1)->layout())
        ->addWidget(btnNameGood, 0, Qt::AlignTop);
    AddRow(P + QStringLiteral("NameTNVED"), QStringLiteral("Код ТНВЭД"), QStringLiteral("CodeTNVED"));
    AddRow(P + QStringLiteral("Sort"), QStringLiteral("Сорт"), QStringLiteral("Sort"));
    // The volume editor takes four decimals and shows no step arrows.
    erForVerticalGridMaskLotValue = new TTypedNumberSpin(QStringLiteral("Объём лота"));
    erForVerticalGridMaskLotValue->setDecimals(4);
    erForVerticalGridMaskLotValue->setButtonSymbols(QAbstractSpinBox::NoButtons);
    AddRow(P + QStringLiteral("LotValue"), QStringLiteral("Объём лота"), QStringLiteral("LotValue"),
           erForVerticalGridMaskLotValue);
    AddRow(P + QStringLiteral("EdIzm"), QStringLiteral("Ед. изм."), QStringLiteral("EdIzm"));
    // Shows the client's name found by its code in the reference data; when there is no reference
    // data or no match, the code itself is shown.
    AddRow(P + QStringLiteral("CodeClient"), QStringLiteral("Клиент"), QStringLiteral("IdClient")).text =
        [this](const TMemTable &t) {
            const QString code = TableText(t, QStringLiteral("IdClient"));
            const QString name = LookupText(FContext.ReferenceData ? FContext.ReferenceData->TraderClients : nullptr,
                                            QStringLiteral("CodeClient"), code, QStringLiteral("NameClient"));
            return name.isEmpty() ? code : name;
        };
    // Empty when the field is missing, the table is empty or the value is null; otherwise the
    // branch's name by its integer id. Like every text function here it reads the current record
    // at RecNo() - 1.
    AddRow(P + QStringLiteral("Branch"), QStringLiteral("Подразделение"), QStringLiteral("BranchID")).text =
        [this](const TMemTable &t) {
            const int f = t.FieldIndex(QStringLiteral("BranchID"));
            if (f < 0 || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return QString();
            return LookupText(FContext.ReferenceData ? FContext.ReferenceData->ClientBranches : nullptr,
                              QStringLiteral("BranchID"), t.IntegerAt(t.RecNo() - 1, f), QStringLiteral("BranchName"));
        };
    // The costs are written as the cost's box writes them: an amount in digit groups.
    const auto amount = [](const QString &AField) {
        return [AField](const TMemTable &t) {
            const int f = t.FieldIndex(AField);
            if (f < 0 || !t.Active() || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return QString();
            return MoneyText(t.FloatAt(t.RecNo() - 1, f));
        };
    };
    AddRow(P + QStringLiteral("StartPrice"), QStringLiteral("Стартовая стоимость (с уч. НДС)"), QStringLiteral("StartPrice")).text =
        amount(QStringLiteral("StartPrice"));
    AddRow(P + QStringLiteral("CurPrice"), QStringLiteral("Текущая стоимость (с уч. НДС)"), QStringLiteral("CurPrice")).text =
        amount(QStringLiteral("CurPrice"));
    cbValuta = new QComboBox;
    AddRow(P + QStringLiteral("NameVal"), QStringLiteral("Валюта"), QStringLiteral("Valuta"), cbValuta);
    erForVerticalGridAct = new QComboBox;
    // The VAT row shows the rate's name from reference data rather than the stored id; see
    // VatRateText for the fallback.
    AddRow(P + QStringLiteral("Act"), QStringLiteral("Ставка НДС"), QStringLiteral("Act"), erForVerticalGridAct).text =
        [this](const TMemTable &t) { return VatRateText(t); };
    AddRow(P + QStringLiteral("SumAct"), QStringLiteral("Сумма НДС"), QStringLiteral("SumAct"));
    // The price box reports its step to CostStep. With keyboard tracking off, valueChanged fires
    // when typing is committed, not on each keystroke.
    erForVerticalGridSpinPrice = new TPriceSpin([this](int ratio) { CostStep(ratio); }, nullptr);
    erForVerticalGridSpinPrice->setDecimals(2);
    // The cost can't be set below zero or above kMaxLotCost.
    erForVerticalGridSpinPrice->setRange(0, kMaxLotCost);
    erForVerticalGridSpinPrice->setKeyboardTracking(false);
    // Amounts as the client writes them (decimal comma).
    erForVerticalGridSpinPrice->setLocale(QLocale(QLocale::Russian, QLocale::Belarus));
    // Amounts in digit groups, as the client writes money.
    static_cast<TTypedNumberSpin *>(erForVerticalGridSpinPrice)->SetDisplayMask(kMoneyMask.toString());
    erForVerticalGridMaskLotValue->setLocale(QLocale(QLocale::Russian, QLocale::Belarus));
    AddRow(P + QStringLiteral("Cost"), QStringLiteral("Стоимость (с уч. НДС)"), QStringLiteral("Cost"),
           erForVerticalGridSpinPrice).text = amount(QStringLiteral("Cost"));
    AddRow(P + QStringLiteral("PriceStep"), QStringLiteral("Шаг цены"), QStringLiteral("PriceStep"));
    // Editable, so a place missing from the list can still be typed; RefreshDetails sets its text
    // directly rather than picking an index.
    cbLocation = new QComboBox;
    cbLocation->setEditable(true);
    AddRow(P + QStringLiteral("Location"), QStringLiteral("Местонахождение"), QStringLiteral("Location"), cbLocation);
    cbUslPost = new QComboBox;
    // Shows the delivery term's code found first in the data module's link table, then in the
    // reference data, and the raw stored code when neither has it.
    AddRow(P + QStringLiteral("UslPost"), QStringLiteral("Условия поставки (стд.)"), QStringLiteral("IdUslPost"), cbUslPost)
        .text = [this](const TMemTable &t) {
        const QString code = TableText(t, QStringLiteral("IdUslPost"));
        QString eng;
        if (DataModule())
            eng = LookupText(&DataModule()->cdsUslPostLinkThrid, QStringLiteral("IdUslPost"), code,
                             QStringLiteral("IdEng"));
        if (eng.isEmpty())
            eng = LookupText(FContext.ReferenceData ? FContext.ReferenceData->UslPost : nullptr,
                             QStringLiteral("IdUslPost"), code, QStringLiteral("IdEng"));
        return eng.isEmpty() ? code : eng;
    };
    AddRow(P + QStringLiteral("DeliveryCondition"), QStringLiteral("Условия поставки"), QStringLiteral("DeliveryCondition"));
    // Payment terms and delivery period also get "…" buttons; their cells are found below by
    // position rather than a fixed row number.
    TRow &pay = AddRow(P + QStringLiteral("UslOpl"), QStringLiteral("Условия оплаты"), QStringLiteral("UslOpl"));
    btnUslOpl = ellipsis(GridDemandThirdInfo, "btnUslOpl", QStringLiteral("Условия оплаты"));
    pay.button = btnUslOpl;
    TRow &period = AddRow(P + QStringLiteral("SrokPost"), QStringLiteral("Срок поставки"), QStringLiteral("DeliveryPeriod"));
    btnSrokPost = ellipsis(GridDemandThirdInfo, "btnSrokPost", QStringLiteral("Срок поставки"));
    period.button = btnSrokPost;
    // A row's place in FRowOrder equals its grid row, because AddRow uses the current row count as
    // the index; so the position found here picks the right cell.
    for (TRow *r : {&pay, &period}) {
        auto *cell = static_cast<QHBoxLayout *>(
            static_cast<QGridLayout *>(GridDemandThirdInfo->layout())
                ->itemAtPosition(int(std::find_if(FRowOrder.begin(), FRowOrder.end(),
                                                  [r](const std::unique_ptr<TRow> &x) { return x.get() == r; }) -
                                     FRowOrder.begin()),
                                 1)
                ->layout());
        cell->addWidget(r->button, 0, Qt::AlignTop);
    }
    AddRow(P + QStringLiteral("Standart"), QStringLiteral("Качество товара"), QStringLiteral("Standart"));
    AddRow(P + QStringLiteral("AddInformation"), QStringLiteral("Доп. информация"), QStringLiteral("AddInformation"));
    // Same empty-text rules as the branch row; the fund's name is looked up by its integer id.
    AddRow(P + QStringLiteral("Funds"), QStringLiteral("Источник финансирования"), QStringLiteral("Fund")).text =
        [this](const TMemTable &t) {
            const int f = t.FieldIndex(QStringLiteral("Fund"));
            if (f < 0 || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return QString();
            return LookupText(FContext.ReferenceData ? FContext.ReferenceData->Funds : nullptr, QStringLiteral("IdF"),
                              t.IntegerAt(t.RecNo() - 1, f), QStringLiteral("NameF"));
        };
    AddRow(P + QStringLiteral("DBPacket"), QStringLiteral("Упаковка и маркировка"), QStringLiteral("packet"));
    // As on the counter-bid half, an empty stretching row keeps the rows at the top.
    ownGrid->setRowStretch(int(FRowOrder.size()), 1);
    ownScroll->setWidget(GridDemandThirdInfo);
    new TCaptionColumnFit(ownScroll, ownGrid);
    own->addWidget(ownScroll, 1);
    // Visibility, enabling and, for sellers, the text with the lot number are set in
    // ApplyPanelLook.
    btnCorrectDemandInfo = new QPushButton(QStringLiteral("Скорректировать"), pnlDemandOwn);
    btnCorrectDemandInfo->setObjectName(QStringLiteral("btnCorrectDemandInfo"));
    btnCorrectDemandInfo->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(249,216,115); color: black; font-weight: bold; font-size: 10pt;"
        " border: none; padding: 6px; } QPushButton:disabled { color: grey; }"));
    own->addWidget(btnCorrectDemandInfo);
    halves->addWidget(pnlDemandOwn, 1);

    // The goods of the lot.
    GridCombinedDemandsThird = MakeGrid(SplitterInfo, "GridCombinedDemandsThird", QStringLiteral("<Нет данных>"), true);
    GridCombinedDemandsThird->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                              QAbstractItemView::AnyKeyPressed);
    // The bid's details take what the queue and the goods leave.
    SplitterInfo->setStretchFactor(0, 0);
    SplitterInfo->setStretchFactor(1, 1);
    SplitterInfo->setStretchFactor(2, 0);
    return SplitterInfo;
}

// The mode is what ApplyPanelLook reads as the look's input, so the look is rebuilt at once.
void TDemandsThirdPeriodFrame::SetInfoPanelMode(TInfoPanelMode AMode)
{
    FPrButton = AMode;
    ApplyPanelLook();
}

// FLook is only rebuilt in ApplyPanelLook, so this answer reflects the last look; with no data
// module it is false.
bool TDemandsThirdPeriodFrame::CanApplyCounterBid() const
{
    // The terms can be taken once the counter-bid's goods stand beside the own ones.
    return FLook.applyEnabled && DataModule() && DataModule()->CounterBidTermsIn();
}

void TDemandsThirdPeriodFrame::UpdateApplyButton()
{
    btnAlterDemandApply->setEnabled(CanApplyCounterBid());
}

// Every visibility and editability of the panel, from the mode, the direction and the bid in
// focus (the mode, the own-bid and the name-editing rules of the view in one place).
void TDemandsThirdPeriodFrame::ApplyPanelLook()
{
    TThirdPanelInput in;
    in.mode = FPrButton;
    in.side = TraderDirection;
    in.sessionType = FSessionType;
    in.baseGood = ListInt("BaseGood");
    // Own only with a session header and a nonzero trader id equal to the session's; a bid with
    // trader id 0 never counts as own.
    in.ownBid = FContext.SOAPHeader && ListInt("IdTrader") != 0 && ListInt("IdTrader") == FContext.SOAPHeader->ID_Trader;
    if (DataModule()) {
        const TMemTable &list = DataModule()->cdsDemandsThird;
        in.prAnalog = TableText(list, QStringLiteral("PR_ANALOG")) == QLatin1String("1");
        const TMemTable &d = DataModule()->cdsDemandThirdInfo;
        // A bid whose details are not loaded or are empty counts as original.
        in.isOriginal = !d.Active() || d.IsEmpty() || biddata::FocusedInt(d, QStringLiteral("IsOriginal")) == 1;
        const TMemTable &a = DataModule()->cdsAlterDemandsThird;
        // True as soon as the counter-bid table holds any row.
        in.counterBidCurrent = a.Active() && !a.IsEmpty();
    }
    // Kept in FLook, because CanApplyCounterBid reads the apply flag from it later.
    FLook = ThirdPanelLook(in);
    const TThirdPanelLook &l = FLook;

    pInfo2AlterDemands->setVisible(l.counterListVisible);
    btnCloseInfoAlter->setVisible(l.closeAlterVisible);
    // Goods columns 5 and 8 and queue columns 5 and 6 follow the look; ActionColumnsVisible reads
    // queue columns 5 and 6 back.
    GridCombinedDemandsThird->setColumnHidden(5, !l.alterGoodsColumnsVisible);
    GridCombinedDemandsThird->setColumnHidden(8, !l.alterGoodsColumnsVisible);
    GridAlterDemandsThird->setColumnHidden(5, !l.actionColumnsVisible);
    GridAlterDemandsThird->setColumnHidden(6, !l.actionColumnsVisible);
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->FitColumns();
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->FitColumns();
    // Hidden columns change the goods grid's least width, so an open panel is refitted.
    if (InfoPanelOpen())
        FitPanelWidth(false);
    for (QTableView *g : {GridAlterDemandsThird, GridCombinedDemandsThird})
        static_cast<TEmptyTextGrid *>(g)->FitColumns();
    btnCorrectDemandInfo->setVisible(l.submitVisible);
    btnAlterDemandApply->setVisible(l.submitVisible);
    btnCorrectDemandInfo->setEnabled(l.submitEnabled);
    UpdateApplyButton();
    // For sellers the button names the lot: lot "12" gives the button text with "№12" at the end,
    // while an empty lot keeps the plain text.
    if (TraderDirection == TTraderSide::Seller && DataModule()) {
        const QString lot = TableText(DataModule()->cdsDemandThirdInfo, QStringLiteral("NumLot"));
        btnCorrectDemandInfo->setText(lot.isEmpty() ? QStringLiteral("Скорректировать")
                                                    : QStringLiteral("Скорректировать лот №") + lot);
    }
    // Editability is passed on only when the goods model is a TGoodsModel.
    if (auto *goods = dynamic_cast<TGoodsModel *>(FGoodsModel))
        goods->editable = l.goodsEditable;
    // With typing off, the price box is read-only.
    erForVerticalGridSpinPrice->setReadOnly(!l.priceSpinTyping);

    // FRows.at throws std::out_of_range for a name buildInfoPanel never added, so every name here
    // must match an AddRow call.
    const auto set = [this](const char *row, bool visible, bool editable) {
        TRow &r = *FRows.at(QStringLiteral("GridDemandThirdInfo") + QString::fromLatin1(row));
        r.visible = visible;
        r.editable = editable;
    };
    // The sort row is hidden in sell-bid sessions and is never editable.
    const bool sortShown = FSessionType != TSessionType::SellBids;
    set("Sort", sortShown, false);
    set("CodeClient", l.clientRowsVisible, false);
    set("Branch", l.clientRowsVisible, false);
    set("Funds", l.fundsVisible, false);
    set("LotValue", true, l.volumeEditable);
    set("Cost", true, l.costEditable);
    set("UslPost", true, l.deliveryEditable);
    set("UslOpl", true, l.paymentEditable);
    set("SrokPost", true, l.deliveryPeriodEditable);
    set("Location", true, l.locationEditable);
    set("NameVal", true, l.currencyEditable);
    set("Act", true, l.vatEditable);
    set("NameGood", true, l.goodNameEditable);
    // The caption follows the row's visibility. A row with an editor shows the editor while
    // editable and the value label otherwise; a row without one always shows the label. For
    // example, with the cost not editable, the label shows the formatted amount and the price box
    // is hidden and disabled.
    for (const auto &r : FRowOrder) {
        r->caption->setVisible(r->visible);
        const bool withEditor = r->editor && r->editable;
        r->value->setVisible(r->visible && !withEditor);
        if (r->editor) {
            r->editor->setVisible(r->visible && withEditor);
            r->editor->setEnabled(withEditor);
        }
        if (r->button) {
            r->button->setVisible(r->visible && r->editable);
            r->button->setEnabled(r->editable);
        }
    }
    // Labels and editors that were just shown are refilled from the current details record.
    RefreshDetails();
}

// Unknown names count as not visible.
bool TDemandsThirdPeriodFrame::RowVisible(const QString &ARow) const
{
    const auto it = FRows.find(ARow);
    return it != FRows.end() && it->second->visible;
}

// A hidden row never counts as editable, even if its flag is set.
bool TDemandsThirdPeriodFrame::RowEditable(const QString &ARow) const
{
    const auto it = FRows.find(ARow);
    return it != FRows.end() && it->second->visible && it->second->editable;
}

// True only when both action columns of the queue grid are shown.
bool TDemandsThirdPeriodFrame::ActionColumnsVisible() const
{
    return !GridAlterDemandsThird->isColumnHidden(5) && !GridAlterDemandsThird->isColumnHidden(6);
}

double TDemandsThirdPeriodFrame::PriceSpinMinimum() const
{
    return FPriceMinimum;
}

// Fills each own row's label from its text function, or from the raw field when it has none; long
// values get the whole text as a tooltip. Then it sets each editor to the current record.
void TDemandsThirdPeriodFrame::RefreshDetails()
{
    if (!DataModule())
        return;
    const TMemTable &d = DataModule()->cdsDemandThirdInfo;
    for (const auto &r : FRowOrder) {
        const QString text = r->text ? r->text(d) : TableText(d, r->field);
        r->value->setText(text);
        r->value->setToolTip(text.size() > 60 ? text : QString());
    }
    // Missing field, inactive or empty table, or null value all read as 0.0.
    const auto number = [&d](const char *field) {
        const int f = d.FieldIndex(QString::fromLatin1(field));
        return f >= 0 && d.Active() && !d.IsEmpty() && !d.IsNullAt(d.RecNo() - 1, f) ? d.FloatAt(d.RecNo() - 1, f) : 0.0;
    };
    // A null or inactive table counts as zero rows.
    const auto rows = [](const TMemTable *t) { return t && t->Active() ? t->RecordCount() : 0; };
    // The VAT and place lists are refilled when their item counts no longer match the reference
    // tables, e.g. when the VAT table now holds 4 rows and the combo holds 3.
    if (FContext.ReferenceData
        && (erForVerticalGridAct->count() != rows(FContext.ReferenceData->Act)
            || cbLocation->count() != rows(FContext.ReferenceData->Location)))
        FillDetailLists();
    {
        // Blockers keep these setters from firing the editors' change handlers as if the user had
        // typed; they are released at the end of this block.
        const QSignalBlocker q1(erForVerticalGridSpinPrice), q2(erForVerticalGridMaskLotValue), q3(cbValuta),
            q4(erForVerticalGridAct), q5(cbLocation), q6(cbUslPost);
        erForVerticalGridSpinPrice->setValue(number("Cost"));
        erForVerticalGridMaskLotValue->setValue(number("LotValue"));
        // findText gives -1 for a currency not in the list, which leaves the combo with no
        // selection.
        cbValuta->setCurrentIndex(cbValuta->findText(TableText(d, QStringLiteral("Valuta"))));
        // The VAT combo is matched by item data: the stored integer id, or an invalid QVariant
        // when the field's text is empty.
        erForVerticalGridAct->setCurrentIndex(erForVerticalGridAct->findData(
            TableText(d, QStringLiteral("Act")).isEmpty() ? QVariant() : QVariant(biddata::FocusedInt(d, QStringLiteral("Act")))));
        cbLocation->setCurrentText(TableText(d, QStringLiteral("Location")));
        // Puts the cursor at the start so the beginning of a long place name is what shows.
        cbLocation->lineEdit()->setCursorPosition(0);
        cbLocation->setToolTip(cbLocation->currentText());
        cbUslPost->setCurrentIndex(cbUslPost->findData(TableText(d, QStringLiteral("IdUslPost"))));
    }
}

// The VAT rate's name by its id from reference data. When the id field is missing, empty or null,
// or the lookup finds no name, the raw rate text is returned instead.
QString TDemandsThirdPeriodFrame::VatRateText(const TMemTable &ATable) const
{
    const int f = ATable.FieldIndex(QStringLiteral("Act"));
    if (f < 0 || ATable.IsEmpty() || ATable.IsNullAt(ATable.RecNo() - 1, f))
        return TableText(ATable, QStringLiteral("ActValue"));
    const QString s = LookupText(FContext.ReferenceData ? FContext.ReferenceData->Act : nullptr, QStringLiteral("ID"),
                                 ATable.IntegerAt(ATable.RecNo() - 1, f), QStringLiteral("StrValue"));
    return s.isEmpty() ? TableText(ATable, QStringLiteral("ActValue")) : s;
}

// Fills the counter-bid half from the counter-bid table's current record, mostly as raw field
// text, with the VAT, delivery and money rows formatted as the own half shows them.
void TDemandsThirdPeriodFrame::RefreshAlterDetails()
{
    if (!DataModule())
        return;
    const TMemTable &a = DataModule()->cdsAlterDemandsThird;
    for (const auto &[row, field] : FAlterFields) {
        QLabel *v = FAlterRows.at(QStringLiteral("GridDemandThirdInfoAlter") + row);
        // The rate by its name, as the own half shows it ("20%").
        QString text = row == QLatin1String("Act") ? VatRateText(a) : TableText(a, field);
        // Delivery terms show the term's code (or its looked-up code) followed by the delivery
        // condition text, e.g. "FCA" and "Minsk" give "FCA Minsk"; trimmed() drops the space when
        // either part is empty.
        if (row == QLatin1String("UslPost")) {
            const QString code = TableText(a, QStringLiteral("IdUslPost"));
            const QString eng = LookupText(FContext.ReferenceData ? FContext.ReferenceData->UslPost : nullptr,
                                           QStringLiteral("IdUslPost"), code, QStringLiteral("IdEng"));
            text = ((eng.isEmpty() ? code : eng) + QLatin1Char(' ') + text).trimmed();
        }
        // Money as the own half writes it.
        double amount = 0;
        // Money is reformatted only when the text parses as a number; otherwise the raw text
        // stays.
        if ((row == QLatin1String("StartPrice") || row == QLatin1String("CurPrice") || row == QLatin1String("Cost"))
            && TryStrToFloat(text, amount))
            text = MoneyText(amount);
        v->setText(text);
    }
}

// Compares the current own bid with the current counter-bid field by field, records the
// counter-bid rows that differ in FMarked, repaints every counter-bid label, then refreshes the
// counter-bid texts.
void TDemandsThirdPeriodFrame::HighlightCounterBidDifferences()
{
    if (!DataModule())
        return;
    FMarked.clear();
    const TMemTable &d = DataModule()->cdsDemandThirdInfo;
    const TMemTable &a = DataModule()->cdsAlterDemandsThird;
    // Only when both tables are active and have rows; otherwise FMarked stays empty and every
    // label gets plain grey.
    const bool compare = a.Active() && !a.IsEmpty() && d.Active() && !d.IsEmpty();
    // A missing or null field gives nullopt, so two nulls compare equal while a null against 0
    // counts as a difference.
    const auto num = [](const TMemTable &t, const char *field) {
        const int f = t.FieldIndex(QString::fromLatin1(field));
        return f >= 0 && !t.IsNullAt(t.RecNo() - 1, f) ? std::optional<double>(t.FloatAt(t.RecNo() - 1, f)) : std::nullopt;
    };
    const auto text = [](const TMemTable &t, const char *field) { return TableText(t, QString::fromLatin1(field)); };
    const auto differs = [&](const char *ownField, const char *alterField, bool numeric) {
        if (numeric)
            return num(d, ownField) != num(a, alterField);
        return text(d, ownField) != text(a, alterField);
    };
    if (compare) {
        const auto mark = [this](const char *row) { FMarked << QStringLiteral("GridDemandThirdInfoAlter") + QString::fromLatin1(row); };
        // The volume row is marked when the amount or its unit differs, since both show on the
        // volume line.
        if (differs("LotValue", "LotValue", true) || differs("EdIzm", "EdIzm", false))
            mark("LotValue");
        if (differs("Cost", "Cost", true))
            mark("Cost");
        if (differs("CurPrice", "CurPrice", true))
            mark("CurPrice");
        if (differs("Valuta", "Valuta", false))
            mark("NameVal");
        if (differs("UslOpl", "UslOpl", false))
            mark("UslOpl");
        // Marked when either the term code or the condition text differs, matching the combined
        // text the row shows.
        if (differs("IdUslPost", "IdUslPost", false) || differs("DeliveryCondition", "DeliveryCondition", false))
            mark("UslPost");
        if (differs("DeliveryPeriod", "DeliveryPeriod", false))
            mark("SrokPost");
        if (differs("Location", "Location", false))
            mark("Location");
        // VAT is compared by its stored rate text, not by the id.
        if (differs("ActValue", "ActValue", false))
            mark("Act");
        if (differs("NameGood", "NameGood", false))
            mark("NameGood");
        if (differs("CodeTNVED", "CodeTNVED", false))
            mark("NameTNVED");
        if (differs("Standart", "Standart", false))
            mark("Standart");
        if (differs("packet", "packet", false))
            mark("DBPacket");
        if (differs("AddInformation", "AddInformation", false))
            mark("AddInformation");
        if (differs("Sort", "Sort", false))
            mark("Sort");
    }
    // Every label is repainted on each call, so marks left by a previously focused counter-bid are
    // cleared.
    for (const auto &[name, label] : FAlterRows) {
        QPalette p = label->palette();
        p.setColor(QPalette::Window, FMarked.contains(name) ? kCorrected : QColor(238, 238, 238));
        label->setPalette(p);
    }
    RefreshAlterDetails();
}

// The names marked by the last HighlightCounterBidDifferences call.
QStringList TDemandsThirdPeriodFrame::MarkedAlterRows() const
{
    return FMarked;
}

// Needs the panel open and the queue pane not hidden within the frame; isVisibleTo ignores whether
// the frame itself is on screen.
bool TDemandsThirdPeriodFrame::CounterListOpen() const
{
    return InfoPanelOpen() && pInfo2AlterDemands->isVisibleTo(const_cast<TDemandsThirdPeriodFrame *>(this));
}

// Does nothing when the panel is already open. The queue gets its minimum size hint, the goods
// grid its minimum height and the details the rest, never below 0; e.g. height 600, queue 120,
// goods 150 gives 120, 330 and 150.
void TDemandsThirdPeriodFrame::OpenPanel(bool)
{
    if (InfoPanelOpen())
        return;
    pMain2ClientInfo->show();
    FitPanelWidth(true);
    const int h = SplitterInfo->height();
    const int queue = pInfo2AlterDemands->minimumSizeHint().height();
    const int goods = GridCombinedDemandsThird->minimumHeight();
    SplitterInfo->setSizes({queue, std::max(0, h - queue - goods), goods});
}

// The goods grid's least width plus the frame border on both sides is passed as the width the
// panel needs.
void TDemandsThirdPeriodFrame::FitPanelWidth(bool AOpening)
{
    // Three quarters of the view's width, more when the goods need it to show every column
    // whole.
    FitPanelShare(AOpening, static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->LeastWidth()
                                + 2 * pMain2ClientInfo->frameWidth());
}

// Three quarters of the frame's width, but leaving at least 120 pixels of the available width;
// e.g. width 1000 and 900 available gives min(750, 780) = 750.
int TDemandsThirdPeriodFrame::PanelPreferredWidth(int AAvailable) const
{
    return std::min(width() * 75 / 100, AAvailable - 120);
}

// The bid list's compact width comes from the list grid itself.
int TDemandsThirdPeriodFrame::ListCompactWidth(bool AName) const
{
    return static_cast<const TEmptyTextGrid *>(GridDemandsThird)->CompactWidth(AName);
}

void TDemandsThirdPeriodFrame::DropCounterBids()
{
    // Outside mode 5 the queue is not reloaded with the bid: what it holds may be another lot's,
    // whose terms must not be taken over into this bid.
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    biddata::Empty(dm.cdsAlterDemandsThird);
    biddata::Empty(dm.cdsAlterCombinedDemandsThird);
    // Cleared so the next focus change in the queue is not taken as a repeat of the dropped
    // counter-bid.
    FLastAlterId = 0;
}

// Toggles the panel in correct mode. Pressed while open in correct mode, it closes the panel.
// Otherwise it opens the panel if needed (loading the delivery links), drops the counter-bid
// queue, and reloads the details for correct mode.
void TDemandsThirdPeriodFrame::btnThirdEditDemandClick()
{
    if (!DataModule())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    const bool open = InfoPanelOpen();
    const TInfoPanelMode was = FPrButton;
    // The mode is switched before the close check, so it is set to Correct even when the press
    // closes the panel.
    SetInfoPanelMode(TInfoPanelMode::Correct);
    if (open && was == TInfoPanelMode::Correct) {
        CloseInfoPanel();
        return;
    }
    if (!open) {
        OpenPanel(false);
        dm.GetIncotermDeliveryLinkThrid();
    }
    // Runs on each non-closing press, whether the panel was just opened or switched here from
    // queue mode.
    DropCounterBids();
    dm.UpdateDemandThirdInfo(TInfoPanelMode::Correct);
    UpdateDestinationColumn();
    ApplyPanelLook();
}

// Toggles the panel in queue mode like the correct button, but keeps the counter-bid tables
// instead of dropping them before the details reload.
void TDemandsThirdPeriodFrame::btnCrossThirdInfoDemandClick()
{
    if (!DataModule())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    const bool open = InfoPanelOpen();
    const TInfoPanelMode was = FPrButton;
    SetInfoPanelMode(TInfoPanelMode::Queue);
    if (open && was == TInfoPanelMode::Queue) {
        CloseInfoPanel();
        return;
    }
    if (!open) {
        dm.GetIncotermDeliveryLinkThrid();
        OpenPanel(true);
    }
    dm.UpdateDemandThirdInfo(TInfoPanelMode::Queue);
    UpdateDestinationColumn();
    ApplyPanelLook();
}

// Always hides the panel, but clears the bid id, the details and the queue and goods tables only
// when it was open, so closing a closed panel leaves the data alone.
void TDemandsThirdPeriodFrame::CloseInfoPanel()
{
    const bool wasOpen = InfoPanelOpen();
    HidePanel();
    if (!DataModule() || !wasOpen)
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    dm.SetDefaultDemandId();
    dm.ClearDemandInfo();
    biddata::Empty(dm.cdsAlterDemandsThird);
    biddata::Empty(dm.cdsCombinedDemandsThird);
    FLastAlterId = 0;
}

// Goods column 11 shows only when the list's DestinationVis is 1.
void TDemandsThirdPeriodFrame::UpdateDestinationColumn()
{
    GridCombinedDemandsThird->setColumnHidden(11, ListInt("DestinationVis") != 1);
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->FitColumns();
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->FitColumns();
}

// Acts only when the focused counter-bid's id changed. The counter-bid's goods are loaded only
// while the queue is open and the id is positive; the look and the difference marks are always
// redone for the new id.
void TDemandsThirdPeriodFrame::AlterFocusChanged()
{
    if (!DataModule())
        return;
    const int id = biddata::FocusedInt(DataModule()->cdsAlterDemandsThird, QStringLiteral("IdDemand"));
    if (id == FLastAlterId)
        return;
    FLastAlterId = id;
    // The goods of the counter-bid now in focus, then its values beside the own goods.
    if (CounterListOpen() && id > 0)
        DataModule()->UpdateAlterDemandThirdInfo();
    ApplyPanelLook();
    HighlightCounterBidDifferences();
}
