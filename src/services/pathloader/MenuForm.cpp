/*
 * Builds a fixed-size dialog with one button per line of a text and returns the index of the
 * button pressed. ShowPathLoaderMenu runs the steps in order: caption, CreateButtons,
 * FitToButtons, then a modal exec. A click stores the line's index in FChoice and accepts the
 * dialog, while closing the window yields -1.
 */
#include "services/pathloader/MenuForm.h"

#include "services/pathloader/BrowserProxy.h"
#include "services/pathloader/PathLoaderText.h"

#include "ui/SlotGuard.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

TfmPathLoaderMenu::TfmPathLoaderMenu(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPathLoaderMenu"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);

    // As large as the buttons need: one row per connection.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // SetFixedSize sizes the dialog exactly to its layout's hint, so it grows with each button
    // that is added.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    gbChoice = new QGroupBox(QStringLiteral("Выберите подключение:"), this);
    gbChoice->setObjectName(QStringLiteral("gbChoice"));
    layout->addWidget(gbChoice);
    FButtons = new QVBoxLayout(gbChoice);
    FButtons->setContentsMargins(16, 16, 16, 16);
    FButtons->setSpacing(15);

    // The stored form's two placeholders, never shown.
    btnDummy1 = new QPushButton(QStringLiteral("Место для кнопки 1"), gbChoice);
    btnDummy1->setObjectName(QStringLiteral("btnDummy1"));
    btnDummy1->hide();
    btnDummy2 = new QPushButton(QStringLiteral("Место для кнопки 2"), gbChoice);
    btnDummy2->setObjectName(QStringLiteral("btnDummy2"));
    btnDummy2->hide();
    // A minimum width of about forty average characters keeps the menu wide even when the captions
    // are short.
    gbChoice->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
}

void TfmPathLoaderMenu::CreateButtons(const QString &Lines)
{
    const QStringList lines = SplitTextLines(Lines);
    for (int k = 0; k < lines.size(); ++k) {
        auto *button = new QPushButton(gbChoice);
        button->setObjectName(QStringLiteral("btnChoice%1").arg(k));
        // The caption is the service's text: '&' must not turn into a mnemonic.
        button->setText(QString(lines[k]).replace(QLatin1Char('&'), QLatin1String("&&")));
        // Tag and the lambda's k both hold the line's index; for example, the third line gets 2.
        button->setProperty("Tag", k);
        button->setAutoDefault(false);
        FButtons->addWidget(button);
        GuardedConnect(button, &QPushButton::clicked, this, [this, k] { ButtonChoiceClick(k); });
    }
    FLineCount = static_cast<int>(lines.size());
    setProperty("Tag", FLineCount);
}

void TfmPathLoaderMenu::FitToButtons()
{
    // Activating the layout first makes the size reflect the buttons just added, before the dialog
    // is centred.
    layout()->activate();
    const QRect area = GetWorkArea();
    if (!area.isEmpty()) {
        const QSize frame = frameGeometry().size().expandedTo(size());
        // For example, with an area from left 0 to right 1919 and a frame 400 wide, x = (0 + 1919
        // + 1 − 400) / 2 = 760.
        move((area.left() + area.right() + 1 - frame.width()) / 2, (area.top() + area.bottom() + 1 - frame.height()) / 2);
    }
}

void TfmPathLoaderMenu::ButtonChoiceClick(int tag)
{
    FChoice = tag;
    accept();
}

int ShowPathLoaderMenu(const QString &Caption, const QString &Lines)
{
    // No owner: the menu may open before the main window exists and then needs its own taskbar
    // entry, which a top-level dialog has.
    TfmPathLoaderMenu menu;
    menu.setWindowTitle(Caption);
    menu.CreateButtons(Lines);
    menu.FitToButtons();
    return menu.exec() == QDialog::Accepted ? menu.Choice() : -1;
}
