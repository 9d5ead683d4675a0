#pragma once

// The base of the bids views' grids that fit their columns to their width: they fit again
// whenever their room changes (a resize, a frame the style sheet gave, a scroll bar), keep the
// columns their view hides apart from those set aside for want of room, and say when they are
// empty.

#include "ui/EmptyText.h"

#include <QEvent>
#include <QResizeEvent>
#include <QSet>
#include <QTableView>

class TFittingGrid : public QTableView
{
public:
    TFittingGrid(QString AEmptyText, QWidget *parent) : QTableView(parent), m_emptyText(std::move(AEmptyText)) {}

    virtual void FitColumns() = 0;
    // How many times the columns have been fitted: a change of the model fits them at most once.
    int Fits() const { return m_fits; }

    // A column the view's rules show or hide (as against one set aside for want of room).
    void SetColumnShown(int AColumn, bool AShown)
    {
        if (AShown)
            m_ruleHidden.remove(AColumn);
        else
            m_ruleHidden.insert(AColumn);
        m_setAside.remove(AColumn);
        setColumnHidden(AColumn, !AShown);
        FitColumns();
    }

protected:
    // Each fit counts itself.
    void CountFit() { ++m_fits; }
    // Brings back the columns the last fit set aside: the room may have grown.
    void RestoreSetAside()
    {
        for (int c : std::as_const(m_setAside))
            setColumnHidden(c, m_ruleHidden.contains(c));
        m_setAside.clear();
    }
    void SetAside(int AColumn)
    {
        setColumnHidden(AColumn, true);
        m_setAside.insert(AColumn);
    }

    // The room is the viewport's width: a resize of the grid, a frame, a scroll bar reach it. A
    // change of its height alone (the titles' row grown with the widths a fit gave) fits nothing.
    bool viewportEvent(QEvent *e) override
    {
        const bool done = QTableView::viewportEvent(e);
        if (e->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(e);
            if (resize->size().width() != resize->oldSize().width())
                FitColumns();
        }
        return done;
    }
    void paintEvent(QPaintEvent *e) override
    {
        QTableView::paintEvent(e);
        PaintEmptyText(*this, m_emptyText);
    }

private:
    QString m_emptyText;
    QSet<int> m_setAside;
    QSet<int> m_ruleHidden;
    int m_fits = 0;
};
