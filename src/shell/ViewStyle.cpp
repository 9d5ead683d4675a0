#include "shell/ViewStyle.h"

#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QColor kTitleBack(0x69, 0x69, 0x69);
const QColor kTitleText(0xF9, 0xD8, 0x73);
constexpr int kTitlePadding = 4;

} // namespace

QPushButton *MakePanelButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #909090; color: white; font-weight: bold; border: none; padding: 5px 12px; }"
        "QPushButton:hover, QPushButton:focus { background: #F9D873; color: #363636; }"
        "QPushButton:disabled { background: #B4B4B4; color: #E6E6E6; }"));
    return b;
}

TGridHeader::TGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

int TGridHeader::textFlags(int logicalIndex) const
{
    return Qt::AlignCenter | (m_wrapped.contains(logicalIndex) ? Qt::TextWordWrap : Qt::TextSingleLine);
}

void TGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, kTitleBack);
    painter->setPen(QColor(0xD4, 0xD4, 0xD4));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(kTitleText);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(rect.adjusted(kTitlePadding, kTitlePadding, -kTitlePadding, -kTitlePadding), textFlags(logicalIndex), text);
    painter->restore();
}

QSize TGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    QFont f = font();
    f.setBold(true);
    const QFontMetrics fm(f);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const int width = std::max(sectionSize(logicalIndex), 1) - 2 * kTitlePadding;
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(width, 1), 10000), textFlags(logicalIndex), text);
    return {fm.horizontalAdvance(text) + 2 * kTitlePadding, r.height() + 2 * kTitlePadding};
}

void TGridHeader::FitHeight()
{
    int height = 0;
    for (int i = 0; i < count(); ++i)
        height = std::max(height, sectionSizeFromContents(i).height());
    setFixedHeight(std::max(height, fontMetrics().height() + 2 * kTitlePadding));
}

TGridHeader *SetUpStringGrid(QTableWidget *AGrid, const QStringList &ATitles)
{
    auto *header = new TGridHeader(AGrid);
    AGrid->setHorizontalHeader(header);
    AGrid->setColumnCount(int(ATitles.size()));
    AGrid->setHorizontalHeaderLabels(ATitles);
    AGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    AGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid->setWordWrap(true);
    AGrid->setTextElideMode(Qt::ElideNone);
    AGrid->setSortingEnabled(false);
    AGrid->verticalHeader()->hide();
    AGrid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    AGrid->horizontalHeader()->setStretchLastSection(true);
    AGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return header;
}
