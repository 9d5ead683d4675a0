#pragma once

// The trader's hand in a test: the mouse wheel turned over a point of a window as the window
// system delivers it, keys typed where the keyboard focus is, and the value editors of a window
// with the value each shows.

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

#include <vector>

namespace inputtest {

// The deepest widget of APoint's window under it (APoint in AWidget's coordinates).
inline QWidget *WidgetUnder(QWidget *AWidget, QPoint APoint)
{
    QWidget *window = AWidget->window();
    QWidget *under = window->childAt(AWidget->mapTo(window, APoint));
    return under ? under : window;
}

// ANotches of the wheel (positive away from the trader: up) over APoint of AWidget. The event goes
// where the window system's would: to the deepest widget under the point, as the trader's own
// (spontaneous), so that Qt hands the focus over by the widgets' policies and passes a wheel that
// is not taken on up to the parents.
inline void TurnWheel(QWidget *AWidget, QPoint APoint, int ANotches)
{
    QWidget *window = AWidget->window();
    const QPoint inWindow = AWidget->mapTo(window, APoint);
    QWidget *receiver = WidgetUnder(AWidget, APoint);
    QWheelEvent wheel(QPointF(receiver->mapFrom(window, inWindow)), QPointF(window->mapToGlobal(inWindow)), QPoint(),
                      QPoint(0, 120 * ANotches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(receiver, &wheel);
}

// Over the middle of AWidget.
inline void TurnWheel(QWidget *AWidget, int ANotches)
{
    TurnWheel(AWidget, AWidget->rect().center(), ANotches);
}

// Keys typed where the keyboard focus is now, one by one (an editor a key opens takes the next).
inline void TypeKeys(const QString &AText)
{
    for (const QChar c : AText)
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QString(c));
}
inline void PressKey(Qt::Key AKey)
{
    if (QWidget *focus = QApplication::focusWidget())
        QTest::keyClick(focus, AKey);
}

// The window shown and active, so that the keyboard focus is somewhere (offscreen too).
inline bool ShownActive(QWidget *AWindow)
{
    AWindow->show();
    AWindow->activateWindow();
    QApplication::setActiveWindow(AWindow);
    return QTest::qWaitForWindowActive(AWindow, 2000);
}

// What the trader reads in a value editor.
inline QString EditorValue(const QWidget *AEditor)
{
    if (const auto *c = qobject_cast<const QComboBox *>(AEditor))
        return QString::number(c->currentIndex()) + QLatin1Char('|') + c->currentText();
    if (const auto *s = qobject_cast<const QAbstractSpinBox *>(AEditor))
        return s->text();
    if (const auto *a = qobject_cast<const QAbstractSlider *>(AEditor))
        return QString::number(a->value());
    return {};
}

inline bool IsValueEditor(const QWidget *AWidget)
{
    return qobject_cast<const QComboBox *>(AWidget) || qobject_cast<const QAbstractSpinBox *>(AWidget)
        || (qobject_cast<const QAbstractSlider *>(AWidget) && !qobject_cast<const QScrollBar *>(AWidget));
}

// The value editors of ARoot shown now.
inline std::vector<QWidget *> ShownValueEditors(QWidget *ARoot)
{
    std::vector<QWidget *> out;
    for (QWidget *w : ARoot->findChildren<QWidget *>())
        if (IsValueEditor(w) && w->isVisible() && w->isEnabled())
            out.push_back(w);
    return out;
}

} // namespace inputtest
