#include "bids/view/DemandsFrame.h"

#include "bids/BidGlobals.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/FittingGrid.h"
#include "shell/ClientGlobals.h"
#include "shell/ErrorForm.h"
#include "shell/ViewStyle.h"
#include "shell/ZemoServerClasses.h"
#include "shell/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/Dialogs.h"
#include "ui/FlowLayout.h"
#include "ui/WindowMessages.h"

#include <QBoxLayout>
#include <QCache>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>

namespace {

const QString kStoredLegendCorrect = QStringLiteral("- Скорректированная    заявка на продажу");

// The status pictures of the list (values 0 to 9): one distinct mark each.
QPixmap StatusPixmap(int AImage)
{
    static const QColor colours[] = {QColor(46, 119, 28),  QColor(120, 120, 120), QColor(192, 64, 64),
                                     QColor(64, 64, 192),  QColor(220, 150, 0),   QColor(0, 140, 160),
                                     QColor(150, 60, 160), QColor(90, 160, 40),   QColor(200, 90, 30),
                                     QColor(30, 30, 30)};
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    if (AImage < 0 || AImage > 9)
        return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colours[AImage].darker(140), 1));
    p.setBrush(colours[AImage]);
    switch (AImage % 3) {
    case 0:
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        break;
    case 1:
        p.drawRect(QRectF(2.5, 2.5, 9, 9));
        break;
    default: {
        const QPointF tri[] = {{7, 1.5}, {12.5, 12.5}, {1.5, 12.5}};
        p.drawPolygon(tri, 3);
        break;
    }
    }
    if (AImage >= 7) { // the images of the main form's own statuses carry a white dot
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(5.5, 5.5, 3, 3));
    }
    return pm;
}

QLabel *LegendIcon(const QPixmap &pm, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(pm);
    l->setFixedSize(16, 16);
    return l;
}

QPixmap SwatchPixmap(const QColor &fill, const QColor &border)
{
    QPixmap pm(14, 14);
    pm.fill(fill);
    QPainter p(&pm);
    p.setPen(border);
    p.drawRect(0, 0, 13, 13);
    return pm;
}

// A cell as the delegate last painted it: what its picture depends on.
struct TCellKey
{
    QString text;
    QSize size;
    int state = 0;
    int alignment = 0;
    QRgb background = 0;
    QRgb foreground = 0;
    bool bold = false;
    bool look = false;
    int image = -1;
    bool operator==(const TCellKey &) const = default;
};

size_t qHash(const TCellKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.size.width(), k.size.height(), k.state, k.alignment, k.background, k.foreground,
                      k.bold, k.look, k.image);
}

// The look of the list's rows (own, corrected, focused), the status pictures and the
// delivery-condition texts.
// A cell's picture is kept once painted: a reload or the countdown's tick repaints the rows on
// screen, and laying out two lines of wrapped and elided text costs far more than copying the
// picture. The picture is painted as the cell itself would be (on the row's background), so it
// shows the same pixels; it is looked up by everything it depends on (text, size, row look,
// selection and focus, alignment, status picture), and the pictures are dropped when the grid's
// font, palette or pixel ratio change.
class TDemandsRowDelegate : public QStyledItemDelegate
{
public:
    TDemandsRowDelegate(TMemTableModel *AModel, std::function<int()> AOwnTrader, QObject *parent)
        : QStyledItemDelegate(parent), m_model(AModel), m_ownTrader(std::move(AOwnTrader))
    {
        // The fields and columns it reads are looked up again when they may have changed.
        connect(AModel, &QAbstractItemModel::modelReset, this, [this] { m_fieldsKnown = false; });
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool focused = option.state & QStyle::State_Selected;
        const std::optional<TRowLook> look = Look(index.row(), focused);
        const int image = ImageAt(index);
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The focused cell's frame is drawn smoothed where it lies on the screen: that one cell is
        // painted in its place.
        if (!m_keepPictures || !view || option.rect.isEmpty() || ratio <= 0 || (option.state & QStyle::State_HasFocus)) {
            DrawCell(painter, option, index, look, image);
            return;
        }
        // What lies under a cell without a look of its own: the grid's background.
        const QColor underlay = look ? look->background : view->viewport()->palette().color(view->viewport()->backgroundRole());
        if (m_font != option.font || m_palette != option.palette.cacheKey() || m_ratio != ratio) {
            m_pictures.clear();
            m_font = option.font;
            m_palette = option.palette.cacheKey();
            m_ratio = ratio;
        }
        const QSize pixels = (QSizeF(option.rect.size()) * ratio).toSize();
        // Room for the cells of a few screens of the grid.
        m_pictures.setMaxCost(std::max<qsizetype>(m_pictures.maxCost(), 3 * qsizetype(view->viewport()->width()) *
                                                                            view->viewport()->height() * ratio * ratio));
        const int stateMask = QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active |
                              QStyle::State_MouseOver | QStyle::State_Editing;
        // Of what the model gives, the cell shows its text and alignment (it gives no fonts,
        // colours or decorations).
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        TCellKey key{image == -1 ? index.data(Qt::DisplayRole).toString() : QString(),
                     option.rect.size(),
                     int(option.state & stateMask),
                     alignment.isValid() ? alignment.toInt() : int(option.displayAlignment),
                     underlay.rgba(),
                     look ? look->text.rgba() : 0,
                     look && look->bold,
                     bool(look),
                     image};
        if (const QPixmap *picture = m_pictures.object(key)) {
            painter->drawPixmap(option.rect.topLeft(), *picture);
            return;
        }
        auto picture = std::make_unique<QPixmap>(pixels);
        picture->setDevicePixelRatio(ratio);
        picture->fill(underlay);
        {
            QPainter p(picture.get());
            p.setFont(painter->font());
            p.setPen(painter->pen());
            QStyleOptionViewItem at(option);
            at.rect.moveTo(0, 0);
            DrawCell(&p, at, index, look, image);
        }
        painter->drawPixmap(option.rect.topLeft(), *picture);
        m_pictures.insert(std::move(key), picture.release(), qsizetype(pixels.width()) * pixels.height());
    }

