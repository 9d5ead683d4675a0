#include "bids/view/DemandsViewBase.h"

#include "bids/BidDataOps.h"
#include "bids/common/BidsDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/view/DemandsViewRules.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTable.h"
#include "ui/Dialogs.h"
#include "ui/FlowLayout.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QHeaderView>

#include <functional>

TDemandsViewBase::TDemandsViewBase(const QString &AName, int &AOtherFilter, QWidget *parent)
    : QWidget(parent), FName(AName), FOtherFilter(AOtherFilter)
{
}

TDemandsViewBase::~TDemandsViewBase()
{
    FreeDataModule();
}

void TDemandsViewBase::SetDataModule(std::unique_ptr<TBidsDataModule> ADataModule)
{
    FDataModule = std::move(ADataModule);
}

void TDemandsViewBase::FreeDataModule()
{
    // Out of the view before the delete: during it the view has no data module.
    const std::unique_ptr<TBidsDataModule> module = std::move(FDataModule);
    if (module)
        module->ForgetView();
}

QFrame *TDemandsViewBase::GroupBox(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

QLabel *TDemandsViewBase::Caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QObject *TDemandsViewBase::Owner() const
{
    return FOwnerWindow ? FOwnerWindow.data() : static_cast<QObject *>(window());
}

QSplitter *TDemandsViewBase::NewListSplitter(const char *AName)
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QString::fromLatin1(AName));
    splitter->setChildrenCollapsible(false);
    return splitter;
}

