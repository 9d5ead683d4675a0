// Files saved together or alone: a save cut at any of its steps leaves every earlier file whole and
// no temporary file behind.
#include "files/SaveBatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes one step fail with an errno, for one file (any file when `file` is empty).
struct TFaultAt
{
    TFaultAt(TSaveStep step, const QString &file, int error)
    {
        TSaveBatch::SetFaultForTests([=](TSaveStep s, const QString &path) {
            return s == step && (file.isEmpty() || path.endsWith(u'/' + file)) ? error : 0;
        });
    }
    ~TFaultAt() { TSaveBatch::SetFaultForTests({}); }
};

const QStringList Names = {QStringLiteral("1.xls"), QStringLiteral("2.xls"), QStringLiteral("3.xls")};

QByteArray Earlier(int i)
{
    return QByteArray("earlier report ") + QByteArray::number(i);
}

QByteArray Newer(int i)
{
    return QByteArray(20000, char('a' + i));
}

// Files written under temporary names, as on a file system without files without a name.
struct TNamedTemporaries
{
    explicit TNamedTemporaries(bool named) { TSaveBatch::SetUnnamedFilesForTests(!named); }
    ~TNamedTemporaries() { TSaveBatch::SetUnnamedFilesForTests(true); }
};

class SaveBatchBothWays : public ::testing::TestWithParam<bool>
{
protected:
    TNamedTemporaries temporaries{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Temporaries, SaveBatchBothWays, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Named" : "Unnamed");
                         });

TEST_P(SaveBatchBothWays, ACutSaveKeepsTheEarlierFilesWholeAndLeavesNoTemporaryFile)
{
    struct Case
    {
        const char *what;
        std::optional<TSaveStep> step;
        QString file;   // the file the step fails for (empty: the batch's own step)
        int savedCount; // files that take the new text, from the first
    };
    const Case cases[] = {
        {"no failure", std::nullopt, QString(), 3},
        {"the second file cannot be made", TSaveStep::Create, QStringLiteral("2.xls"), 1},
        {"the first file's write fails", TSaveStep::Write, QStringLiteral("1.xls"), 0},
        {"the third file's close fails", TSaveStep::Close, QStringLiteral("3.xls"), 2},
        {"the flush fails", TSaveStep::Flush, QString(), 0},
        {"the second rename fails", TSaveStep::Rename, QStringLiteral("2.xls"), 1},
        {"the folder's flush fails", TSaveStep::SyncFolder, QString(), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        for (int i = 0; i < 3; ++i) {
            QFile f(dir.filePath(Names[i]));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Earlier(i));
        }
        std::optional<TFaultAt> fault;
        if (c.step)
            fault.emplace(*c.step, c.file, EIO);

        int firstAddError = 0;
        {
            TSaveBatch batch(dir.path());
            for (int i = 0; i < 3; ++i) {
                const int error = batch.Add(Names[i], Newer(i));
                if (error && !firstAddError) {
                    firstAddError = error;
                    EXPECT_EQ(batch.Added(), i); // the failed file is not waiting
                }
            }
            const int committed = batch.Commit();
            EXPECT_EQ(batch.Error(), c.step ? EIO : 0);
            if (c.step) {
                EXPECT_EQ(batch.FailedStep(), *c.step);
            }
            EXPECT_EQ(committed != 0, c.step && *c.step >= TSaveStep::Flush);
            EXPECT_EQ(batch.Saved().size(), c.savedCount);
            for (int i = 0; i < batch.Saved().size(); ++i)
                EXPECT_EQ(batch.Saved()[i], dir.filePath(Names[i]));
        }
        EXPECT_EQ(firstAddError != 0, c.step && *c.step <= TSaveStep::Close);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadAll(dir.filePath(Names[i])), i < c.savedCount ? Newer(i) : Earlier(i)) << i;
        EXPECT_EQ(Entries(dir.path()), Names);
    }
}

TEST_P(SaveBatchBothWays, FilesNotCommittedAreRemovedWithTheBatch)
{
    QTemporaryDir dir;
    {
        TSaveBatch batch(dir.path());
        ASSERT_EQ(batch.Add(Names[0], Newer(0)), 0);
        if (GetParam()) {
            ASSERT_EQ(Entries(dir.path()).size(), 1);
            EXPECT_TRUE(Entries(dir.path())[0].startsWith(TSaveBatch::TemporaryPrefix(Names[0], getpid())));
        } else {
            EXPECT_TRUE(Entries(dir.path()).isEmpty()); // nothing with a name until the commit
        }
    }
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

// A process killed in the middle of a save (its files written, not yet named) leaves nothing
// behind where the file system has files without a name; elsewhere it leaves its temporary files,
// and the next save in the folder removes them, but not those of a save still under way.
TEST_P(SaveBatchBothWays, AKilledSaveLeavesNoTemporaryFileForLong)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile(dir.filePath(Names[0])).open(QIODevice::WriteOnly));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSaveBatch batch(dir.path());
        for (const QString &name : Names)
            if (batch.Add(name, Newer(1)) != 0)
                _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const QStringList left = Entries(dir.path());
    if (!GetParam()) {
        EXPECT_EQ(left, QStringList{Names[0]});
    } else {
        ASSERT_EQ(left.size(), 4) << left.join(u' ').toStdString();
        for (const QString &name : Names)
            EXPECT_EQ(left.filter(TSaveBatch::TemporaryPrefix(name, child)).size(), 1) << name.toStdString();
    }

    // A temporary file of this process, which runs, is a save under way and stays.
    QFile running(dir.filePath(TSaveBatch::TemporaryPrefix(QStringLiteral("9.xls"), getpid()) + "Ab12Cd"));
    ASSERT_TRUE(running.open(QIODevice::WriteOnly));
    running.close();
    {
        TSaveBatch batch(dir.path());
        ASSERT_EQ(batch.Add(Names[1], Newer(2)), 0);
        ASSERT_EQ(batch.Commit(), 0);
    }
    EXPECT_EQ(Entries(dir.path()), (QStringList{QFileInfo(running).fileName(), Names[0], Names[1]}));
    EXPECT_EQ(ReadAll(dir.filePath(Names[1])), Newer(2));
}

