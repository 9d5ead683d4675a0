#pragma once

// The connection dialog of the connection-path loader: while a worker asks the connection-path
// service it shows an animated picture and "Идет соединение с КВРА"; the user can abort, retry
// and (when allowed) edit or import the proxy. An error shows its text and a recommendation in
// the tips box, whose only links are the service address and the support mail the dialog builds.
//
// Modes: 0 connecting, 1 aborted by the user, 2 error.

#include "services/pathloader/BrowserProxy.h"
#include "soap/Transport.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QPushButton;
class QTimer;
class QToolButton;
class TPathLoaderThread;
class TRichEditURL;

// What the dialog takes from its surroundings; tests replace parts of it.
struct TPathLoaderEnvironment
{
    // Time-outs and TLS of the worker's SOAP client (the proxy comes from the dialog).
    TTransportOptions transportOptions;
    // Where the browsers' proxy settings and the system proxy are read from.
    BrowserEnvironment browser = BrowserEnvironment::current();
    // Opens a link of the tips box; empty: the desktop's handler.
    std::function<void(const QUrl &)> openURL;
};

class TfmPathLoaderConnection : public QDialog
{
    Q_OBJECT

public:
    explicit TfmPathLoaderConnection(TPathLoaderEnvironment environment = {}, QWidget *parent = nullptr);
    ~TfmPathLoaderConnection() override;

    // The support service's address used in the tips (an installation value).
    static QString SupportMail();

    quint8 ShowMode() const { return FShowMode; }
    QString StatusMessage() const { return FStatusMessage; }
    int ErrorCode() const { return FErrorCode; }
    QString ErrorMessage() const { return FErrorMessage; }
    QString SystemProxy() const { return FSystemProxy; }
    QString DefaultProxy() const { return FDefaultProxy; }
    bool IsInProcess() const { return InProcess; }

    void SetShowMode(quint8 Mode);
    void SetStatusMessage(const QString &Value);

    // Stored-form controls.
    QWidget *pnlInfo = nullptr;
    QWidget *pnlStatus = nullptr;
    QWidget *pnlTips = nullptr;
    QWidget *pnlAction = nullptr;
    QWidget *pnlProxy = nullptr;
    QLabel *imgConnection = nullptr;
    QLabel *imgAbort = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *btnAbort = nullptr;
    QPushButton *btnTryAgain = nullptr;
    QGroupBox *gbProxy = nullptr;
    QLabel *lblProxyServer = nullptr;
    QLabel *lblProxyUser = nullptr;
    QLabel *lblProxyPassword = nullptr;
    QLineEdit *edtProxyServer = nullptr;
    QLineEdit *edtProxyUser = nullptr;
    QLineEdit *edtProxyPassword = nullptr;
    QTimer *tmrDelay = nullptr;
    QToolButton *btnImportProxy = nullptr;
    QMenu *pmnuProxy = nullptr;
    QAction *miOpera = nullptr;
    QAction *miFirefox = nullptr;
    QAction *miChrome = nullptr;
    QAction *miSafari = nullptr;
    QAction *miIE = nullptr;
    QLabel *imgError = nullptr;
    TRichEditURL *redtTips = nullptr;

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend bool ShowPathLoaderConnection(const QString &, const QString &, int, const QString &, const QString &,
                                         bool, QString &, QString &, QString &, QString &, QString &, QString &,
                                         const TPathLoaderEnvironment &);

    void FormCreate();
    void BuildControls();
    void miBrowserClick(QAction *item);
    void btnAbortClick();
    void btnImportProxyClick();
    void btnTryAgainClick();
    void tmrDelayTimer();

    // The worker's callbacks.
    void SupplyInputs(QString &APathLoaderURL, QString &AProxy, QString &AProxyUserName, QString &AProxyPassword,
                      QString &SoftwareID, QString &MenuID);
    void ReceiveData(const QString &MenuList, const QString &PathList);
    void ReceiveError(const std::exception &ErrorObject, int ErrorCode);

    void ClearResults();
    void ShowTips();
    void FitTips();
    void StartConnection();
    void KillConnectionThread();
    void redtTipsURLClick(const QString &URL);
    void OpenURL(const QUrl &url);
    QString FirstAddress() const;

    TPathLoaderEnvironment FEnvironment;
    QMovie *FMovie = nullptr;
    QPointer<TPathLoaderThread> FThread;
    bool FCentred = false;

    bool InProcess = false;
    quint8 FShowMode = 0;
    QString FStatusMessage;
    int FErrorCode = 0;
    QString FSystemProxy;
    QString FDefaultProxy;
    bool FAllowSetProxy = false;
    QStringList FPathLoaderURL;
    QString FSoftwareID;
    QString FMenuID;
    QString FMenuList;
    QString FPathList;
    QString FErrorMessage;
};

// Shows the connection dialog modally. True when the service returned data: Menu and Paths hold
// its answer and the proxy triple the dialog's values (an empty Proxy standing for the system
// proxy). False when the dialog was closed; ErrorMessage then holds the error shown, if any.
bool ShowPathLoaderConnection(const QString &Caption, const QString &URLs, int ConnectionDelay,
                              const QString &SoftwareID, const QString &MenuID, bool AllowSetProxy, QString &Proxy,
                              QString &ProxyUserName, QString &ProxyPassword, QString &Menu, QString &Paths,
                              QString &ErrorMessage, const TPathLoaderEnvironment &environment = {});
