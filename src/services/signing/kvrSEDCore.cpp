/*
 * Drives one signing for a caller. TSignED asks its TSimpleSignVerify for the containers that have
 * a certificate, and lets the user pick one in TChooseSignerForm when there are several. It asks
 * for a password in TEnterPasswordForm when the chosen container wants one, then hands container,
 * password, content and signing time to SignByCont. The chosen container's description stays in
 * FContainerInfo, with its name in FContainerNameAsContId, so a later SilentMode signing reuses
 * them without dialogs. SimpleSignVerify must be set before any signing, and Password is wiped at
 * the end of each signing attempt and when the object is destroyed.
 */
#include "services/signing/kvrSEDCore.h"

#include "crypto/Secrets.h"
#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/kvrSSVCore.h"
#include "ui/SlotGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Raised by ChooseSigner when the core lists neither a container with a usable certificate nor a
// certificate of the service.
QString noSignerText()
{
    return QStringLiteral("Нет ни одного подходящего сертификата.\r\n"
                          "Если у вас есть носитель ключевой информации, вставьте его в USB-порт компьютера.\r\n"
                          "Если носителя нет, убедитесь, что CryptoService запущен и повторите операцию");
}

// Milliseconds of a steady clock, which wall-clock changes do not move, so the time measured
// across the dialogs never goes backwards.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Wipes a password held in a QString, in whatever buffer it shares.
void wipe(QString &text)
{
    Secrets::Wipe(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TChooseSignerForm::TChooseSignerForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChooseSignerForm"));
    setWindowTitle(QStringLiteral("Выберите сертификат для подписи:"));
    // With CustomizeWindowHint and only WindowTitleHint the title bar carries no close or minimise
    // buttons, so the dialog is left through its own two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    lblCertName = new QLabel(QStringLiteral("Владелец:"), this);
    lblCertName->setTextFormat(Qt::PlainText);
    edtCertName = new QComboBox(this);
    edtCertName->setObjectName(QStringLiteral("edtCertName"));
    // The form grows to the longest signer's name (see showEvent); the hint repeats the chosen one.
    edtCertName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btnChoose = new QPushButton(QStringLiteral("Выбрать"), this);
    btnChoose->setObjectName(QStringLiteral("btnChoose"));
    btnChoose->setDefault(true);
    // Disabled until a signer is picked: ChooseSigner sets the index to -1, and edtCertNameChange
    // enables the button only once the current text is not empty.
    btnChoose->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto *root = new QVBoxLayout(this);
    root->addWidget(lblCertName);
    root->addWidget(edtCertName);
    root->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnChoose);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    setMinimumWidth(428);

    GuardedConnect(edtCertName, &QComboBox::currentTextChanged, this, [this] { edtCertNameChange(); });
    GuardedConnect(btnChoose, &QPushButton::clicked, this, [this] { accept(); });
    GuardedConnect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TChooseSignerForm::showEvent(QShowEvent *event)
{
    // The width is measured when the form is shown, after ChooseSigner has filled the list: the
    // widest name plus 100 pixels, kept between 428 and 1000. A widest name of 250 pixels gives
    // 428, one of 700 gives 800, and one of 1200 gives 1000.
    int widest = 0;
    for (int i = 0; i < edtCertName->count(); ++i)
        widest = std::max(widest, edtCertName->fontMetrics().horizontalAdvance(edtCertName->itemText(i)));
    setMinimumWidth(std::clamp(widest + 100, 428, 1000));
    QDialog::showEvent(event);
    // Focus is set after the base class has shown the form, so the user can pick with the keyboard
    // at once.
    edtCertName->setFocus();
}

void TChooseSignerForm::edtCertNameChange()
{
    // Adding the first item makes its text current and enables the button, and the -1 index that
    // ChooseSigner sets afterwards gives empty text and disables it again.
    btnChoose->setEnabled(!edtCertName->currentText().isEmpty());
    edtCertName->setToolTip(edtCertName->currentText());
}

TEnterPasswordForm::TEnterPasswordForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EnterPasswordForm"));
    setWindowTitle(QStringLiteral("Введите пароль для доступа к личному ключу"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lblPassword = new QLabel(QStringLiteral("Пароль:"), this);
    lblPassword->setTextFormat(Qt::PlainText);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    btnOk = new QPushButton(QStringLiteral("Ввод"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto *root = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(lblPassword);
    row->addWidget(edtPassword, 1);
    root->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    setMinimumWidth(418);

    GuardedConnect(btnOk, &QPushButton::clicked, this, [this] { accept(); });
    GuardedConnect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Focus is set after the base class shows the form, so typing starts in the password field.
void TEnterPasswordForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    edtPassword->setFocus();
}

// ---------------------------------------------------------------------------------------------

TSignED::TSignED(QObject *AOwner) : QObject(AOwner), FContainerInfo(std::make_unique<TContainerInfo>()) {}

TSignED::~TSignED()
{
    wipe(Password);
}

// The kept description is dropped when its container name differs from the name held before this
// assignment, and then the new name is stored. SignStream makes a new description and fills it
// through GetContainerInfo whenever the two names differ.
void TSignED::setContainerNameAsContId(const QString &Value)
{
    if (FContainerInfo && FContainerInfo->ContainerName != FContainerNameAsContId)
        FContainerInfo.reset();
    FContainerNameAsContId = Value;
}

// Every signing path calls this first: without a signing core there is nothing to list containers
// with or to sign with.
void TSignED::CheckSimpleSignVerify() const
{
    if (!SimpleSignVerify)
        throw Exception(objectName() + QStringLiteral(": Не заданно свойство SimpleSignVerify "));
}

bool TSignED::SignBuffer(const QByteArray &msText, QByteArray &msSignature, TCertInfo *CertificateInfo,
                         TDateTime dtSigningTime)
{
    return SignStream(msText, msSignature, CertificateInfo, dtSigningTime);
}

bool TSignED::SignFile(const QString &sFileName, QByteArray &msSignature, TCertInfo *CertificateInfo,
                       TDateTime dtSigningTime)
{
    CheckSimpleSignVerify();
    QFile file(sFileName);
    // errno is reset so that a failed open which leaves it untouched reaches FileOpenErrorText as
    // 0, which that function then settles from the file's own state.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        throw Exception(FileOpenErrorText(sFileName, error));
    }
    // The whole file is read into memory, and a read error raises rather than signing part of the
    // content.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Не удается прочитать файл %1.").arg(sFileName));
    return SignStream(content, msSignature, CertificateInfo, dtSigningTime);
}

bool TSignED::SignStream(const QByteArray &msText, QByteArray &msSignature, TCertInfo *CertificateInfo,
                         TDateTime dtSigningTime)
{
    // The password serves this one signing only, whatever its outcome.
    struct TWipe
    {
        QString &text;
        // The guard is built before any check, so a throw from CheckSimpleSignVerify, a cancelled
        // dialog or a signing error all wipe Password on the way out.
        ~TWipe() { wipe(text); }
    } wipePassword{Password};

    CheckSimpleSignVerify();
    // The whole seconds the user spends in the dialogs move the signing time on.
    const auto clock = MillisecondsClock ? MillisecondsClock : [] { return steadyMilliseconds(); };
    // A zero signing time needs no clock, because the core then takes the current time itself.
    const qint64 started = dtSigningTime != 0 ? clock() : 0;

    if (!SilentMode) {
        // Outside SilentMode the signer is always chosen anew, replacing any container set by
        // name, and a cancel returns false with nothing signed.
        if (!ChooseSigner())
            return false;
        // A token key that needs no typed PIN (no login, or a PIN pad) is signed without asking.
        if (FContainerInfo && FContainerInfo->IsPasswordSet
            && (FContainerInfo->ProviderType == ServiceProviderType || FContainerInfo->PinRequired)
            && !EnterPassword(FContainerInfo->ContainerName))
            return false;
    }
    // In SilentMode the caller must have set the name through setContainerNameAsContId, and a
    // blank name raises.
    if (FContainerNameAsContId.trimmed().isEmpty())
        throw Exception(QStringLiteral("Не задано имя контейнера."));
    if (!FContainerInfo)
        FContainerInfo = std::make_unique<TContainerInfo>();
    // Service containers are not described again here, since their description comes only from the
    // listing. Other containers are described afresh when the kept description is for another
    // container name.
    if (FContainerInfo->ProviderType != ServiceProviderType && FContainerInfo->ContainerName != FContainerNameAsContId)
        SimpleSignVerify->GetContainerInfo(FContainerNameAsContId, *FContainerInfo, FContainerInfo->ProviderType);

    TDateTime signingTime = 0;
    if (dtSigningTime != 0)
        signingTime = dtSigningTime + double((clock() - started) / 1000) / 86400.0;
    // SignByCont raises on failure, so reaching the return means the signature was written.
    SimpleSignVerify->SignByCont(FContainerInfo.get(), Password, msText, msSignature, CertificateInfo, signingTime);
    return true;
}

// Lists only containers with a usable certificate, plus the service's certificates. A single entry
// is taken without a dialog. With several, service entries show their container name and the
// others their certificate's name, one line each. The entries stay in list order, so the combo box
// index is the list index.
bool TSignED::ChooseSigner()
{
    TContainerList list;
    SimpleSignVerify->GetContainerList(list, coListWithCert);
    if (list.empty())
        throw Exception(noSignerText());
    std::size_t chosen = 0;
    if (list.size() > 1) {
        TChooseSignerForm form(DialogParent ? DialogParent.data() : QApplication::activeWindow());
        for (const TContainerListEntry &entry : list) {
            const TContainerInfo &info = *entry.Info;
            form.edtCertName->addItem(
                CertNameOnOneLine(info.ProviderType == ServiceProviderType ? info.ContainerName : info.CertData().CertName));
        }
        form.edtCertName->setCurrentIndex(-1);
        if (form.exec() != QDialog::Accepted || form.edtCertName->currentIndex() < 0)
            return false;
        chosen = std::size_t(form.edtCertName->currentIndex());
    }
    // The name is read before the description is moved out of the local list, which is discarded
    // on return.
    FContainerNameAsContId = list[chosen].Info->ContainerName;
    FContainerInfo = std::move(list[chosen].Info);
    return true;
}

// Cancel wipes the typed text and leaves Password as it was. On accept the old Password is wiped
// before the new text replaces it, and then the edit's text is wiped.
bool TSignED::EnterPassword(const QString &ContainerName)
{
    TEnterPasswordForm form(DialogParent ? DialogParent.data() : QApplication::activeWindow());
    form.setWindowTitle(QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"").arg(CertNameOnOneLine(ContainerName)));
    if (form.exec() != QDialog::Accepted) {
        Secrets::WipeLineEdit(form.edtPassword);
        return false;
    }
    wipe(Password);
    Password = Secrets::OwnCopy(form.edtPassword->text());
    Secrets::WipeLineEdit(form.edtPassword);
    return true;
}
