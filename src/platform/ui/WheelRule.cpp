#include "ui/WheelRule.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace {

bool IsValueEditor(const QWidget *AWidget)
{
    if (qobject_cast<const QComboBox *>(AWidget) || qobject_cast<const QAbstractSpinBox *>(AWidget))
        return true;
    return qobject_cast<const QAbstractSlider *>(AWidget) && !qobject_cast<const QScrollBar *>(AWidget);
}

// The wheel hands no editor the focus: Qt gives it to the widget under the pointer whose policy
// includes the wheel before the event is delivered, so the filter would find it focused already.
void TakeWheelFocusAway(QWidget *AEditor)
{
    if ((AEditor->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        AEditor->setFocusPolicy(Qt::StrongFocus);
}

bool HasKeyboardFocus(const QWidget *AEditor)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (AEditor->hasFocus() || focus == AEditor || AEditor->isAncestorOf(focus));
}

class TWheelRule : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if ((type != QEvent::Wheel && type != QEvent::Polish) || !AWatched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(AWatched);
        if (type == QEvent::Polish) {
            if (IsValueEditor(widget))
                TakeWheelFocusAway(widget);
            return false;
        }
        const QWidget *editor = ValueEditorOf(widget);
        if (!editor || HasKeyboardFocus(editor))
            return false;
        // Ignored, the wheel goes on to the parent (Qt passes a wheel the user turned up the
        // widgets until one takes it); the editor never sees it.
        AEvent->ignore();
        return true;
    }
};

QPointer<TWheelRule> g_rule;

} // namespace

QWidget *ValueEditorOf(QWidget *AWidget)
{
    for (QWidget *w = AWidget; w; w = w->parentWidget()) {
        if (IsValueEditor(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void InstallWheelRule()
{
    if (g_rule || !qApp)
        return;
    g_rule = new TWheelRule(qApp);
    qApp->installEventFilter(g_rule);
    // Editors made before are polished already.
    for (QWidget *w : QApplication::allWidgets())
        if (IsValueEditor(w))
            TakeWheelFocusAway(w);
}
