/*
 * Builds the deals view: a top bar of filters and totals with two commands, the deals grid with a
 * footer of sums, and a details panel (a caption and value table plus the goods grid) beside it in
 * a splitter. After construction only the widgets exist; InitialisationFrame creates the data
 * module, gives the models their columns and connects the signals. Filter changes reach
 * RequestDeals, which turns the boxes into a kind, a currency code and a unit name. The module
 * answers through RefreshInterface and RefreshDealInfo. The table's cursor and the grid's current
 * row follow each other, a proxy model paints own deals and the focused row, worker errors get one
 * box per worker, and the report command asks two questions and reports the outcome.
 */
#include "shell/deals/DealsFrame.h"

#include "core/ClientGlobals.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerIntf.h"
#include "shell/deals/DealReport.h"
#include "core/kvrZTMisc.h"
#include "shell/reference/ReferenceRows.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/Dialogs.h"
#include "ui/EmptyText.h"
#include "ui/PlainLabel.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Styles of the deals grid: an own deal, and the focused row (own or not).
const QColor StyleMainBack(0xEE, 0xEE, 0xEE);
const QColor StyleMainText(0x2E, 0x77, 0x1C);
// The focused row's background is the same for own and other deals; only the text colour tells
// them apart.
const QColor SelectedBack(0x0A, 0x24, 0x6A);
const QColor StyleMainSelectedText(0xFF, 0xFF, 0x80);

// Cell hints show the cell's whole text, as plain text whatever it looks like.
QString PlainHint(const QString &text)
{
    // Empty text gives no hint. Otherwise the conversion escapes markup, so a "<" in a cell shows
    // as written, and WhiteSpaceNormal lets the hint wrap.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

// The grids' model: cell hints as plain text; for the deals grid the own deals' style and the
// focused row's.
class TDealsGridModel : public QIdentityProxyModel
{
public:
    using TIsOwn = std::function<bool(int row)>;

    // isOwn may be empty, as for the goods grid; then only the hints differ from the source model.
    TDealsGridModel(QAbstractItemModel *source, TIsOwn isOwn, QObject *parent)
        : QIdentityProxyModel(parent), m_isOwn(std::move(isOwn))
    {
        setSourceModel(source);
    }

    // Rows are 0-based table positions and -1 means none. Both the old and the new row are
    // repainted, so the old row loses its highlight; rows out of range, such as -1 or a row gone
    // after a reload, are skipped. For example, a move from 2 to 5 emits dataChanged for rows 2
    // and 5 across all columns.
    void SetFocusedRow(int row)
    {
        if (row == m_focused)
            return;
        const int old = m_focused;
        m_focused = row;
        for (int r : {old, row})
            if (r >= 0 && r < rowCount())
                Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The hint takes the display text, so a formatted cell's hint shows what the cell shows.
        if (role == Qt::ToolTipRole)
            return PlainHint(QIdentityProxyModel::data(index, Qt::DisplayRole).toString());
        // Only the background, the foreground and the font are restyled, and only when an own-deal
        // test was given.
        if (!m_isOwn || (role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::FontRole))
            return QIdentityProxyModel::data(index, role);
        const bool own = m_isOwn(index.row());
        const bool focused = index.row() == m_focused;
        if (!own && !focused)
            return QIdentityProxyModel::data(index, role);
        // Own and focused: dark blue with pale yellow text. Focused only: dark blue with white
        // text. Own only: light grey with green text.
        switch (role) {
        case Qt::BackgroundRole:
            return QBrush(focused ? SelectedBack : StyleMainBack);
        case Qt::ForegroundRole:
            return QBrush(focused ? (own ? StyleMainSelectedText : QColor(Qt::white)) : StyleMainText);
        default: {
            // Every row that reaches this point is bold, including a focused row that is not own.
            QFont font;
            font.setBold(true);
            return font;
        }
        }
    }

private:
    TIsOwn m_isOwn;
    int m_focused = -1;
};

// The deals' grids say so while they have no rows, as the other lists of the client do.
class TDealsTableView : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    // The empty text is drawn after the table's own paint, so it lies over the viewport.
    void paintEvent(QPaintEvent *e) override
    {
        QTableView::paintEvent(e);
        PaintEmptyText(*this, QStringLiteral("<Нет данных для отображения>"));
    }
};

