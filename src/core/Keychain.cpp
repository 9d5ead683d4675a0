/*
 * Implements the two secret stores. TQtKeychainStore runs one QtKeychain job per call. runJob
 * waits for that job synchronously, up to the time-out, and statusOf turns the job's error into a
 * status. A job that times out gives Unavailable and is left to delete itself. TMemorySecretStore
 * keeps secrets in a map and counts every call.
 */
#include "core/Keychain.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

using TStatus = ISecretStore::TStatus;

// Starts `job` and waits for it at most `timeoutMs`. Returns false on time-out; the job then
// deletes itself whenever it finishes (its backend may still call back into it).
bool runJob(QKeychain::Job *job, int timeoutMs)
{
    // Auto-delete is off so that the job outlives its finished signal; the caller can then read
    // its error and data and delete it itself.
    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // If the job already finished inside start(), the loop is skipped; otherwise exec would block
    // for the whole time-out.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // On time-out, the signal is cut from the stack-local loop and flag so that a late finish
    // cannot touch them after return.
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
    }
    return finished;
}

TStatus statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return TStatus::Ok;
    case QKeychain::EntryNotFound:
        return TStatus::NotFound;
    // Any error other than a missing entry, such as refused access, counts as Unavailable.
    default:
        return TStatus::Unavailable;
    }
}

} // namespace

TQtKeychainStore::TQtKeychainStore(QString service, int timeoutMs) : m_service(std::move(service)), m_timeoutMs(timeoutMs)
{
}

ISecretStore::TStatus TQtKeychainStore::read(const QString &key, QString &secret)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    if (!runJob(job, m_timeoutMs))
        return TStatus::Unavailable;
    const TStatus status = statusOf(job->error());
    if (status == TStatus::Ok)
        secret = job->textData();
    job->deleteLater();
    return status;
}

ISecretStore::TStatus TQtKeychainStore::write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    if (!runJob(job, m_timeoutMs))
        return TStatus::Unavailable;
    const TStatus status = statusOf(job->error());
    job->deleteLater();
    // "Not found" cannot be the answer to a write; anything but success means not stored.
    return status == TStatus::Ok ? TStatus::Ok : TStatus::Unavailable;
}

ISecretStore::TStatus TQtKeychainStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    if (!runJob(job, m_timeoutMs))
        return TStatus::Unavailable;
    const TStatus status = statusOf(job->error());
    job->deleteLater();
    // Deleting an absent key reports Ok, as the interface requires.
    return status == TStatus::NotFound ? TStatus::Ok : status;
}

ISecretStore::TStatus TMemorySecretStore::read(const QString &key, QString &secret)
{
    // Calls refused as unavailable are counted too.
    ++calls;
    if (!available)
        return TStatus::Unavailable;
    const auto it = secrets.constFind(key);
    if (it == secrets.cend())
        return TStatus::NotFound;
    secret = *it;
    return TStatus::Ok;
}

ISecretStore::TStatus TMemorySecretStore::write(const QString &key, const QString &secret)
{
    ++calls;
    if (!available)
        return TStatus::Unavailable;
    // A second write under the same key replaces the first.
    secrets.insert(key, secret);
    return TStatus::Ok;
}

ISecretStore::TStatus TMemorySecretStore::remove(const QString &key)
{
    ++calls;
    if (!available)
        return TStatus::Unavailable;
    // Removing an absent key leaves the map unchanged and still returns Ok.
    secrets.remove(key);
    return TStatus::Ok;
}