    // Sized in the bold face rows take when they are the trader's own or focused, so that a text
    // measured to fit does so in every look of its row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        opt.font.setBold(true);
        return QStyledItemDelegate::sizeHint(opt, index);
    }

    // A cell whose text does not fit (on the lines it wraps to) shows it whole as its hint.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && index.isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!text.isEmpty() && !Fits(option, index)) {
                QToolTip::showText(event->globalPos(), text, view);
                return true;
            }
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    void KeepPictures(bool AKeep)
    {
        m_keepPictures = AKeep;
        m_pictures.clear();
    }

    bool Fits(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        const QSize needed = sizeHint(option, index);
        return needed.width() <= option.rect.width() && needed.height() <= option.rect.height();
    }

private:
    // The cell as the style paints it, in the row's look.
    void DrawCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                  const std::optional<TRowLook> &look, int image) const
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        if (look) {
            painter->fillRect(opt.rect, look->background);
            opt.backgroundBrush = look->background;
            opt.palette.setColor(QPalette::Text, look->text);
            opt.palette.setColor(QPalette::HighlightedText, look->text);
            opt.palette.setColor(QPalette::Highlight, look->background);
            opt.font.setBold(look->bold);
        }
        if (image != -1) {
            opt.text.clear();
            QStyledItemDelegate::paint(painter, opt, QModelIndex());
            if (image >= 0) {
                const QPixmap pm = StatusPixmap(image);
                painter->drawPixmap(opt.rect.center() - QPoint(pm.width() / 2, pm.height() / 2), pm);
            }
            return;
        }
        const QWidget *w = opt.widget;
        if (QStyle *style = w ? w->style() : nullptr)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

    void KnowFields() const
    {
        if (m_fieldsKnown)
            return;
        const TMemTable *t = m_model->Table();
        m_fTrader = t ? t->FieldIndex(QStringLiteral("IdTrader")) : -1;
        m_fCorrect = t ? t->FieldIndex(QStringLiteral("PrCorrect")) : -1;
        m_fImage = t ? t->FieldIndex(QStringLiteral("IdImage")) : -1;
        m_imageColumn = m_model->ColumnOfField(QStringLiteral("IdImage"));
        m_fieldsKnown = true;
    }

    // The status picture of the status column's cell (-2: none); -1 for the other columns.
    int ImageAt(const QModelIndex &index) const
    {
        KnowFields();
        if (index.column() != m_imageColumn)
            return -1;
        const TMemTable *t = m_model->Table();
        const int row = index.row();
        return t && m_fImage >= 0 && row < t->RecordCount() && !t->IsNullAt(row, m_fImage) ? t->IntegerAt(row, m_fImage) : -2;
    }

    std::optional<TRowLook> Look(int row, bool focused) const
    {
        const TMemTable *t = m_model->Table();
        if (!t)
            return std::nullopt;
        KnowFields();
        const auto intAt = [t, row](int f) -> std::optional<int> {
            if (f < 0 || row >= t->RecordCount() || t->IsNullAt(row, f))
                return std::nullopt;
            return t->IntegerAt(row, f);
        };
        return DemandRowLook(intAt(m_fTrader), intAt(m_fCorrect), m_ownTrader(), focused);
    }

    TMemTableModel *m_model;
    std::function<int()> m_ownTrader;
    bool m_keepPictures = true;
    mutable bool m_fieldsKnown = false;
    mutable int m_fTrader = -1;
    mutable int m_fCorrect = -1;
    mutable int m_fImage = -1;
    mutable int m_imageColumn = -1;
    mutable QCache<TCellKey, QPixmap> m_pictures; // cost: device pixels
    mutable QFont m_font;
    mutable qint64 m_palette = 0;
    mutable qreal m_ratio = 0;
};

