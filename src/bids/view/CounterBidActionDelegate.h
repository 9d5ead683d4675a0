#pragma once

// The "Допустить" / "Отклонить" column of the third-period counter-bid list: each row shows its
// own button, active unless the counter-bid already has that decision's status (then a disabled
// one). A click acts on the bid of the row clicked, read from that row when the click lands,
// whatever row is current: the grid's current row is not moved by a click on a cell's button.

#include "bids/view/DemandsThirdViewRules.h"

#include <QStyledItemDelegate>

#include <functional>

class TMemTableModel;

class TCounterBidActionDelegate : public QStyledItemDelegate
{
public:
    // Called with the IdDemand of the clicked row's counter-bid.
    using TRowAction = std::function<void(int AIdDemand)>;

    TCounterBidActionDelegate(TCounterBidDecision ADecision, TMemTableModel *AModel, TRowAction AAction,
                              QObject *parent = nullptr);

    QString Caption() const;
    QString Hint() const;
    // The row's counter-bid gets the active button.
    bool RowActive(int ARow) const;
    // The button's rectangle inside a cell.
    static QRect ButtonRect(const QRect &ACell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    int FieldInt(int ARow, const char *AField, bool *AOk = nullptr) const;
    QString FieldText(int ARow, const char *AField) const;

    TCounterBidDecision m_decision;
    TMemTableModel *m_model;
    TRowAction m_action;
    int m_pressedRow = -1;
};
