#pragma once

// Signing with the identity card through the local card service: the data is posted as
// {"data": ...} and the reply {"error": code, "sig": signature} gives the signature or the code of
// a failure, raised with its Russian text.

#include <QString>

#include <exception>

// The card service's address when none is configured.
inline constexpr const char *DefaultIdCardReaderURL = "http://127.0.0.1:8084/sign_kta_cms";

// The success code of the card service (hexadecimal 9000).
inline constexpr int IdCardSuccessCode = 36864;

// The longest reply body taken from the card service when the caller names no other, as from the
// signing service: a longer one is refused as soon as it is announced or grows past it.
inline constexpr qint64 IdCardMaxReplySize = 64 * 1024 * 1024;

// "Не удалось получить выработанную подпись", the head of every failure that is not the service's
// own error code.
QString IdCardNoSignatureText();

class TIDCardOperation
{
public:
    // aMaxReplySize: the longest reply body taken (bytes; 0 or less means IdCardMaxReplySize).
    explicit TIDCardOperation(const QString &aIdCardReaderUrl, qint64 aMaxReplySize = IdCardMaxReplySize)
        : fIdCardReaderUrl(aIdCardReaderUrl), fMaxReplySize(aMaxReplySize)
    {
    }

    // aSignature: the "sig" text as the service sent it. Raises Exception with the text to show.
    void SignStringIdCard(const QString &aData, QString &aSignature);

private:
    QString fIdCardReaderUrl;
    qint64 fMaxReplySize;
};

// The signature of a card service's reply body, or an Exception with the text to show
// (EConvertError for an "error" that is not an integer).
QString IdCardSignatureFromReply(const QString &reply);

// The text raised for a card service's error code (an unknown code included).
QString IdCardErrorText(int code);

// The error an IdCardSignString call raises for `error`: an Exception as it is; anything else
// (out of memory, a library's own error) as "Не удалось получить выработанную подпись: <reason>".
std::exception_ptr IdCardSignFailure(std::exception_ptr error);

// Clears aSignature and signs aData (the base64 text of the content). Errors pass to the caller,
// every one of them an Exception with a text to show (IdCardSignFailure). A reply body longer than
// aMaxReplySize is refused with "...: ответ службы идентификационной карты больше <size>".
void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl,
                      qint64 aMaxReplySize = IdCardMaxReplySize);
