#pragma once

// The connection-error dialog: tells the trader that the trading system cannot be reached and
// offers only to try again. At most one is open at a time; callers that get a transport failure
// while one is open do nothing more.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TErrorForm : public QDialog
{
    Q_OBJECT
public:
    explicit TErrorForm(QWidget *parent = nullptr);
    ~TErrorForm() override;

    void AddSystemError(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *imgAttation;
    QLabel *LabelMsgWorning;
    QPlainTextEdit *MemoMsgWorning;
    QLabel *LabelSystemError;
    QPlainTextEdit *MemoSystemError;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QLabel *LabelRetrayConnent;
};

// Shows the dialog modally with `message`; true when the trader chose to try again.
bool OpenErrorForm(const QString &message);

// True while a dialog opened by OpenErrorForm exists.
bool IsErrorFormOpen();
