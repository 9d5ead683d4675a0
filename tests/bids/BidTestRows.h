#pragma once

// Rows of the server's lists for the parser tests: a row of `count` fields, empty but for the
// ones given.

#include <QString>
#include <QStringList>

#include <map>

namespace bidtest {

inline QString row(const std::map<int, QString> &fields, int count)
{
    QStringList f;
    for (int i = 0; i < count; ++i) {
        const auto it = fields.find(i);
        f << (it == fields.end() ? QString() : it->second);
    }
    return f.join(QLatin1Char('\t'));
}

} // namespace bidtest
