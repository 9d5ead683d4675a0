/*
 * Writes several files into one folder as one batch. Each Add writes its bytes to a hidden
 * temporary file beside the target. Commit flushes the file system once, renames every temporary
 * to its target, then syncs the folder so the new names persist. The first error is recorded with
 * its step and returned by every later Add, and a batch destroyed without Commit unlinks its
 * temporaries. A hook set with SetFaultForTests can make any step report a chosen error code for a
 * given path.
 */
#include "xls/XlsSaveBatch.h"

#include "xls/XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Function-local static: the hook exists on first use and is one for the whole process.
TXlsSaveBatch::TFault &Fault()
{
    static TXlsSaveBatch::TFault fault;
    return fault;
}

// The hook's error for this step and path, or 0 when no hook is set.
int Injected(TSaveStep step, const QString &path)
{
    const TXlsSaveBatch::TFault &fault = Fault();
    return fault ? fault(step, path) : 0;
}

// write may take fewer bytes than asked, so it loops until all are out; only EINTR is retried.
// Example: 10000 bytes, a first write of 4096, then 5904 left from the advanced pointer.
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

void TXlsSaveBatch::SetFaultForTests(TFault fault)
{
    Fault() = std::move(fault);
}

// Creates each missing level one at a time, so failedPath names the exact level that failed.
// Example: "/a/b/c" gives /a, /a/b, /a/b/c (the root is never made). An existing non-directory
// gives ENOTDIR, and EEXIST from mkdir counts as success.
int TXlsSaveBatch::MakeFolder(const QString &folder, QString *failedPath)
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

TXlsSaveBatch::TXlsSaveBatch(const QString &folder) : m_folder(QDir::cleanPath(folder))
{
    // Opened before any file is written, so that the flush reports every write error of the batch.
    m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        m_folderError = errno;
}

// An uncommitted batch leaves no temporaries behind.
TXlsSaveBatch::~TXlsSaveBatch()
{
    if (!m_committed)
        removePending(0);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// Keeps only the first error and its step; a later failure returns its own code without
// overwriting them.
int TXlsSaveBatch::fail(TSaveStep step, int error)
{
    if (!m_error) {
        m_error = error;
        m_failedStep = step;
    }
    return error;
}

// Temporaries before `from` are kept in the list; in Commit they have already been renamed.
void TXlsSaveBatch::removePending(std::size_t from)
{
    for (std::size_t i = from; i < m_files.size(); ++i)
        ::unlink(m_files[i].temporary.constData());
    m_files.resize(std::min(from, m_files.size()));
}

int TXlsSaveBatch::Add(const QString &name, const TXlsWorkbook &book)
{
    return Add(name, book.FileBytes());
}

// After any error every Add returns that error without writing, and after Commit it fails with
// EINVAL.
int TXlsSaveBatch::Add(const QString &name, const QByteArray &bytes)
{
    if (m_error)
        return m_error;
    if (m_committed)
        return fail(TSaveStep::Create, EINVAL);
    const QString target = m_folder + u'/' + name;
    if (m_folderError)
        return fail(TSaveStep::Create, m_folderError);

    // Hidden name in the target's own folder, so the later rename stays on one file system;
    // mkostemp replaces the X's in place, hence the writable buffer.
    QByteArray temporary = QFile::encodeName(m_folder + QStringLiteral("/.") + name + QStringLiteral(".XXXXXX"));
    int error = Injected(TSaveStep::Create, target);
    const int fd = error ? -1 : ::mkostemp(temporary.data(), O_CLOEXEC);
    if (!error && fd < 0)
        error = errno;
    // mkstemp makes the file private; a report is an ordinary document of its owner's.
    if (!error && ::fchmod(fd, 0644) != 0)
        error = errno;
    if (error) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.constData());
        }
        return fail(TSaveStep::Create, error);
    }

    // Tracks which step a failure is reported as: Write, or Close once the write succeeded.
    TSaveStep step = TSaveStep::Write;
    error = WriteAll(fd, bytes);
    if (!error)
        error = Injected(TSaveStep::Write, target);
    // A file system that writes on close (a network one) reports its errors here.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    // A write error wins over a close error; the descriptor is closed either way.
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

// Runs once: a second call returns 0 and does nothing.
int TXlsSaveBatch::Commit()
{
    if (m_committed)
        return 0;
    m_committed = true;
    if (m_files.empty())
        return 0;

    // One pass writes every file's data out (and the file system's journal once), where a flush
    // per file would wait for the disk once per file.
    int error = Injected(TSaveStep::Flush, m_folder);
    // m_folderFd is open here: with a folder error no Add succeeds, so m_files would be empty.
    if (!error && ::syncfs(m_folderFd) != 0)
        error = errno;
    // Nothing is renamed yet, so every temporary is removed.
    if (error) {
        removePending(0);
        return fail(TSaveStep::Flush, error);
    }

    // Renamed in the order added; when file i fails, files before i keep their names (in m_saved),
    // and temporaries from i on are removed.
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
    // The renamed files stay in place when only this sync fails.
    if (error)
        return fail(TSaveStep::SyncFolder, error);
    return 0;
}
