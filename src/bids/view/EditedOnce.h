#pragma once

// A grid whose cell editors are written and closed once each. A value written can set off changes
// that move the table's cursor (sums over every row leave it on the last one), and the grid,
// following the cursor, commits and closes the editor of the cell it leaves from within the first
// commit; the editor's own close that comes after would find it gone ("closeEditor called with an
// editor that does not belong to this view"). That editor has been written already, and once
// closed there is nothing left of it to write or to close.

#include <QAbstractItemDelegate>
#include <QPointer>
#include <QWidget>

template <class Grid>
class TEditedOnce : public Grid
{
public:
    using Grid::Grid;

protected:
    // Its value is being written, or it is closed: nothing more to do with the editor.
    bool EditorDone(const QWidget *AEditor) const
    {
        return AEditor && (AEditor == m_committing || AEditor == m_closed);
    }
    void commitData(QWidget *AEditor) override
    {
        if (EditorDone(AEditor))
            return;
        const QPointer<QWidget> outer = m_committing;
        m_committing = AEditor;
        Grid::commitData(AEditor);
        m_committing = outer;
    }
    void closeEditor(QWidget *AEditor, QAbstractItemDelegate::EndEditHint AHint) override
    {
        if (AEditor && AEditor == m_closed)
            return;
        m_closed = AEditor;
        Grid::closeEditor(AEditor, AHint);
    }

private:
    QPointer<QWidget> m_committing; // the editor whose value is being written
    QPointer<QWidget> m_closed;     // the editor closed last (forgotten once it is deleted)
};
