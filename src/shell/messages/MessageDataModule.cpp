/*
 * Each method makes one server call through Invoke, passing a lambda that gets the client together
 * with the error text and error code slots. The answer is written by reference into a local that
 * starts empty, and that local is returned.
 */
#include "shell/messages/MessageDataModule.h"

QString TMessageDataModule::GetAllTraders()
{
    QString response;
    Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) { s.GetAllTraders(response, errMsg, errCode); });
    return response;
}

QString TMessageDataModule::GetActiveTraders()
{
    QString response;
    Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) { s.GetActiveTraders(response, errMsg, errCode); });
    return response;
}

QString TMessageDataModule::ReceiveMessage(int AMsgID)
{
    QString response;
    Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) { s.ReceiveMessage(response, AMsgID, errMsg, errCode); });
    return response;
}

bool TMessageDataModule::SendMessage(int AIDTo, const QString &AMsgText, int &AIDMsg)
{
    // Gives back Invoke's result unchanged; AIDMsg is written by the server call.
    return Invoke(
        [&](IZemoServer &s, QString &errMsg, int &errCode) { s.SendMessage(AIDTo, AMsgText, AIDMsg, errMsg, errCode); });
}

QString TMessageDataModule::GetMessageTempl(const QString &ASoftwareID)
{
    QString response;
    Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) {
        s.GetMessageTempl(response, ASoftwareID, errMsg, errCode);
    });
    return response;
}

int TMessageDataModule::GetCountNewMsg(int AMsgID)
{
    int count = 0;
    // Without the explicit 0, a failed call would return whatever the count held at that point.
    if (!Invoke([&](IZemoServer &s, QString &errMsg, int &errCode) { s.GetCountNewMsg(AMsgID, count, errMsg, errCode); }))
        return 0;
    return count;
}