QTableView *MakeGrid(QWidget *parent, const char *name)
{
    // Every grid gets a TGridHeader, which FitColumns relies on. With NoSelection no selection is
    // painted; the deals grid's highlight comes from TDealsGridModel's focused row.
    auto *grid = new TDealsTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeader(new TGridHeader(grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setWordWrap(true);
    grid->setAlternatingRowColors(false);
    return grid;
}

// The grid's widths, never narrower than a column's title (wrapped between words); `stretch`
// takes the room that is left.
void FitColumns(QTableView *grid, std::initializer_list<int> widths, int stretch)
{
    // The cast requires a TGridHeader, which grids from MakeGrid have.
    auto *header = static_cast<TGridHeader *>(grid->horizontalHeader());
    QSet<int> all;
    // The titles of all listed columns may wrap.
    for (int c = 0; c < int(widths.size()); ++c)
        all.insert(c);
    header->SetWrappedSections(all);
    int c = 0;
    for (int w : widths) {
        // Each width is raised to what its title needs. For example, a width of 34 for a title
        // that needs 40 becomes 40.
        header->resizeSection(c, std::max(w, header->MinimumSectionWidth(c)));
        ++c;
    }
    // Stretch is set after the fixed widths, so this column takes the rest of the viewport.
    header->setSectionResizeMode(stretch, QHeaderView::Stretch);
    // The header's height is fitted last, once the widths decide how the titles wrap.
    header->FitHeight();
}

TCellFormatter Formatted(const QString &mask)
{
    // A null cell shows empty instead of a formatted zero. The mask is captured by value, so the
    // formatter outlives its argument.
    return [mask](const TMemTable &t, int position, int field) {
        return t.IsNullAt(position, field) ? QString() : FormatFloat(mask, t.FloatAt(position, field));
    };
}

} // namespace

// The sums under the "Объём" and "Стоимость (с учётом НДС)" columns of the deals grid.
class TDealsGridFooter : public QWidget
{
public:
    TDealsGridFooter(QTableView *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
    {
        setObjectName(QStringLiteral("GridDealsFooter"));
        // One line of text plus 8 pixels.
        setFixedHeight(fontMetrics().height() + 8);
        // The footer repaints on a column resize, a header layout change or a sideways scroll, so
        // the sums stay under their columns.
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
        connect(grid->horizontalHeader(), &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
        connect(grid->horizontalScrollBar(), &QAbstractSlider::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void SetSums(const QMap<int, QString> &sums)
    {
        m_sums = sums;
        update();
    }
    // A column without a sum gives an empty string.
    QString SumText(int column) const { return m_sums.value(column); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const QHeaderView *header = m_grid->horizontalHeader();
        // The grid and the footer share a parent: the grid viewport's left edge in the footer.
        const int offset = m_grid->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
        for (auto it = m_sums.cbegin(); it != m_sums.cend(); ++it) {
            // A hidden column draws no sum.
            if (header->isSectionHidden(it.key()))
                continue;
            // sectionViewportPosition already takes the horizontal scroll into account, so adding
            // the viewport's offset places the sum under its column.
            const QRect cell(offset + header->sectionViewportPosition(it.key()), 0, header->sectionSize(it.key()),
                             height());
            // The text is right-aligned with a 2-pixel left and a 4-pixel right inset.
            p.drawText(cell.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, it.value());
        }
    }

private:
    QTableView *m_grid;
    QMap<int, QString> m_sums;
};

namespace {

// Columns of the deals grid, in order.
enum TDealsColumn { dcNumLot, dcRegNumber, dcNameGood, dcCodeTNVED, dcSort, dcLotValue, dcEdIzm, dcGoodPrice,
                    // These values are column indexes: their order matches the columns given to
                    // dsDeals and the widths given to FitColumns in InitialisationFrame.
                    dcValuta, dcPriceWithAct, dcSumDeal };
// Columns of the goods grid.
enum TGoodsColumn { gcNumLot, gcNameGood, gcDescription, gcSort, gcLotValue, gcCurPrice, gcSumAct, gcCostWithAct };

// Rows of the details, in order: caption and field.
struct TInfoRow
{
    const char *caption;
    const char *field;
};
// GridDealsInfo has one row per entry, in this order. RefreshDealInfo reads each field from
// cdsDealInfo and treats LotValue, PriceReal, SumDeal and Act specially.
const TInfoRow InfoRows[] = {
    {"Лот №", "NumDeal"},
    {"Наименование", "NameGood"},
    {"Код ТНВЭД", "CodeTNVED"},
    {"Сорт", "Sort"},
    {"Объём лота", "LotValue"},
    {"Стоимость (без НДС)", "PriceReal"},
    {"Валюта", "Valuta"},
    {"Ставка НДС", "Act"},
    {"Сумма НДС", "SumAct"},
    {"Стоимость (с уч. НДС)", "SumDeal"},
    {"Условия поставки", "DeliveryCondition"},
    {"Условия оплаты", "UslOpl"},
    {"Срок поставки", "DeliveryPeriod"},
    {"Качество товара", "Standart"},
    {"Доп. информация", "AddInformation"},
    {"Источник финансирования", "NameFund"},
    {"Местонахождение", "Location"},
};
// This is the index of the "Сорт" entry in InfoRows and must move with it.
constexpr int InfoSortRow = 3;

} // namespace

TDealsFrame::TDealsFrame(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("DealsFrame"));
    buildInterface();
}

TDealsFrame::~TDealsFrame()
{
    delete FDealsDataModule; // stops the workers
}

void TDealsFrame::buildInterface()
{
    // Sets a grey background for the whole frame.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    // --- The top bar: count, kind, currency and unit, each caption above its field so that the
    // bar fits a 1024-pixel window; the two commands stacked on the right.
    auto *top = new QHBoxLayout;
    top->setSpacing(5);
    root->addLayout(top);
    // Each group is a box holding a grid, with captions on row 0 and fields on row 1. The lambda
    // returns both so the caller can fill the grid.
    const auto group = [this, top](const char *name) {
        auto *box = new QGroupBox(this);
        box->setObjectName(QString::fromLatin1(name));
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(2);
        grid->setRowStretch(4, 1); // a taller bar (the analog filter shown) leaves its room below
        top->addWidget(box);
        return std::pair{box, grid};
    };
    // The field is read-only, right-aligned and at least as wide as `widest` plus 12 pixels, so
    // the largest total expected fits.
    const auto amountField = [](QWidget *parent, const char *name, const QString &widest) {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(widest) + 12);
        return edit;
    };

    auto [gbCount, countLayout] = group("gbCountDeal");
    countLayout->addWidget(MakeLabel(gbCount, "lblCountDeal", QStringLiteral("Всего сделок")), 0, 0);
    // This label shows the count of deals that RefreshInterface writes.
    pCountDeal = MakeLabel(gbCount, "pCountDeal", QStringLiteral("0"));
    pCountDeal->setFrameShape(QFrame::Panel);
    pCountDeal->setFrameShadow(QFrame::Sunken);
    pCountDeal->setAlignment(Qt::AlignCenter);
    countLayout->addWidget(pCountDeal, 1, 0);

    QGridLayout *filterLayout = nullptr;
    // std::tie is used because the box is a member; a structured binding could only declare new
    // locals.
    std::tie(gbDealsFilter, filterLayout) = group("gbDealsFilter");
    filterLayout->addWidget(MakeLabel(gbDealsFilter, "lblDealFilter", QStringLiteral("Отображать")), 0, 0);
    cbDealFilter = new QComboBox(gbDealsFilter);
    cbDealFilter->setObjectName(QStringLiteral("cbDealFilter"));
    // Narrower than its longest item, so the bar fits a 1024-pixel window; the list shows the
    // items whole.
    cbDealFilter->setMinimumContentsLength(10);
    cbDealFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    filterLayout->addWidget(cbDealFilter, 1, 0);
    // The analog filter, when a session shows it, stands under the first one: beside it the bar
    // would not fit a 1024-pixel window.
    lblDealFilterAnalog = MakeLabel(gbDealsFilter, "lblDealFilterAnalog", QStringLiteral("Закупка аналогов"));
    filterLayout->addWidget(lblDealFilterAnalog, 2, 0);
    cbDealFilterAnalog = new QComboBox(gbDealsFilter);
    cbDealFilterAnalog->setObjectName(QStringLiteral("cbDealFilterAnalog"));
    cbDealFilterAnalog->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filterLayout->addWidget(cbDealFilterAnalog, 3, 0);
    // Both stay hidden until RefreshInterface finds a sell-bids session with grouped analogues.
    lblDealFilterAnalog->hide();
    cbDealFilterAnalog->hide();

    QGridLayout *currencyLayout = nullptr;
    std::tie(gbCurrencyDeals, currencyLayout) = group("gbCurrencyDeals");
    currencyLayout->addWidget(MakeLabel(gbCurrencyDeals, "lblCurrencyDeals", QStringLiteral("Валюта")), 0, 0);
    cbCurrencyDeals = new QComboBox(gbCurrencyDeals);
    cbCurrencyDeals->setObjectName(QStringLiteral("cbCurrencyDeals"));
    cbCurrencyDeals->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    currencyLayout->addWidget(cbCurrencyDeals, 1, 0);
    currencyLayout->addWidget(MakeLabel(gbCurrencyDeals, "lblSumDeal", QStringLiteral("Сумма сделок")), 0, 1);
    // The width is sized for the widest sum with its currency.
    ceSumDeal = amountField(gbCurrencyDeals, "ceSumDeal", QStringLiteral("99 999 999,99 BYN"));
    currencyLayout->addWidget(ceSumDeal, 1, 1);

    QGridLayout *unitLayout = nullptr;
    std::tie(gbUnitDeals, unitLayout) = group("gbUnitDeals");
    unitLayout->addWidget(MakeLabel(gbUnitDeals, "lblUnitDeals", QStringLiteral("Ед. изм.")), 0, 0);
    lcbUnitDeals = new QComboBox(gbUnitDeals);
    lcbUnitDeals->setObjectName(QStringLiteral("lcbUnitDeals"));
    lcbUnitDeals->setMinimumContentsLength(5);
    lcbUnitDeals->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    unitLayout->addWidget(lcbUnitDeals, 1, 0);
    unitLayout->addWidget(MakeLabel(gbUnitDeals, "lblSumLotValue", QStringLiteral("Объем сделок")), 0, 1);
    // The width is sized for the widest volume, which has no currency.
    ceSumLotValue = amountField(gbUnitDeals, "ceSumLotValue", QStringLiteral("99 999 999,99"));
    unitLayout->addWidget(ceSumLotValue, 1, 1);
    // The stretch keeps the groups at their natural widths and pushes the commands to the right
    // edge.
    top->addStretch(1);

    auto *commands = new QVBoxLayout;
    commands->setSpacing(3);
    btnDealInfo = MakePanelButton(this, "btnDealInfo", QStringLiteral("О сделке"));
    btnCreateListDeal = MakePanelButton(this, "btnCreateListDeal", QStringLiteral("О сделке в Excel формате"));
    commands->addWidget(btnDealInfo);
    commands->addWidget(btnCreateListDeal);
    top->addLayout(commands);

    // --- The deals grid with its footer, and the details panel on the right.
    SplitterMain3ClientInfo = new QSplitter(Qt::Horizontal, this);
    SplitterMain3ClientInfo->setObjectName(QStringLiteral("SplitterMain3ClientInfo"));
    // Neither the deals nor the details can be dragged down to nothing.
    SplitterMain3ClientInfo->setChildrenCollapsible(false);
    root->addWidget(SplitterMain3ClientInfo, 1);

    auto *dealsArea = new QWidget(SplitterMain3ClientInfo);
    dealsArea->setObjectName(QStringLiteral("pDealsArea"));
    auto *dealsLayout = new QVBoxLayout(dealsArea);
    dealsLayout->setContentsMargins(0, 0, 0, 0);
    dealsLayout->setSpacing(0);
    GridDeals = MakeGrid(dealsArea, "GridDeals");
    GridDeals->setSelectionMode(QAbstractItemView::NoSelection);
    // Each deal stays on one line; the goods grid wraps instead.
    GridDeals->setWordWrap(false);
    // Wheel events over the viewport go through eventFilter, where they move the focused deal.
    GridDeals->viewport()->installEventFilter(this);
    dealsLayout->addWidget(GridDeals, 1);
    GridDealsFooter = new TDealsGridFooter(GridDeals, dealsArea);
    dealsLayout->addWidget(GridDealsFooter);

    pMain3ClientInfo = new QWidget(SplitterMain3ClientInfo);
    pMain3ClientInfo->setObjectName(QStringLiteral("pMain3ClientInfo"));
    // ToggleDealInfo gives the panel at least this width.
    pMain3ClientInfo->setMinimumWidth(250);
    auto *infoLayout = new QVBoxLayout(pMain3ClientInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(2);
    auto *title = new QWidget(pMain3ClientInfo);
    title->setObjectName(QStringLiteral("pInfoTitle"));
    title->setAutoFillBackground(true);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::Window, QColor(0x90, 0x90, 0x90));
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(titlePalette);
    auto *titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(6, 2, 2, 2);
    QLabel *caption = MakeLabel(title, "lblDealInfoCaption", QStringLiteral("Информация о сделке"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    titleLayout->addWidget(caption);
    lblRegNumber = MakeLabel(title, "lblRegNumber", QString());
    lblRegNumber->setFont(bold);
    titleLayout->addWidget(lblRegNumber, 1);
    // The ">" button closes the panel through ToggleDealInfo.
    btnCloseInfo = MakePanelButton(title, "btnCloseInfo", QStringLiteral(">"));
    titleLayout->addWidget(btnCloseInfo);
    infoLayout->addWidget(title);

    auto *infoSplitter = new QSplitter(Qt::Vertical, pMain3ClientInfo);
    infoSplitter->setObjectName(QStringLiteral("SplitterDealInfo"));
    infoSplitter->setChildrenCollapsible(false);
    // Column 0 holds the captions and column 1 the values RefreshDealInfo writes.
    GridDealsInfo = new QTableWidget(int(std::size(InfoRows)), 2, infoSplitter);
    GridDealsInfo->setObjectName(QStringLiteral("GridDealsInfo"));
    GridDealsInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridDealsInfo->setSelectionMode(QAbstractItemView::NoSelection);
    GridDealsInfo->verticalHeader()->hide();
    GridDealsInfo->horizontalHeader()->hide();
    // The captions take their own width, and the values take the rest.
    GridDealsInfo->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    GridDealsInfo->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    GridDealsInfo->setWordWrap(true);
    for (int r = 0; r < int(std::size(InfoRows)); ++r) {
        auto *item = new QTableWidgetItem(QString::fromUtf8(InfoRows[r].caption));
        item->setFont(bold);
        GridDealsInfo->setItem(r, 0, item);
        // Every value cell is created up front, so RefreshDealInfo can use item(r, 1) without
        // checking it.
        GridDealsInfo->setItem(r, 1, new QTableWidgetItem);
    }
    GridDealsInfo->setMinimumHeight(100);
    GridCombinedDeals = MakeGrid(infoSplitter, "GridCombinedDeals");
    GridCombinedDeals->setMinimumHeight(100);
    infoLayout->addWidget(infoSplitter, 1);
    // The panel starts hidden; DealInfoOpen reads this state.
    pMain3ClientInfo->hide();

    // The info button, the close button and a double click on a deal all toggle the same panel.
    GuardedConnect(btnDealInfo, &QPushButton::clicked, this, [this] { ToggleDealInfo(); });
    GuardedConnect(btnCloseInfo, &QPushButton::clicked, this, [this] { ToggleDealInfo(); });
    GuardedConnect(GridDeals, &QTableView::doubleClicked, this, [this] { ToggleDealInfo(); });
    GuardedConnect(btnCreateListDeal, &QPushButton::clicked, this, [this] { CreateListDeal(); });
}

void TDealsFrame::InitialisationFrame(const TViewContext &AContext)
{
    // The header, the error procedure and the resume callback are kept for IsOwnDeal,
    // ErrorDealsFrame and DealsFilterChanged.
    FOwnSOAPHeader = AContext.SOAPHeader;
    FCallBackErrorDealsProcedure = AContext.ErrorProcedure;
    FResumeWork = AContext.ResumeWork;
    // The session's currency list is used when the context has one; otherwise the global
    // CurrencyList.
    const QStringList &currencies =
        AContext.ReferenceData && AContext.ReferenceData->CurrencyList ? *AContext.ReferenceData->CurrencyList : CurrencyList;
    FVatTable = AContext.ReferenceData ? AContext.ReferenceData->Act : nullptr;
    {
        // The box is filled with its signals blocked, so filling emits no index changes.
        const QSignalBlocker block(cbCurrencyDeals);
        // The list is flat, with CurrencyListStride entries per currency: the code at i and its
        // text at i + 1, stored as the item's data and its text. The bound i + 1 < size drops a
        // last entry without its text. For example, with a stride of 2, [code0, text0, code1,
        // text1] gives two items.
        for (qsizetype i = 0; i + 1 < currencies.size(); i += CurrencyListStride)
            cbCurrencyDeals->addItem(currencies[i + 1], currencies[i]);
        // The first item is chosen, or none when the list is empty.
        cbCurrencyDeals->setCurrentIndex(cbCurrencyDeals->count() ? 0 : -1);
    }
    // The module's callbacks capture `this`; the frame's destructor deletes the module.
    FDealsDataModule = new TDealsDataModule(
        this, TWorkerConnection::From(AContext.AppSettings, AContext.SOAPHeader), AContext.SOAPHeader,
        AContext.HTTPRIOMAIN, AContext.SendSOAPHeader, [this] { RefreshInterface(); },
        [this] { RefreshDealInfo(); },
        [this](const std::exception &e, TDealsErrorSource source) { ErrorDealsFrame(e, source); });
    TDealsDataModule &dm = *FDealsDataModule;

    // These columns follow TDealsColumn's order. Only SumDeal has a formatter here, the money
    // mask.
    dm.dsDeals->SetColumns({
        {QStringLiteral("NumLot"), QStringLiteral("Лот"), {}, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("RegNumber"), QStringLiteral("Код сделки"), {}, {}},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}},
        {QStringLiteral("CodeTNVED"), QStringLiteral("Код ТНВЭД"), {}, {}},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}},
        {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("EdIzm"), QStringLiteral("Ед. Изм."), {}, {}},
        {QStringLiteral("GoodPrice"), QStringLiteral("Цена (без НДС)"), {}, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("Valuta"), QStringLiteral("Валюта"), {}, {}},
        {QStringLiteral("PriceWithAct"), QStringLiteral("НДС"), {}, {}},
        {QStringLiteral("SumDeal"), QStringLiteral("Стоимость (с учётом НДС)"), Formatted(kMoneyMask.toString()),
         Qt::AlignRight | Qt::AlignVCenter},
    });
    // The proxy asks IsOwnDeal for each row and is parented to the grid.
    auto *dealsModel = new TDealsGridModel(dm.dsDeals, [this](int row) { return IsOwnDeal(row); }, GridDeals);
    dealsModel->setObjectName(QStringLiteral("GridDealsDBTableView1"));
    GridDeals->setModel(dealsModel);
    // A ten-digit commodity code, a grade ("3 класс") and a rate ("Без НДС") stay whole in the
    // bold font of the own deals.
    QFont bold = GridDeals->font();
    bold.setBold(true);
    // The lambda returns `least`, or the text's width in bold plus 12 pixels when that is wider.
    // For example, room(50, "Без НДС") gives 50 unless the bold text needs 39 pixels or more.
    const auto room = [metrics = QFontMetrics(bold)](int least, const char *text) {
        return std::max(least, metrics.horizontalAdvance(QString::fromUtf8(text)) + 12);
    };
    FitColumns(GridDeals,
               {34, 130, 420, room(80, "0000000000"), room(50, "3 класс"), 90, 50, 120, 50, room(50, "Без НДС"), 100},
               dcNameGood);

    dm.dsCombinedDeals->SetColumns({
        {QStringLiteral("NumLot"), QStringLiteral("№"), {}, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}},
        {QStringLiteral("Description"), QStringLiteral("Характеристика товара"), {}, {}},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}},
        {QStringLiteral("LotValue"), QStringLiteral("Количество"), Formatted(QStringLiteral(",0.####;-,0.####")),
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("CurPrice"), QStringLiteral("Цена (без НДС)"), Formatted(kMoneyMask.toString()),
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("SumAct"), QStringLiteral("Сумма НДС"), {}, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("CostWithAct"), QStringLiteral("Стоимость (с учётом НДС)"), {}, Qt::AlignRight | Qt::AlignVCenter},
    });
    // The goods grid has no own-deal test, so only its hints change.
    GridCombinedDeals->setModel(new TDealsGridModel(dm.dsCombinedDeals, {}, GridCombinedDeals));
    FitColumns(GridCombinedDeals, {35, 200, 80, 42, 60, 50, 70, 90}, gcNameGood);
    // The name and the description wrap inside their cells, and each row grows to fit them.
    auto *wrap = new TWrapDelegate(GridCombinedDeals);
    GridCombinedDeals->setItemDelegateForColumn(gcNameGood, wrap);
    GridCombinedDeals->setItemDelegateForColumn(gcDescription, wrap);
    GridCombinedDeals->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    // UnitID is column 0 and UnitName column 1. The box shows the names, while RefreshInterface
    // finds the box index as the row in cdsDealUnits that has the module's UnitID.
    dm.dsDealUnits->SetColumns({{QStringLiteral("UnitID"), {}, {}, {}}, {QStringLiteral("UnitName"), {}, {}, {}}});
    lcbUnitDeals->setModel(dm.dsDealUnits);
    lcbUnitDeals->setModelColumn(1);

    // The columns are hidden by index only after both grids have models with columns.
    FillFilterBoxes();
    HideSortForSessionType();

    // The table's cursor follows the grid's focus, and the other way round after a reload.
    GuardedConnect(GridDeals->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex &current) {
                       // Grid rows count from 0 and RecNo from 1, so row 4 is record 5. The table
                       // moves only when it is on a different record.
                       if (current.isValid() && current.row() + 1 != FDealsDataModule->cdsDeals.RecNo())
                           FDealsDataModule->cdsDeals.SetRecNo(current.row() + 1);
                   });
    // position is the 0-based record, or negative for none. The proxy restyles the focused row
    // first, then the grid's current index follows and keeps its column.
    GuardedConnect(&dm.cdsDeals, &TMemTable::CurrentChanged, this, [this](int position) {
        auto *model = static_cast<TDealsGridModel *>(GridDeals->model());
        model->SetFocusedRow(position);
        // The grid moves only when it differs, which keeps this slot and the one above from
        // feeding each other.
        if (position >= 0 && GridDeals->currentIndex().row() != position)
            GridDeals->setCurrentIndex(model->index(position, GridDeals->currentIndex().isValid()
                                                                   ? GridDeals->currentIndex().column()
                                                                   : 0));
        // CurrentDealChanged asks for the new deal's details when the panel is open.
        CurrentDealChanged();
    });

    GuardedConnect(cbDealFilter, &QComboBox::currentIndexChanged, this, [this] { DealsFilterChanged(); });
    GuardedConnect(cbDealFilterAnalog, &QComboBox::currentIndexChanged, this, [this] { DealsFilterChanged(); });
    GuardedConnect(cbCurrencyDeals, &QComboBox::currentIndexChanged, this, [this] {
        // While the unit box's popup is open, a change of currency asks nothing.
        if (!lcbUnitDeals->view()->isVisible())
            DealsFilterChanged();
    });
    // Only the user's choice asks again: the view sets the box itself after every load.
    GuardedConnect(lcbUnitDeals, &QComboBox::activated, this, [this] { DealsFilterChanged(); });
}