QVBoxLayout *TDemandsViewBase::BuildTopBar(TTopBarLayout ALayout)
{
    setAutoFillBackground(true);
    // The frame's font is 8 pt; the grids' rows keep it too.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    const bool stacked = ALayout == TTopBarLayout::Stacked;
    const auto named = [this](const char *name) { return QString::fromLatin1(name) + FName; };
    // The groups: stacked, in a flow that wraps to a second line when the screen is too narrow
    // for one, each group's captions above its controls as in the search box below, so that the
    // four groups share one line down to a 1024-pixel screen; inline, in one row.
    QWidget *top = this;
    QWidget *groups = this;
    QVBoxLayout *topLayout = nullptr;
    TFlowLayout *flow = nullptr;
    QHBoxLayout *row = nullptr;
    if (stacked) {
        top = new QWidget(this);
        top->setObjectName(QStringLiteral("pMain1Top"));
        topLayout = new QVBoxLayout(top);
        topLayout->setContentsMargins(0, 0, 0, 0);
        topLayout->setSpacing(4);
        groups = new QWidget(top);
        groups->setObjectName(QStringLiteral("pTopGroups"));
        flow = new TFlowLayout(groups, 4, 4);
    } else {
        row = new QHBoxLayout;
        row->setSpacing(4);
    }
    const auto group = [&](const char *name) {
        QFrame *g = GroupBox(groups, named(name).toLatin1().constData());
        if (stacked) {
            auto *l = new QGridLayout(g);
            l->setContentsMargins(8, 4, 8, 4);
            l->setHorizontalSpacing(6);
            l->setVerticalSpacing(2);
            flow->addWidget(g);
        } else {
            row->addWidget(g);
        }
        return g;
    };
    // A group's caption and controls: the caption above (stacked) or first in the row.
    const auto place = [&](QFrame *g, QLabel *caption, std::initializer_list<QWidget *> controls) {
        if (stacked) {
            auto *l = static_cast<QGridLayout *>(g->layout());
            l->addWidget(caption, 0, 0, 1, int(controls.size()));
            int c = 0;
            for (QWidget *w : controls)
                l->addWidget(w, 1, c++);
            return;
        }
        auto *l = new QHBoxLayout(g);
        l->addWidget(caption);
        for (QWidget *w : controls)
            l->addWidget(w);
    };

    QFrame *gbNavigation = group("gbNavigation");
    btnPreviousLot = MakePanelButton(gbNavigation, named("btnPreviousLot").toLatin1().constData(), QStringLiteral("<<"));
    pCurDemands = Caption(stacked ? QStringLiteral("0") : QStringLiteral("0-100"), gbNavigation);
    pCurDemands->setObjectName(named("pCurDemands"));
    pCurDemands->setAlignment(Qt::AlignCenter);
    pCurDemands->setMinimumWidth(pCurDemands->fontMetrics().horizontalAdvance(QStringLiteral("00000-00000")) + 8);
    btnNextLot = MakePanelButton(gbNavigation, named("btnNextLot").toLatin1().constData(), QStringLiteral(">>"));
    btnPreviousLot->setEnabled(false);
    btnNextLot->setEnabled(false);
    place(gbNavigation, Caption(QStringLiteral("Заявки"), gbNavigation), {btnPreviousLot, pCurDemands, btnNextLot});

    QFrame *gbDemandsCount = group("gbDemandsCount");
    pCountDemands = Caption(QStringLiteral("0"), gbDemandsCount);
    pCountDemands->setObjectName(named("pCountDemands"));
    pCountDemands->setMinimumWidth(pCountDemands->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
    if (stacked)
        pCountDemands->setMinimumHeight(btnNextLot->sizeHint().height());
    place(gbDemandsCount, Caption(QStringLiteral("Всего заявок"), gbDemandsCount), {pCountDemands});

    QFrame *GrBCurrVal = group("GrBCurrVal");
    LCBValutaFiltr = new QComboBox(GrBCurrVal);
    LCBValutaFiltr->setObjectName(named("LCBValutaFiltr"));
    LCBValutaFiltr->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    place(GrBCurrVal, Caption(QStringLiteral("Валюта отображения"), GrBCurrVal), {LCBValutaFiltr});

    gbDemandsFilter = group("gbDemandsFilter");
    lblDemandFilter = Caption(QStringLiteral("Отображать"), gbDemandsFilter);
    cbDemandFilter = new QComboBox(gbDemandsFilter);
    cbDemandFilter->setObjectName(named("cbDemandFilter"));
    cbDemandFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cxLabel1 = Caption(QStringLiteral("Закупка аналогов"), gbDemandsFilter);
    cbDemandFilterAnalog = new QComboBox(gbDemandsFilter);
    cbDemandFilterAnalog->setObjectName(named("cbDemandFilterAnalog"));
    if (stacked) {
        // Captions above: the analog box beside the display box.
        cbDemandFilterAnalog->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        auto *flt = static_cast<QGridLayout *>(gbDemandsFilter->layout());
        flt->addWidget(lblDemandFilter, 0, 0);
        flt->addWidget(cbDemandFilter, 1, 0);
        flt->addWidget(cxLabel1, 0, 1);
        flt->addWidget(cbDemandFilterAnalog, 1, 1);
    } else {
        // Captions beside: the analog box goes under the display box, so the bar fits a
        // 1024-pixel screen.
        auto *flt = new QGridLayout(gbDemandsFilter);
        flt->setVerticalSpacing(2);
        flt->addWidget(lblDemandFilter, 0, 0);
        flt->addWidget(cbDemandFilter, 0, 1);
        flt->addWidget(cxLabel1, 1, 0);
        flt->addWidget(cbDemandFilterAnalog, 1, 1);
    }
    cxLabel1->hide();
    cbDemandFilterAnalog->hide();
    if (stacked) {
        topLayout->addWidget(groups);
    } else {
        row->addStretch(1);
        root->addLayout(row);
    }

    QFrame *gbFilter = GroupBox(top, named("gbFilter").toLatin1().constData());
    auto *search = new QGridLayout(gbFilter);
    search->setHorizontalSpacing(6);
    search->setVerticalSpacing(2);
    search->addWidget(Caption(QStringLiteral("Поиск"), gbFilter), 1, 0);
    const auto edit = [&](QLineEdit *&e, const char *name, const QString &caption, int column, const char *regexp,
                          int stretch) {
        e = new QLineEdit(gbFilter);
        e->setObjectName(QString::fromLatin1(name));
        if (regexp)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(regexp)), e));
        search->addWidget(Caption(caption, gbFilter), 0, column);
        search->addWidget(e, 1, column);
        search->setColumnStretch(column, stretch);
    };
    edit(meFilterNumLot, "meFilterNumLot", QStringLiteral("Лот"), 1, "\\d+", 1);
    edit(meFilterNameGood, "meFilterNameGood", QStringLiteral("Наименование"), 2, nullptr, 3);
    edit(meFilterSort, "meFilterSort", QStringLiteral("Сорт"), 3, nullptr, 1);
    edit(meFilterUslPost, "meFilterUslPost", QStringLiteral("Усл. поставки"), 4, nullptr, 2);
    edit(meFilterLotValue, "meFilterLotValue", QStringLiteral("Объём"), 5, "\\d+(,)?(\\d+)?", 1);
    edit(meFilterUnit, "meFilterUnit", QStringLiteral("Ед. изм."), 6, nullptr, 1);
    edit(meFilterCurrency, "meFilterCurrency", QStringLiteral("Валюта"), 7, nullptr, 1);
    edit(meFilterPrice, "meFilterPrice", QStringLiteral("Цена"), 8, "\\d+(,)?(\\d+)?", 1);
    search->addWidget(Caption(QStringLiteral("Сортировать по"), gbFilter), 0, 9);
    cbbOrder = new QComboBox(gbFilter);
    cbbOrder->setObjectName(named("cbbOrder"));
    cbbOrder->addItems({QStringLiteral("Номер лота"), QStringLiteral("Наименование"), QStringLiteral("Сорт"),
                        QStringLiteral("Цена без НДС"), QStringLiteral("Объём")});
    cbbOrder->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    search->addWidget(cbbOrder, 1, 9);
    btnClearFilter = MakePanelButton(gbFilter, named("btnClearFilter").toLatin1().constData(), QStringLiteral("Очистить"));
    btnApplyFilter = MakePanelButton(gbFilter, named("btnApplyFilter").toLatin1().constData(), QStringLiteral("Применить"));
    search->addWidget(btnClearFilter, 1, 10);
    search->addWidget(btnApplyFilter, 1, 11);
    if (stacked) {
        topLayout->addWidget(gbFilter);
        root->addWidget(top);
    } else {
        root->addWidget(gbFilter);
    }
    cbbOrder->setCurrentIndex(0);
    cbbOrder->setToolTip(cbbOrder->currentText());

    // None lets an exception out.
    GuardedConnect(cbDemandFilter, &QComboBox::activated, this, [this] { DemandFilterChange(); });
    GuardedConnect(cbDemandFilterAnalog, &QComboBox::activated, this, [this] { DemandFilterChange(); });
    GuardedConnect(btnApplyFilter, &QPushButton::clicked, this, [this] { btnApplyFilterClick(); });
    GuardedConnect(btnClearFilter, &QPushButton::clicked, this, [this] { btnClearFilterClick(); });
    GuardedConnect(cbbOrder, &QComboBox::activated, this, [this] { cbbOrderClick(); });
    GuardedConnect(LCBValutaFiltr, &QComboBox::activated, this, [this] { LCBValutaFiltrChange(); });
    GuardedConnect(btnNextLot, &QPushButton::clicked, this, [this] { btnNextLotClick(); });
    GuardedConnect(btnPreviousLot, &QPushButton::clicked, this, [this] { btnPreviousLotClick(); });
    return root;
}

