#pragma once

// A named label whose text is shown as plain text: server and user texts must never be read as
// rich text.

#include <QLabel>
#include <QString>

inline QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}
