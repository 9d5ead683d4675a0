#include "files/SaveBatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TSaveBatch::TFault &Fault()
{
    static TSaveBatch::TFault fault;
    return fault;
}

int Injected(TSaveStep step, const QString &path)
{
    const TSaveBatch::TFault &fault = Fault();
    return fault ? fault(step, path) : 0;
}

// Creates a new file `prefix` + "." + six random characters, with the permissions a new file of
// the user's gets. The file descriptor, or -1 with errno set.
int CreateTemporary(QByteArray &path, const QByteArray &prefix)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + '.';
        for (int i = 0; i < 6; ++i)
            path += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int WriteAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}

} // namespace

void TSaveBatch::SetFaultForTests(TFault fault)
{
    Fault() = std::move(fault);
}

int TSaveBatch::MakeFolder(const QString &folder, QString *failedPath)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The levels from the top down; those that exist are passed over.
    QStringList levels;
    for (QString level = path; !level.isEmpty() && level != QStringLiteral("/"); level = QFileInfo(level).path())
        levels.prepend(level);
    for (const QString &level : levels) {
        const QByteArray encoded = QFile::encodeName(level);
        struct stat st;
        if (::stat(encoded.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (failedPath)
                *failedPath = level;
            return ENOTDIR;
        }
        int error = Injected(TSaveStep::MakeFolder, level);
        if (!error && ::mkdir(encoded.constData(), 0777) != 0 && errno != EEXIST)
            error = errno;
        if (error) {
            if (failedPath)
                *failedPath = level;
            return error;
        }
    }
    return 0;
}

int TSaveBatch::SaveFile(const QString &path, const QByteArray &bytes, TSaveStep *failedStep)
{
    // A link is followed to the file it names, however many links lead there (a link to a file
    // not there yet names the file to make).
    QFileInfo target(path);
    for (int depth = 0; depth < 40 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    const QString folder = target.absolutePath();
    int mode = -1;
    struct stat st;
    if (::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &st) == 0) {
        // Replacing a file its owner keeps read-only would undo his choice.
        if (::access(QFile::encodeName(target.absoluteFilePath()).constData(), W_OK) != 0) {
            if (failedStep)
                *failedStep = TSaveStep::Create;
            return EACCES;
        }
        mode = int(st.st_mode & 07777);
    }
    TSaveBatch batch(folder);
    if (batch.add(target.fileName(), bytes, mode) == 0)
        batch.Commit();
    if (failedStep && batch.Error())
        *failedStep = batch.FailedStep();
    return batch.Error();
}

TSaveBatch::TSaveBatch(const QString &folder) : m_folder(QDir::cleanPath(folder))
{
    // Opened before any file is written, so that the flush reports every write error of the batch.
    m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        m_folderError = errno;
}

TSaveBatch::~TSaveBatch()
{
    if (!m_committed)
        removePending(0);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

int TSaveBatch::fail(TSaveStep step, int error)
{
    if (!m_error) {
        m_error = error;
        m_failedStep = step;
    }
    return error;
}

void TSaveBatch::removePending(std::size_t from)
{
    for (std::size_t i = from; i < m_files.size(); ++i)
        ::unlink(m_files[i].temporary.constData());
    m_files.resize(std::min(from, m_files.size()));
}

int TSaveBatch::Add(const QString &name, const QByteArray &bytes)
{
    return add(name, bytes, 0644);
}

int TSaveBatch::add(const QString &name, const QByteArray &bytes, int mode)
{
    if (m_error)
        return m_error;
    if (m_committed)
        return fail(TSaveStep::Create, EINVAL);
    const QString target = m_folder + u'/' + name;
    if (m_folderError)
        return fail(TSaveStep::Create, m_folderError);

    QByteArray temporary;
    int error = Injected(TSaveStep::Create, target);
    const int fd = error ? -1 : CreateTemporary(temporary, QFile::encodeName(m_folder + QStringLiteral("/.") + name));
    if (!error && fd < 0)
        error = errno;
    if (!error && mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0)
        error = errno;
    if (error) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.constData());
        }
        return fail(TSaveStep::Create, error);
    }

    TSaveStep step = TSaveStep::Write;
    error = WriteAll(fd, bytes);
    if (!error)
        error = Injected(TSaveStep::Write, target);
    // A file system that writes on close (a network one) reports its errors here.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (!error) {
        step = TSaveStep::Close;
        error = Injected(TSaveStep::Close, target);
        if (!error)
            error = closed;
    }
    if (error) {
        ::unlink(temporary.constData());
        return fail(step, error);
    }
    m_files.push_back({std::move(temporary), target});
    return 0;
}

int TSaveBatch::Commit()
{
    if (m_committed)
        return 0;
    m_committed = true;
    if (m_files.empty())
        return 0;

    // One pass writes every file's data out (and the file system's journal once), where a flush
    // per file would wait for the disk once per file. A file by itself is flushed alone: the pass
    // would also wait for whatever else the file system has to write.
    int error = Injected(TSaveStep::Flush, m_folder);
    if (!error && m_files.size() == 1) {
        const int fd = ::open(m_files.front().temporary.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            error = errno;
        if (fd >= 0)
            ::close(fd);
    } else if (!error && ::syncfs(m_folderFd) != 0) {
        error = errno;
    }
    if (error) {
        removePending(0);
        return fail(TSaveStep::Flush, error);
    }

    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const QByteArray encoded = QFile::encodeName(m_files[i].target);
        error = Injected(TSaveStep::Rename, m_files[i].target);
        if (!error && ::rename(m_files[i].temporary.constData(), encoded.constData()) != 0)
            error = errno;
        if (error) {
            removePending(i);
            return fail(TSaveStep::Rename, error);
        }
        m_saved << m_files[i].target;
    }
    m_files.clear();

    // The new names reach the disk too: after a crash a report is there under its name, whole.
    error = Injected(TSaveStep::SyncFolder, m_folder);
    if (!error && ::fsync(m_folderFd) != 0)
        error = errno;
    if (error)
        return fail(TSaveStep::SyncFolder, error);
    return 0;
}
