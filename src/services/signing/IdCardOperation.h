#pragma once

// Signing with the identity card through the local card service: the data is posted as
// {"data": ...} and the reply {"error": code, "sig": signature} gives the signature or the code of
// a failure, raised with its Russian text.

#include <QString>

// The card service's address when none is configured.
inline constexpr const char *DefaultIdCardReaderURL = "http://127.0.0.1:8084/sign_kta_cms";

// The success code of the card service (hexadecimal 9000).
inline constexpr int IdCardSuccessCode = 36864;

class TIDCardOperation
{
public:
    explicit TIDCardOperation(const QString &aIdCardReaderUrl) : fIdCardReaderUrl(aIdCardReaderUrl) {}

    // aSignature: the "sig" text as the service sent it. Raises Exception with the text to show.
    void SignStringIdCard(const QString &aData, QString &aSignature);

private:
    QString fIdCardReaderUrl;
};

// The signature of a card service's reply body, or an Exception with the text to show
// (EConvertError for an "error" that is not an integer).
QString IdCardSignatureFromReply(const QString &reply);

// The text raised for a card service's error code (an unknown code included).
QString IdCardErrorText(int code);

// Clears aSignature and signs aData (the base64 text of the content); errors pass to the caller.
void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl);
