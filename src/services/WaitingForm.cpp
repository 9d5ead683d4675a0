#include "services/WaitingForm.h"

#include "services/ServiceThread.h"
#include "ui/SlotGuard.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

TWaitingForm::TWaitingForm(const QString &AName, const QString &AMessage, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(AName);
    lbBackgroundMessage = new QLabel(AMessage, this);
    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    lbBackgroundMessage->setTextFormat(Qt::PlainText);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    lbBackgroundMessage->setWordWrap(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    lbBackgroundMessage->setFont(font);
    // A plain panel with its one line in the middle, as wide as about fifty letters.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 36, 8, 36);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(lbBackgroundMessage);
    lbBackgroundMessage->setMinimumWidth(QFontMetrics(font).averageCharWidth() * 50);
}

TWaitingForm::~TWaitingForm()
{
    // Abandon a request still running; it no longer touches this form.
    if (FWorker)
        FWorker->Stop();
    TBackgroundThread::StopThreadsOf(this);
}

void TWaitingForm::SetInProcess(bool Value)
{
    FInProcess = Value;
}

void TWaitingForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FInProcess)
        return;
    SetInProcess(true);
    Guarded([this] { FWorker = StartWorker(); },
            [this](std::exception_ptr error) { WorkerNotStarted(Exception(ExceptionMessage(error))); });
}

void TWaitingForm::reject()
{
    // Esc must not end the request with an empty answer.
    if (!FInProcess)
        QDialog::reject();
}

void TWaitingForm::closeEvent(QCloseEvent *event)
{
    if (FInProcess)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