void TDemandsViewBase::SetListAndPanel(QSplitter *ASplitter, QFrame *APanel, TButtonColumn *AColumn)
{
    FListSplitter = ASplitter;
    FPanelFrame = APanel;
    FButtonColumn = AColumn;
    // An open panel whose goods need the room has it too.
    FButtonColumn->NeedsRoom = [this] { return FPanelNeedsRoom; };
}

void TDemandsViewBase::SetContext(const TViewContext &AContext)
{
    FContext = AContext;
    // The start-up chain chose the session before the views are set up; without session data
    // (never in the program) the session is one of buy bids, as an empty one says.
    FSessionType = AContext.SessionData ? SessionTypeFromWire(AContext.SessionData->s_ID_Session_Type)
                                        : TSessionType::BuyBids;
}

TDirection TDemandsViewBase::HeaderDirection() const
{
    return FContext.SOAPHeader ? DirectionFromWire(FContext.SOAPHeader->ID_Naprav) : TDirection::None;
}

// ---- the display filter and the currency

void TDemandsViewBase::FillDemandFilter(int APreselect)
{
    const QSignalBlocker quiet(cbDemandFilter);
    cbDemandFilter->clear();
    for (const TDemandFilterItem &item : DemandFilterItems(HeaderDirection(), FSessionType))
        cbDemandFilter->addItem(item.caption, item.code);
    cbDemandFilter->setCurrentIndex(APreselect);
}

