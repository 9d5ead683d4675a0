#pragma once

// A dialog as an editor: the view hands it the current value and gets back the edited one, or
// nothing when the user cancelled. The view does not create the dialog itself: it is given the
// editor (production passes one that opens the real dialog, tests a lambda), so a view's test
// needs no modal window at all.
//
//   TEditorOpener<TDeliveryPeriod> open = [context](QWidget *parent, const TDeliveryPeriod &period) {
//       TFDeliveryPeriod dialog(parent, ..., period);
//       return EditInDialog(dialog, &TFDeliveryPeriod::DelivPeriod);
//   };
//   TEditor<TDeliveryPeriod> edit = BindEditor(open, view); // what the view is given
//   // a test:  [](const TDeliveryPeriod &p) { auto e = p; e.p_STAT_TERM = 2; return std::optional(e); }

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Opens the editor over `parent`.
template <class T>
using TEditorOpener = std::function<std::optional<T>(QWidget *parent, const T &current)>;

// An editor whose parent is already chosen.
template <class T>
using TEditor = std::function<std::optional<T>(const T &current)>;

// The opener over `parent`; a parent destroyed meanwhile leaves the dialog without one.
template <class T>
TEditor<T> BindEditor(TEditorOpener<T> opener, QWidget *parent)
{
    return [opener = std::move(opener), parent = QPointer<QWidget>(parent)](const T &current) {
        return opener(parent, current);
    };
}

// Runs `dialog` modally: its `value` after OK, nothing otherwise.
template <class Dialog, class T>
std::optional<T> EditInDialog(Dialog &dialog, const T &(Dialog::*value)() const)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return (dialog.*value)();
}
