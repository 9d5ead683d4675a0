#pragma once

// Where the client keeps secrets (the proxy password): the desktop's secret service through
// QtKeychain. The settings use it through ISecretStore so that tests can put an in-memory store
// in its place. No secret is ever logged.

#include <QMap>
#include <QString>

class ISecretStore
{
public:
    enum class TStatus {
        Ok,
        NotFound,    // the store works and holds nothing under the key
        Unavailable, // no secret service, access refused, or no answer in time
    };

    virtual ~ISecretStore() = default;
    virtual TStatus read(const QString &key, QString &secret) = 0;
    virtual TStatus write(const QString &key, const QString &secret) = 0;
    // Removing a key that is not there is Ok.
    virtual TStatus remove(const QString &key) = 0;
};

// The desktop's secret service (Secret Service / KWallet over D-Bus). QtKeychain's jobs are
// asynchronous; each call waits for its job in a local event loop (user input excluded) for at
// most `timeoutMs`, so a missing or hung service costs seconds, not the program. A job that did
// not answer in time is left to delete itself when it ends.
class TQtKeychainStore : public ISecretStore
{
public:
    explicit TQtKeychainStore(QString service, int timeoutMs = 3000);

    TStatus read(const QString &key, QString &secret) override;
    TStatus write(const QString &key, const QString &secret) override;
    TStatus remove(const QString &key) override;

private:
    QString m_service;
    int m_timeoutMs;
};

// For tests and for running without a secret service: secrets in memory. `available` false
// makes every call answer Unavailable.
class TMemorySecretStore : public ISecretStore
{
public:
    TStatus read(const QString &key, QString &secret) override;
    TStatus write(const QString &key, const QString &secret) override;
    TStatus remove(const QString &key) override;

    bool available = true;
    QMap<QString, QString> secrets;
    int calls = 0;
};
