#pragma once

// The modal sign-in form: three ways to sign in (electronic signature, identity card, password),
// one attempt at a time on a worker of the chosen way, "Отмена" abandoning an attempt at once.
// The certificates of the signature way are listed on a thread of their own while the box shows
// a placeholder, so a slow local signing service never freezes the form.

#include "services/login/ClientLoginThreadDS.h"
#include "soap/Transport.h"

#include "Exception.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QFont;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TServiceThread;

enum TLoginMode { lmUndefined, lmPassword, lmEDS, lmIDCard };

// What the enablement of "Войти в торговую систему" depends on.
struct TLoginInputsState
{
    TLoginMode Mode = lmUndefined;
    bool LoginInProcess = false;
    QString UserName;
    QString Password;
    bool CertificateSelected = false;
    bool ContainerPasswordHidden = true;
    QString ContainerPassword;
};

// Whether the inputs of the mode are enough for a sign-in.
bool IsEnoughDataToLogin(const TLoginInputsState &state);
// Whether the mode has a worker to sign in with (every defined mode).
bool LoginModeAvailable(TLoginMode mode);
// The lines the closed certificate box shows a name on: word-wrapped to `width` in `font`, at
// most maxLines of them, the last one ending in "…" when the name needs more.
QStringList CertificateBoxLines(const QString &text, const QFont &font, int width, int maxLines);

class TfmClientLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TfmClientLogin(QWidget *parent = nullptr);
    ~TfmClientLogin() override;

    // Inputs, set before the form is shown.
    QString FSoftwareID;
    QString FVersion;
    QString FLoginURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    TTransportOptions FTransportOptions; // network and TLS settings; the proxy is taken from above
    QString FSystemProxy;                 // used when FProxy is empty
    TSigningServiceSettings FSigningSettings = DefaultSigningServiceSettings();

    // Results, valid when the form closed with Accepted.
    const QString &SessionKey() const { return FSessionKey; }
    int TraderID() const { return FTraderID; }
    int FirmID() const { return FFirmID; }
    int Role() const { return FRole; }

    TLoginMode LoginMode() const { return FLoginMode; }
    bool IsLoginInProcess() const { return FIsLoginInProcess; }
    // The sign-in attempt's worker while it runs (null before, and once it has answered).
    TServiceThread *LoginThread() const { return FLoginThread; }
    // Whether the certificate listing runs.
    bool IsListingCertificates() const { return !FListThread.isNull(); }

    void CorrectInterface();
    void CheckIsEnoughDataToLogin();
    void RefreshCertificatesList();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    // What lists the certificates of the signature mode (run on the listing thread, so it must
    // not touch the form): by default the signing core with FSigningSettings.
    virtual TCertificateLister GetContainerList();

private:
    void FormActivate();
    void SelectMode(TLoginMode mode);
    void ClearCertificatesList();
    void ComboBoxLoginByEDSCertificateIDChange();
    void ButtonLoginClick();
    void SetLoginInProcess(bool Value);
    void SupplyPasswordInputs(QString &Login, QString &Password, QString &SoftwareID, QString &Version,
                              QString &LoginURL, QString &Proxy, QString &ProxyUserName, QString &ProxyPassword);
    void SupplyEDSInputs(TContainerInfo &ContainerInfo, QString &Password, QString &SoftwareID, QString &Version,
                         QString &LoginURL, QString &Proxy, QString &ProxyUserName, QString &ProxyPassword);
    void SupplyIDCardInputs(QString &SoftwareID, QString &Version, QString &LoginURL, QString &Proxy,
                            QString &ProxyUserName, QString &ProxyPassword);
    void ReceiveCertificates(TCertificateList &List);
    void ReceiveCertificatesError();
    // A refresh asked for while the listing ran: once that listing has gone, the list is made
    // again (true), instead of showing the answer.
    bool RelistIfAsked();
    void ReceiveData(const QString &SessionKey, int TraderID, int FirmID, int Role);
    void ReceiveError(const Exception &ErrorObject, int ErrorCode);
    void AbandonLogin();
    // Overwrites what the two password edits hold and empties them.
    void WipePasswordEdits();
    bool CertificateSelected() const;

    // Stored-form controls.
    QFrame *PanelDecision = nullptr;
    QPushButton *ButtonLogin = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QFrame *PanelLoginByEDS = nullptr;
    QRadioButton *RadioButtonLoginByEDS = nullptr;
    QToolButton *ButtonRefreshCertificateList = nullptr;
    QLabel *LabelLoginByEDSCertificatePassword = nullptr;
    QComboBox *ComboBoxLoginByEDSCertificateID = nullptr;
    QLabel *LabelLoginByEDSCertificateID = nullptr;
    QLineEdit *EditLoginByEDSCertificatePassword = nullptr;
    QFrame *PanelLoginByPassword = nullptr;
    QRadioButton *RadioButtonLoginByPassword = nullptr;
    QLabel *LabelLoginByPasswordUserName = nullptr;
    QLineEdit *EditLoginByPasswordUserName = nullptr;
    QLabel *LabelLoginByPasswordUserPassword = nullptr;
    QLineEdit *EditLoginByPasswordUserPassword = nullptr;
    QFrame *PanelLoginByIDCard = nullptr;
    QRadioButton *RadioButtonLoginByIDCard = nullptr;
    QLabel *LabelLoginByIDCardHeader = nullptr;
    QLabel *LabelLoginByIDCardUL1 = nullptr;
    QLabel *LabelLoginByIDCardUL2 = nullptr;
    QLabel *LabelLoginByIDCardUL2Desc = nullptr;
    QLabel *ImageCardReader = nullptr;
    QLabel *ImageCardReaderDisabled = nullptr;

    TLoginMode FLoginMode = lmUndefined;
    bool FIsInEditMode = false;
    TCertificateList FCertificatesList;
    QString FSessionKey;
    int FTraderID = 0;
    int FFirmID = 0;
    int FRole = 0;
    bool FIsLoginInProcess = false;
    bool FActivated = false;
    QPointer<TServiceThread> FLoginThread; // the attempt in progress
    QPointer<TServiceThread> FListThread;  // the certificate listing in progress
    bool FRelistAsked = false;             // a refresh came while it ran
};

// Shows the sign-in form modally. Returns true when the trader signed in; the four results are
// then filled (they are cleared first in any case). An empty LoginURL or SoftwareID is reported
// in a box captioned Caption and gives false. `options`: the network and TLS settings;
// `systemProxy`: the proxy used when Proxy is empty.
bool ShowClientLogin(const QString &Caption, const QString &SoftwareID, const QString &LoginURL, const QString &Proxy,
                     const QString &ProxyUserName, const QString &ProxyPassword, QString &SessionKey, int &TraderID,
                     int &FirmID, int &Role, const TTransportOptions &options = {}, const QString &systemProxy = {});
