/*
 * Checks the two required settings and, when both are set, hands every setting and a proxy to the
 * waiting form.
 */
#include "services/msgboard/MessageBoard.h"

#include "services/msgboard/BackgroundForm.h"
#include "services/pathloader/BrowserProxy.h"

TMessageBoard::TMessageBoard(QObject *AOwner, std::function<QString()> systemProxy)
    : QObject(AOwner), FSystemProxy(std::move(systemProxy))
{
}

QString TMessageBoard::About() const
{
    return QStringLiteral("KVRA MessageBoard v1.01");
}

void TMessageBoard::SetAbout(const QString &)
{
}

bool TMessageBoard::Execute()
{
    FErrorMessage.clear();
    // URL is checked before SoftwareID, so when both are empty only the URL message is kept.
    if (URL.isEmpty())
        FErrorMessage = QStringLiteral("Не задан путь подключения");
    else if (SoftwareID.isEmpty())
        FErrorMessage = QStringLiteral("Не задан идентификатор приложения");
    else
        ShowMessageBoardWaiting(Caption, SoftwareID, URL, Proxy, ProxyUserName, ProxyPassword, TransportOptions,
                                FSystemProxy ? FSystemProxy() : GetIEProxy());
    return false;
}