// The bid list: its empty text when the page holds no rows.
class TDemandsGrid : public TFittingGrid
{
public:
    explicit TDemandsGrid(QWidget *parent) : TFittingGrid(QStringLiteral("<Нет данных для отображения>"), parent) {}

    // Columns fill the grid's width: the name column takes what is left; when even the usual
    // widths do not fit, every other column gives up width down to what its title needs.
    // AWhole: columns whose values are never cut (they are at least as wide as the widest value
    // of the page).
    // AFloor: the least width of each column on a narrow screen (its title's longest word).
    void SetAutoWidths(std::vector<int> ABase, std::vector<int> AMinimum, std::vector<int> AFloor, int AStretchColumn,
                       QSet<int> AWhole)
    {
        m_headerBase = std::move(ABase);
        m_headerMin = std::move(AMinimum);
        m_headerFloor = std::move(AFloor);
        m_stretch = AStretchColumn;
        m_whole = std::move(AWhole);
        FitColumns();
    }
    // The width that shows the status, the lot and (with AName) the name at its usual minimum
    // whole.
    int CompactWidth(bool AName) const
    {
        if (m_headerFloor.empty())
            return 0;
        return m_headerFloor[0] + m_headerFloor[2] + (AName ? m_headerMin[std::size_t(m_stretch)] : 0) + 2 * frameWidth()
               + verticalScrollBar()->sizeHint().width();
    }
    void FitColumns() override
    {
        if (m_headerBase.empty() || !model())
            return;
        m_base = m_headerBase;
        m_min = m_headerMin;
        m_floor = m_headerFloor;
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        for (int c : m_whole) {
            // Numbers and countdowns: the widest is among the longest texts, so only those are
            // measured (a page is reloaded every poll).
            QStringList texts;
            texts.reserve(model()->rowCount());
            qsizetype longest = 0;
            for (int r = 0; r < model()->rowCount(); ++r) {
                texts.append(model()->index(r, c).data().toString());
                longest = std::max(longest, texts.constLast().size());
            }
            int widest = 0;
            for (const QString &text : std::as_const(texts))
                if (text.size() + 1 >= longest)
                    widest = std::max(widest, fm.horizontalAdvance(text));
            m_min[std::size_t(c)] = std::max(m_headerMin[std::size_t(c)], widest + 12);
            m_base[std::size_t(c)] = std::max(m_base[std::size_t(c)], m_min[std::size_t(c)]);
            // The cell's text margins and the grid line, nothing more.
            m_floor[std::size_t(c)] = std::max(m_headerFloor[std::size_t(c)], widest + 9);
        }
        RestoreSetAside();
        const int avail = viewport()->width();
        std::vector<int> shown;
        for (int c = 0; c < int(m_base.size()); ++c)
            if (c != m_stretch && !isColumnHidden(c))
                shown.push_back(c);
        // Widths between `from` and `to` for the columns, by the share of the range they keep.
        const auto spread = [&](const std::vector<int> &from, const std::vector<int> &to, int room) {
            int high = 0, low = 0;
            for (int c : shown) {
                high += from[std::size_t(c)];
                low += to[std::size_t(c)];
            }
            const double keep = high > low ? std::clamp(double(room - low) / double(high - low), 0.0, 1.0) : 1.0;
            std::vector<int> w(m_base.size(), 0);
            for (int c : shown)
                w[std::size_t(c)] = to[std::size_t(c)] + int((from[std::size_t(c)] - to[std::size_t(c)]) * keep);
            return w;
        };
        const auto sum = [&](const std::vector<int> &w) {
            int total = 0;
            for (int c : shown)
                total += w[std::size_t(c)];
            return total;
        };
        // The name wants its usual minimum and, on a wide list, a fair share of the width (a long
        // name then reads on its two lines). First every column gives up width down to what its
        // title needs, then down to its title's longest word (amounts and the countdown never
        // below their widest value); the name keeps what is left, at least its title's longest
        // word. When even that does not fit (a list beside the open panel), the columns of least
        // use are set aside, last first, until the rest fit whole; the name last of all.
        const std::size_t stretch = std::size_t(m_stretch);
        const int nameWant = std::max(m_min[stretch], avail * 22 / 100);
        std::vector<int> widths;
        int name = 0;
        for (;;) {
            widths = spread(m_base, m_min, avail - nameWant);
            name = avail - sum(widths);
            if (name < nameWant) {
                widths = spread(m_min, m_floor, avail - nameWant);
                name = avail - sum(widths);
            }
            if (name >= m_min[stretch])
                break;
            const auto next = std::find_if(std::begin(kSetAsideOrder), std::end(kSetAsideOrder),
                                           [&](int c) { return std::find(shown.begin(), shown.end(), c) != shown.end(); });
            if (next == std::end(kSetAsideOrder))
                break;
            SetAside(*next);
            shown.erase(std::find(shown.begin(), shown.end(), *next));
        }
        if (name < m_floor[stretch] && !shown.empty()) {
            // Too narrow even for the name's title (the panel's goods took the room): the status
            // and the lot stay, the lot taking what is left.
            SetAside(m_stretch);
            widths[std::size_t(shown.back())] += std::max(0, name);
        } else {
            name = std::max(m_floor[stretch], name);
            horizontalHeader()->resizeSection(m_stretch, name);
        }
        for (int c : shown)
            horizontalHeader()->resizeSection(c, widths[std::size_t(c)]);
        if (auto *titles = dynamic_cast<TGridHeader *>(horizontalHeader()))
            titles->FitHeight();
    }

private:
    std::vector<int> m_headerBase;
    std::vector<int> m_headerMin;
    std::vector<int> m_headerFloor;
    QSet<int> m_whole;
    std::vector<int> m_base;
    std::vector<int> m_min;
    std::vector<int> m_floor;
    int m_stretch = 0;
    // The order in which columns give way for want of room: unit, currency, VAT, sort, analogs,
    // volume, delivery, cost, price, countdown; the status, the lot and the name stay.
    static constexpr int kSetAsideOrder[] = {7, 10, 9, 4, 1, 6, 5, 11, 8, 12};
};

} // namespace

