#include "bids/view/DemandsGrid.h"

#include "bids/view/DemandsViewRules.h"
#include "bids/view/FittingGrid.h"
#include "bids/view/ValueWidths.h"
#include "core/ViewStyle.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"

#include <QCache>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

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

void PaintRowLook(QPainter *APainter, QStyleOptionViewItem &AOption, const TRowLook &ALook)
{
    APainter->fillRect(AOption.rect, ALook.background);
    AOption.backgroundBrush = ALook.background;
    AOption.palette.setColor(QPalette::Text, ALook.text);
    AOption.palette.setColor(QPalette::HighlightedText, ALook.text);
    AOption.palette.setColor(QPalette::Highlight, ALook.background);
    AOption.font.setBold(ALook.bold);
}

namespace {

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
    // AOneLine: the columns whose values are drawn on one line (amounts, the countdown): a value
    // such as "00/0:00:59" must never break at its "/".
    TDemandsRowDelegate(TMemTableModel *AModel, std::function<int()> AOwnTrader, QSet<int> AOneLine, QObject *parent)
        : QStyledItemDelegate(parent), m_model(AModel), m_ownTrader(std::move(AOwnTrader)), m_oneLine(std::move(AOneLine))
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
        if (m_oneLine.contains(index.column()))
            opt.features &= ~QStyleOptionViewItem::WrapText;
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
        if (m_oneLine.contains(index.column()))
            opt.features &= ~QStyleOptionViewItem::WrapText;
        if (look)
            PaintRowLook(painter, opt, *look);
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
    QSet<int> m_oneLine;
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
    // ACountdown: the whole column whose values change every second; it keeps its usual width
    // and takes a wider value when the columns are next fitted.
    // The columns are fitted again once per change of the model that brings another widest value
    // (a reload merged in place with amounts of another display currency, new rows) and at every
    // reset; the values are measured as they come, the changed ones only.
    void SetAutoWidths(std::vector<int> ABase, std::vector<int> AMinimum, std::vector<int> AFloor, int AStretchColumn,
                       QSet<int> AWhole, int ACountdown)
    {
        m_headerBase = std::move(ABase);
        m_headerMin = std::move(AMinimum);
        m_headerFloor = std::move(AFloor);
        m_stretch = AStretchColumn;
        m_whole = std::move(AWhole);
        delete m_values;
        m_values = new TValueWidths(model(), m_whole, {ACountdown}, ValueFont(), this);
        m_values->OnChanged = [this](const TValueWidths::TChange &AChange) {
            if (AChange.reset || !AChange.widths.isEmpty())
                FitColumns();
        };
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
        if (m_headerBase.empty() || !model() || !m_values)
            return;
        CountFit();
        m_base = m_headerBase;
        m_min = m_headerMin;
        m_floor = m_headerFloor;
        // Values are measured in the bold face of the own, corrected and focused rows.
        m_values->SetFont(ValueFont());
        for (int c : m_whole) {
            const int widest = std::max(0, m_values->Widest(c));
            const int widestRow = m_values->WidestRow(c);
            // The cell's own need on one line, as its delegate draws it (the style's text margins),
            // and the grid line.
            int need = widest + 8;
            if (widestRow >= 0) {
                QStyleOptionViewItem option;
                initViewItemOption(&option);
                need = std::max(need, itemDelegate()->sizeHint(option, model()->index(widestRow, c)).width());
            }
            m_min[std::size_t(c)] = std::max(m_headerMin[std::size_t(c)], need + 4);
            m_base[std::size_t(c)] = std::max(m_base[std::size_t(c)], m_min[std::size_t(c)]);
            m_floor[std::size_t(c)] = std::max(m_headerFloor[std::size_t(c)], need + 1);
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
    QFont ValueFont() const
    {
        QFont bold = font();
        bold.setBold(true);
        return bold;
    }

    TValueWidths *m_values = nullptr;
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

QString MoneyCell(const TMemTable &ATable, int APos, int AField)
{
    return ATable.IsNullAt(APos, AField) ? QString() : MoneyText(ATable.FloatAt(APos, AField));
}

QString MoneyTextCell(const TMemTable &ATable, int APos, int AField)
{
    const QString text = ATable.StringAt(APos, AField);
    double value = 0;
    return TryStrToFloat(text.trimmed(), value) ? MoneyText(value) : text;
}

bool IsGoodsPriceField(const QString &AField)
{
    return AField == QLatin1String("CurPrice") || AField == QLatin1String("PriceOffer")
           || AField == QLatin1String("CurPriceAlter");
}

std::vector<TMemTableColumn> DemandsListColumns(TCellFormatter deliveryText)
{
    // Texts the grid may cut are whole in their hints.
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    return {
        {QStringLiteral("IdImage"), QStringLiteral("Сост."), [](const TMemTable &, int, int) { return QString(); }, {}},
        {QStringLiteral("PR_ANALOG"), QStringLiteral("Аналоги"), AnalogCellText, Qt::AlignCenter},
        {QStringLiteral("NumLot"), QStringLiteral("Лот"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}, true},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}, true},
        {QStringLiteral("DeliveryCondition"), QStringLiteral("Усл. поставки"), std::move(deliveryText), {}, true},
        {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, right},
        {QStringLiteral("EdIzm"), QStringLiteral("Ед. изм."), {}, {}, true},
        {QStringLiteral("GoodPrice"), QStringLiteral("Цена (без НДС)"), MoneyTextCell, right},
        {QStringLiteral("PriceWithAct"), QStringLiteral("НДС"), MoneyTextCell, right},
        {QStringLiteral("Valuta"), QStringLiteral("Валюта"), {}, {}, true},
        {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), MoneyCell, right},
        {QStringLiteral("Time"), QStringLiteral("Время"), {}, Qt::AlignCenter},
    };
}

