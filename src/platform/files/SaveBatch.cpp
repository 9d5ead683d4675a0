#include "files/SaveBatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

bool &UnnamedAllowed()
{
    static bool allowed = true;
    return allowed;
}

// A file without a name takes one through its entry under /proc/self/fd; without /proc it could
// never be named.
bool UnnamedFilesUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable && UnnamedAllowed();
}

// The most files without a name a batch holds open: well below the process's limit of open files,
// since a batch of every listed deal may hold hundreds. The rest go under temporary names.
int MaxUnnamedOpen()
{
    static const int most = [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 256;
        return int(std::min<rlim_t>(256, limit.rlim_cur / 4));
    }();
    return most;
}

constexpr int RandomLength = 6;

bool IsRandomLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

QByteArray RandomLetters()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray text;
    for (int i = 0; i < RandomLength; ++i)
        text += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return text;
}

// Creates a new file `prefix` + six random characters, with the permissions a new file of the
// user's gets. The file descriptor, or -1 with errno set.
int CreateTemporary(QByteArray &path, const QByteArray &prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + RandomLetters();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Links the file without a name open as `fd` in as `path` + six random characters. 0 or an errno.
int LinkTemporary(int fd, QByteArray &path, const QByteArray &prefix)
{
    char source[40];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + RandomLetters();
        if (::linkat(AT_FDCWD, source, AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) {
            path.clear();
            return errno;
        }
    }
    path.clear();
    return EEXIST;
}

// Which machine and which of its boots wrote a temporary file: eight hexadecimal digits of each,
// sixteen in all. The machine's digits come from its installation's id and its host name (two
// machines sharing a folder differ in one of them, also two copies of one installation), the
// boot's from the id the kernel draws at each boot, so that a process id used again after a
// reboot is not taken for the one that wrote the file.
constexpr int MarkLength = 16;
constexpr int MachinePartLength = 8;

QByteArray HashDigits(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(MachinePartLength);
}

const QByteArray &OwnMark()
{
    static const QByteArray mark = HashDigits(QSysInfo::machineUniqueId() + '\n' + QSysInfo::machineHostName().toUtf8())
                                   + HashDigits(QSysInfo::bootUniqueId());
    return mark;
}

bool IsMarkDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A temporary name "." + name + "." + mark + "." + pid + "-" + six random characters, taken apart;
// an older one without the mark ("." + name + "." + pid + "-" + six) has an empty mark.
struct TTemporaryName
{
    bool temporary = false;
    QByteArray mark;
    qint64 pid = -1;
};

TTemporaryName ParseTemporaryName(const char *entry)
{
    TTemporaryName out;
    const std::size_t length = std::strlen(entry);
    // ".", a name, ".", a pid, "-" and the random characters
    if (length < 5 + RandomLength || entry[0] != '.')
        return out;
    for (std::size_t i = length - RandomLength; i < length; ++i)
        if (!IsRandomLetter(entry[i]))
            return out;
    std::size_t at = length - RandomLength - 1;
    if (entry[at] != '-')
        return out;
    qint64 pid = 0;
    int digits = 0;
    while (at > 0 && entry[at - 1] >= '0' && entry[at - 1] <= '9') {
        --at;
        ++digits;
    }
    if (digits == 0 || digits > 9 || at < 3 || entry[at - 1] != '.')
        return out;
    for (int i = 0; i < digits; ++i)
        pid = pid * 10 + (entry[at + std::size_t(i)] - '0');
    if (pid <= 0)
        return out;
    out.temporary = true;
    out.pid = pid;
    // The mark, where a name of one character at least stands before it.
    const std::size_t dot = at - 1;
    if (dot >= std::size_t(MarkLength) + 3 && entry[dot - MarkLength - 1] == '.') {
        const char *mark = entry + dot - MarkLength;
        if (std::all_of(mark, mark + MarkLength, IsMarkDigit))
            out.mark = QByteArray(mark, MarkLength);
    }
    return out;
}

bool ProcessRunning(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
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

// Whether the file system holding `path` (or the nearest folder above it that exists) has no
// entries left for new files and folders.
bool NoEntriesLeft(const QString &path)
{
    QString at = path;
    while (!at.isEmpty()) {
        struct statvfs fs;
        if (::statvfs(QFile::encodeName(at).constData(), &fs) == 0)
            return fs.f_files > 0 && fs.f_favail == 0;
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    return false;
}

} // namespace

QString SaveErrorText(int errorCode, const QString &where)
{
    // The reasons a trader can act on, by errno.
    static const struct
    {
        int error;
        const char *reason;
    } kReasons[] = {
        {EDQUOT, "превышена дисковая квота"},
        {EFBIG, "файл больше, чем разрешено записывать"},
        {EACCES, "нет прав на запись в папку или файл"},
        {EPERM, "нет прав на запись в папку или файл"},
        {EROFS, "диск доступен только для чтения"},
        {EISDIR, "на месте файла находится папка с тем же именем"},
        {ENOENT, "папка для файла не найдена"},
        {ENOTDIR, "на месте папки находится файл с тем же именем"},
        {ENAMETOOLONG, "слишком длинное имя файла"},
        {EIO, "ошибка ввода-вывода"},
        {EMFILE, "открыто слишком много файлов"},
        {ENFILE, "открыто слишком много файлов"},
    };
    if (errorCode == ENOSPC)
        return !where.isEmpty() && NoEntriesLeft(where)
                   ? QStringLiteral("на диске не осталось места для новых файлов и папок (исчерпаны индексные "
                                    "дескрипторы файловой системы)")
                   : QStringLiteral("недостаточно места на диске");
    for (const auto &[error, reason] : kReasons)
        if (error == errorCode)
            return QString::fromUtf8(reason);
    return QStringLiteral("системная ошибка %1 (%2)").arg(errorCode).arg(QString::fromLocal8Bit(std::strerror(errorCode)));
}

void TSaveBatch::SetFaultForTests(TFault fault)
{
    Fault() = std::move(fault);
}

void TSaveBatch::SetUnnamedFilesForTests(bool allowed)
{
    UnnamedAllowed() = allowed;
}

QString TSaveBatch::MachineMark()
{
    return QString::fromLatin1(OwnMark());
}

QString TSaveBatch::TemporaryPrefix(const QString &name, qint64 pid, const QString &mark)
{
    return u'.' + name + u'.' + mark + u'.' + QString::number(pid) + u'-';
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
    else
        removeLeftovers();
}

// A temporary file of a process that no longer runs was left by a kill or a crash in the middle of
// a save: it would stay hidden and unused for ever. Only this machine's are looked at: on a folder
// several machines share, a process id says nothing of another machine's processes, and its file
// may be a save under way there. Of this machine's, one of an earlier boot is always a leftover;
// one of this boot is while its process does not run (one that runs is a save under way). A name
// without the machine's mark, as older versions wrote them, may be any machine's and stays.
void TSaveBatch::removeLeftovers()
{
    const int listing = ::dup(m_folderFd);
    if (listing < 0)
        return;
    DIR *folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return;
    }
    const QByteArray &own = OwnMark();
    const qint64 self = qint64(::getpid());
    const uid_t user = ::geteuid();
    std::vector<std::string> leftovers;
    while (const dirent *entry = ::readdir(folder)) {
        const TTemporaryName name = ParseTemporaryName(entry->d_name);
        if (!name.temporary || name.mark.left(MachinePartLength) != own.left(MachinePartLength))
            continue;
        const bool thisBoot = name.mark == own;
        if (thisBoot && (name.pid == self || ProcessRunning(name.pid)))
            continue;
        struct stat st;
        if (::fstatat(m_folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == user)
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    for (const std::string &name : leftovers)
        ::unlinkat(m_folderFd, name.c_str(), 0);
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
    for (std::size_t i = from; i < m_files.size(); ++i) {
        // A file without a name vanishes as it is closed.
        if (m_files[i].fd >= 0) {
            ::close(m_files[i].fd);
            --m_unnamedOpen;
        }
        if (!m_files[i].temporary.isEmpty())
            ::unlink(m_files[i].temporary.constData());
    }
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
    int fd = -1;
    if (!error && UnnamedFilesUsable() && m_unnamedOpen < MaxUnnamedOpen())
        fd = ::openat(m_folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    // A file system without files without a name (or any other refusal) gets a named one, which
    // also reports the error the folder has.
    if (!error && !unnamed) {
        fd = CreateTemporary(temporary,
                             QFile::encodeName(m_folder + u'/' + TemporaryPrefix(name, qint64(::getpid()))));
        if (fd < 0)
            error = errno;
    }
    if (!error && mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0)
        error = errno;
    if (error) {
        if (fd >= 0) {
            ::close(fd);
            if (!unnamed)
                ::unlink(temporary.constData());
        }
        return fail(TSaveStep::Create, error);
    }

    TSaveStep step = TSaveStep::Write;
    error = WriteAll(fd, bytes);
    if (!error)
        error = Injected(TSaveStep::Write, target);
    // A file system that writes on close (a network one) reports its errors here. A file without a
    // name stays open until it is named: closed, it would be gone.
    const int closed = unnamed ? 0 : ::close(fd) == 0 ? 0 : errno;
    if (!error) {
        step = TSaveStep::Close;
        error = Injected(TSaveStep::Close, target);
        if (!error)
            error = closed;
    }
    if (error) {
        if (unnamed)
            ::close(fd);
        else
            ::unlink(temporary.constData());
        return fail(step, error);
    }
    if (unnamed)
        ++m_unnamedOpen;
    m_files.push_back({unnamed ? fd : -1, std::move(temporary), target});
    return 0;
}

int TSaveBatch::giveName(TPending &file)
{
    const QByteArray target = QFile::encodeName(file.target);
    if (file.fd >= 0) {
        // A file without a name takes a new name at once. An older file of the name is replaced
        // through a temporary name, since only a rename replaces a file in one step.
        char source[40];
        std::snprintf(source, sizeof source, "/proc/self/fd/%d", file.fd);
        if (::linkat(AT_FDCWD, source, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
        const QString fileName = QFileInfo(file.target).fileName();
        if (const int error = LinkTemporary(
                file.fd, file.temporary,
                QFile::encodeName(m_folder + u'/' + TemporaryPrefix(fileName, qint64(::getpid())))))
            return error;
    }
    if (::rename(file.temporary.constData(), target.constData()) != 0)
        return errno;
    file.temporary.clear();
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
    if (!error && m_files.size() == 1 && m_files.front().fd >= 0) {
        if (::fsync(m_files.front().fd) != 0)
            error = errno;
    } else if (!error && m_files.size() == 1) {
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
        error = Injected(TSaveStep::Rename, m_files[i].target);
        if (!error)
            error = giveName(m_files[i]);
        if (error) {
            removePending(i);
            return fail(TSaveStep::Rename, error);
        }
        if (m_files[i].fd >= 0) {
            ::close(m_files[i].fd);
            m_files[i].fd = -1;
            --m_unnamedOpen;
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
