#pragma once

// TSignED: signs a buffer or a file with a key container the user chooses. It lists the signers
// through a signing core (TSimpleSignVerify), lets the user pick one in TChooseSignerForm, asks
// for the container's password in TEnterPasswordForm when the container wants one, and signs.
// The password is kept only for one signing: it is never stored and is wiped afterwards.

#include "services/signing/CertRecords.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSimpleSignVerify;

class TChooseSignerForm : public QDialog
{
    Q_OBJECT

public:
    explicit TChooseSignerForm(QWidget *parent = nullptr);

    QComboBox *edtCertName = nullptr;
    QLabel *lblCertName = nullptr;
    QPushButton *btnChoose = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void edtCertNameChange();
};

class TEnterPasswordForm : public QDialog
{
    Q_OBJECT

public:
    explicit TEnterPasswordForm(QWidget *parent = nullptr);

    QLabel *lblPassword = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QLineEdit *edtPassword = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

class TSignED : public QObject
{
    Q_OBJECT

public:
    explicit TSignED(QObject *AOwner = nullptr);
    ~TSignED() override;

    // Fixed text: assigning any value keeps it.
    QString About() const { return QStringLiteral("KVRA ClientDSLogin v0.8"); }
    void setAbout(const QString &) {}

    // The container password for the next signing; wiped once it has been used.
    QString Password;
    QString ContainerNameAsContId() const { return FContainerNameAsContId; }
    void setContainerNameAsContId(const QString &Value);
    bool SilentMode = false;
    TSimpleSignVerify *SimpleSignVerify = nullptr;

    // Signs msText into msSignature; the signer's certificate goes to CertificateInfo. False when
    // the user cancels a dialog. dtSigningTime 0: the signing core takes the current time.
    bool SignBuffer(const QByteArray &msText, QByteArray &msSignature, TCertInfo *CertificateInfo, TDateTime dtSigningTime);
    bool SignFile(const QString &sFileName, QByteArray &msSignature, TCertInfo *CertificateInfo, TDateTime dtSigningTime);

    // The parent window of the two dialogs (none: the active window).
    QPointer<QWidget> DialogParent;
    // A steady clock in milliseconds, for the time spent in the dialogs (tests set their own).
    std::function<qint64()> MillisecondsClock;

private:
    bool ChooseSigner();
    bool EnterPassword(const QString &ContainerName);
    void CheckSimpleSignVerify() const;
    bool SignStream(const QByteArray &msText, QByteArray &msSignature, TCertInfo *CertificateInfo, TDateTime dtSigningTime);

    QString FContainerNameAsContId;
    std::unique_ptr<TContainerInfo> FContainerInfo;
};