void BindDemandsGrid(QTableView *grid, TMemTableModel *model, std::function<int()> ownTrader,
                     TCellFormatter deliveryText, bool hideSort)
{
    model->SetColumns(DemandsListColumns(std::move(deliveryText)));
    grid->setModel(model);
    new TTableCursorLink(grid, model);
    // Amounts and the countdown are never cut; texts may give up width.
    const QSet<int> whole{2, 6, 8, 9, 11, 12};
    grid->setItemDelegate(new TDemandsRowDelegate(model, std::move(ownTrader), whole, grid));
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
    for (int c = 1; c < model->columnCount(); ++c) {
        minimum[std::size_t(c)] = h->MinimumSectionWidth(c) + 10;
        base[std::size_t(c)] = std::max(minimum[std::size_t(c)], samples.contains(c) ? fm.horizontalAdvance(samples.value(c)) + 16 : 0);
    }
    minimum[3] = std::max(minimum[3], 100);
    std::vector<int> floor(base.size());
    for (int c = 0; c < model->columnCount(); ++c)
        floor[std::size_t(c)] = std::max(h->minimumSectionSize(), h->MinimumSectionWidth(c));
    // The countdown is on one line from its first tick, whether or not the page that was fitted
    // carried its values.
    floor[12] = std::max(floor[12], fm.horizontalAdvance(samples.value(12)) + 9);
    auto *demandsGrid = static_cast<TDemandsGrid *>(grid);
    demandsGrid->SetColumnShown(1, false); // "Аналоги": shown when analogs apply
    demandsGrid->SetColumnShown(4, !hideSort);
    // A reload merged in place may bring wider amounts (another display currency): the columns
    // follow at once, when the reload has been passed on whole. The countdown's tick changes no
    // width (it keeps its sample's).
    demandsGrid->SetAutoWidths(base, minimum, floor, 3, whole, 12);
    h->FitHeight();
}

void KeepDemandsGridPictures(QTableView *grid, bool keep)
{
    if (auto *d = dynamic_cast<TDemandsRowDelegate *>(grid->itemDelegate()))
        d->KeepPictures(keep);
}

int DemandsGridCompactWidth(const QTableView *grid, bool AName)
{
    return static_cast<const TDemandsGrid *>(grid)->CompactWidth(AName);
}
