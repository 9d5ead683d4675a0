#pragma once

// A write whose answer never came: the request was sent, but the answer did not arrive within the
// idle time-out, or the connection was lost once the request was out. The exchange may have
// carried the write out, so the client neither reports a plain failure nor offers to send the
// same again without a word: it reloads what the write changes and tells the trader to look
// before repeating. The bids views, the messages view and the deposit view word it alike.

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// True for a transport failure after which the exchange may have carried the request out (no
// answer within the idle time, an answer that cannot be read, a connection reset); false for
// every other failure, and for the client's own cancel.
bool OutcomeUnknown(const std::exception &AError);

// "Ответ биржи не получен: <reason>." followed by a new line and AWhatNow, which says what the
// exchange may have done and what to check before repeating.
QString OutcomeUnknownText(const std::exception &AError, const QString &AWhatNow);
// The same for a stored failure; an empty text for a null pointer.
QString OutcomeUnknownText(const std::exception_ptr &AError, const QString &AWhatNow);

// Shows OutcomeUnknownText as a warning box with the caption (nothing for a null pointer).
void ShowOutcomeUnknown(const QString &ACaption, const std::exception_ptr &AError, const QString &AWhatNow,
                        QWidget *AParent = nullptr);

// The flow every write on the exchange shares: try the write and keep an unknown outcome, reload
// what the write changes, then tell the trader (ShowOutcomeUnknown) before he can send it again.

// Inside a catch block, for the failure being handled: that failure when it leaves the outcome
// unknown (kept for the box), else null, and the failure is the caller's to handle.
std::exception_ptr KeptIfOutcomeUnknown(const std::exception &AError);
// Runs AWrite: null when it returned, the failure when it left the outcome unknown; any other
// failure escapes.
std::exception_ptr TryWrite(const std::function<void()> &AWrite);
// Runs AReload; for an unknown outcome the box follows it, so that what the exchange did shows
// when the trader reads it, and a failed reload escapes only after the box.
void ReloadAfterWrite(const std::exception_ptr &AUnknown, const std::function<void()> &AReload,
                      const QString &ACaption, const QString &AWhatNow, QWidget *AParent);
