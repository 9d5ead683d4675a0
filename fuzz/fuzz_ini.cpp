// The INI reader on any file contents (UTF-8, cp1251, any line breaks). Oracle: after a value is
// written under any key the reader found, the file read anew gives that value back, and every
// other key keeps its value.
//
// The file lives in a folder in memory (/dev/shm) where the system has one. Each write of an INI
// file is flushed to the disk, the file and then its folder, before the call returns; on a disk
// those two waits, not the reader, set the pace (some 40 inputs a second instead of several
// hundred), and the flush is no part of what this target checks.

#include "FuzzCheck.h"

#include "Exception.h"
#include "ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz_ini-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_ini-XXXXXX"));
    FUZZ_CHECK(dir.isValid()); // else every input would test nothing
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    try {
        TIniFile ini(path);
        const QStringList sections = ini.ReadSections();
        QString section, key;
        for (const QString &s : sections) {
            const QStringList keys = ini.ReadSection(s);
            for (const QString &k : keys)
                (void)ini.ReadString(s, k), (void)ini.ReadInteger(s, k, 0), (void)ini.ReadBool(s, k, false);
            if (section.isEmpty() && !s.trimmed().isEmpty() && !keys.isEmpty() && !keys.front().trimmed().isEmpty()) {
                section = s;
                key = keys.front();
            }
        }
        if (section.isEmpty())
            return 0;
        // Everything the file holds before the write, and the value to write: a text a line can
        // hold (no line breaks, no blanks or quotes at its ends), here a fixed one with letters of
        // both code pages' kinds.
        struct Entry { QString section, key, value; };
        std::vector<Entry> before;
        for (const QString &s : sections)
            for (const QString &k : ini.ReadSection(s))
                before.push_back({s, k, ini.ReadString(s, k)});
        const QString value = QStringLiteral("Значение; a=b, \"c\"");
        ini.WriteString(section, key, value);

        TIniFile again(path);
        FUZZ_CHECK(again.ReadString(section, key) == value);
        for (const Entry &e : before) {
            if (e.section.compare(section, Qt::CaseInsensitive) == 0 && e.key.compare(key, Qt::CaseInsensitive) == 0)
                continue;
            FUZZ_CHECK(again.ReadString(e.section, e.key) == e.value);
        }
    } catch (const Exception &) {
    }
    return 0;
}
