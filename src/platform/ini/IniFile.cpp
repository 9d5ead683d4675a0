/*
 * Reads a settings file of sections and name=value lines, keeps each line as written, and saves
 * the whole file again after every change. The constructor decodes the bytes (UTF-8 with or
 * without the leading mark, else windows-1251), and parse splits them into TLine records. reindex
 * then maps case-folded section names to header lines and (header, key) pairs to key lines, and
 * every lookup by name goes through these maps. Each edit changes m_lines, calls reindex when line
 * positions shift, sets m_dirty and calls commit. commit rebuilds the text with the file's line
 * break and encoding and hands it to TSaveBatch::SaveFile. Lines that are neither sections nor
 * keys, such as comments, are written back unchanged.
 */
#include "ini/IniFile.h"

#include "Exception.h"
#include "files/SaveBatch.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>
#include <optional>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const char kCp1251[] = "windows-1251";

// Names are found by their case-folded form.
QString folded(const QString &name)
{
    return name.toCaseFolded();
}

bool isQuoted(const QString &s)
{
    if (s.size() < 2)
        return false;
    const QChar first = s.front();
    return (first == u'"' || first == u'\'') && s.back() == first;
}

QString unquote(const QString &s)
{
    return isQuoted(s) ? s.mid(1, s.size() - 2) : s;
}

// A value is one line; blanks at either end or enclosing quotes would be lost on reading, so
// such a value is written inside a pair of quotes that reading removes again.
QString valueText(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    // Example: " x" keeps its leading blank as "\" x\"", and a value given as 'a' with its quotes
    // is wrapped again, so reading returns 'a' with the quotes.
    if (value != value.trimmed() || isQuoted(value))
        return u'"' + value + u'"';
    return value;
}

bool allDigits(QStringView s, int base)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const bool ok = base == 16 ? (c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'))
                                   : (c >= u'0' && c <= u'9');
        if (!ok)
            return false;
    }
    return true;
}

// The integer rules of the original's StrToIntDef: optional sign, decimal or "$"/"0x" hex.
std::optional<int> parseInteger(const QString &text)
{
    QStringView s(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // Only digits of the base may follow the sign and prefix, so blanks, a second sign or an empty
    // remainder make the text no number, and callers fall back to their default.
    if (!allDigits(s, base))
        return std::nullopt;
    bool ok = false;
    const qulonglong magnitude = s.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // Example: "0x1FFFFFFFF" exceeds 32 bits, skips this line and fails the limit check below;
    // "-$10" is negative, skips this line and gives -16.
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) // "$FFFFFFFF" is -1, as in Delphi
        return static_cast<int>(static_cast<quint32>(magnitude));
    // The negative limit is one more than int's maximum, so "-2147483648" passes with magnitude
    // 2147483648 while "2147483648" fails.
    const qlonglong limit = negative ? qlonglong(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
    if (magnitude > qulonglong(limit))
        return std::nullopt;
    return static_cast<int>(negative ? -qlonglong(magnitude) : qlonglong(magnitude));
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    // A missing file is no error: the object starts with no lines, and the first write creates the
    // file.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Не удалось прочитать файл настроек \"%1\": %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    QByteArray bytes = file.readAll();

    QString text;
    if (bytes.startsWith(kUtf8Bom)) {
        m_encoding = TEncoding::Utf8Bom;
        // The mark is removed before decoding, and m_encoding remembers it so that commit writes
        // it back.
        bytes.remove(0, kUtf8Bom.size());
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(bytes);
    } else {
        // Stateless decoding of the whole text makes hasError report any bytes that are not UTF-8;
        // such a file is then read as windows-1251 and saved in it again.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            QStringDecoder cp1251(kCp1251);
            if (!cp1251.isValid())
                throw Exception(QStringLiteral("Не удалось прочитать файл настроек \"%1\": кодировка windows-1251 недоступна")
                                    .arg(QDir::toNativeSeparators(fileName)));
            m_encoding = TEncoding::Cp1251;
            text = cp1251.decode(bytes);
        }
    }
    parse(text);
}

