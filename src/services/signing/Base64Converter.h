#pragma once

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the signing service's documents.
// Each call answers true, or false with a Russian error text and an empty output.

#include <QByteArray>
#include <QString>

class TBase64Converter
{
public:
    static bool EncodePointerToBase64(const void *Input, qsizetype dwLength, QString &szBase64StringZ,
                                      QString &AErrorMessage);
    // The whole stream; no bytes: "Ошибка при считывании потока".
    static bool EncodeMemoryStreamToBase64(const QByteArray &InputMemoryStream, QString &szOutBase64String,
                                           QString &AErrorMessage);
    // The whole file; a missing file: "Файл <path> не найден".
    static bool EncodeFileToBase64(const QString &strInPathToFie, QString &szOutBase64String, QString &AErrorMessage);
    // The base64 text held in the input, decoded into the output.
    static bool DecodeMemoryStreamFromBase64(const QByteArray &InputMemoryStream, QByteArray &OutputMemoryStream,
                                             QString &AErrorMessage);
};