void TDealsFrame::FillFilterBoxes()
{
    // The boxes are refilled without asking anything.
    const QSignalBlocker b1(cbDealFilter), b2(cbDealFilterAnalog);
    cbDealFilter->clear();
    // The item data is the kind's display code; RequestDeals adds 10 times the analog code to it.
    cbDealFilter->addItem(QStringLiteral("Все"), 0);
    cbDealFilter->addItem(QStringLiteral("Свои"), 1);
    cbDealFilter->addItem(QStringLiteral("За государственные средства"), 2);
    cbDealFilter->setCurrentIndex(0);
    // The popup is widened to its longest item plus 24 pixels, since the box itself is narrower.
    cbDealFilter->view()->setMinimumWidth(cbDealFilter->view()->sizeHintForColumn(0) + 24);
    cbDealFilterAnalog->clear();
    cbDealFilterAnalog->addItem(QStringLiteral("Все"), 1);
    cbDealFilterAnalog->addItem(QStringLiteral("Изменен товар"), 2);
    cbDealFilterAnalog->setCurrentIndex(0);
}

void TDealsFrame::HideSortForSessionType()
{
    // Only sell-bids sessions hide the grade: its column in both grids and its details row.
    if (SessionTypeID != TSessionType::SellBids)
        return;
    GridDeals->setColumnHidden(dcSort, true);
    GridCombinedDeals->setColumnHidden(gcSort, true);
    GridDealsInfo->setRowHidden(InfoSortRow, true);
}

