/*
 * Builds the bid information panel: a vertical splitter holds the counter-bid queue on top and,
 * below it, a grey header, a horizontal splitter with the counter-bid's details beside the own
 * bid's details, an edit button and the goods grid. Bind attaches the tables and reference
 * lookups, rebuilds the queue's model, cursor link and row delegate, and sizes the queue's columns
 * from their titles and values through TValueWidths, refitting whenever those widths change.
 * VatTextForAct and HighlightCounterBidDifferences work on the sources that Bind stored. The queue
 * and the counter-bid details start hidden.
 */
#include "bids/view/DemandInfoPanel.h"

#include "bids/view/DemandsGrid.h"
#include "bids/view/ValueWidths.h"

#include "core/FrameInterface.h"
#include "core/ViewStyle.h"
#include "table/MemTable.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

// ---------------------------------------------------------------------------------------------
// Counter-bid list: own rows and the focused row in their colours

namespace {

// Paints queue rows: a row whose IdTrader equals the own trader is bold in its own colours, the
// selected row is bold on a dark background (its text colour depending on whether it is own), and
// other rows keep the style's default look.
class TAlterRowsDelegate : public QStyledItemDelegate
{
public:
    TAlterRowsDelegate(TMemTableModel *model, std::function<int()> own, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_own(std::move(own))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const TMemTable *t = m_model->Table();
        const int f = t ? t->FieldIndex(QStringLiteral("IdTrader")) : -1;
        // A null IdTrader or a row beyond the table never counts as own; the own trader is asked
        // anew for every cell.
        const bool own = f >= 0 && index.row() < t->RecordCount() && !t->IsNullAt(index.row(), f)
                         && t->IntegerAt(index.row(), f) == m_own();
        const bool focused = opt.state & QStyle::State_Selected;
        QColor back, text;
        if (focused) {
            back = QColor(10, 36, 106);
            text = own ? QColor(255, 255, 128) : QColor(Qt::white);
        } else if (own) {
            back = QColor(238, 238, 238);
            text = QColor(46, 119, 28);
        }
        // back stays invalid for rows that are neither own nor selected, and those are drawn with
        // the untouched palette and font.
        if (back.isValid()) {
            painter->fillRect(opt.rect, back);
            opt.backgroundBrush = back;
            opt.palette.setColor(QPalette::Text, text);
            opt.palette.setColor(QPalette::HighlightedText, text);
            // Highlight and HighlightedText are overridden too, so the style's selection colour
            // does not replace the chosen background.
            opt.palette.setColor(QPalette::Highlight, back);
            opt.font.setBold(true);
        }
        // The cell is drawn only when the option names a widget, since the style is taken from
        // that widget.
        if (const QWidget *w = opt.widget)
            w->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    TMemTableModel *m_model;
    std::function<int()> m_own;
};

// Builds a one-value row of a bid grid: its object name, caption, table field and editor kind,
// with Latin-1 names turned into QStrings.
TBidRowDef R(const char *name, const QString &caption, const char *field, TRowEditor editor = TRowEditor::None)
{
    TBidRowDef d;
    d.name = QString::fromLatin1(name);
    d.caption = caption;
    d.field = QString::fromLatin1(field);
    d.editor = editor;
    return d;
}

// A row whose value is an amount of money.
TBidRowDef Money(TBidRowDef ADef)
{
    ADef.money = true;
    return ADef;
}

// A row showing two fields side by side, each with its own caption and editor; decimals stays -1
// unless given, as for the lot volume with its 4.
TBidRowDef R2(const char *name, const QString &caption, const char *field, TRowEditor editor, const QString &caption2,
              const char *field2, TRowEditor editor2, int decimals = -1)
{
    TBidRowDef d = R(name, caption, field, editor);
    d.caption2 = caption2;
    d.field2 = QString::fromLatin1(field2);
    d.editor2 = editor2;
    d.decimals = decimals;
    return d;
}

// The own bid's rows; a few have editors (lookups, spins, a list, a memo, ellipsis buttons), and
// the analog-bids row has no field.
std::vector<TBidRowDef> DetailsRows()
{
    using E = TRowEditor;
    return {
        R("GridDemandInfoNumLot", QStringLiteral("Лот №"), "NumLot"),
        R("GridDemandInfoNameGood", QStringLiteral("Наименование"), "NameGood"),
        R("GridDemandInfoNameTNVED", QStringLiteral("Код ТНВЭД"), "CodeTNVED"),
        R("GridDemandInfoSort", QStringLiteral("Сорт"), "Sort"),
        R2("GridDemandInfoMultiEditorLotValue", QStringLiteral("Объём лота"), "LotValue", E::None, QStringLiteral("Ед. изм."), "EdIzm", E::None, 4),
        R("GridDemandInfoCodeClient", QStringLiteral("Клиент"), "IdClient", E::Lookup),
        R("GridDemandInfoBranch", QStringLiteral("Подразделение"), "BranchID", E::Lookup),
        Money(R("GridDemandInfoStartPrice", QStringLiteral("Стартовая стоимость (с уч. НДС)"), "StartPrice")),
        Money(R("GridDemandInfoCurPrice", QStringLiteral("Текущая стоимость (с уч. НДС)"), "CurPrice")),
        R("GridDemandInfoNameVal", QStringLiteral("Валюта"), "Valuta", E::Lookup),
        R("GridDemandInfoAct", QStringLiteral("Ставка НДС"), "Act", E::Lookup),
        R("GridDemandInfoSumAct", QStringLiteral("Сумма НДС"), "SumAct"),
        R("GridDemandInfoCost", QStringLiteral("Стоимость (с уч. НДС)"), "Cost", E::Spin),
        R("GridDemandInfoPriceOffer", QStringLiteral("Стоимость предложения (с уч. НДС)"), "PriceOffer", E::Spin),
        R("GridDemandInfoPriceStep", QStringLiteral("Шаг цены"), "PriceStep"),
        R("GridDemandInfoLocation", QStringLiteral("Местонахождение"), "Location", E::EditableList),
        R2("GridDemandInfoMultiEditorUslPost", QStringLiteral("Условия поставки (стд.)"), "IdUslPost", E::Lookup, QStringLiteral("Условия поставки"), "DeliveryCondition", E::Memo),
        R("GridDemandInfoUslOpl", QStringLiteral("Условия оплаты"), "UslOpl", E::Ellipsis),
        R("GridDemandInfoSrokPost", QStringLiteral("Срок поставки"), "DeliveryPeriod", E::Ellipsis),
        R("GridDemandInfoStandart", QStringLiteral("Качество товара"), "Standart"),
        R("GridDemandInfoAddInformation", QStringLiteral("Доп. информация"), "AddInformation"),
        R("GridDemandInfoFunds", QStringLiteral("Источник финансирования"), "Fund", E::Lookup),
        R("GridDemandInfoGoodAnalog", QStringLiteral("Заявки аналоги"), ""),
        R("GridDemandInfoDBPacket", QStringLiteral("Упаковка и маркировка"), "packet"),
        R("GridDemandInfoNameGoodSAler", QStringLiteral("Лидирующий товар"), "NameGoodSaler"),
    };
}

// The counter-bid's rows, matching most of the own bid's names with an Alter prefix; only Act has
// an editor here, and the grid itself gets no edit triggers.
std::vector<TBidRowDef> AlterRows()
{
    using E = TRowEditor;
    return {
        R("GridDemandInfoAlterNumLot", QStringLiteral("Лот №"), "NumLot"),
        R("GridDemandInfoAlterNameGood", QStringLiteral("Наименование"), "NameGood"),
        R("GridDemandInfoAlterNameTNVED", QStringLiteral("Код ТНВЭД"), "CodeTNVED"),
        R("GridDemandInfoAlterSort", QStringLiteral("Сорт"), "Sort"),
        R2("GridDemandInfoAlterMultiEditorLotValue", QStringLiteral("Объём лота"), "LotValue", E::None, QStringLiteral("Ед. изм."), "EdIzm", E::None, 4),
        Money(R("GridDemandInfoAlterStartPrice", QStringLiteral("Стартовая стоимость (с уч. НДС)"), "StartPrice")),
        Money(R("GridDemandInfoAlterCurPrice", QStringLiteral("Текущая стоимость (с уч. НДС)"), "CurPrice")),
        R("GridDemandInfoAlterNameVal", QStringLiteral("Валюта"), "Valuta"),
        R("GridDemandInfoAlterAct", QStringLiteral("Ставка НДС"), "Act", E::Lookup),
        R("GridDemandInfoAlterSumAct", QStringLiteral("Сумма НДС"), "SumAct"),
        Money(R("GridDemandInfoAlterCost", QStringLiteral("Стоимость (с уч. НДС)"), "Cost")),
        R("GridDemandInfoAlterLocation", QStringLiteral("Местонахождение"), "Location"),
        R2("GridDemandInfoAlterMultiEditorUslPost", QStringLiteral("Условия поставки (стд.)"), "IdUslPost", E::None, QStringLiteral("Условия поставки"), "DeliveryCondition", E::None),
        R("GridDemandInfoAlterUslOpl", QStringLiteral("Условия оплаты"), "UslOpl"),
        R("GridDemandInfoAlterSrokPost", QStringLiteral("Срок поставки"), "DeliveryPeriod"),
        R("GridDemandInfoAlterStandart", QStringLiteral("Качество товара"), "Standart"),
        R("GridDemandInfoAlterAddInformation", QStringLiteral("Доп. информация"), "AddInformation"),
        R("GridDemandInfoAlterDBPacket", QStringLiteral("Упаковка и маркировка"), "packet"),
    };
}

QLabel *HeaderLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text, so a caption with markup characters is shown as typed.
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

TDemandInfoPanel::TDemandInfoPanel(QWidget *AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("pMain1ClientInfo"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    SplitterInfo = new QSplitter(Qt::Vertical, this);
    SplitterInfo->setObjectName(QStringLiteral("SplitterInfo"));
    SplitterInfo->setChildrenCollapsible(false);
    root->addWidget(SplitterInfo);

    // The %1 is filled with the frame's object name, so the grey background applies to that header
    // frame only and not to frames inside it.
    const QString headerSheet = QStringLiteral(
        "QFrame#%1 { background: grey; } QLabel { color: white; font-weight: bold; font-size: 10pt; }");

    // ---- counter-bid queue
    pInfoAlterDemands = new QFrame(SplitterInfo);
    pInfoAlterDemands->setObjectName(QStringLiteral("pInfoAlterDemands"));
    auto *alter = new QVBoxLayout(pInfoAlterDemands);
    alter->setContentsMargins(0, 0, 0, 0);
    alter->setSpacing(0);
    auto *alterTop = new QFrame(pInfoAlterDemands);
    alterTop->setObjectName(QStringLiteral("pInfoAlterTop"));
    alterTop->setStyleSheet(headerSheet.arg(QStringLiteral("pInfoAlterTop")));
    auto *at = new QHBoxLayout(alterTop);
    at->setContentsMargins(4, 2, 4, 2);
    at->addWidget(HeaderLabel(QStringLiteral("   Встречные заявки"), alterTop), 1);
    btnCloseInfo1 = MakePanelButton(alterTop, "btnCloseInfo1", QStringLiteral(">"));
    at->addWidget(btnCloseInfo1);
    alter->addWidget(alterTop);
    GridAlterDemandsDBTableView = new QTableView(pInfoAlterDemands);
    GridAlterDemandsDBTableView->setObjectName(QStringLiteral("GridAlterDemandsDBTableView"));
    GridAlterDemandsDBTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAlterDemandsDBTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    GridAlterDemandsDBTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridAlterDemandsDBTableView->verticalHeader()->hide();
    GridAlterDemandsDBTableView->setWordWrap(false);
    // The queue's header is a TGridHeader, which Bind later sets to wrap its titles and fit its
    // height.
    GridAlterDemandsDBTableView->setHorizontalHeader(new TGridHeader(GridAlterDemandsDBTableView));
    alter->addWidget(GridAlterDemandsDBTableView, 1);

    // ---- details and goods
    auto *lower = new QWidget(SplitterInfo);
    auto *low = new QVBoxLayout(lower);
    low->setContentsMargins(0, 0, 0, 0);
    low->setSpacing(0);
    pInfoClient = new QFrame(lower);
    pInfoClient->setObjectName(QStringLiteral("pInfoClient"));
    auto *client = new QVBoxLayout(pInfoClient);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    auto *top = new QFrame(pInfoClient);
    top->setObjectName(QStringLiteral("pInfoTopFrame"));
    top->setStyleSheet(headerSheet.arg(QStringLiteral("pInfoTopFrame")));
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(4, 2, 4, 2);
    pInfoTop = HeaderLabel(QString(), top);
    pInfoTop->setObjectName(QStringLiteral("pInfoTop"));
    lblNameInfo = HeaderLabel(QString(), top);
    lblNameInfo->setObjectName(QStringLiteral("lblNameInfo"));
    btnCloseInfo2 = MakePanelButton(top, "btnCloseInfo2", QStringLiteral(">"));
    tl->addWidget(pInfoTop);
    tl->addStretch(1);
    tl->addWidget(lblNameInfo);
    tl->addWidget(btnCloseInfo2);
    client->addWidget(top);

    // Pane 0 holds the counter-bid details, pane 1 the own bid's details; only pane 0 may be
    // collapsed.
    SplitterDemandAlter = new QSplitter(Qt::Horizontal, pInfoClient);
    SplitterDemandAlter->setObjectName(QStringLiteral("SplitterDemandAlter"));
    pnlOther = new QFrame(SplitterDemandAlter);
    pnlOther->setObjectName(QStringLiteral("pnlOther"));
    auto *other = new QVBoxLayout(pnlOther);
    other->setContentsMargins(0, 0, 0, 0);
    GridDemandInfoAlter = new TBidRowsGrid(pnlOther, AlterRows());
    GridDemandInfoAlter->setObjectName(QStringLiteral("GridDemandInfoAlter"));
    GridDemandInfoAlter->setEditTriggers(QAbstractItemView::NoEditTriggers);
    other->addWidget(GridDemandInfoAlter);
    GridDemandInfo = new TBidRowsGrid(SplitterDemandAlter, DetailsRows());
    GridDemandInfo->setObjectName(QStringLiteral("GridDemandInfo"));
    SplitterDemandAlter->setCollapsible(0, true);
    SplitterDemandAlter->setCollapsible(1, false);
    SplitterDemandAlter->setStretchFactor(0, 1);
    SplitterDemandAlter->setStretchFactor(1, 1);
    client->addWidget(SplitterDemandAlter, 1);
    btnEditDemandInfo = new QPushButton(QString(), pInfoClient);
    btnEditDemandInfo->setObjectName(QStringLiteral("btnEditDemandInfo"));
    btnEditDemandInfo->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(249,216,115); color: black; font-weight: bold; font-size: 10pt;"
        " border: none; padding: 6px; } QPushButton:disabled { color: grey; }"));
    client->addWidget(btnEditDemandInfo);
    low->addWidget(pInfoClient, 1);

