#pragma once

// The Russian text of a transport failure, as the workers of the shared client services and the
// shell's calls to the trading server show it. An HTTP status has a fixed text; a failure without
// one is recognised by the transport's English message; anything else is shown as the transport
// worded it. The services word a few cases differently (see the table in the .cpp).

#include <QString>

enum class TServiceKind { PathLoader, Updater, Login, MessageBoard, TradingServer };

// code: the transport's status code (an HTTP status, or the WinInet-style number when no HTTP
// exchange took place); message: the transport's message.
QString ServiceTransportErrorText(TServiceKind kind, int code, const QString &message);
