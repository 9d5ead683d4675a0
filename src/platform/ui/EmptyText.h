#pragma once

// The text a list shows in place of its rows while it has none ("<Нет данных для отображения>"),
// painted at the top of the view's viewport, centred.

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QColor>
#include <QPainter>
#include <QString>

// Paints `AText` over an empty view; call it after the view's own paintEvent.
inline void PaintEmptyText(QAbstractItemView &AView, const QString &AText)
{
    if (AView.model() && AView.model()->rowCount() > 0)
        return;
    QPainter p(AView.viewport());
    p.setPen(QColor(54, 54, 54));
    p.drawText(AView.viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, AText);
}