void TDealsFrame::RequestDeals()
{
    // Before InitialisationFrame there is no module, so nothing is asked.
    if (!FDealsDataModule)
        return;
    int kind = cbDealFilter->currentData().toInt();
    // For example, "Свои" (1) with "Изменен товар" (2) asks kind 1 + 10 × 2 = 21; with the analog
    // box hidden it asks just 1.
    if (!cbDealFilterAnalog->isHidden())
        kind += 10 * cbDealFilterAnalog->currentData().toInt();
    // The currency's code as the list has it: "036" and "000" go out unchanged.
    FDealsDataModule->UpdateDeals(kind, cbCurrencyDeals->currentData().toString(), lcbUnitDeals->currentText());
}

void TDealsFrame::DealsFilterChanged()
{
    // FResumeWork, when set, runs before the question goes out.
    if (FResumeWork)
        FResumeWork();
    RequestDeals();
}

void TDealsFrame::RefreshInterface()
{
    // Only the module's callback calls this method, so FDealsDataModule exists.
    TDealsDataModule &dm = *FDealsDataModule;
    pCountDeal->setText(QString::number(dm.DealsCount()));
    // At index 0, or with no item chosen, the suffix is "BYN"; otherwise it is the chosen item's
    // text.
    const QString currency = cbCurrencyDeals->currentIndex() <= 0 ? QStringLiteral("BYN") : cbCurrencyDeals->currentText();
    ceSumDeal->setText(MoneyText(dm.SumDeal()) + u' ' + currency);
    ceSumLotValue->setText(MoneyText(dm.SumLotValue()));

    {
        // The view sets the unit box itself, with the box's signals blocked.
        const QSignalBlocker block(lcbUnitDeals);
        // A single unit is always chosen. Otherwise the box shows the module's unit, and -1 (no
        // match) leaves it empty.
        if (dm.cdsDealUnits.RecordCount() == 1) {
            lcbUnitDeals->setCurrentIndex(0);
        } else {
            const int row = dm.cdsDealUnits.Find(QStringLiteral("UnitID"), {dm.DealsUnit()}, {.caseInsensitive = true});
            lcbUnitDeals->setCurrentIndex(row);
        }
    }

    // The footer's sums over the listed deals.
    double lots = 0, sums = 0;
    const int fLot = dm.cdsDeals.FieldIndex(QStringLiteral("LotValue"));
    const int fSum = dm.cdsDeals.FieldIndex(QStringLiteral("SumDeal"));
    // The sums cover every listed row, whatever the focus.
    for (int i = 0; i < dm.cdsDeals.RecordCount(); ++i) {
        lots += dm.cdsDeals.FloatAt(i, fLot);
        sums += dm.cdsDeals.FloatAt(i, fSum);
    }
    // Written as the totals above the grid write them ("1 325,00").
    GridDealsFooter->SetSums({{dcLotValue, MoneyText(lots)}, {dcSumDeal, MoneyText(sums)}});

    // While the panel is open, the details are asked again after each load of deals.
    if (DealInfoOpen())
        dm.UpdateDealInfo();

    if (SessionTypeID == TSessionType::SellBids) {
        // FAnalogShown makes this happen only once; the filter then stays shown for as long as the
        // session is sell-bids.
        if (IsGroupAnalogues == 1 && !FAnalogShown) {
            FAnalogShown = true;
            lblDealFilterAnalog->show();
            cbDealFilterAnalog->show();
        }
    } else {
        lblDealFilterAnalog->hide();
        cbDealFilterAnalog->hide();
    }
}

