#pragma once

// The column of bid buttons and legends beside a bids list. On a wide view it is as wide as its
// longest one-line caption; on a narrow one (a 1024-pixel screen) it gives the list room: the
// buttons' captions wrap onto two lines (as every wrapping caption does: core/ViewStyle.h's
// wrapcaption) and the legends wrap within it. The captions themselves
// are unchanged (text() is what it always was); a wrapping button carries the property
// "wrapsCaption", so that a check of the window measures it on the lines it shows.

#include <QList>

#include <functional>
#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;

class TButtonColumn : public QObject
{
public:
    // AColumn: the column widget (its width is set here); AView: the view whose width decides;
    // AButtons: the buttons whose captions may wrap; ALegends: word-wrapped texts beside an icon
    // of their group that must keep their longest word whole.
    TButtonColumn(QWidget *AColumn, QWidget *AView, QList<QPushButton *> AButtons, QList<QLabel *> ALegends);

    // The view is narrow below this width: the column then wraps its captions.
    static constexpr int kNarrowBelow = 1200;

    // Asked on each fit: whether the view needs the room even when wide (an open panel does).
    std::function<bool()> NeedsRoom;

    bool Narrow() const { return m_narrow; }
    QWidget *Column() const { return m_column; }
    // Lays the column out for the view's present width.
    void Fit();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    int NarrowWidth() const;
    void PaintWrapped(QPushButton *AButton);

    QWidget *m_column;
    QWidget *m_view;
    QList<QPointer<QPushButton>> m_buttons;
    QList<QPointer<QLabel>> m_legends;
    bool m_narrow = false;
    int m_appliedWidth = -1;
};
