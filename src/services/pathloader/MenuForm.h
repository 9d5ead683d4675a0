#pragma once

// The connection menu: one button per connection the service offers; a click chooses it.

#include <QDialog>
#include <QString>

class QGroupBox;
class QPushButton;
class QVBoxLayout;

class TfmPathLoaderMenu : public QDialog
{
    Q_OBJECT

public:
    explicit TfmPathLoaderMenu(QWidget *parent = nullptr);

    // One button per line of `Lines` (split at line breaks), below each other.
    void CreateButtons(const QString &Lines);
    // Lays the form out around its buttons and centres it in the work area.
    void FitToButtons();

    int Choice() const { return FChoice; }

    QPushButton *btnDummy1 = nullptr;
    QPushButton *btnDummy2 = nullptr;
    QGroupBox *gbChoice = nullptr;

private:
    void ButtonChoiceClick(int tag);

    int FChoice = 0;
    int FLineCount = 0;
    QVBoxLayout *FButtons = nullptr;
};

// Shows the menu modally; the chosen line's index, or -1 when it was closed without a choice.
int ShowPathLoaderMenu(const QString &Caption, const QString &Lines);