void TDealsFrame::RefreshDealInfo()
{
    const TMemTable &info = FDealsDataModule->cdsDealInfo;
    const TMemTable &deals = FDealsDataModule->cdsDeals;
    // This is the current deal's RegNumber, or empty when there is none.
    lblRegNumber->setText(deals.RecNo() > 0 ? deals.FieldByName(QStringLiteral("RegNumber")).AsString() : QString());
    // Without a details row, every value cell is emptied.
    const bool has = info.RecordCount() > 0;
    const auto text = [&](const char *field) {
        return has ? info.StringAt(0, info.FieldIndex(QString::fromLatin1(field))) : QString();
    };
    for (int r = 0; r < int(std::size(InfoRows)); ++r) {
        const QString field = QString::fromLatin1(InfoRows[r].field);
        QString value;
        if (has) {
            if (field == QLatin1String("LotValue")) {
                // The volume and its unit, joined by a space.
                value = text("LotValue") + u' ' + text("EdIzm");
            } else if (field == QLatin1String("PriceReal") || field == QLatin1String("SumDeal")) {
                // Both amounts are written as money, like the totals above the grid.
                value = MoneyText(info.FloatAt(0, info.FieldIndex(field)));
            } else if (field == QLatin1String("Act")) {
                // The rate's text from the VAT list.
                const int act = info.IntegerAt(0, info.FieldIndex(field));
                if (FVatTable) {
                    const TMemTable &vat = *FVatTable;
                    const int row = vat.Find(ActRowLayout().Name(&TActRow::ID), {act});
                    if (row >= 0)
                        value = ActRowLayout().RecordAt(vat, row).StrValue;
                }
            } else {
                value = text(InfoRows[r].field);
            }
        }
        QTableWidgetItem *item = GridDealsInfo->item(r, 1);
        item->setText(value);
        // The hint repeats the value as plain text, so a value too long for its cell can still be
        // read.
        item->setToolTip(PlainHint(value));
    }
    // Rows are resized after the texts change, because wrapped values may need more height.
    GridDealsInfo->resizeRowsToContents();
    GridCombinedDeals->resizeRowsToContents();
}

