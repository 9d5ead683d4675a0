#pragma once

// A write whose answer never came: the request was sent, but the answer did not arrive within the
// idle time-out, or the connection was lost once the request was out. The exchange may have
// carried the write out, so the client neither reports a plain failure nor offers to send the
// same again without a word: it reloads what the write changes and tells the trader to look
// before repeating. The bids views, the messages view and the deposit view word it alike.

#include <QString>

#include <exception>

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
