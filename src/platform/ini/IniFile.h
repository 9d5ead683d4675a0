#pragma once

// INI files with the semantics of the Windows profile functions the client was written for:
// section and key names are case-insensitive, a value runs to the end of its line (";" and ","
// are ordinary characters), surrounding blanks are trimmed and one pair of enclosing quotes is
// removed; the first of duplicate sections or keys wins. Files carried over from Windows are
// often in cp1251: a file that is not valid UTF-8 is read as cp1251 and written back as such.
// Writing keeps every line it does not change (comments, order, blank lines) and replaces the
// file atomically (TSaveBatch::SaveFile). Each write goes to disk at once, as with the Windows
// functions; a failure throws Exception with a Russian text.

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class TIniFile
{
public:
    enum class TEncoding { Utf8, Utf8Bom, Cp1251 };

    // Reads the file when it exists (a missing file is an empty one). Throws Exception when an
    // existing file cannot be read.
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return m_fileName; }
    TEncoding Encoding() const { return m_encoding; }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue = {}) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    // An integer: 0 false, any other true; anything else gives the default.
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;

    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int value);
    void WriteBool(const QString &section, const QString &ident, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    // Removes every section of that name with all its lines.
    void EraseSection(const QString &section);
    // Removes every line of that key in the section (a duplicate must not come back to life).
    void DeleteKey(const QString &section, const QString &ident);

    // Key names of the section, first spelling of each, in file order.
    QStringList ReadSection(const QString &section) const;
    QStringList ReadSections() const;

    // Writes pending changes (a write that failed earlier); a no-op when nothing is pending.
    void UpdateFile();

private:
    enum class TLineKind { Other, Section, Key };
    struct TLine
    {
        QString raw;      // the line as in the file, without its line break
        TLineKind kind = TLineKind::Other;
        QString name;     // section name or key name, trimmed
        QString value;    // key value as read (trimmed, quotes removed)
    };

    void parse(const QString &text);
    // Rebuilds the lookup of sections and keys after the lines changed.
    void reindex();
    int findSection(const QString &section) const;     // header line index of the first match, -1
    int sectionEnd(int header) const;                  // index after the section's last line
    int findKey(int header, const QString &ident) const;
    void commit();

    QString m_fileName;
    TEncoding m_encoding = TEncoding::Utf8;
    QString m_lineBreak = QStringLiteral("\n");
    bool m_finalLineBreak = true;
    std::vector<TLine> m_lines;
    // The first header of each section and the first line of each key within a header's section,
    // by case-folded name: a file of n lines is read in time proportional to n, not n squared.
    QHash<QString, int> m_sections;
    QHash<QPair<int, QString>, int> m_keys;
    bool m_dirty = false;
};
