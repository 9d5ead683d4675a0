/*
 * Converts documents between raw bytes and base64 text using Qt's built-in codec. Every entry
 * point clears both outputs first, so a failed call leaves the output empty. Failures that stand
 * for a class of error prefix their message with that class name through errorOfType.
 * EncodeFileToBase64 reads the whole file and hands the bytes to EncodeMemoryStreamToBase64.
 */
#include "services/signing/Base64Converter.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Shared by both stream checks, so an empty encode input and an empty decode input report the same
// text.
QString streamReadError() { return QStringLiteral("Ошибка при считывании потока"); }

QString errorOfType(const char *className, const QString &message)
{
    return QStringLiteral("Тип ошибки ") + QString::fromLatin1(className) + QStringLiteral(": ") + message;
}

} // namespace

bool TBase64Converter::EncodePointerToBase64(const void *Input, qsizetype dwLength, QString &szBase64StringZ,
                                             QString &AErrorMessage)
{
    szBase64StringZ.clear();
    AErrorMessage.clear();
    // A null pointer with length 0 passes and yields empty text with true, unlike the stream
    // version, which rejects empty input.
    if (dwLength < 0 || (!Input && dwLength > 0)) {
        AErrorMessage = errorOfType("EInvalidPointer", QStringLiteral("Неверный указатель"));
        return false;
    }
    // fromRawData wraps the caller's bytes without copying; toBase64 then builds a new array, so
    // Input only has to live for this call.
    szBase64StringZ = QString::fromLatin1(
        QByteArray::fromRawData(static_cast<const char *>(Input), dwLength).toBase64());
    return true;
}

bool TBase64Converter::EncodeMemoryStreamToBase64(const QByteArray &InputMemoryStream, QString &szOutBase64String,
                                                  QString &AErrorMessage)
{
    szOutBase64String.clear();
    AErrorMessage.clear();
    if (InputMemoryStream.isEmpty()) {
        AErrorMessage = streamReadError();
        return false;
    }
    szOutBase64String = QString::fromLatin1(InputMemoryStream.toBase64());
    return true;
}

bool TBase64Converter::EncodeFileToBase64(const QString &strInPathToFie, QString &szOutBase64String,
                                          QString &AErrorMessage)
{
    szOutBase64String.clear();
    AErrorMessage.clear();
    // isFile is false for directories as well as for missing paths, so both get the not-found
    // text.
    if (!QFileInfo(strInPathToFie).isFile()) {
        AErrorMessage = QStringLiteral("Файл ") + strInPathToFie + QStringLiteral(" не найден");
        return false;
    }
    QFile file(strInPathToFie);
    if (!file.open(QIODevice::ReadOnly)) {
        AErrorMessage = errorOfType("EFOpenError", QStringLiteral("Не удается открыть файл \"%1\". %2")
                                                       .arg(strInPathToFie, file.errorString()));
        return false;
    }
    // An empty but readable file fails here with the stream read text, because
    // EncodeMemoryStreamToBase64 rejects zero bytes.
    return EncodeMemoryStreamToBase64(file.readAll(), szOutBase64String, AErrorMessage);
}

bool TBase64Converter::DecodeMemoryStreamFromBase64(const QByteArray &InputMemoryStream, QByteArray &OutputMemoryStream,
                                                    QString &AErrorMessage)
{
    OutputMemoryStream.clear();
    AErrorMessage.clear();
    if (InputMemoryStream.isEmpty()) {
        AErrorMessage = streamReadError();
        return false;
    }
    // In strict mode, any character outside the standard alphabet makes the result false instead
    // of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(InputMemoryStream, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        AErrorMessage = errorOfType("EConvertError", QStringLiteral("Текст не является base64"));
        return false;
    }
    OutputMemoryStream = *decoded;
    return true;
}
