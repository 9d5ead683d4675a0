#pragma once

// The notices window: the exchange's notices, read-only, and "Закрыть".

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class TfmMessageBoard : public QDialog
{
    Q_OBJECT

public:
    explicit TfmMessageBoard(QWidget *parent = nullptr);

    QPlainTextEdit *memNotices = nullptr;
    QPushButton *btnClose = nullptr;
};

// Shows Notices (plain text, as given) modally in the notices window captioned Caption.
void ShowMessageBoard(const QString &Caption, const QString &Notices);
