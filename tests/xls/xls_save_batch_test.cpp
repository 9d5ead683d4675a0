// Files saved together: a save cut at any of its steps leaves every earlier file whole and no
// temporary file behind.
#include "xls/XlsSaveBatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace {

// Reading a file that is not there yields "<missing>" rather than an empty array, so a vanished
// file can never pass as equal to either expected content.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden entries are listed as well because the batch's temporary files begin with a dot, and
// sorting by name lets the result be compared directly with Names.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes one step fail with an errno, for one file (any file when `file` is empty).
struct TFaultAt
{
    // The hook receives every step the batch takes and the path that step works on, and it answers
    // with an errno or 0. Matching on "/" plus the name keeps "1.xls" from matching a path such as
    // "11.xls". An empty name matches every path, which covers the batch-wide steps Flush and
    // SyncFolder.
    TFaultAt(TSaveStep step, const QString &file, int error)
    {
        TXlsSaveBatch::SetFaultForTests([=](TSaveStep s, const QString &path) {
            return s == step && (file.isEmpty() || path.endsWith(u'/' + file)) ? error : 0;
        });
    }
    // Clearing the hook on destruction keeps the fault from reaching later cases and tests, so the
    // object has to outlive every batch call it is meant to affect.
    ~TFaultAt() { TXlsSaveBatch::SetFaultForTests({}); }
};

// The names are already in QDir::Name order, so a folder holding exactly these three files lists
// as Names.
const QStringList Names = {QStringLiteral("1.xls"), QStringLiteral("2.xls"), QStringLiteral("3.xls")};

QByteArray Earlier(int i)
{
    return QByteArray("earlier report ") + QByteArray::number(i);
}

QByteArray Newer(int i)
{
    // 20000 bytes of one letter per index ('a', 'b', 'c') are distinct for each file and longer
    // than Earlier, so a partly written or mixed-up file shows as a mismatch.
    return QByteArray(20000, char('a' + i));
}

TEST(XlsSaveBatch, ACutSaveKeepsTheEarlierFilesWholeAndLeavesNoTemporaryFile)
{
    struct Case
    {
        const char *what;
        std::optional<TSaveStep> step;
        QString file;   // the file the step fails for (empty: the batch's own step)
        int savedCount; // files that take the new text, from the first
    };
    // The files taking the new text are always a prefix ending before the failing file. For
    // example, when the second rename fails, only 1.xls is renamed. A failed flush saves nothing,
    // because it comes before any rename. A failed folder flush still leaves all three files
    // renamed.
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
            TXlsSaveBatch batch(dir.path());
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
            // This relies on the order of TSaveStep. Create, Write and Close fail inside Add, so
            // Commit returns 0. Steps from Flush onwards fail inside Commit, which then returns
            // the error.
            EXPECT_EQ(committed != 0, c.step && *c.step >= TSaveStep::Flush);
            EXPECT_EQ(batch.Saved().size(), c.savedCount);
            for (int i = 0; i < batch.Saved().size(); ++i)
                EXPECT_EQ(batch.Saved()[i], dir.filePath(Names[i]));
        }
        // An Add error appears exactly when the failing step is one of Create, Write or Close.
        EXPECT_EQ(firstAddError != 0, c.step && *c.step <= TSaveStep::Close);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadAll(dir.filePath(Names[i])), i < c.savedCount ? Newer(i) : Earlier(i)) << i;
        // Only the three target names remain, so no temporary file survives a cut save.
        EXPECT_EQ(Entries(dir.path()), Names);
    }
}

TEST(XlsSaveBatch, FilesNotCommittedAreRemovedWithTheBatch)
{
    QTemporaryDir dir;
    {
        TXlsSaveBatch batch(dir.path());
        ASSERT_EQ(batch.Add(Names[0], Newer(0)), 0);
        ASSERT_EQ(Entries(dir.path()).size(), 1);
        // A pending file is a hidden temporary named after its target, not the target itself.
        EXPECT_TRUE(Entries(dir.path())[0].startsWith(QStringLiteral(".1.xls.")));
    }
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST(XlsSaveBatch, AFolderThatIsNotThereFailsTheFirstFile)
{
    QTemporaryDir dir;
    TXlsSaveBatch batch(dir.filePath(QStringLiteral("нет")));
    EXPECT_EQ(batch.Add(Names[0], Newer(0)), ENOENT);
    EXPECT_EQ(batch.FailedStep(), TSaveStep::Create);
    // The error was already reported by Add, so Commit has nothing to add and returns 0.
    EXPECT_EQ(batch.Commit(), 0);
    EXPECT_TRUE(batch.Saved().isEmpty());
}

TEST(XlsSaveBatch, MakeFolderMakesEachMissingLevelAndNamesTheOneThatFails)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("Документы/2024.29.08_1_Сельхозпродукция"));
    QString failed;
    EXPECT_EQ(TXlsSaveBatch::MakeFolder(deep, &failed), 0);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // A folder that already exists counts as success, not as an error.
    EXPECT_EQ(TXlsSaveBatch::MakeFolder(deep, &failed), 0); // already there

    // A file where a folder must go.
    QFile file(dir.filePath(QStringLiteral("файл")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(TXlsSaveBatch::MakeFolder(dir.filePath(QStringLiteral("файл/папка")), &failed), ENOTDIR);
    EXPECT_EQ(failed, dir.filePath(QStringLiteral("файл")));

    // The system's answer for the first level that is missing.
    for (const int error : {ENOSPC, EACCES, EDQUOT}) {
        const TFaultAt fault(TSaveStep::MakeFolder, QString(), error);
        EXPECT_EQ(TXlsSaveBatch::MakeFolder(dir.filePath(QStringLiteral("новая/вложенная")), &failed), error);
        EXPECT_EQ(failed, dir.filePath(QStringLiteral("новая")));
        EXPECT_FALSE(QFileInfo::exists(failed));
    }
}

} // namespace