bool TDealsFrame::DealInfoOpen() const
{
    // Open means not hidden itself, whether or not the frame is on screen.
    return !pMain3ClientInfo->isHidden();
}

void TDealsFrame::ToggleDealInfo()
{
    if (DealInfoOpen()) {
        pMain3ClientInfo->hide();
        return;
    }
    if (FDealsDataModule) {
        // Before showing the panel, this asks for the current deal and shows what is held now.
        // FLastIdDeal is set so CurrentDealChanged does not ask again for the same deal.
        FDealsDataModule->UpdateDealInfo();
        FLastIdDeal = FDealsDataModule->IdDeal();
        RefreshDealInfo();
    }
    pMain3ClientInfo->show();
    const int total = SplitterMain3ClientInfo->width();
    // The panel takes 65 per cent of the splitter and at least its minimum width. For example,
    // 1000 pixels gives 650 to the panel and 350 to the deals; 300 pixels gives 250 and 50.
    const int panel = std::max(total * 65 / 100, pMain3ClientInfo->minimumWidth());
    SplitterMain3ClientInfo->setSizes({std::max(0, total - panel), panel});
}

void TDealsFrame::CurrentDealChanged()
{
    // Details are asked only while the panel is open; a closed panel asks when ToggleDealInfo
    // opens it.
    if (!FDealsDataModule || !DealInfoOpen())
        return;
    const TMemTable &deals = FDealsDataModule->cdsDeals;
    const int id = deals.RecNo() > 0 ? deals.FieldByName(QStringLiteral("IdDeal")).AsInteger() : 0;
    // The same deal after a reload asks nothing.
    if (id == FLastIdDeal)
        return;
    FLastIdDeal = id;
    FDealsDataModule->UpdateDealInfo();
    // Without a deal, UpdateDealInfo empties the tables without any worker answer, so the panel is
    // refreshed here.
    if (id == 0)
        RefreshDealInfo();
}

