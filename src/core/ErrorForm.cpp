/*
 * Builds the modal connection-error dialog and tracks how many exist. OpenErrorForm picks a
 * parent, puts the system message into the dialog, runs it, deletes it and reports whether the
 * trader chose to retry. A file-wide counter rises in the constructor and falls in the destructor,
 * and IsErrorFormOpen reads it. So a form counts as open from construction to deletion, not only
 * while it is on screen.
 */
#include "core/ErrorForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// The number of TErrorForm objects alive right now; it is changed only by the constructor and the
// destructor.
int openForms = 0;
}

TErrorForm::TErrorForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ErrorForm"));
    // No close button: the only way out is to try again.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(456, 280);

    imgAttation = new QLabel(this);
    imgAttation->setObjectName(QStringLiteral("imgAttation"));
    imgAttation->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    imgAttation->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    LabelMsgWorning = new QLabel(QStringLiteral("Возникла ошибка соединения:"), this);
    LabelMsgWorning->setObjectName(QStringLiteral("LabelMsgWorning"));
    QFont bold = LabelMsgWorning->font();
    bold.setBold(true);
    LabelMsgWorning->setFont(bold);

    MemoMsgWorning = new QPlainTextEdit(this);
    MemoMsgWorning->setObjectName(QStringLiteral("MemoMsgWorning"));
    MemoMsgWorning->setReadOnly(true);
    // Disabled as well as read-only: the fixed advice text takes no focus, so keyboard focus stays
    // with the buttons.
    MemoMsgWorning->setEnabled(false);
    MemoMsgWorning->setFrameShape(QFrame::NoFrame);
    MemoMsgWorning->setPlainText(QStringLiteral("Связь с торговой системой отсутствует.\n"
                                                "Проверьте подключен ли Интернет.\n"
                                                "Для получения дополнительной информации позвоните маклеру или \n"
                                                "в службу технической поддержки биржи."));

    LabelSystemError = new QLabel(QStringLiteral("Системная ошибка:"), this);
    LabelSystemError->setObjectName(QStringLiteral("LabelSystemError"));

    MemoSystemError = new QPlainTextEdit(this);
    MemoSystemError->setObjectName(QStringLiteral("MemoSystemError"));
    MemoSystemError->setReadOnly(true);
    MemoSystemError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    LabelRetrayConnent = new QLabel(QStringLiteral("Повторная попытка подключения"), this);
    LabelRetrayConnent->setObjectName(QStringLiteral("LabelRetrayConnent"));
    LabelRetrayConnent->hide();

    btnOK = new QPushButton(QStringLiteral("Повторить попытку"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // Accept is the result that OpenErrorForm turns into true, which means "try again".
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    btnCancel = new QPushButton(QStringLiteral("Закрыть приложение"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setVisible(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *text = new QVBoxLayout;
    text->addWidget(LabelMsgWorning);
    text->addWidget(MemoMsgWorning, 2);
    text->addWidget(LabelSystemError);
    text->addWidget(MemoSystemError, 1);

    auto *top = new QHBoxLayout;
    top->addWidget(imgAttation);
    top->addLayout(text, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LabelRetrayConnent);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    ++openForms;
}

TErrorForm::~TErrorForm()
{
    --openForms;
}

void TErrorForm::AddSystemError(const QString &message)
{
    // Each call appends the message as a new line, so repeated calls pile up in the system-error
    // box.
    MemoSystemError->appendPlainText(message);
}

void TErrorForm::keyPressEvent(QKeyEvent *event)
{
    // Escape would close the dialog as "cancel", which ends the program; only the button counts.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool OpenErrorForm(const QString &message)
{
    // The parent is the visible top-level widget named "MainForm" if there is one, otherwise the
    // active window, which may be null; a null parent leaves the title unset.
    QWidget *mainWindow = QApplication::activeWindow();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainForm") && w->isVisible()) {
            mainWindow = w;
            break;
        }
    }
    QPointer<TErrorForm> form = new TErrorForm(mainWindow);
    // Auto-deletion is off so that the explicit delete below is the only one. The QPointer becomes
    // null if the form is destroyed during exec, for instance along with its parent, and deleting
    // null does nothing.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    if (mainWindow)
        form->setWindowTitle(mainWindow->windowTitle());
    form->AddSystemError(message);
    // The result is read before the delete, and the delete drops the open-form count back before
    // the caller continues.
    const int result = form->exec();
    delete form.data();
    return result == QDialog::Accepted;
}

bool IsErrorFormOpen()
{
    return openForms > 0;
}