QTableView *NewDemandsGrid(QWidget *parent)
{
    QTableView *grid = new TDemandsGrid(parent);
    grid->setObjectName(QStringLiteral("GridDemands"));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    // Long names and delivery places wrap to a second line; what still does not fit ends in "…"
    // and shows whole as the cell's hint. Every row has room for two lines, so that a reload
    // never has to measure its rows.
    grid->setWordWrap(true);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setTextElideMode(Qt::ElideRight);
    grid->verticalHeader()->hide();
    {
        QFont bold = grid->font();
        bold.setBold(true);
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->verticalHeader()->setDefaultSectionSize(2 * QFontMetrics(bold).lineSpacing() + 8);
    }
    grid->setStyleSheet(QStringLiteral(
        "QTableView { gridline-color: rgb(212,212,212); background: rgb(212,212,212);"
        " alternate-background-color: silver; color: rgb(54,54,54); }"));
    auto *gridHeader = new TGridHeader(grid);
    grid->setHorizontalHeader(gridHeader);
    gridHeader->setSectionsMovable(false);
    return grid;
}

QString AnalogCellText(const TMemTable &ATable, int APos, int AField)
{
    const QString v = ATable.StringAt(APos, AField);
    return v == QLatin1String("1") ? QStringLiteral("Да") : v == QLatin1String("0") ? QStringLiteral("Нет") : QString();
}

void BindDemandsGrid(QTableView *grid, TMemTableModel *model, std::function<int()> ownTrader,
                     TCellFormatter deliveryText, bool hideSort)
{
    // Texts the grid may cut are whole in their hints.
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    model->SetColumns({
        {QStringLiteral("IdImage"), QStringLiteral("Сост."), [](const TMemTable &, int, int) { return QString(); }, {}},
        {QStringLiteral("PR_ANALOG"), QStringLiteral("Аналоги"), AnalogCellText, Qt::AlignCenter},
        {QStringLiteral("NumLot"), QStringLiteral("Лот"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}, true},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}, true},
        {QStringLiteral("DeliveryCondition"), QStringLiteral("Усл. поставки"), std::move(deliveryText), {}, true},
        {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, right},
        {QStringLiteral("EdIzm"), QStringLiteral("Ед. изм."), {}, {}, true},
        {QStringLiteral("GoodPrice"), QStringLiteral("Цена (без НДС)"), {}, right},
        {QStringLiteral("PriceWithAct"), QStringLiteral("НДС"), {}, right},
        {QStringLiteral("Valuta"), QStringLiteral("Валюта"), {}, {}, true},
        {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), {}, right},
        {QStringLiteral("Time"), QStringLiteral("Время"), {}, Qt::AlignCenter},
    });
    grid->setModel(model);
    new TTableCursorLink(grid, model);
    grid->setItemDelegate(new TDemandsRowDelegate(model, std::move(ownTrader), grid));
    auto *h = static_cast<TGridHeader *>(grid->horizontalHeader());
    h->SetWrappedSections({5, 7, 8, 11});
    h->setSectionResizeMode(QHeaderView::Fixed);
    std::vector<int> base(std::size_t(model->columnCount())), minimum(base.size());
    // The status column is 33 wide unless its title needs more.
    base[0] = minimum[0] = std::max(33, h->MinimumSectionWidth(0) + 6);
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // Usual widths for a delivery code with its place and for a countdown (which then keeps its
    // width as it runs); other columns take what their titles and values need, and the name
    // the rest.
    const QHash<int, QString> samples{{5, QStringLiteral("FCA франко-вагон")}, {12, QStringLiteral("00/0:00:00")}};
    // Amounts and the countdown are never cut; texts may give up width.
    const QSet<int> whole{2, 6, 8, 9, 11, 12};
    for (int c = 1; c < model->columnCount(); ++c) {
        minimum[std::size_t(c)] = h->MinimumSectionWidth(c) + 10;
        base[std::size_t(c)] = std::max(minimum[std::size_t(c)], samples.contains(c) ? fm.horizontalAdvance(samples.value(c)) + 16 : 0);
    }
    minimum[3] = std::max(minimum[3], 100);
    std::vector<int> floor(base.size());
    for (int c = 0; c < model->columnCount(); ++c)
        floor[std::size_t(c)] = std::max(h->minimumSectionSize(), h->MinimumSectionWidth(c));
    auto *demandsGrid = static_cast<TDemandsGrid *>(grid);
    demandsGrid->SetColumnShown(1, false); // "Аналоги": shown when analogs apply
    demandsGrid->SetColumnShown(4, !hideSort);
    demandsGrid->SetAutoWidths(base, minimum, floor, 3, whole);
    QObject::connect(model, &QAbstractItemModel::modelReset, grid,
                     [grid = static_cast<TDemandsGrid *>(grid)] { grid->FitColumns(); });
    h->FitHeight();
}

