#include "services/signing/IdCardOperation.h"

#include "services/signing/IdCardPostRequestManager.h"

void TIDCardOperation::SignStringIdCard(const QString &aData, QString &aSignature)
{
    aSignature.clear();
    TIdCardPostRequestManager manager(fIdCardReaderUrl);
    QString response;
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:") + aData, response);
    aSignature = IdCardSignatureFromReply(response);
}

void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl)
{
    aSignature.clear();
    TIDCardOperation operation(aIdCardReaderUrl);
    operation.SignStringIdCard(aData, aSignature);
}