void TDemandsViewBase::FillAnalogFilter()
{
    {
        const QSignalBlocker quiet(cbDemandFilterAnalog);
        cbDemandFilterAnalog->clear();
        cbDemandFilterAnalog->addItem(QStringLiteral("Все"), 1);
        cbDemandFilterAnalog->addItem(QStringLiteral("Аналоги"), 2);
        cbDemandFilterAnalog->setCurrentIndex(0);
    }
    FilterOwnDemands(SelectedDisplayCode());
}

int TDemandsViewBase::SelectedDisplayCode() const
{
    return cbDemandFilter->currentIndex() >= 0 ? cbDemandFilter->currentData().toInt() : 0;
}

void TDemandsViewBase::FilterOwnDemands(int AType)
{
    int idTrader = 0;
    if (IsOwnFilter(SelectedDisplayCode())) {
        FNeedUpdateForFilter = true;
        idTrader = FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0;
    }
    if (FDataModule)
        FDataModule->FilterOwnDemands(idTrader, AType);
}

void TDemandsViewBase::DemandFilterChange()
{
    // The other period's view opens with the same item at the next change of the periods.
    FOtherFilter = cbDemandFilter->currentIndex();
    std::optional<int> analog;
    if (cbDemandFilterAnalog->isVisibleTo(this))
        analog = cbDemandFilterAnalog->currentData().toInt();
    FilterOwnDemands(DemandFilterType(SelectedDisplayCode(), analog));
}

void TDemandsViewBase::ChooseDemandFilter(int AItemIndex)
{
    if (AItemIndex < 0 || AItemIndex >= cbDemandFilter->count())
        return;
    cbDemandFilter->setCurrentIndex(AItemIndex);
    DemandFilterChange();
}

void TDemandsViewBase::BindLookupSources()
{
    FCurrencyFromReference =
        FillCurrencyChoices(LCBValutaFiltr, FContext.ReferenceData ? FContext.ReferenceData->Valuta : nullptr);
    ChooseCurrency(QStringLiteral("000"));
}

void TDemandsViewBase::ChooseCurrency(const QString &ACodeVal)
{
    const QSignalBlocker quiet(LCBValutaFiltr);
    const int at = LCBValutaFiltr->findData(ACodeVal);
    if (at >= 0)
        LCBValutaFiltr->setCurrentIndex(at);
}

void TDemandsViewBase::LCBValutaFiltrChange()
{
    CodeValOut = LCBValutaFiltr->currentData().toString();
    if (FDataModule)
        FDataModule->SetFiltrCodeVal();
}

// ---- search, order and pages