void KeepDemandsGridPictures(QTableView *grid, bool keep)
{
    if (auto *d = dynamic_cast<TDemandsRowDelegate *>(grid->itemDelegate()))
        d->KeepPictures(keep);
}

TDemandsFrame::TDemandsFrame(QWidget *parent) : TDemandsViewBase(QString(), PendingThirdFilterIndex, parent)
{
    setObjectName(QStringLiteral("DemandsFrame"));
    buildInterface();
    UpdateTimerInDemands = new QTimer(this);
    UpdateTimerInDemands->setInterval(1000);
    connect(UpdateTimerInDemands, &QTimer::timeout, this, &TDemandsFrame::UpdateTimerTick);
}

TDemandsFrame::~TDemandsFrame()
{
    // The data module goes first: its workers stop before the grids it feeds.
    delete FDemandsDataModule;
    FDemandsDataModule = nullptr;
}

QWidget *TDemandsFrame::GridDemands()
{
    return GridDemands_;
}

void TDemandsFrame::buildInterface()
{
    setAutoFillBackground(true);
    // The frame's font is 8 pt; the grid's rows keep it too.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    BuildTopBar(root, TTopBarLayout::Stacked);

    // ---- list and info panel (left), button column (right)
    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    SplitterMain1ClientInfo = new QSplitter(Qt::Horizontal, this);
    SplitterMain1ClientInfo->setObjectName(QStringLiteral("SplitterMain1ClientInfo"));
    SplitterMain1ClientInfo->setChildrenCollapsible(false);

    GridDemands_ = NewDemandsGrid(SplitterMain1ClientInfo);
    GridDemands_->viewport()->installEventFilter(this);

    SetUpInfoPanel();
    SplitterMain1ClientInfo->setStretchFactor(0, 3);
    SplitterMain1ClientInfo->setStretchFactor(1, 2);
    body->addWidget(SplitterMain1ClientInfo, 1);

    auto *pMain1Right = new QWidget(this);
    pMain1Right->setObjectName(QStringLiteral("pMain1Right"));
    auto *right = new QVBoxLayout(pMain1Right);
    right->setContentsMargins(0, 0, 0, 0);
    QFrame *gbDemandButtons = GroupBox(pMain1Right, "gbDemandButtons");
    auto *buttons = new QVBoxLayout(gbDemandButtons);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(3);
    const auto button = [&](QPushButton *&b, const char *name, const QString &caption) {
        b = MakePanelButton(gbDemandButtons, name, caption);
        // Narrow side margins: the longest caption sets the column's width, which the list needs.
        b->setStyleSheet(b->styleSheet().replace(QStringLiteral("padding: 5px 12px"), QStringLiteral("padding: 5px 6px")));
        buttons->addWidget(b);
        b->hide();
    };
    button(btnEditDemand, "btnEditDemand", QStringLiteral("Скорректировать"));
    button(btnAddDemand, "btnAddDemand", QStringLiteral("Заявка на покупку"));
    button(btnAddAlterDemand, "btnAddAlterDemand", QStringLiteral("Встречная заявка на покупку"));
    button(btnInfoDemand, "btnInfoDemand", QStringLiteral("О заявке"));
    button(btnCrossDemand, "btnCrossDemand", QStringLiteral("Очередь встречных заявок"));
    button(cxBtnDelAlter, "cxBtnDelAlter", QStringLiteral("Удалить встречную заявку"));
    button(cxBtnGoodAnalog, "cxBtnGoodAnalog", QStringLiteral("Просмотреть аналоги"));
    button(cxBtnObserved, "cxBtnObserved", QStringLiteral("Добавить заявку в наблюдаемые"));
    cxBtnObserved->show();
    right->addWidget(gbDemandButtons);

    gbInfo = GroupBox(pMain1Right, "gbInfo");
    auto *gi = new QGridLayout(gbInfo);
    gi->addWidget(Caption(QStringLiteral("Лот №"), gbInfo), 0, 0);
    lblCurLot = Caption(QString(), gbInfo);
    gi->addWidget(lblCurLot, 0, 1);
    gi->addWidget(Caption(QStringLiteral("Время до сделки"), gbInfo), 1, 0);
    lblCurLotTime = Caption(QString(), gbInfo);
    gi->addWidget(lblCurLotTime, 1, 1);
    gbInfo->hide();
    right->addWidget(gbInfo);

    QFrame *gbLabel = GroupBox(pMain1Right, "gbLabel");
    auto *legend = new QGridLayout(gbLabel);
    legend->setVerticalSpacing(4);
    const auto legendRow = [&](int r, QLabel *icon, QLabel *text) {
        text->setWordWrap(true);
        legend->addWidget(icon, r, 0, Qt::AlignTop);
        legend->addWidget(text, r, 1);
    };
    legendRow(0, LegendIcon(StatusPixmap(6), gbLabel), Caption(QStringLiteral("- Очередь\n  встречных заявок"), gbLabel));
    lblLegendSelfDemand = Caption(QStringLiteral("- Своя заявка на покупку"), gbLabel);
    legendRow(1, LegendIcon(SwatchPixmap(QColor(238, 238, 238), QColor(46, 119, 28)), gbLabel), lblLegendSelfDemand);
    lblLegendNotSelfDemand = Caption(QStringLiteral("- Чужая заявка на покупку"), gbLabel);
    legendRow(2, LegendIcon(SwatchPixmap(QColor(192, 192, 192), QColor(54, 54, 54)), gbLabel), lblLegendNotSelfDemand);
    lblLegendCorrectDemand = Caption(kStoredLegendCorrect, gbLabel);
    legendRow(3, LegendIcon(SwatchPixmap(QColor(64, 64, 192), QColor(64, 64, 192)), gbLabel), lblLegendCorrectDemand);
    Label1 = Caption(QStringLiteral("- Сформирован список       товаров-аналогов"), gbLabel);
    Image1 = LegendIcon(StatusPixmap(7), gbLabel);
    legendRow(4, Image1, Label1);
    right->addWidget(gbLabel);

    QFrame *gbRerfreshInfo = GroupBox(pMain1Right, "gbRerfreshInfo");
    auto *ri = new QVBoxLayout(gbRerfreshInfo);
    auto *refreshCaption = Caption(QStringLiteral("Время последнего обновления:"), gbRerfreshInfo);
    refreshCaption->setWordWrap(true);
    ri->addWidget(refreshCaption);
    lblRefreshTime = Caption(QString(), gbRerfreshInfo);
    lblRefreshTime->setObjectName(QStringLiteral("lblRefreshTime"));
    ri->addWidget(lblRefreshTime);
    right->addWidget(gbRerfreshInfo);
    right->addStretch(1);
    // The bid buttons set the column's width; the legend and the refresh time wrap within it.
    gbLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    gbRerfreshInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pMain1Right->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // On a narrow view the captions wrap and the list has the room.
    QList<QLabel *> legends = gbLabel->findChildren<QLabel *>();
    legends.removeIf([](const QLabel *l) { return !l->wordWrap(); });
    SetListAndPanel(SplitterMain1ClientInfo, pMain1ClientInfo,
                    new TButtonColumn(pMain1Right, this,
                                      {btnEditDemand, btnAddDemand, btnAddAlterDemand, btnInfoDemand, btnCrossDemand,
                                       cxBtnDelAlter, cxBtnGoodAnalog, cxBtnObserved},
                                      legends));
    body->addWidget(pMain1Right);
    root->addLayout(body, 1);
}

