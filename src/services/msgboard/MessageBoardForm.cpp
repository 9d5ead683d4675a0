/*
 * Builds the notices dialog in code: a read-only text pane that takes the spare height, above a
 * centred close button. A helper fills the pane and runs the dialog modally.
 */
#include "services/msgboard/MessageBoardForm.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmMessageBoard::TfmMessageBoard(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMessageBoard"));
    setWindowTitle(QStringLiteral("Доска объявлений КВРА"));
    resize(480, 360);

    memNotices = new QPlainTextEdit(this);
    memNotices->setObjectName(QStringLiteral("memNotices"));
    memNotices->setReadOnly(true);
    memNotices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNotices->setFocusPolicy(Qt::ClickFocus); // no tab stop
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    memNotices->setFont(font);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(75, 25);
    btnClose->setDefault(true);
    // The button rejects the dialog, and ShowMessageBoard ignores what exec returns, so this only
    // closes the window.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 8);
    layout->setSpacing(8);
    // Stretch factor 1 gives the text pane all the height the button row leaves.
    layout->addWidget(memNotices, 1);
    layout->addLayout(buttons);
}

void ShowMessageBoard(const QString &Caption, const QString &Notices)
{
    // The form is a stack instance that lives until exec returns and is destroyed then.
    TfmMessageBoard form;
    form.setWindowTitle(Caption);
    form.memNotices->setPlainText(Notices);
    form.exec();
}
