/*
 * Shows a goods table in a modal, read-only grid and lets the trader accept the current row or
 * cancel. The form builds a stretched grid with wrapped text, a placeholder for an empty grid and
 * two flat buttons. SetDataSource then wraps a caller's table in a model with a fixed column list
 * and links the grid's current row to the table's cursor. A global pointer names the form and is
 * cleared when that form is destroyed.
 */
#include "bids/dialogs/GoodsAnalogForm.h"

#include "core/ViewStyle.h"
#include "table/MemTableModel.h"
#include "ui/SlotGuard.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

TForm1 *Form1 = nullptr;

namespace {

// One grid column: the table field it reads, its header caption and whether it starts visible.
struct TGoodsColumn
{
    const char *field;
    QString caption;
    bool shown;
};

const std::vector<TGoodsColumn> &GoodsColumns()
{
    // Built once on first use. Its order is the model's column order, so the index SetDataSource
    // uses to hide columns matches this list.
    static const std::vector<TGoodsColumn> columns = {
        {"CodeTNVED", QStringLiteral("Код ТНВЭД"), true},
        {"NameGood", QStringLiteral("Наименование товара"), true},
        {"Wood", QStringLiteral("Уточнение  наименования 1"), true},
        {"Marka", QStringLiteral("Уточнение наименования 2"), true},
        {"Size_Good", QStringLiteral("Характеристика товара"), true},
        {"Sort", QStringLiteral("Сорт"), false},
        {"standart", QStringLiteral("Качество товара (стандарт)"), true},
        {"packet", QStringLiteral("Упаковка и маркировка (стандарт)"), true},
        {"NameEdIzm", QStringLiteral("Единица измерения"), false},
        {"NameEdIzmBuy", QStringLiteral("Единица измерения заявки на покупку"), true},
    };
    return columns;
}

QPushButton *MakeFlatButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Not an auto-default button, so Enter in the dialog does not press it.
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgb(143,143,143); color: white; border: none; "
                                         "padding: 6px 16px; }"
                                         "QPushButton:hover { background: rgb(212,212,212); color: rgb(69,69,69); }"));
    return button;
}

} // namespace

void TGoodsGridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The placeholder is drawn only when there is no model or the model has no rows. It is drawn
    // over the empty viewport, 8 pixels below its top.
    if (model() && model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QStringLiteral("<Нет данных>"));
}

TForm1::TForm1(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Аналоги"));
    QFont tahoma = font();
    // Tahoma comes first, and the current family stays as the fallback where Tahoma is missing.
    tahoma.setFamilies({QStringLiteral("Tahoma"), tahoma.family()});
    tahoma.setPointSize(8);
    setFont(tahoma);

    GridGoodAnalogDBTableView1 = new TGoodsGridView(this);
    GridGoodAnalogDBTableView1->setObjectName(QStringLiteral("GridGoodAnalogDBTableView1"));
    GridGoodAnalogDBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridGoodAnalogDBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridGoodAnalogDBTableView1->setSelectionMode(QAbstractItemView::SingleSelection);
    GridGoodAnalogDBTableView1->verticalHeader()->hide();
    GridGoodAnalogDBTableView1->setWordWrap(true);
    GridGoodAnalogDBTableView1->setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(212,212,212); }"));
    // The custom header replaces the view's own, so its wrapping and height fitting apply to the
    // captions that SetDataSource sets.
    auto *header = new TGridHeader(GridGoodAnalogDBTableView1);
    GridGoodAnalogDBTableView1->setHorizontalHeader(header);
    header->setSectionResizeMode(QHeaderView::Stretch);
    GridGoodAnalogDBTableView1->setItemDelegate(new TWrapDelegate(GridGoodAnalogDBTableView1));
    GridGoodAnalogDBTableView1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    cxBtnGoodAnalog = MakeFlatButton(this, "cxBtnGoodAnalog", QStringLiteral("Изменить товар"));
    cxBtnCancel = MakeFlatButton(this, "cxBtnCancel", QStringLiteral("Отмена"));
    GuardedConnect(cxBtnGoodAnalog, &QPushButton::clicked, this, [this] { accept(); });
    GuardedConnect(cxBtnCancel, &QPushButton::clicked, this, [this] { reject(); });

    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(cxBtnGoodAnalog);
    bar->addWidget(cxBtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GridGoodAnalogDBTableView1, 1);
    layout->addLayout(bar);
    // Its stored size, within the screen it opens on.
    QSize size(1267, 416);
    // Bounded by the owner's screen, or by the primary screen when there is no owner. On a screen
    // whose available width is 1024, the form opens at 1024 by 416.
    if (const QScreen *screen = AOwner ? AOwner->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
}

TForm1::~TForm1()
{
    // The global is cleared only when it still names this form, so destroying any other instance
    // leaves it alone.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::SetDataSource(TMemTable *ATable)
{
    // The old cursor link goes first, while its model still exists.
    delete FCursorLink;
    FCursorLink = nullptr;
    // The old model stays alive until the grid has the new one and is deleted only at the end, so
    // the view never holds a deleted model. A null table leaves the grid with no model.
    TMemTableModel *previous = FModel;
    FModel = nullptr;
    if (ATable) {
        FModel = new TMemTableModel(ATable, this);
        std::vector<TMemTableColumn> columns;
        for (const TGoodsColumn &c : GoodsColumns())
            columns.push_back({QString::fromLatin1(c.field), c.caption, {}, {}});
        FModel->SetColumns(std::move(columns));
    }
    GridGoodAnalogDBTableView1->setModel(FModel);
    if (FModel) {
        FCursorLink = new TTableCursorLink(GridGoodAnalogDBTableView1, FModel);
        auto *header = static_cast<TGridHeader *>(GridGoodAnalogDBTableView1->horizontalHeader());
        QSet<int> wrapped;
        for (int i = 0; i < static_cast<int>(GoodsColumns().size()); ++i) {
            // Columns marked not shown (Sort and NameEdIzm) are hidden. Every column, hidden or
            // not, is marked for wrapped header text before the header fits its height.
            GridGoodAnalogDBTableView1->setColumnHidden(i, !GoodsColumns()[i].shown);
            wrapped.insert(i);
        }
        header->SetWrappedSections(wrapped);
        header->FitHeight();
    }
    delete previous;
}