void TDemandsViewBase::btnApplyFilterClick()
{
    if (!FDataModule)
        return;
    const auto number = [](const QLineEdit *e) {
        bool ok = false;
        const double v = QString(e->text()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok ? v : 0.0;
    };
    const int numLot = meFilterNumLot->text().isEmpty() ? 0 : meFilterNumLot->text().toInt();
    FDataModule->FiltringData(numLot, meFilterNameGood->text(), meFilterSort->text(), meFilterUslPost->text(),
                              meFilterUnit->text(), meFilterCurrency->text(), number(meFilterLotValue),
                              number(meFilterPrice), cbbOrder->currentIndex());
}

void TDemandsViewBase::btnClearFilterClick()
{
    for (QLineEdit *e : {meFilterNumLot, meFilterNameGood, meFilterSort, meFilterUslPost, meFilterLotValue, meFilterUnit,
                         meFilterCurrency, meFilterPrice})
        e->clear();
    if (FDataModule)
        FDataModule->FiltringData(0, QString(), QString(), QString(), QString(), QString(), 0, 0, 0);
}

void TDemandsViewBase::cbbOrderClick()
{
    cbbOrder->setToolTip(cbbOrder->currentText());
    if (FDataModule)
        FDataModule->SetOrderBy(cbbOrder->currentIndex());
}

void TDemandsViewBase::btnNextLotClick()
{
    if (!FDataModule)
        return;
    const int page = FDataModule->FrameNum();
    if (NextPageExists(FDataModule->ListCount(), page, FDataModule->RowsPerPage()))
        FDataModule->AskPage(page + 1);
}

void TDemandsViewBase::btnPreviousLotClick()
{
    if (!FDataModule)
        return;
    const int page = FDataModule->FrameNum();
    if (page > 1)
        FDataModule->AskPage(page - 1);
}

void TDemandsViewBase::RefreshListBar()
{
    if (const TMemTable *valuta = FContext.ReferenceData ? FContext.ReferenceData->Valuta : nullptr;
        !FCurrencyFromReference && CurrencyReferenceArrived(valuta))
        FCurrencyFromReference = FillCurrencyChoices(LCBValutaFiltr, valuta);
    const int total = FDataModule->ListCount();
    pCountDemands->setText(QString::number(total));
    const TPageView v =
        PageViewFor(total, FDataModule->FrameNum(), FDataModule->ListPageRows(), FDataModule->RowsPerPage());
    pCurDemands->setText(v.text);
    btnPreviousLot->setEnabled(v.previousEnabled);
    btnNextLot->setEnabled(v.nextEnabled);
}

// ---- the rows of a page

namespace {

// Calls AChanged after every resize of the grid's rows area, and when it is shown (its tab shown
// again at the size it had).
class TRowsAreaWatch : public QObject
{
public:
    TRowsAreaWatch(QWidget *AViewport, std::function<void()> AChanged)
        : QObject(AViewport), m_changed(std::move(AChanged))
    {
        AViewport->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Show)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

void TDemandsViewBase::WatchListRows()
{
    QTableView *grid = ListGrid();
    new TRowsAreaWatch(grid->viewport(), [this] { Guarded([this] { ListRowsChanged(); }, this); });
    // A grid shown already has its rows area; the first page is yet to be asked.
    if (grid->isVisible()) {
        FRowsInSight = RowsShownWhole(grid->viewport()->height(), grid->verticalHeader()->defaultSectionSize());
        FDataModule->SetRowsPerPage(FRowsInSight);
    }
    // In a window on the screen, a grid not shown yet (its tab hidden, or the tabs still to come)
    // gets its rows area when it is shown: the list waits for it rather than asking a page of
    // another size first.
    FDataModule->SetListRowsUnknown([grid] { return !grid->isVisible() && grid->window()->isVisible(); });
}

void TDemandsViewBase::ListRowsChanged()
{
    const QTableView *grid = ListGrid();
    const int rows = RowsShownWhole(grid->viewport()->height(), grid->verticalHeader()->defaultSectionSize());
    if (!FDataModule)
        return;
    // A change of the width alone asks nothing again.
    if (rows != FRowsInSight) {
        FRowsInSight = rows;
        const int before = FDataModule->RowsPerPage();
        FDataModule->SetRowsPerPage(rows);
        // A cleared list (page 0) stays empty until the next reload. The page asked is the one that
        // holds the focused bid (the first row when none is focused), so that the bid the trader
        // works on stays in sight when a panel opens or closes beside the list. A layout settles in
        // steps: while the page asked at the last step has not come, its bid is the one kept.
        const int page = FDataModule->FrameNum();
        if (page > 0 && before != rows) {
            int index = 0;
            if (!FDataModule->ListAnswered() && FRowsAnchor.page == page && FRowsAnchor.rows == before)
                index = FRowsAnchor.index;
            else if (FDataModule->ListAnswered())
                index = (page - 1) * before + std::max(0, FDataModule->ListPageTable().RecNo() - 1);
            else
                index = (page - 1) * before; // another page on its way: its first row
            FRowsAnchor = {index, index / rows + 1, rows};
            FDataModule->ReloadPage(FRowsAnchor.page);
        }
    }
    FDataModule->ListRowsKnown();
}

// ---- the list's focused bid

QString TDemandsViewBase::DeliveryConditionText(int APosition) const
{
    const TMemTable &t = FDataModule->ListPageTable();
    const int fCond = t.FieldIndex(QStringLiteral("DeliveryCondition"));
    const int fCode = t.FieldIndex(QStringLiteral("IdUslPost"));
    const QString own = fCond >= 0 ? t.StringAt(APosition, fCond) : QString();
    QString code;
    const TMemTable *usl = FContext.ReferenceData ? FContext.ReferenceData->UslPost : nullptr;
    if (fCode >= 0 && usl && usl->FieldIndex(QStringLiteral("IdEng")) >= 0) {
        const int at = usl->Find(QStringLiteral("IdUslPost"), {t.StringAt(APosition, fCode)});
        if (at >= 0)
            code = usl->StringAt(at, usl->FieldIndex(QStringLiteral("IdEng")));
    }
    return code + QLatin1Char(' ') + own;
}

int TDemandsViewBase::ListInt(const char *AField) const
{
    return FDataModule ? FDataModule->ListInt(AField) : 0;
}

void TDemandsViewBase::UpdateObservedButton()
{
    const bool observed = ListInt("PrObserved") == 1;
    cxBtnObserved->setText(observed ? QStringLiteral("Удалить из наблюдаемых заявок")
                                    : QStringLiteral("Добавить заявку в наблюдаемые"));
    cxBtnObserved->setProperty("tag", observed ? 0 : 1);
}

void TDemandsViewBase::cxBtnObservedClick()
{
    if (!FDataModule || ListInt("IdDemand") <= 0)
        return;
    if (ShowMessage(QStringLiteral("Заявки"), cxBtnObserved->text(), TMsgDlgType::Confirmation, mbYes | mbNo, mbYes, this)
        == mrYes)
        FDataModule->SetObservedDemand(cxBtnObserved->property("tag").toInt());
    // The mark the exchange answered, before the list comes again.
    UpdateObservedButton();
}

// ---- the panel beside the list

bool TDemandsViewBase::InfoPanelOpen() const
{
    return FPanelFrame && FPanelFrame->isVisibleTo(const_cast<TDemandsViewBase *>(this));
}

void TDemandsViewBase::FitPanelShare(bool AOpening, int AGoods)
{
    // When the goods need more than the preferred width to show every column whole, the list
    // beside the panel keeps its status, lot and name; when they need still more, the button
    // column wraps its captions, and then the list gives up the name.
    const int handle = FListSplitter->handleWidth();
    // Measured against the list's room with the column at its one-line width.
    const QWidget *column = FButtonColumn->Column();
    const int wide = FListSplitter->width() - (column->sizeHint().width() - column->width());
    FPanelNeedsRoom = AGoods > wide - handle - ListCompactWidth(true);
    if (FPanelNeedsRoom && !FButtonColumn->Narrow()) {
        FButtonColumn->Fit();
        layout()->activate();
    }
    const int w = FListSplitter->width() - handle;
    const int list = AGoods > w - ListCompactWidth(true) ? ListCompactWidth(false) : ListCompactWidth(true);
    const int panel = std::max(PanelPreferredWidth(w), std::min(AGoods, w - list));
    if (!AOpening) {
        const QList<int> sizes = FListSplitter->sizes();
        if (sizes.size() < 2 || sizes[1] >= panel)
            return;
    }
    FListSplitter->setSizes({w - panel, panel});
}

void TDemandsViewBase::HidePanel()
{
    FPanelFrame->hide();
    FPanelNeedsRoom = false;
    FButtonColumn->Fit();
}

// ---- errors, locks and messages

void TDemandsViewBase::OnDemandsError(const std::exception &E)
{
    FMessage = 0;
    if (dynamic_cast<const ESOAPHTTPException *>(&E)) {
        if (!IsErrorFormOpen() && FContext.ErrorProcedure)
            FContext.ErrorProcedure(E);
    } else {
        if (dynamic_cast<const ERemotableException *>(&E))
            PostMessage(Owner(), WM_STOPWORK);
        ShowMessage(QStringLiteral("Ошибка"), QString::fromUtf8(E.what()), TMsgDlgType::Error, mbOK, mbOK, this);
    }
    LockInterface(false);
}

void TDemandsViewBase::LockFromDataModule(bool ALock)
{
    if (ALock || FLocked)
        LockInterface(ALock);
}

void TDemandsViewBase::LockInterface(bool Lock)
{
    for (QWidget *w : LockedControls())
        w->setEnabled(!Lock);
    FLocked = Lock;
    if (!Lock) {
        Unlocked();
        PostMessage(Owner(), WM_DEMANDSTATUS, FMessage);
    }
}

bool TDemandsViewBase::event(QEvent *e)
{
    if (auto *m = dynamic_cast<TWindowMessage *>(e)) {
        if (m->Msg() == WM_REFRESHDATA) {
            Guarded([this] {
                BeforeRefresh();
                if (FDataModule)
                    FDataModule->ReloadPage(FDataModule->FrameNum());
            }, this);
            return true;
        }
        if (m->Msg() == WM_CLEARDATA) {
            Guarded([this] {
                if (FDataModule)
                    FDataModule->ClearAllDataSets();
            }, this);
            return true;
        }
    }
    return QWidget::event(e);
}
