#pragma once

// Files saved whole or not at all, several together or one alone. A file is first written without
// a name in its folder, where the file system allows it, so that it vanishes with the process if
// the process is killed; elsewhere (and past a number of open files) under a hidden temporary name
// that carries the machine's mark and the process id. When every file of the batch is written, all
// of them are flushed to the disk (one file by itself, several in one pass), then each takes its
// name (an older file of that name is replaced at once, so it stays as it was until then), and the
// folder's entries are flushed once. A crash, a full disk or a file size limit therefore never
// leaves a cut or empty file under a saved name, and one flush for a batch of reports costs what
// one flush per file would cost a thousand times over. The hidden temporary files a killed process
// of this machine left in the folder are removed by the next batch there; another machine's (a
// folder on a network share) are left alone.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <vector>

// The steps of a save, in order: MakeFolder before a batch; Create, Write and Close for each file
// as it is added; Flush once, Rename for each file and SyncFolder once at the commit.
enum class TSaveStep { MakeFolder, Create, Write, Close, Flush, Rename, SyncFolder };

// The Russian reason of a failed save for its errno value, as the trader reads it after "Причина: "
// or a colon. With `where` (a path on the file system concerned), a full disk whose file system
// has run out of entries for new files and folders (inodes) is told apart from one out of space.
QString SaveErrorText(int errorCode, const QString &where = QString());

class TSaveBatch
{
public:
    // The files go into `folder`, which exists (MakeFolder). The temporary files that a process of
    // this machine no longer running left there are removed (those of an earlier boot included);
    // another machine's, and those of names without a machine's mark, stay.
    explicit TSaveBatch(const QString &folder);
    // Temporary files that did not take their names are removed.
    ~TSaveBatch();
    TSaveBatch(const TSaveBatch &) = delete;
    TSaveBatch &operator=(const TSaveBatch &) = delete;

    // Makes `folder` and each missing folder above it. 0, or the errno of the level that could not
    // be made (ENOTDIR when a file stands in its place); `failedPath` then names that level.
    static int MakeFolder(const QString &folder, QString *failedPath = nullptr);

    // Saves one file at `path` as a batch of one, the way a settings file is saved in place: a
    // symbolic link is followed to the file it names, a file that may not be written is not
    // replaced (EACCES), and the new file keeps the permissions of the one it replaces (a new one
    // gets the ordinary ones of the user's new files). 0, or the errno of the failed step, which
    // `failedStep` then names.
    static int SaveFile(const QString &path, const QByteArray &bytes, TSaveStep *failedStep = nullptr);

    // Writes the file named `name` (in the folder) without a name or under a hidden temporary one,
    // readable by all and writable by its owner (an ordinary document of his). 0, or the errno of
    // the failed step:
    // its temporary file is gone, and the batch takes no more files (Commit still saves those
    // added before).
    int Add(const QString &name, const QByteArray &bytes);

    // Flushes the files added, gives each its name in the order added and flushes the folder.
    // Stops at the first failure: the files before it have their names, the temporary files of the
    // others are removed. 0, or the errno of the failed step. A second call does nothing.
    int Commit();

    QString Folder() const { return m_folder; }
    int Added() const { return int(m_files.size()); }
    // Full paths of the files that took their names, in order.
    const QStringList &Saved() const { return m_saved; }
    // The first failure, of Add or Commit: its errno (0: none) and its step.
    int Error() const { return m_error; }
    TSaveStep FailedStep() const { return m_failedStep; }

    // For tests: called before each step with the path it concerns (the folder for MakeFolder,
    // Flush and SyncFolder, the file's target path otherwise); a nonzero errno returned makes the
    // step fail with it. An empty function restores the ordinary saves.
    using TFault = std::function<int(TSaveStep step, const QString &path)>;
    static void SetFaultForTests(TFault fault);
    // For tests: false writes every file under a hidden temporary name, as on a file system that
    // has no files without a name; true restores the ordinary saves.
    static void SetUnnamedFilesForTests(bool allowed);
    // This machine's mark in the temporary names: sixteen hexadecimal digits, eight of the machine
    // (its installation's id and host name) and eight of its current boot.
    static QString MachineMark();
    // The hidden temporary name of a file `name` written by the process `pid` of the machine and
    // boot `mark`, up to its last six random characters: "." + name + "." + mark + "." + pid + "-".
    static QString TemporaryPrefix(const QString &name, qint64 pid, const QString &mark = MachineMark());

private:
    struct TPending
    {
        int fd = -1;          // a file without a name, kept open until it takes its name
        QByteArray temporary; // otherwise the encoded path of its temporary name
        QString target;
    };

    // `mode`: the permissions to give the file; -1 leaves those a new file gets.
    int add(const QString &name, const QByteArray &bytes, int mode);
    int fail(TSaveStep step, int error);
    void removePending(std::size_t from);
    // Gives the file its target name: 0 or an errno.
    int giveName(TPending &file);
    void removeLeftovers();

    QString m_folder;
    int m_folderFd = -1;
    int m_folderError = 0;
    int m_unnamedOpen = 0; // files without a name held open
    std::vector<TPending> m_files;
    QStringList m_saved;
    bool m_committed = false;
    int m_error = 0;
    TSaveStep m_failedStep = TSaveStep::Create;
};