// A process id that ran on this machine and no longer runs.
pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child ? child : -1;
}

// A mark with one of its two halves (the machine's, the boot's) changed.
QString OtherHalf(const QString &mark, bool machine)
{
    QString other = mark;
    const int at = machine ? 0 : 8;
    for (int i = at; i < at + 8; ++i)
        other[i] = other[i] == u'0' ? u'1' : u'0';
    return other;
}

// On a folder several machines share, a save sweeps only what this machine left: another machine's
// temporary file may be its save under way, whatever its process id means here. Of this machine's,
// one of an ended process or of an earlier boot (whose process ids mean nothing now) goes; one of a
// running process stays. Names without a machine's mark, as older versions wrote them, may be
// another machine's and stay.
TEST(SaveBatch, ASaveSweepsOnlyWhatThisMachineLeft)
{
    const QString own = TSaveBatch::MachineMark();
    ASSERT_EQ(own.size(), 16);
    ASSERT_NE(own, OtherHalf(own, true));
    const pid_t ended = EndedProcess();
    ASSERT_GT(ended, 0);
    const pid_t running = getpid();
    struct Case
    {
        const char *what;
        QString file;
        bool removed;
    };
    const Case cases[] = {
        {"another machine's, its process id ended here",
         TSaveBatch::TemporaryPrefix(QStringLiteral("1.xls"), ended, OtherHalf(own, true)) + "Ab12Cd", false},
        {"another machine's, its process id running here",
         TSaveBatch::TemporaryPrefix(QStringLiteral("2.xls"), running, OtherHalf(own, true)) + "Ab12Cd", false},
        {"another machine's of another boot",
         TSaveBatch::TemporaryPrefix(QStringLiteral("3.xls"), ended, OtherHalf(OtherHalf(own, true), false)) + "Ab12Cd",
         false},
        {"this machine's, of an ended process",
         TSaveBatch::TemporaryPrefix(QStringLiteral("4.xls"), ended) + "Ab12Cd", true},
        {"this machine's, of a running process",
         TSaveBatch::TemporaryPrefix(QStringLiteral("5.xls"), running) + "Ab12Cd", false},
        {"this machine's, of an earlier boot, its process id running now",
         TSaveBatch::TemporaryPrefix(QStringLiteral("6.xls"), running, OtherHalf(own, false)) + "Ab12Cd", true},
        {"without a machine's mark, of a process id ended here",
         QStringLiteral(".7.xls.%1-Ab12Cd").arg(ended), false},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        QFile f(dir.filePath(c.file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.what;
        f.write("a save under way");
    }
    {
        TSaveBatch batch(dir.path());
        ASSERT_EQ(batch.Add(Names[0], Newer(0)), 0);
        ASSERT_EQ(batch.Commit(), 0);
    }
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.file)), !c.removed) << c.what << ": " << c.file.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath(Names[0])), Newer(0));
}

// A file saved over an older one of its name, alone and in a batch, takes its name whole.
TEST_P(SaveBatchBothWays, AnOlderFileIsReplacedWithoutATemporaryFileLeft)
{
    QTemporaryDir dir;
    for (int i = 0; i < 2; ++i) {
        QFile f(dir.filePath(Names[i]));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Earlier(i));
    }
    EXPECT_EQ(TSaveBatch::SaveFile(dir.filePath(Names[0]), Newer(0)), 0);
    {
        TSaveBatch batch(dir.path());
        for (int i = 1; i < 3; ++i)
            ASSERT_EQ(batch.Add(Names[i], Newer(i)), 0);
        ASSERT_EQ(batch.Commit(), 0);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadAll(dir.filePath(Names[i])), Newer(i)) << i;
    EXPECT_EQ(Entries(dir.path()), Names);
}