    pClientInfoBottom = new QFrame(lower);
    pClientInfoBottom->setObjectName(QStringLiteral("pClientInfoBottom"));
    auto *bottom = new QVBoxLayout(pClientInfoBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    GridCombinedDemandsDBTableView1 = new TGoodsGrid(pClientInfoBottom);
    GridCombinedDemandsDBTableView1->setObjectName(QStringLiteral("GridCombinedDemandsDBTableView1"));
    bottom->addWidget(GridCombinedDemandsDBTableView1);
    low->addWidget(pClientInfoBottom);

    // The queue gets one part of the height to three parts for the details and goods below.
    SplitterInfo->setStretchFactor(0, 1);
    SplitterInfo->setStretchFactor(1, 3);
    pInfoAlterDemands->hide();
    // Hides the counter-bid pane and its splitter handle from the start.
    SetAlterDetailsShown(false);
}

void TDemandInfoPanel::SetAlterDetailsShown(bool AShown)
{
    pnlOther->setVisible(AShown);
    // Handle 1 is the one between the two panes; hiding it keeps the lone own-bid grid from
    // showing a dragger.
    SplitterDemandAlter->handle(1)->setVisible(AShown);
    if (AShown) {
        // The counter-bid beside the own bid, half and half (35 % of the view each, the panel
        // having 70 %); the queue as low as its least height. Proportions, since the panel may
        // not be laid out yet.
        SplitterDemandAlter->setSizes({1000, 1000});
        // The tiny first size drives the queue down to the minimum height that Bind sets on it.
        SplitterInfo->setSizes({1, 100000});
    }
}

bool TDemandInfoPanel::AlterDetailsShown() const
{
    // Tests the pane's own visibility relative to the panel, so the answer holds even while the
    // panel itself is hidden.
    return pnlOther->isVisibleTo(const_cast<TDemandInfoPanel *>(this));
}

void TDemandInfoPanel::Bind(const TSources &ASources)
{
    // Kept for VatTextForAct and HighlightCounterBidDifferences, which read these tables later.
    m_sources = ASources;
    GridDemandInfo->SetTable(ASources.demandInfo);
    GridDemandInfoAlter->SetTable(ASources.alterDemands);
    const TReferenceData *ref = ASources.references;
    if (ref) {
        // The client, branch, VAT-rate, fund and location lookups exist only when reference data
        // is given; currency and delivery-terms lookups are set in any case.
        GridDemandInfo->SetLookup(QStringLiteral("IdClient"), {ref->TraderClients, QStringLiteral("CodeClient"), QStringLiteral("NameClient"), {}});
        // Only the branches of the bid's client, compared as values (never as a filter text).
        TMemTable *details = ASources.demandInfo;
        GridDemandInfo->SetLookup(QStringLiteral("BranchID"),
                                  {ref->ClientBranches, QStringLiteral("BranchID"), QStringLiteral("BranchName"),
                                   [details](const TMemTable &t, int p) {
                                       const int f = t.FieldIndex(QStringLiteral("CodeClient"));
                                       return details && details->Active() && !details->IsEmpty() && f >= 0
                                              && t.StringAt(p, f) == details->FieldByName(QStringLiteral("IdClient")).AsString();
                                   }});
        GridDemandInfo->SetLookup(QStringLiteral("Act"), {ref->Act, QStringLiteral("ID"), QStringLiteral("StrValue"), {}});
        GridDemandInfoAlter->SetLookup(QStringLiteral("Act"), {ref->Act, QStringLiteral("ID"), QStringLiteral("StrValue"), {}});
        GridDemandInfo->SetLookup(QStringLiteral("Fund"), {ref->Funds, QStringLiteral("IdF"), QStringLiteral("NameF"), {}});
        GridDemandInfo->SetLookup(QStringLiteral("Location"), {ref->Location, QStringLiteral("Name"), QStringLiteral("Name"), {}});
    }
    GridDemandInfo->SetLookup(QStringLiteral("Valuta"), {ASources.currency, QStringLiteral("Value"), QStringLiteral("Value"), {}});
    GridDemandInfo->SetLookup(QStringLiteral("IdUslPost"), {ASources.uslPostLink, QStringLiteral("IdUslPost"), QStringLiteral("IdEng"), {}});

    // The goods grid's columns as field-title pairs, in display order.
    GridCombinedDemandsDBTableView1->SetTable(
        ASources.goods, {{QStringLiteral("NumLot"), QStringLiteral("№")},
                         {QStringLiteral("NameGood"), QStringLiteral("Наименование")},
                         {QStringLiteral("Description"), QStringLiteral("Характеристика товара")},
                         {QStringLiteral("Sort"), QStringLiteral("Сорт")},
                         {QStringLiteral("LotValue"), QStringLiteral("Количество")},
                         {QStringLiteral("LotValueAlter"), QStringLiteral("Количество встречной заявки")},
                         {QStringLiteral("StartPrice1"), QStringLiteral("Цена начала торгов")},
                         {QStringLiteral("CurPrice"), QStringLiteral("Текущая цена (без НДС)")},
                         {QStringLiteral("PriceOffer"), QStringLiteral("Цена предложения (без НДС)")},
                         {QStringLiteral("CurPriceAlter"), QStringLiteral("Встречная цена (без НДС)")},
                         {QStringLiteral("SumAct"), QStringLiteral("Сумма НДС")},
                         {QStringLiteral("CostWithAct"), QStringLiteral("Стоимость (с учётом НДС)")},
                         {QStringLiteral("Destination"), QStringLiteral("Место назначения")}});
    // These three columns are set up but hidden.
    for (const char *f : {"LotValueAlter", "CurPriceAlter", "Destination"})
        GridCombinedDemandsDBTableView1->SetColumnVisible(QString::fromLatin1(f), false);

    // The queue's columns; the VAT rate by its text.
    delete m_alterCursor;
    m_alterModel = new TMemTableModel(ASources.alterDemands, this);
    const TMemTable *act = ref ? ref->Act : nullptr;
    // Looks the rate's ID up in the VAT table row by row and shows its StrValue; no table, missing
    // fields or no match give an empty cell.
    const auto vatText = [act](const TMemTable &t, int pos, int field) {
        const QString id = t.StringAt(pos, field);
        if (act && act->FieldIndex(QStringLiteral("ID")) >= 0 && act->FieldIndex(QStringLiteral("StrValue")) >= 0)
            for (int p = 0; p < act->RecordCount(); ++p)
                if (act->StringAt(p, act->FieldIndex(QStringLiteral("ID"))) == id)
                    return act->StringAt(p, act->FieldIndex(QStringLiteral("StrValue")));
        return QString();
    };
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // The queue shows eight columns; NumLot1, LotValue, sum_without_NDS and Cost are
    // right-aligned, Cost goes through MoneyCell and Act through vatText.
    m_alterModel->SetColumns({{QStringLiteral("NumLot1"), QStringLiteral("№"), {}, right},
                              {QStringLiteral("NameGood"), QStringLiteral("Наименование товара"), {}, {}, true},
                              {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, right},
                              {QStringLiteral("Act"), QStringLiteral("Ставка НДС"), vatText, {}},
                              {QStringLiteral("sum_without_NDS"), QStringLiteral("Цена (без НДС)"), {}, right},
                              {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), MoneyCell, right},
                              {QStringLiteral("Valuta"), QStringLiteral("Валюта"), {}, {}},
                              {QStringLiteral("status"), QStringLiteral("Статус"), {}, {}}});
    GridAlterDemandsDBTableView->setModel(m_alterModel);
    m_alterCursor = new TTableCursorLink(GridAlterDemandsDBTableView, m_alterModel);
    const int own = ASources.ownTrader;
    GridAlterDemandsDBTableView->setItemDelegate(
        new TAlterRowsDelegate(m_alterModel, [own] { return own; }, GridAlterDemandsDBTableView));
    auto *h = static_cast<TGridHeader *>(GridAlterDemandsDBTableView->horizontalHeader());
    // All eight titles may wrap onto several lines.
    h->SetWrappedSections({0, 1, 2, 3, 4, 5, 6, 7});
    // The name takes what the others leave.
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setStretchLastSection(false);
    // Fixed sections everywhere except column 1, the name, which stretches.
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    // The other columns as wide as their titles' longest word and their widest value (in the bold
    // face of the own and focused rows), fitted once per change of the queue.
    QSet<int> measured;
    // Every column but the name is measured for its widest value.
    for (int c = 0; c < m_alterModel->columnCount(); ++c)
        if (c != 1)
            measured.insert(c);
    const auto boldOf = [](const QWidget *AView) {
        QFont bold = AView->font();
        bold.setBold(true);
        return bold;
    };
    // The widths are measured in the bold face, since own and selected rows are drawn bold and
    // would otherwise be cut off.
    auto *values = new TValueWidths(m_alterModel, measured, {}, boldOf(GridAlterDemandsDBTableView), m_alterModel);
    // Each measured column gets the larger of its title's least width plus 10 and its widest value
    // plus 12; a title needing 40 with a widest value of 70 gives max(50, 82) = 82. A column with
    // no values (widest -1) gets the title width alone.
    const auto fit = [this, view = GridAlterDemandsDBTableView, values, measured, boldOf, h] {
        // The font is taken again on each fit, so a change of the view's font is followed.
        values->SetFont(boldOf(view));
        for (const int c : measured) {
            int w = h->MinimumSectionWidth(c) + 10;
            if (const int widest = values->Widest(c); widest >= 0)
                w = std::max(w, widest + 12);
            h->resizeSection(c, w);
        }
        // Fits the header's height to the wrapped titles before that height is used below.
        h->FitHeight();
        // The queue shows three counter-bids under its titles, however they wrap; the bid's
        // details take the rest.
        pInfoAlterDemands->setMinimumHeight(pInfoAlterDemands->layout()->itemAt(0)->sizeHint().height() + h->height()
                                            + 3 * view->verticalHeader()->defaultSectionSize() + 2 * view->frameWidth());
    };
    values->OnChanged = [fit](const TValueWidths::TChange &AChange) {
        // Refits only on a reset or when some column's widest value changed, not on every edit of
        // the queue.
        if (AChange.reset || !AChange.widths.isEmpty())
            fit();
    };
    // The first fit runs now, before any change has been reported.
    fit();
    GridAlterDemandsDBTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Gives the text for a VAT rate ID from the reference table's Value field, or an empty string when
// the table is missing, inactive or lacks ID or Value.
QString TDemandInfoPanel::VatTextForAct(int AActId) const
{
    const TMemTable *act = m_sources.references ? m_sources.references->Act : nullptr;
    if (!act || !act->Active())
        return {};
    const int fId = act->FieldIndex(QStringLiteral("ID"));
    const int fValue = act->FieldIndex(QStringLiteral("Value"));
    if (fId < 0 || fValue < 0)
        return {};
    // No guess: a rate the list does not hold gives no text, never another row's rate.
    const int at = act->Find(QStringLiteral("ID"), {AActId});
    if (at < 0 || act->IsNullAt(at, fValue))
        return {};
    // A negative rate is shown as the no-VAT text instead of its number.
    if (act->FloatAt(at, fValue) < 0)
        return QStringLiteral("Без НДС");
    return act->StringAt(at, fValue);
}

// Resets every compared counter-bid row to ReadOnly first, so marks left by an earlier counter-bid
// are cleared even when the comparison below does not run.
void TDemandInfoPanel::HighlightCounterBidDifferences()
{
    TBidRowsGrid *g = GridDemandInfoAlter;
    const QStringList rows{QStringLiteral("GridDemandInfoAlterMultiEditorLotValue"), QStringLiteral("GridDemandInfoAlterCurPrice"),
                           QStringLiteral("GridDemandInfoAlterCost"),  QStringLiteral("GridDemandInfoAlterUslOpl"),
                           QStringLiteral("GridDemandInfoAlterMultiEditorUslPost"), QStringLiteral("GridDemandInfoAlterSrokPost"),
                           QStringLiteral("GridDemandInfoAlterNameVal"), QStringLiteral("GridDemandInfoAlterLocation"),
                           QStringLiteral("GridDemandInfoAlterAct"),  QStringLiteral("GridDemandInfoAlterNameGood"),
                           QStringLiteral("GridDemandInfoAlterNameTNVED"), QStringLiteral("GridDemandInfoAlterStandart"),
                           QStringLiteral("GridDemandInfoAlterDBPacket"), QStringLiteral("GridDemandInfoAlterAddInformation"),
                           QStringLiteral("GridDemandInfoAlterSort")};
    for (const QString &r : rows)
        g->SetRowStyle(r, TRowStyle::ReadOnly);
    const TMemTable *a = m_sources.alterDemands;
    const TMemTable *d = m_sources.demandInfo;
    // Comparison needs both tables active and non-empty; otherwise the rows stay unmarked.
    if (!a || !d || !a->Active() || a->IsEmpty() || !d->Active() || d->IsEmpty())
        return;
    // Both helpers read the tables' current records through FieldByName, so the comparison is
    // between whichever counter-bid and bid are current.
    const auto num = [](const TMemTable *t, const char *f) { return t->FieldByName(QString::fromLatin1(f)).AsFloat(); };
    const auto str = [](const TMemTable *t, const char *f) { return t->FieldByName(QString::fromLatin1(f)).AsString(); };
    // Compares as numbers, not as text.
    const auto numDiff = [&](const char *f) { return num(d, f) != num(a, f); };
    const auto strDiff = [&](const char *f) { return str(d, f) != str(a, f); };
    const auto mark = [&](const char *row, bool differs) {
        // Only differing rows are restyled; equal ones keep the ReadOnly style set above.
        if (differs)
            g->SetRowStyle(QStringLiteral("GridDemandInfoAlter") + QString::fromLatin1(row), TRowStyle::Corrected);
    };
    // The lot-volume row covers two fields and is marked when either the amount or the unit
    // differs.
    mark("MultiEditorLotValue", numDiff("LotValue") || strDiff("EdIzm"));
    mark("Cost", numDiff("Cost"));
    mark("CurPrice", numDiff("CurPrice"));
    mark("NameVal", strDiff("Valuta"));
    mark("UslOpl", strDiff("UslOpl"));
    // The delivery-terms row is likewise marked when the standard term or the free-text condition
    // differs.
    mark("MultiEditorUslPost", strDiff("IdUslPost") || strDiff("DeliveryCondition"));
    mark("SrokPost", strDiff("DeliveryPeriod"));
    mark("Location", strDiff("Location"));
    mark("Act", strDiff("ActValue"));
    mark("NameGood", strDiff("NameGood"));
    mark("NameTNVED", strDiff("CodeTNVED"));
    mark("Standart", strDiff("Standart"));
    mark("DBPacket", strDiff("packet"));
    mark("AddInformation", strDiff("AddInformation"));
    mark("Sort", strDiff("Sort"));
}
