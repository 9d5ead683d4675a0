/*
 * Implements the shared terms dialog: window setup, the disabled wording text, the save and exit
 * row, and the save path. On that path btnSaveClick asks the subclass's Validate, then its Store,
 * then accepts. RefreshWording also calls Store before it asks for a wording. Every failure goes
 * to an information box titled ZemoTrader.
 */
#include "bids/dialogs/TermsDialog.h"

#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

TTermsDialog::TTermsDialog(QWidget *AOwner, const char *AName, const QString &ACaption) : QDialog(AOwner)
{
    setObjectName(QString::fromLatin1(AName));
    setWindowTitle(ACaption);
    // CustomizeWindowHint with only the title hint leaves the title bar without a close button, so
    // the dialog is left through Выход or Сохранить.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
}

QPlainTextEdit *TTermsDialog::MakeWordingText(const char *AName)
{
    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QString::fromLatin1(AName));
    text->setReadOnly(true);
    text->setEnabled(false);
    // Disabled, but the server's text must stay legible.
    text->setStyleSheet(QStringLiteral("QPlainTextEdit:disabled { color: palette(text); }"));
    return text;
}

QHBoxLayout *TTermsDialog::MakeButtons()
{
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("Выход"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // With autoDefault off, neither button becomes the dialog's default, so Enter pressed in a
    // field does not press Сохранить.
    btnSave->setAutoDefault(false);
    btnClose->setAutoDefault(false);
    // A failure in either handler is shown in the box of DisplayHandler.
    GuardedConnect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); }, DisplayHandler());
    GuardedConnect(btnClose, &QPushButton::clicked, this, [this] { reject(); }, DisplayHandler());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    return buttons;
}

void TTermsDialog::RefreshWording(QPlainTextEdit *AText, const std::function<QString()> &AWording)
{
    Store();
    AText->clear();
    try {
        AText->setPlainText(AWording());
    } catch (...) {
        AText->clear();
        DisplayError(ExceptionMessage(std::current_exception()));
    }
}

void TTermsDialog::btnSaveClick()
{
    // Validate runs before Store, so a rejected save leaves the stored copy as the last Store or
    // RefreshWording left it.
    const QString problem = Validate();
    if (!problem.isEmpty()) {
        DisplayError(problem);
        return;
    }
    // Store comes before accept, because the caller reads the saved copy once the result is OK.
    Store();
    accept();
}

void TTermsDialog::DisplayError(const QString &AMessage)
{
    ShowMessage(QStringLiteral("ZemoTrader"), AMessage, TMsgDlgType::Information, mbOK, mbOK, this);
}

TExceptionHandler TTermsDialog::DisplayHandler()
{
    return [this](std::exception_ptr e) { DisplayError(ExceptionMessage(e)); };
}

int TTermsDialog::SelectedId(const QComboBox *ABox)
{
    // With no selection, currentData is invalid and toInt would give 0, so the index check keeps
    // -1 apart from an item whose id is 0.
    return ABox->currentIndex() < 0 ? -1 : ABox->currentData().toInt();
}

void TTermsDialog::SelectId(QComboBox *ABox, int AId)
{
    // An id that is not in the box makes findData give -1, which clears the selection, so
    // SelectedId then reads -1.
    ABox->setCurrentIndex(ABox->findData(AId));
}

QDateEdit *TTermsDialog::MakeDatePicker(QWidget *AParent, const char *AName)
{
    auto *picker = new QDateEdit(AParent);
    picker->setObjectName(QString::fromLatin1(AName));
    picker->setDisplayFormat(QString::fromLatin1(ClientFormat::ShortDateFormat));
    picker->setCalendarPopup(true);
    return picker;
}
