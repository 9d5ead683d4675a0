#pragma once

// A key and a self-signed certificate made for one test run, written as PEM files and as a
// PKCS#12 file into a temporary folder: nothing binary lives in the repository.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

struct TestIdentity {
    QTemporaryDir dir;
    QString keyFile, certFile, pkcs12File;
    QByteArray certDer;
    QString pkcs12Password = QStringLiteral("p12-пароль");
    bool ok = false;

    // commonName and organization in UTF-8; the certificate is valid from yesterday for a year
    // (or ended yesterday when expired).
    explicit TestIdentity(const char *commonName = "Иванов Иван Иванович", const char *organization = "ООО \"Зерно\"",
                          bool expired = false);
};

// Whether der is a detached CMS signature of content by the certificate certDer.
bool VerifyDetachedCms(const QByteArray &der, const QByteArray &content, const QByteArray &certDer);