QString TDealsFrame::FooterSum(int AColumn) const
{
    return GridDealsFooter ? GridDealsFooter->SumText(AColumn) : QString();
}

bool TDealsFrame::IsOwnDeal(int APosition) const
{
    // Without a header or a module, no deal counts as own.
    if (!FOwnSOAPHeader || !FDealsDataModule)
        return false;
    const TMemTable &deals = FDealsDataModule->cdsDeals;
    if (APosition < 0 || APosition >= deals.RecordCount())
        return false;
    // A seller's header is compared with IdTraderSale and any other direction with IdTraderBuy,
    // against the header's ID_Trader.
    const char *field = DirectionFromWire(FOwnSOAPHeader->ID_Naprav) == TDirection::Seller ? "IdTraderSale" : "IdTraderBuy";
    return deals.IntegerAt(APosition, deals.FieldIndex(QString::fromLatin1(field))) == FOwnSOAPHeader->ID_Trader;
}

void TDealsFrame::CreateListDeal()
{
    // With no deals the command asks nothing.
    if (!FDealsDataModule || FDealsDataModule->cdsDeals.IsEmpty())
        return;
    // Yes covers records 1 to RecordCount. No passes the range 1 to 1 with allRows false, so the
    // report takes the current deal.
    const bool all = AskYesNo(QStringLiteral("Сделки"),
                              QStringLiteral("Сформировать информацию по всем совершенным биржевым сделкам?"), this);
    // The second answer decides whether the saved files are opened with the desktop's program.
    const bool excel = AskYesNo(QStringLiteral("Сделки"), QStringLiteral("Загружать Microsoft Excel?"), this);
    const int last = all ? FDealsDataModule->cdsDeals.RecordCount() : 1;
    const TDealReportOutcome outcome = FDealsDataModule->PrepareDealAccountList(1, last, all, excel);
    // A save failure shows an error box and an open failure a warning; one run can show both.
    if (!outcome.SaveFailure.isEmpty())
        ShowMessage(QStringLiteral("ZemoTrader"), outcome.SaveFailure, TMsgDlgType::Error);
    if (!outcome.OpenFailure.isEmpty())
        ShowMessage(QStringLiteral("ZemoTrader"), outcome.OpenFailure, TMsgDlgType::Warning);
    // A failure of the server ends the run once what was written is saved and said.
    if (outcome.Failure)
        std::rethrow_exception(outcome.Failure);
    // Nothing to write is said, not passed over in silence.
    if (outcome.OwnDeals == 0)
        ShowMessage(QStringLiteral("Сделки"), NoOwnDealsText(), TMsgDlgType::Information);
}