void TIniFile::parse(const QString &text)
{
    m_lines.clear();
    if (text.isEmpty())
        return;
    QStringList raw = text.split(u'\n');
    // A last empty piece means the text ended with a line break, and commit keeps that ending.
    m_finalLineBreak = raw.back().isEmpty();
    if (m_finalLineBreak)
        raw.removeLast();
    bool crlf = false;
    for (QString &line : raw) {
        // A single line ending in CR is enough for the whole file to be written back with CRLF
        // breaks.
        if (line.endsWith(u'\r')) {
            line.chop(1);
            crlf = true;
        }
        TLine l;
        l.raw = line;
        const QString t = line.trimmed();
        if (t.startsWith(u'[')) {
            l.kind = TLineKind::Section;
            const qsizetype close = t.indexOf(u']');
            // The section name is the text between '[' and the first ']', or everything after '['
            // when no ']' follows.
            l.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        } else if (!t.startsWith(u';')) {
            const qsizetype eq = t.indexOf(u'=');
            // eq > 0 makes a line starting with '=' no key; such lines, blank lines and ';'
            // comments keep only their text.
            if (eq > 0) {
                l.name = t.left(eq).trimmed();
                if (!l.name.isEmpty()) {
                    l.kind = TLineKind::Key;
                    l.value = unquote(t.mid(eq + 1).trimmed());
                }
            }
        }
        m_lines.push_back(std::move(l));
    }
    m_lineBreak = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    reindex();
}

void TIniFile::reindex()
{
    m_sections.clear();
    m_keys.clear();
    // Keys above the first header belong to no section (header stays -1) and are never indexed.
    int header = -1;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const TLine &l = m_lines[i];
        // The first of duplicate sections or keys wins.
        if (l.kind == TLineKind::Section) {
            header = int(i);
            const QString name = folded(l.name);
            if (!m_sections.contains(name))
                m_sections.insert(name, header);
        } else if (l.kind == TLineKind::Key && header >= 0) {
            // Keys are indexed under the header line they follow, so keys beneath a repeated
            // header go under that later header's line, which findSection never returns.
            const QPair<int, QString> key(header, folded(l.name));
            if (!m_keys.contains(key))
                m_keys.insert(key, int(i));
        }
    }
}

int TIniFile::findSection(const QString &section) const
{
    return m_sections.value(folded(section.trimmed()), -1);
}

int TIniFile::sectionEnd(int header) const
{
    // The result is the index of the next header, or the line count when the section is the last
    // one.
    size_t i = size_t(header) + 1;
    while (i < m_lines.size() && m_lines[i].kind != TLineKind::Section)
        ++i;
    return int(i);
}

int TIniFile::findKey(int header, const QString &ident) const
{
    return m_keys.value(qMakePair(header, folded(ident.trimmed())), -1);
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    const int header = findSection(section);
    if (header < 0)
        return defaultValue;
    const int key = findKey(header, ident);
    return key < 0 ? defaultValue : m_lines[size_t(key)].value;
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    return parseInteger(ReadString(section, ident)).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    const std::optional<int> v = parseInteger(ReadString(section, ident));
    return v ? *v != 0 : defaultValue;
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    const QString name = ident.trimmed();
    // Such a name would read back as another key, a section or a comment, so it is refused.
    if (name.isEmpty() || name.contains(u'=') || name.startsWith(u'[') || name.startsWith(u';'))
        throw Exception(QStringLiteral("Недопустимое имя параметра \"%1\" в файле настроек").arg(ident));
    const QString text = valueText(value);
    // stored is what parse would take from the written line, so the value held in memory matches a
    // reread file.
    const QString stored = unquote(text.trimmed());

    int header = findSection(section);
    if (header < 0) {
        TLine h;
        h.kind = TLineKind::Section;
        h.name = section.trimmed();
        h.raw = u'[' + h.name + u']';
        m_lines.push_back(std::move(h));
        // A missing section is appended at the end of the file, and reindex makes findSection see
        // it.
        header = int(m_lines.size()) - 1;
        reindex();
    }
    const int key = findKey(header, name);
    if (key >= 0) {
        TLine &l = m_lines[size_t(key)];
        // Nothing is saved when the value is unchanged, unless earlier changes are still waiting
        // to be saved.
        if (l.value == stored && !m_dirty)
            return;
        l.raw = l.name + u'=' + text;
        l.value = stored;
    } else {
        // A new key goes after the section's last key, so blank or comment lines trailing the
        // section stay below it; in a section without keys it goes right under the header.
        // Example: header at 4, key at 5, comment at 6, next header at 7 gives at = 6.
        int at = header + 1;
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i)
            if (m_lines[size_t(i)].kind == TLineKind::Key)
                at = i + 1;
        TLine l;
        l.kind = TLineKind::Key;
        l.name = name;
        l.value = stored;
        l.raw = name + u'=' + text;
        m_lines.insert(m_lines.begin() + at, std::move(l));
        // The insertion shifts the indices of all later lines, so the index must be rebuilt.
        reindex();
    }
    m_dirty = true;
    // Every write saves at once rather than waiting for UpdateFile.
    commit();
}

void TIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    const int header = findSection(section);
    return header >= 0 && findKey(header, ident) >= 0;
}

void TIniFile::EraseSection(const QString &section)
{
    if (findSection(section) < 0)
        return;
    const QString wanted = folded(section.trimmed());
    std::vector<TLine> kept;
    kept.reserve(m_lines.size());
    bool erasing = false;
    // Every header with the same folded name starts erasing, so repeated sections are removed too,
    // each with its lines.
    for (TLine &l : m_lines) {
        if (l.kind == TLineKind::Section)
            erasing = folded(l.name) == wanted;
        if (!erasing)
            kept.push_back(std::move(l));
    }
    m_lines = std::move(kept);
    reindex();
    m_dirty = true;
    commit();
}

void TIniFile::DeleteKey(const QString &section, const QString &ident)
{
    const int header = findSection(section);
    if (header < 0 || findKey(header, ident) < 0)
        return;
    const QString wanted = folded(ident.trimmed());
    const int end = sectionEnd(header);
    std::vector<TLine> kept;
    kept.reserve(m_lines.size());
    for (int i = 0; i < int(m_lines.size()); ++i) {
        TLine &l = m_lines[size_t(i)];
        // Only the first section of that name is searched, and every key line of that name in it
        // is removed, repeats included.
        if (!(i > header && i < end && l.kind == TLineKind::Key && folded(l.name) == wanted))
            kept.push_back(std::move(l));
    }
    m_lines = std::move(kept);
    reindex();
    m_dirty = true;
    commit();
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    const int header = findSection(section);
    if (header < 0)
        return keys;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const TLine &l = m_lines[size_t(i)];
        // The first line of each name is the one the index holds.
        if (l.kind == TLineKind::Key && findKey(header, l.name) == i)
            keys << l.name;
    }
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList sections;
    // A repeated header is listed once, in the spelling of its first occurrence.
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == TLineKind::Section && findSection(m_lines[i].name) == int(i))
            sections << m_lines[i].name;
    return sections;
}

void TIniFile::UpdateFile()
{
    if (m_dirty)
        commit();
}

void TIniFile::commit()
{
    QString text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i].raw;
        // Lines are joined with the break the file was read with; the last line gets one only if
        // the file had it.
        if (i + 1 < m_lines.size() || m_finalLineBreak)
            text += m_lineBreak;
    }

    QByteArray bytes;
    if (m_encoding == TEncoding::Cp1251) {
        QStringEncoder cp1251(kCp1251);
        bytes = cp1251.encode(text);
        // A character cp1251 has no code for would be lost: the file goes over to UTF-8, which
        // reading recognises.
        if (cp1251.hasError())
            m_encoding = TEncoding::Utf8;
    }
    if (m_encoding != TEncoding::Cp1251) {
        bytes = text.toUtf8();
        if (m_encoding == TEncoding::Utf8Bom)
            bytes.prepend(kUtf8Bom);
    }

    if (const int error = TSaveBatch::SaveFile(m_fileName, bytes))
        throw Exception(QStringLiteral("Не удалось записать файл настроек \"%1\": %2.")
                            .arg(QDir::toNativeSeparators(m_fileName), SaveErrorText(error, m_fileName)));
    // The flag is cleared only after a successful save, so after a thrown failure UpdateFile or
    // the next write tries again.
    m_dirty = false;
}
