#include "text/Windows1251.h"

#include "crypto/Secrets.h"

#include <QStringEncoder>

std::optional<QByteArray> ToWindows1251(QStringView text)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    // The converter marks what it cannot map with its own substitute; redo it one character at a
    // time so that each such character becomes "?".
    Secrets::Wipe(bytes);
    bytes.reserve(text.size() + 1); // one byte a character: the buffer never moves
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        QStringEncoder one("windows-1251", QStringConverter::Flag::Stateless);
        QByteArray b = one.encode(text.mid(i, n));
        bytes += one.hasError() ? QByteArray("?") : b;
        Secrets::Wipe(b);
        i += n;
    }
    return bytes;
}