TEST(SaveBatch, AFolderThatIsNotThereFailsTheFirstFile)
{
    QTemporaryDir dir;
    TSaveBatch batch(dir.filePath(QStringLiteral("нет")));
    EXPECT_EQ(batch.Add(Names[0], Newer(0)), ENOENT);
    EXPECT_EQ(batch.FailedStep(), TSaveStep::Create);
    EXPECT_EQ(batch.Commit(), 0);
    EXPECT_TRUE(batch.Saved().isEmpty());
}

TEST(SaveBatch, MakeFolderMakesEachMissingLevelAndNamesTheOneThatFails)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("Документы/2024.29.08_1_Сельхозпродукция"));
    QString failed;
    EXPECT_EQ(TSaveBatch::MakeFolder(deep, &failed), 0);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(TSaveBatch::MakeFolder(deep, &failed), 0); // already there

    // A file where a folder must go.
    QFile file(dir.filePath(QStringLiteral("файл")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(TSaveBatch::MakeFolder(dir.filePath(QStringLiteral("файл/папка")), &failed), ENOTDIR);
    EXPECT_EQ(failed, dir.filePath(QStringLiteral("файл")));

    // The system's answer for the first level that is missing.
    for (const int error : {ENOSPC, EACCES, EDQUOT}) {
        const TFaultAt fault(TSaveStep::MakeFolder, QString(), error);
        EXPECT_EQ(TSaveBatch::MakeFolder(dir.filePath(QStringLiteral("новая/вложенная")), &failed), error);
        EXPECT_EQ(failed, dir.filePath(QStringLiteral("новая")));
        EXPECT_FALSE(QFileInfo::exists(failed));
    }
}

int ModeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// One file saved alone: whole or not at all, as a settings file is saved in place.
TEST(SaveBatch, AFileSavedAloneIsReplacedWholeOrKeptAsItWas)
{
    struct Case
    {
        const char *what;
        std::optional<TSaveStep> step; // the step made to fail
    };
    const Case cases[] = {
        {"no failure", std::nullopt},
        {"the file cannot be made", TSaveStep::Create},
        {"the write fails", TSaveStep::Write},
        {"the close fails", TSaveStep::Close},
        {"the flush fails", TSaveStep::Flush},
        {"the rename fails", TSaveStep::Rename},
        {"the folder's flush fails", TSaveStep::SyncFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("настройки.ini"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Earlier(0));
        }
        std::optional<TFaultAt> fault;
        if (c.step)
            fault.emplace(*c.step, QString(), EIO);
        TSaveStep failed = TSaveStep::MakeFolder;
        EXPECT_EQ(TSaveBatch::SaveFile(path, Newer(0), &failed), c.step ? EIO : 0);
        if (c.step) {
            EXPECT_EQ(failed, *c.step);
        }
        // Only the folder's flush comes after the file took its name.
        const bool saved = !c.step || *c.step == TSaveStep::SyncFolder;
        EXPECT_EQ(ReadAll(path), saved ? Newer(0) : Earlier(0));
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("настройки.ini")});
    }
}

TEST(SaveBatch, AFileSavedAloneKeepsItsLinkItsPermissionsAndAReadOnlyFile)
{
    QTemporaryDir dir;
    // A new file gets what the user's new files get.
    const QString made = dir.filePath(QStringLiteral("new.ini"));
    const QString probe = dir.filePath(QStringLiteral("probe"));
    {
        QFile f(probe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(TSaveBatch::SaveFile(made, Newer(1)), 0);
    EXPECT_EQ(ReadAll(made), Newer(1));
    EXPECT_EQ(ModeOf(made), ModeOf(probe));

    // A file replaced keeps its permissions.
    const QString own = dir.filePath(QStringLiteral("own.ini"));
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Earlier(2));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0640), 0);
    EXPECT_EQ(TSaveBatch::SaveFile(own, Newer(2)), 0);
    EXPECT_EQ(ReadAll(own), Newer(2));
    EXPECT_EQ(ModeOf(own), 0640);

    // Through a link, the file it names is saved and the link stays.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("shared.ini"));
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Earlier(3));
    }
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(TSaveBatch::SaveFile(link, Newer(3)), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), Newer(3));
    EXPECT_EQ(Entries(elsewhere.path()), QStringList{QStringLiteral("shared.ini")});

    // A file that may not be written is left as it is (the superuser may write any).
    const QString locked = dir.filePath(QStringLiteral("locked.ini"));
    {
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Earlier(4));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    const bool writable = ::access(QFile::encodeName(locked).constData(), W_OK) == 0;
    TSaveStep failed = TSaveStep::MakeFolder;
    EXPECT_EQ(TSaveBatch::SaveFile(locked, Newer(4), &failed), writable ? 0 : EACCES);
    EXPECT_EQ(ReadAll(locked), writable ? Newer(4) : Earlier(4));
    if (!writable) {
        EXPECT_EQ(failed, TSaveStep::Create);
    }
    EXPECT_EQ(ModeOf(locked), 0444);

    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("link.ini"), QStringLiteral("locked.ini"),
                                               QStringLiteral("new.ini"), QStringLiteral("own.ini"),
                                               QStringLiteral("probe")}));
}

} // namespace