void TDemandsFrame::InitialisationFrame(const TViewContext &AContext)
{
    FContext = AContext;
    const int sessionType = AContext.SessionData ? AContext.SessionData->s_ID_Session_Type : SessionTypeID;
    const bool group = IsGroupAnalogues == 1;
    Label1->setVisible(group);
    Image1->setVisible(group);

    TDemandsDataModuleCallBacks callBacks;
    callBacks.RefreshIntarface = [this] { RefreshBidsView(); };
    callBacks.SetPriceStep = [this](double step, const QString &act, const QString &currency, bool refresh) {
        OnSetPriceStep(step, act, currency, refresh);
    };
    // A write's unlock that its error has already done is not done (nor reported) again.
    callBacks.LockInterface = [this](bool lock) { LockFromDataModule(lock); };
    callBacks.GetAlterDemandInfo = [this] { HighlightCounterBidDifferences(); };
    callBacks.ErrorDemandsFrame = [this](const std::exception &e) { OnDemandsError(e); };
    FDemandsDataModule = new TDemandsDataModule(this, AContext, std::move(callBacks));
    FMessage = 0;
    FNeedUpdateForFilter = false;

    // The list's columns (the grid shows the page in the table's order).
    m_demandsModel = new TMemTableModel(&FDemandsDataModule->cdsDemands, this);
    BindDemandsGrid(
        GridDemands_, m_demandsModel, [this] { return FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0; },
        [this](const TMemTable &, int pos, int) { return DeliveryConditionText(pos); }, sessionType == 7);

    // Captions by session type.
    if (SessionTypeID == 0 || SessionTypeID == 7) {
        const bool buy = SessionTypeID == 0;
        lblLegendSelfDemand->setText(buy ? QStringLiteral("- Своя заявка на покупку") : QStringLiteral("- Своя заявка на продажу"));
        lblLegendNotSelfDemand->setText(buy ? QStringLiteral("- Чужая заявка на покупку")
                                            : QStringLiteral("- Чужая заявка на продажу"));
        lblLegendCorrectDemand->setText(buy ? QStringLiteral("- Скорректированная    заявка на продажу")
                                            : QStringLiteral("- Скорректированная    заявка на покупку"));
        btnAddDemand->setText(buy ? QStringLiteral("Заявка на покупку") : QStringLiteral("Заявка на продажу"));
        btnAddAlterDemand->setText(buy ? QStringLiteral("Встречная заявка на покупку")
                                       : QStringLiteral("Встречная заявка на продажу"));
    }
    FillDemandFilter(0);
    FillAnalogFilter();
    cbDemandFilterAnalog->show();
    BindLookupSources();
    BindInfoPanel();
    CloseInfoPanel();
}

