#pragma once

// A dialog as an editor: the view hands it the current value and gets back the edited one, or
// nothing when the user cancelled. The view does not create the dialog itself: it is given the
// opener (production passes the real dialog, tests a lambda), so a view's test needs no modal
// window at all.
//
//   using TEditDeliveryPeriod = TEditorOpener<TDeliveryPeriodValue>;
//   class TDemandsFrame { public: explicit TDemandsFrame(TEditDeliveryPeriod AEditDeliveryPeriod, ...); };
//   // production:  [](QWidget *parent, const TDeliveryPeriodValue &v) { return TDeliveryPeriodDialog::Edit(parent, v); }
//   // a test:      [](QWidget *, const TDeliveryPeriodValue &v) { auto e = v; e.Days = 10; return std::optional(e); }

#include <functional>
#include <optional>

class QWidget;

template <class T>
using TEditorOpener = std::function<std::optional<T>(QWidget *parent, const T &current)>;
