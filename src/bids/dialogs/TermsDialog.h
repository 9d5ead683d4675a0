#pragma once

// What the payment-conditions and delivery-period dialogs share: a stay-on-top dialog that edits
// a copy of a bid's terms, shows the server's wording of them in a read-only text, and saves with
// "Сохранить" only when its checks pass; every failure is told in the dialog's own box.

#include "ui/SlotGuard.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;

class TTermsDialog : public QDialog
{
public:
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;

    // The save button's work (also for tests): closes with OK when the checks pass.
    void btnSaveClick();

protected:
    TTermsDialog(QWidget *AOwner, const char *AName, const QString &ACaption);

    // The first problem that keeps the terms from being saved; empty when there is none.
    virtual QString Validate() const = 0;
    // Copies the controls' values into the dialog's own copy of the terms.
    virtual void Store() = 0;

    // The read-only text of the server's wording (disabled, yet legible).
    QPlainTextEdit *MakeWordingText(const char *AName);
    // Creates btnSave and btnClose, wires them, and gives their row (right-aligned).
    QHBoxLayout *MakeButtons();
    // Stores the terms and shows `AWording`'s text in `AText`. Whatever fails, the text must not
    // keep a wording of other terms than the ones now stored: it is emptied first (an empty text
    // cannot be saved) and the failure is shown.
    void RefreshWording(QPlainTextEdit *AText, const std::function<QString()> &AWording);
    void DisplayError(const QString &AMessage);
    // Handlers report their failure with DisplayError.
    TExceptionHandler DisplayHandler();

    // The identifier carried by a box's selected item; -1 when nothing is selected.
    static int SelectedId(const QComboBox *ABox);
    static void SelectId(QComboBox *ABox, int AId);
    // A date picker in the client's short date format with a drop-down calendar.
    static QDateEdit *MakeDatePicker(QWidget *AParent, const char *AName);
};
