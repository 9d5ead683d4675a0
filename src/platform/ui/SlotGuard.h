#pragma once

// No exception may reach Qt: every slot, event handler and timer callback that can throw runs
// inside Guarded(). By default the error is shown through the dialogs service with the caption
// "Ошибка" and the error icon; places that show errors their own way pass a handler, which gets
// the exception itself. The default box never opens while a background thread's step is on the
// main thread's stack (a data callback, a table's signal during a delivery): it comes once the
// step has returned, also when the step runs an event loop of its own before that.
//
//     GuardedConnect(button, &QPushButton::clicked, this, [this] { save(); });
//     bool event(QEvent *e) override { bool handled = false; Guarded([&] { handled = handle(e); }); return handled; }

#include <QObject>
#include <QString>

#include <exception>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

class QWidget;

using TExceptionHandler = std::function<void(std::exception_ptr)>;

// The text to show for an exception: the message of Exception, what() of any other standard
// exception, a generic Russian text for anything else or an empty message.
QString ExceptionMessage(std::exception_ptr error);

// The default display: the message in a box captioned "Ошибка" with the error icon.
void ShowException(std::exception_ptr error, QWidget *parent = nullptr);

namespace SlotGuardDetail {
// Runs the handler (the default display when empty); never throws.
void Report(std::exception_ptr error, const TExceptionHandler &handler, QWidget *parent) noexcept;

// Calls `slot` (with `context` first for a member function) with as many of the leading
// arguments as it takes, as QObject::connect does.
template <typename Slot, typename Context, typename Tuple, std::size_t... I>
constexpr bool InvocableWith(std::index_sequence<I...>)
{
    if constexpr (std::is_member_function_pointer_v<Slot>)
        return std::is_invocable_v<Slot &, Context *, std::tuple_element_t<I, Tuple>...>;
    else
        return std::is_invocable_v<Slot &, std::tuple_element_t<I, Tuple>...>;
}

template <std::size_t N, typename Slot, typename Context, typename Tuple>
void InvokePrefix(Slot &slot, Context *context, Tuple &&args)
{
    using T = std::remove_reference_t<Tuple>;
    if constexpr (InvocableWith<Slot, Context, T>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            if constexpr (std::is_member_function_pointer_v<Slot>)
                std::invoke(slot, context, std::get<I>(std::forward<Tuple>(args))...);
            else
                std::invoke(slot, std::get<I>(std::forward<Tuple>(args))...);
        }(std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the slot cannot take the signal's arguments");
        if constexpr (N > 0)
            InvokePrefix<N - 1>(slot, context, std::forward<Tuple>(args));
    }
}
} // namespace SlotGuardDetail

// Runs `f`; an exception is reported and swallowed. Returns true when `f` finished normally.
template <typename F>
bool Guarded(F &&f, const TExceptionHandler &handler = {}, QWidget *parent = nullptr) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        SlotGuardDetail::Report(std::current_exception(), handler, parent);
        return false;
    }
}

template <typename F>
bool Guarded(F &&f, QWidget *parent) noexcept
{
    return Guarded(std::forward<F>(f), TExceptionHandler{}, parent);
}

// QObject::connect with the slot run inside Guarded(). `slot` is a callable or a member
// function of `context`; it takes the signal's leading arguments, as with connect.
template <typename Sender, typename Signal, typename Context, typename Slot>
QMetaObject::Connection GuardedConnect(const Sender *sender, Signal signal, Context *context, Slot slot,
                                       TExceptionHandler handler = {},
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    static_assert(std::is_base_of_v<QObject, Context>, "the context must be a QObject");
    return QObject::connect(
        sender, signal, context,
        [context, slot = std::move(slot), handler = std::move(handler)](auto &&...args) mutable {
            Guarded([&] {
                SlotGuardDetail::InvokePrefix<sizeof...(args)>(slot, context,
                                                               std::forward_as_tuple(std::forward<decltype(args)>(args)...));
            }, handler);
        },
        type);
}

template <typename Sender, typename Signal, typename Context, typename Slot>
QMetaObject::Connection GuardedConnect(const Sender *sender, Signal signal, Context *context, Slot slot,
                                       Qt::ConnectionType type)
{
    return GuardedConnect(sender, signal, context, std::move(slot), TExceptionHandler{}, type);
}