void TDemandsFrame::SetCurrencyFilter(const QString &ACodeVal)
{
    ChooseCurrency(ACodeVal);
}

void TDemandsFrame::SetDemandFilterIndex(int AItemIndex)
{
    ChooseDemandFilter(AItemIndex);
}

// ---- the data module, as the list and the top bar use it

const TMemTable &TDemandsFrame::ListTable() const
{
    return FDemandsDataModule->cdsDemands;
}

int TDemandsFrame::ListTotal() const
{
    return FDemandsDataModule->FDemandsCount;
}

int TDemandsFrame::ListPageRows() const
{
    return FDemandsDataModule->FGetDemandsCount;
}

int TDemandsFrame::ListPage() const
{
    return FDemandsDataModule->FrameNum();
}

void TDemandsFrame::RequestPage(int APage)
{
    FDemandsDataModule->UpdateDemands(APage);
}

void TDemandsFrame::SendOwnFilter(int AIdTrader, int AType)
{
    FDemandsDataModule->FilterOwnDemands(AIdTrader, AType);
}

void TDemandsFrame::SendSearch(int ANumLot, const QString &AName, const QString &ASort, const QString &AUslPost,
                               const QString &AUnit, const QString &ACurrency, double ALotValue, double APrice,
                               int AOrder)
{
    FDemandsDataModule->FiltringData(ANumLot, AName, ASort, AUslPost, AUnit, ACurrency, ALotValue, APrice, AOrder);
}

void TDemandsFrame::SendOrder(int AOrder)
{
    FDemandsDataModule->SetOrderBy(AOrder);
}

void TDemandsFrame::SendDisplayCurrency()
{
    FDemandsDataModule->SetFiltrCodeVal();
}

void TDemandsFrame::SetObserved(int ATag)
{
    FDemandsDataModule->SetObservedDemand(ATag);
}

void TDemandsFrame::ClearData()
{
    FDemandsDataModule->ClearAllDataSets();
}

std::vector<QWidget *> TDemandsFrame::LockedControls() const
{
    return {btnEditDemandInfo, btnCloseInfo2, btnEditDemand, btnAddDemand, btnAddAlterDemand, cxBtnDelAlter, btnInfoDemand,
            btnCrossDemand};
}

void TDemandsFrame::UpdateTimerTick()
{
    if (FDemandsDataModule)
        FDemandsDataModule->UpdateTimeInDemands();
}

int TDemandsFrame::ListIdDemand() const
{
    const TMemTable &t = FDemandsDataModule->cdsDemands;
    if (!t.Active() || t.IsEmpty())
        return 0;
    return t.FieldByName(QStringLiteral("IdDemand")).AsInteger();
}

void TDemandsFrame::RefreshBidsView()
{
    if (!FDemandsDataModule)
        return;
    RefreshListBar();
    if (FContext.GetExchangeTime) {
        // The exchange clock's time of day, written as the top frame writes it.
        TDateTime time = NoDate;
        FContext.GetExchangeTime(time);
        if (time != NoDate) {
            QString text = TimeToStr(time);
            if (text.size() < 8)
                text.prepend(QLatin1Char('0'));
            lblRefreshTime->setText(text);
        }
    }
    // A reload may change the focused bid's mark without moving the focus.
    UpdateObservedButton();

    const int listId = ListIdDemand();
    if (listId != FDemandsDataModule->IdDemand())
        FNeedUpdateForFilter = true;
    // After a write the details follow the bid the exchange named, also where the list still
    // shows the bid it replaced.
    if (InfoPanelOpen() && FNeedUpdateForFilter && !FDemandsDataModule->WrittenBidAwaited())
        FDemandsDataModule->UpdateDemandInfo(listId, FPrButton);
    FNeedUpdateForFilter = false;
}

