/*
 * Lays out items in rows that wrap at the available width. doLayout both measures and places:
 * heightForWidth calls it with apply false to get the height needed for a width, and setGeometry
 * calls it with apply true to move the items. Items with isEmpty() (e.g. hidden widgets) take no
 * room and get no spacing.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

TFlowLayout::TFlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout()
{
    // The layout owns its items; takeAt removes each one from m_items, so the loop ends when the
    // list is empty.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *TFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int TFlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const
{
    // The widest single item: everything else can go to a line of its own.
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    // All on one line.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (shown++ ? m_hSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int TFlowLayout::doLayout(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    struct Placed { QLayoutItem *item; QSize size; };
    QList<Placed> line;
    int y = area.y();
    const auto finishLine = [&] {
        int height = 0;
        for (const Placed &p : line)
            height = std::max(height, p.size.height());
        if (apply) {
            int x = area.x();
            for (const Placed &p : line) {
                // Centres the item in its line: a 30-pixel line with a 20-pixel item puts it 5
                // pixels down.
                p.item->setGeometry(QRect(QPoint(x, y + (height - p.size.height()) / 2), p.size));
                x += p.size.width() + m_hSpacing;
            }
        }
        y += height + m_vSpacing;
        line.clear();
    };
    int lineWidth = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint().expandedTo(item->minimumSize());
        // Caps the width at the area but never below the item's minimum: area 300, hint 400,
        // minimum 120 gives 300.
        size.setWidth(std::min(size.width(), std::max(area.width(), item->minimumSize().width())));
        const int needed = lineWidth + (line.isEmpty() ? 0 : m_hSpacing) + size.width();
        // Wraps only when the line already holds an item, so an item wider than the area still
        // gets a line of its own.
        if (!line.isEmpty() && needed > area.width()) {
            finishLine();
            lineWidth = 0;
        }
        lineWidth += (line.isEmpty() ? 0 : m_hSpacing) + size.width();
        line.append({item, size});
    }
    if (!line.isEmpty())
        finishLine();
    else if (y == area.y())
        return m.top() + m.bottom();
    // y ends one vSpacing past the last line: two 20-pixel lines with spacing 4 from y 0 give y
    // 48, so the height is 44.
    return y - m_vSpacing - rect.y() + m.bottom();
}