void TDealsFrame::ErrorDealsFrame(const std::exception &ErrorExc, TDealsErrorSource ASource)
{
    // Transport failures go to the owner's error procedure, and this frame shows no box for them.
    if (dynamic_cast<const ESOAPHTTPException *>(&ErrorExc)) {
        if (FCallBackErrorDealsProcedure)
            FCallBackErrorDealsProcedure(ErrorExc);
        return;
    }
    if (dynamic_cast<const ERemotableException *>(&ErrorExc))
        PostMessage(FOwnerWindow ? FOwnerWindow.data() : static_cast<QObject *>(window()), WM_STOPWORK);
    const auto *own = dynamic_cast<const Exception *>(&ErrorExc);
    // The client's own exceptions give their message; others give what(), read as UTF-8.
    QString text = own ? own->message() : QString::fromUtf8(ErrorExc.what());
    // The open flag and the pending text are kept per worker, so one worker's open box does not
    // hold back the other's errors.
    bool &open = FErrorBoxOpen[int(ASource)];
    std::optional<QString> &pending = FPendingError[int(ASource)];
    if (open) {
        // One box at a time: the workers go on while it is open, and the last error that came
        // meanwhile is shown when it closes.
        pending = text;
        return;
    }
    open = true;
    // The QPointer is checked after each box: if the frame was deleted while the box was open, the
    // loop returns without touching members.
    const QPointer<TDealsFrame> self(this);
    for (;;) {
        ShowError(text, QStringLiteral("Ошибка"), this);
        if (!self)
            return;
        if (!pending)
            break;
        // The pending text is taken and cleared together, so an error that comes during the next
        // box is caught again.
        text = *std::exchange(pending, std::nullopt);
    }
    // The flag is cleared only after the last pending error has been shown.
    open = false;
}

bool TDealsFrame::event(QEvent *e)
{
    bool handled = false;
    switch (static_cast<int>(e->type())) {
    // A refresh request asks for the deals again, unless the unit popup is open.
    case WM_REFRESHDATA:
        Guarded([this] {
            if (!lcbUnitDeals->view()->isVisible())
                RequestDeals();
        });
        return true;
    // A clear empties the module's tables without asking the server.
    case WM_CLEARDATA:
        Guarded([this] {
            if (FDealsDataModule)
                FDealsDataModule->ClearAllDataSets();
        });
        return true;
    default:
        // Other events go to QWidget, and its result is returned.
        Guarded([&] { handled = QWidget::event(e); });
        return handled;
    }
}

bool TDealsFrame::eventFilter(QObject *watched, QEvent *e)
{
    // The wheel over the deals grid moves the focus one deal, without wrapping.
    if (watched == GridDeals->viewport() && e->type() == QEvent::Wheel && FDealsDataModule) {
        const auto *wheel = static_cast<QWheelEvent *>(e);
        TMemTable &deals = FDealsDataModule->cdsDeals;
        const int dy = wheel->angleDelta().y();
        Guarded([&] {
            // A negative y (wheel down) moves to the next deal and a positive one to the prior
            // deal. The move stops at the last and the first record, so the focus never wraps.
            if (dy < 0 && deals.RecNo() < deals.RecordCount())
                deals.Next();
            else if (dy > 0 && deals.RecNo() > 1)
                deals.Prior();
        });
        // The wheel event is always consumed, so the grid itself does not scroll.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