int TDemandsFrame::ListCompactWidth(bool AName) const
{
    return static_cast<const TDemandsGrid *>(GridDemands_)->CompactWidth(AName);
}

void TDemandsFrame::SetAnalogControlsVisible(bool AVisible)
{
    static_cast<TDemandsGrid *>(GridDemands_)->SetColumnShown(1, AVisible);
    cbDemandFilterAnalog->setVisible(AVisible);
    cxLabel1->setVisible(AVisible);
}

void TDemandsFrame::ApplyPeriodState()
{
    const int periodType = FContext.PeriodData ? FContext.PeriodData->per_ID_Type_Period : 0;
    const int periodState = FContext.PeriodData ? FContext.PeriodData->per_ID_State : 0;

    if (SessionTypeID == 7) {
        if (periodType != Id_period_analog) {
            FillAnalogFilter();
            cbDemandFilterAnalog->show();
            Id_period_analog = periodType;
        }
        const TMemTable *t = FDemandsDataModule ? &FDemandsDataModule->cdsDemands : nullptr;
        if (t && t->Active()) {
            if (t->IsEmpty()) {
                SetAnalogControlsVisible(IsGroupAnalogues == 1);
            } else if (t->FieldByName(QStringLiteral("IS_Group_Analogues")).AsInteger() == 1) {
                SetAnalogControlsVisible(true);
                IsGroupAnalogues = 1;
            } else {
                SetAnalogControlsVisible(false);
            }
        }
    } else {
        SetAnalogControlsVisible(false);
        Id_period_analog = periodType;
    }
    // The filter group takes the width of what it shows: narrow without the analog box.
    gbDemandsFilter->updateGeometry();

    if (periodType != FCurIdPeriodState)
        CloseInfoPanel();
    UpdateTimerInDemands->setInterval(1000);
    if (periodState == 3)
        UpdateTimerInDemands->start();
    else
        UpdateTimerInDemands->stop();

    const TDemandButtonsVisibility b = DemandButtonsFor(TraderDirection, periodType);
    if (b.known) {
        const auto apply = [](QPushButton *button, const std::optional<bool> &v) {
            if (v)
                button->setVisible(*v);
        };
        apply(btnEditDemand, b.edit);
        apply(btnAddDemand, b.add);
        apply(btnAddAlterDemand, b.addAlter);
        apply(btnInfoDemand, b.info);
        apply(btnCrossDemand, b.cross);
        apply(cxBtnDelAlter, b.delAlter);
        if (b.analogMode) {
            if (*b.analogMode < 0)
                cxBtnGoodAnalog->hide();
            else if (*b.analogMode == kAnalogByOpenMode)
                UpdateAnalogButton(lblNameInfo->text() == QStringLiteral("Встречная заявка на продажу") && InfoPanelOpen()
                                       ? FPrButton
                                       : 4);
            else
                UpdateAnalogButton(*b.analogMode);
        }
    }
    FCurIdPeriodState = periodType;
}

void TDemandsFrame::UpdateAnalogButton(int AMode)
{
    LastInfoPanelMode = AMode;
    const int sessionType = FContext.SessionData ? FContext.SessionData->s_ID_Session_Type : SessionTypeID;
    const int periodType = FContext.PeriodData ? FContext.PeriodData->per_ID_Type_Period : 0;
    bool prAnalog = false;
    if (FDemandsDataModule) {
        const TMemTable &t = FDemandsDataModule->cdsDemands;
        prAnalog = t.Active() && !t.IsEmpty() && t.FieldByName(QStringLiteral("PR_ANALOG")).AsString() == QLatin1String("1");
    }
    cxBtnGoodAnalog->setVisible(AnalogButtonVisible(sessionType, periodType, IsGroupAnalogues == 1, IsSpecialFirstPeriod,
                                                    AMode, prAnalog,
                                                    cxBtnGoodAnalog->text() == QStringLiteral("Предложить аналог")));
}

bool TDemandsFrame::eventFilter(QObject *watched, QEvent *e)
{
    // The wheel over the list moves the focused row instead of scrolling.
    if (watched == GridDemands_->viewport() && e->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(e);
        const int step = w->angleDelta().y() < 0 ? 1 : w->angleDelta().y() > 0 ? -1 : 0;
        const QModelIndex cur = GridDemands_->currentIndex();
        const int rows = GridDemands_->model() ? GridDemands_->model()->rowCount() : 0;
        if (step != 0 && rows > 0) {
            const int r = std::clamp((cur.isValid() ? cur.row() : 0) + step, 0, rows - 1);
            GridDemands_->setCurrentIndex(GridDemands_->model()->index(r, cur.isValid() ? cur.column() : 2));
        }
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
