/*
 * Tests TIniFile against real files: each case writes raw bytes into the fixture's temporary
 * folder, opens them with TIniFile, and checks what it reads, what it lists and the exact bytes it
 * leaves on disk. Parameterized tables cover string, integer and bool reads, in-place edits that
 * must keep every untouched line, round trips through a reopened file, and encoding detection.
 * Failed saves are driven through TSaveBatch's test fault hook and must report their reason in
 * Russian. Section and key lookups ignore case, Cyrillic included, and the first of duplicate
 * names wins.
 */
#include "ini/IniFile.h"

#include "Exception.h"
#include "files/SaveBatch.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <utility>

namespace {

// Builds legacy-encoded fixtures; a character the code page cannot hold records a failure in the
// current test.
QByteArray cp1251(const QString &s)
{
    QStringEncoder enc("windows-1251");
    QByteArray bytes = enc.encode(s);
    EXPECT_FALSE(enc.hasError());
    return bytes;
}

// Reads the whole file for byte-exact comparison; a failed open records a failure naming the path,
// and the result is then empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Each test gets a fresh temporary folder that is removed with the fixture, so tests can reuse
// names such as "t.ini".
class IniFixture : public ::testing::Test
{
protected:
    // Writes the bytes as given, with no text-mode translation, so CRLF line ends and a BOM reach
    // the file unchanged; Truncate drops any earlier content written under the same name.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("t.ini"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

// A default that no case's file holds, so getting it back means the key was not found; IniRead
// also uses it to decide what ValueExists must report.
const QString kDefault = QStringLiteral("<default>");

// One read row: the file's raw bytes, the names looked up (possibly in another case than the
// file's), and the expected value or kDefault for not found.
struct ReadCase
{
    const char *name;
    QByteArray file;
    QString section;
    QString key;
    QString expected;
};

// Lets GoogleTest name a failing row instead of dumping its bytes.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class IniRead : public IniFixture, public ::testing::WithParamInterface<ReadCase>
{
};

// Each row opens its own TIniFile; ValueExists must agree with ReadString, so "empty_value" exists
// with "" while "comment_is_not_a_key" does not.
TEST_P(IniRead, ReadsValueAsWindowsDoes)
{
    const ReadCase &c = GetParam();
    TIniFile ini(write(c.file));
    EXPECT_EQ(ini.ReadString(c.section, c.key, kDefault), c.expected);
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != kDefault);
}

// The rows pin down the parsing: ';', ',' and any '=' after the first belong to the value; blanks
// around names and values are trimmed; one matching pair of outer quotes is removed; names match
// in any case; the first duplicate key or section wins; lines without '=' and keys before any
// header are ignored; CRLF, a missing final break, UTF-8 with or without BOM, and cp1251 are all
// read. The lambda turns each row's name into its test suffix, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[Global]\nLocation=Minsk\n", "Global", "Location", "Minsk"},
        ReadCase{"semicolon_in_value", "[PathLoader]\nPathLoaderURL=http://a/x.dll;http://b/x.dll\n", "PathLoader",
                 "PathLoaderURL", "http://a/x.dll;http://b/x.dll"},
        ReadCase{"semicolon_tail_is_value", "[A]\nK=v ; tail\n", "A", "K", "v ; tail"},
        ReadCase{"comma_in_value", "[A]\nK=1,2, 3\n", "A", "K", "1,2, 3"},
        ReadCase{"equals_in_value", "[A]\nK=a=b\n", "A", "K", "a=b"},
        ReadCase{"blanks_trimmed", "[A]\n  K  =   v w   \n", "A", "K", "v w"},
        ReadCase{"double_quotes_removed", "[A]\nK=\"  spaced  \"\n", "A", "K", "  spaced  "},
        ReadCase{"single_quotes_removed", "[A]\nK='x;y'\n", "A", "K", "x;y"},
        ReadCase{"one_pair_only", "[A]\nK=\"\"q\"\"\n", "A", "K", "\"q\""},
        ReadCase{"unmatched_quote_kept", "[A]\nK=\"abc\n", "A", "K", "\"abc"},
        ReadCase{"mixed_quotes_kept", "[A]\nK=\"abc'\n", "A", "K", "\"abc'"},
        ReadCase{"empty_value", "[A]\nK=\n", "A", "K", ""},
        ReadCase{"section_case", "[PATHLOADER]\nMenuID=KVRA\n", "PathLoader", "MenuID", "KVRA"},
        ReadCase{"key_case", "[Proxy]\nproxyserver=h:1\n", "Proxy", "ProxyServer", "h:1"},
        ReadCase{"cyrillic_case", "[Общие]\nМесто=x\n", QStringLiteral("ОБЩИЕ"), QStringLiteral("место"), "x"},
        ReadCase{"blanks_in_header", "[ Proxy ]\nK=v\n", "Proxy", "K", "v"},
        ReadCase{"duplicate_key_first_wins", "[A]\nK=first\nK=second\n", "A", "K", "first"},
        ReadCase{"duplicate_section_first_wins", "[A]\nX=1\n[B]\n[A]\nK=hidden\n", "A", "K", kDefault},
        ReadCase{"comment_is_not_a_key", "[A]\n;K=commented\n", "A", "K", kDefault},
        ReadCase{"key_before_any_section", "K=orphan\n[A]\n", "A", "K", kDefault},
        ReadCase{"key_of_other_section", "[A]\n[B]\nK=b\n", "A", "K", kDefault},
        ReadCase{"missing_section", "[A]\nK=v\n", "B", "K", kDefault},
        ReadCase{"line_without_equals", "[A]\njunk line\nK=v\n", "A", "K", "v"},
        ReadCase{"crlf", "[A]\r\nK=v\r\nL=w\r\n", "A", "K", "v"},
        ReadCase{"no_final_break", "[A]\nK=v", "A", "K", "v"},
        ReadCase{"utf8_bom", QByteArray("\xEF\xBB\xBF") + QStringLiteral("[Global]\nLocation=Минск\n").toUtf8(),
                 "Global", "Location", QStringLiteral("Минск")},
        ReadCase{"utf8_russian", QStringLiteral("[Global]\nLocation=Гомель, склад 2\n").toUtf8(), "Global", "Location",
                 QStringLiteral("Гомель, склад 2")},
        ReadCase{"cp1251_russian", cp1251(QStringLiteral("[Global]\r\nLocation=Брест; пункт №1\r\n")), "Global",
                 "Location", QStringLiteral("Брест; пункт №1")},
        ReadCase{"cp1251_section_name", cp1251(QStringLiteral("[Раздел]\nКлюч=Значение\n")), QStringLiteral("раздел"),
                 QStringLiteral("КЛЮЧ"), QStringLiteral("Значение")}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing file is not an error: reads fall back to defaults, nothing is listed, and neither the
// constructor nor a read creates the file.
TEST_F(IniFixture, MissingFileReadsDefaults)
{
    TIniFile ini(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absent.ini"))));
}

// The value text goes verbatim after "K=", so blanks and quotes in it pass through the same
// trimming as strings.
struct IntCase
{
    const char *value;
    int expected; // with default 77
};

void PrintTo(const IntCase &c, std::ostream *os) { *os << c.value; }

class IniInteger : public IniFixture, public ::testing::WithParamInterface<IntCase>
{
};

TEST_P(IniInteger, ParsesLikeStrToIntDef)
{
    TIniFile ini(write(QByteArray("[A]\nK=") + GetParam().value + "\n"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("K"), 77), GetParam().expected) << GetParam().value;
}

// Any text that is not a whole 32-bit integer gives the default 77. "$1F" is hex 31 and "0x10" is
// 16; "$FFFFFFFF" is taken as a 32-bit pattern and gives -1, while decimal "2147483648" overflows
// and falls back. "12abc", "1.5" and "1 000" are rejected whole rather than read up to the first
// bad character.
INSTANTIATE_TEST_SUITE_P(Table, IniInteger,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"-5", -5}, IntCase{"+3", 3}, IntCase{"0", 0},
                                           IntCase{"  7  ", 7}, IntCase{"\"42\"", 42}, IntCase{"$1F", 31},
                                           IntCase{"0x10", 16}, IntCase{"$FFFFFFFF", -1},
                                           IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", -2147483647 - 1},
                                           IntCase{"2147483648", 77}, IntCase{"99999999999999999999", 77},
                                           IntCase{"12abc", 77}, IntCase{"1.5", 77}, IntCase{"1 000", 77},
                                           IntCase{"", 77}, IntCase{"-", 77}, IntCase{"$", 77}, IntCase{"abc", 77}));

// Each value is read with both defaults, which separates values that parse from values that fall
// back.
struct BoolCase
{
    const char *value; // nullptr: key absent
    bool withDefaultFalse;
    bool withDefaultTrue;
};

void PrintTo(const BoolCase &c, std::ostream *os) { *os << (c.value ? c.value : "<absent>"); }

class IniBool : public IniFixture, public ::testing::WithParamInterface<BoolCase>
{
};

TEST_P(IniBool, ReadsIntegers)
{
    const BoolCase &c = GetParam();
    // A null value leaves the section without any K line, so absence is tested apart from an empty
    // value.
    TIniFile ini(write(c.value ? QByteArray("[A]\nK=") + c.value + "\n" : QByteArray("[A]\n")));
    EXPECT_EQ(ini.ReadBool(QStringLiteral("A"), QStringLiteral("K"), false), c.withDefaultFalse) << c.value;
    EXPECT_EQ(ini.ReadBool(QStringLiteral("A"), QStringLiteral("K"), true), c.withDefaultTrue) << c.value;
}

// ReadBool reads an integer: "0" is false and any other integer, 2 and -1 included, is true;
// "true", "yes", an empty value and an absent key give the caller's default, which is why only
// those rows differ between the columns.
INSTANTIATE_TEST_SUITE_P(Table, IniBool,
                         ::testing::Values(BoolCase{"0", false, false}, BoolCase{"1", true, true},
                                           BoolCase{"2", true, true}, BoolCase{"-1", true, true},
                                           BoolCase{"true", false, true}, BoolCase{"yes", false, true},
                                           BoolCase{"", false, true}, BoolCase{nullptr, false, true}));

// One write row: starting bytes, a change made through TIniFile, and the exact bytes expected on
// disk.
struct WriteCase
{
    const char *name;
    QByteArray before;
    // A std::function lets one row make several calls, as new_file_content does.
    std::function<void(TIniFile &)> change;
    QByteArray after;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class IniWrite : public IniFixture, public ::testing::WithParamInterface<WriteCase>
{
};

// The file is read back while ini is still alive, so each change must reach the disk by itself,
// not when the object is destroyed.
TEST_P(IniWrite, KeepsEveryLineItDoesNotChange)
{
    const WriteCase &c = GetParam();
    const QString path = write(c.before);
    TIniFile ini(path);
    c.change(ini);
    EXPECT_EQ(readAll(path), c.after);
}

// Comments, blank lines, a line without '=' and a value holding " ; " must all come back
// unchanged; rows derive their expected bytes from this with one replace, so only the touched line
// may differ.
const QByteArray kCommented = "; written by the administrator\n"
                              "\n"
                              "[PathLoader]\n"
                              "MenuID = KVRA   ; not a comment, part of the value\n"
                              "unknown line\n"
                              "\n"
                              "; proxy below\n"
                              "[Proxy]\n"
                              "ProxyServer=old:3128\n"
                              "ProxyUser=u\n"
                              "\n"
                              "[Global]\n"
                              "Location=x\n";

// A replaced line keeps the file's spelling of the key; a new key goes after the section's last
// key, not after trailing comments or blanks, and straight after the header when there are none; a
// file without a final break stays without one; CRLF, BOM and cp1251 are kept, but a value cp1251
// cannot hold turns the whole file into UTF-8; values with outer blanks or quotes are wrapped in
// double quotes; line breaks become spaces; DeleteKey removes every duplicate; EraseSection
// removes each same-named section with its comments; a change that finds nothing leaves the bytes
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, IniWrite,
    ::testing::Values(
        WriteCase{"replace_value",
                  kCommented,
                  [](TIniFile &i) { i.WriteString(QStringLiteral("PROXY"), QStringLiteral("proxyserver"), QStringLiteral("new:8080")); },
                  QByteArray(kCommented).replace("ProxyServer=old:3128", "ProxyServer=new:8080")},
        WriteCase{"add_key_after_last_key",
                  kCommented,
                  [](TIniFile &i) { i.WriteString(QStringLiteral("Proxy"), QStringLiteral("Extra"), QStringLiteral("1")); },
                  QByteArray(kCommented).replace("ProxyUser=u\n", "ProxyUser=u\nExtra=1\n")},
        WriteCase{"add_key_to_empty_section", "[A]\n; note\n[B]\n",
                  [](TIniFile &i) { i.WriteInteger(QStringLiteral("a"), QStringLiteral("K"), -4); },
                  "[A]\nK=-4\n; note\n[B]\n"},
        WriteCase{"add_section", "[A]\nK=1",
                  [](TIniFile &i) { i.WriteBool(QStringLiteral("Proxy"), QStringLiteral("On"), true); },
                  "[A]\nK=1\n[Proxy]\nOn=1"},
        WriteCase{"new_file_content", "",
                  [](TIniFile &i) {
                      // In an empty file the first write adds the header; the second lands after
                      // the first key, and false is stored as 0.
                      i.WriteString(QStringLiteral("Proxy"), QStringLiteral("ProxyServer"), QStringLiteral("h:1"));
                      i.WriteBool(QStringLiteral("Proxy"), QStringLiteral("B"), false);
                  },
                  "[Proxy]\nProxyServer=h:1\nB=0\n"},
        WriteCase{"keep_crlf", "[A]\r\nK=1\r\n",
                  [](TIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("2")); },
                  "[A]\r\nK=1\r\nL=2\r\n"},
        WriteCase{"keep_bom", "\xEF\xBB\xBF[A]\nK=1\n",
                  [](TIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("Да")); },
                  QByteArray("\xEF\xBB\xBF") + QStringLiteral("[A]\nK=Да\n").toUtf8()},
        WriteCase{"keep_cp1251", cp1251(QStringLiteral("; Настройки\r\n[Global]\r\nLocation=Брест\r\n")),
                  [](TIniFile &i) { i.WriteString(QStringLiteral("Global"), QStringLiteral("Location"), QStringLiteral("Пинск")); },
                  cp1251(QStringLiteral("; Настройки\r\n[Global]\r\nLocation=Пинск\r\n"))},
        WriteCase{"cp1251_gets_utf8_for_unencodable", cp1251(QStringLiteral("; Настройки\n[A]\n")),
                  [](TIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("€ ☺")); },
                  QStringLiteral("; Настройки\n[A]\nK=€ ☺\n").toUtf8()},
        WriteCase{"quote_value_with_outer_blanks", "[A]\n",
                  [](TIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral(" x ")); },
                  "[A]\nK=\" x \"\n"},
        WriteCase{"quote_quoted_value", "[A]\n",
                  [](TIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("'x'")); },
                  "[A]\nK=\"'x'\"\n"},
        WriteCase{"value_is_one_line", "[A]\n",
                  [](TIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("a\r\nb\nc")); },
                  "[A]\nK=a b c\n"},
        WriteCase{"delete_key_and_its_duplicates", "[A]\nK=1\n; c\nk=2\nL=3\n[B]\nK=4\n",
                  [](TIniFile &i) { i.DeleteKey(QStringLiteral("a"), QStringLiteral("K")); },
                  "[A]\n; c\nL=3\n[B]\nK=4\n"},
        WriteCase{"delete_missing_key_writes_nothing", "[A]\nK=1",
                  [](TIniFile &i) { i.DeleteKey(QStringLiteral("A"), QStringLiteral("X")); }, "[A]\nK=1"},
        WriteCase{"erase_section_everywhere", "; top\n[A]\nK=1\n; in A\n[B]\nL=2\n[a]\nM=3\n",
                  [](TIniFile &i) { i.EraseSection(QStringLiteral("A")); }, "; top\n[B]\nL=2\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The value written and what must come back, both from the same object and from a reopened file.
struct RoundTripCase
{
    const char *name;
    QString value;
    QString readBack;
};

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class IniRoundTrip : public IniFixture, public ::testing::WithParamInterface<RoundTripCase>
{
};

// The inner scope destroys the writer before reopening, so the second read sees only what reached
// disk; "  x  " must survive being quoted and unquoted, a value already in quotes gets one more
// pair, and "a\nb" comes back as "a b".
TEST_P(IniRoundTrip, ValueReadsBackFromDisk)
{
    const QString path = dir.filePath(QStringLiteral("rt.ini"));
    {
        TIniFile ini(path);
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), GetParam().value);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K")), GetParam().readBack);
    }
    TIniFile again(path);
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("K")), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniRoundTrip,
    ::testing::Values(RoundTripCase{"plain", QStringLiteral("host:3128"), QStringLiteral("host:3128")},
                      RoundTripCase{"separators", QStringLiteral("a;b,c=d #e"), QStringLiteral("a;b,c=d #e")},
                      RoundTripCase{"outer_blanks", QStringLiteral("  x  "), QStringLiteral("  x  ")},
                      RoundTripCase{"quoted", QStringLiteral("\"q\""), QStringLiteral("\"q\"")},
                      RoundTripCase{"single_quote_inside", QStringLiteral("it's"), QStringLiteral("it's")},
                      RoundTripCase{"russian", QStringLiteral("Склад №3"), QStringLiteral("Склад №3")},
                      RoundTripCase{"empty", QString(), QString()},
                      RoundTripCase{"line_breaks", QStringLiteral("a\nb"), QStringLiteral("a b")}),
    [](const auto &info) { return std::string(info.param.name); });

// Names come in first-seen order with the file's spelling: the key before any header, the
// commented ";x=1", the later "proxyserver" and the repeated [PROXY] with its Z are not listed,
// and a header with no keys still counts as an existing section.
TEST_F(IniFixture, ListsSectionsAndKeysOnceInFileOrder)
{
    TIniFile ini(write("K=0\n[Proxy]\nProxyServer=a\n;x=1\nProxyUser=b\nproxyserver=c\n[Global]\n[PROXY]\nZ=1\n"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Proxy"), QStringLiteral("Global")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("proxy")),
              (QStringList{QStringLiteral("ProxyServer"), QStringLiteral("ProxyUser")}));
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("Global")).isEmpty());
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("GLOBAL")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Network")));
}

// Plain ASCII and UTF-8 Cyrillic both report Utf8, a leading EF BB BF reports Utf8Bom, and
// Cyrillic in cp1251 bytes reports Cp1251.
TEST_F(IniFixture, EncodingIsDetected)
{
    EXPECT_EQ(TIniFile(write("[A]\nK=v\n", QStringLiteral("a.ini"))).Encoding(), TIniFile::TEncoding::Utf8);
    EXPECT_EQ(TIniFile(write(QStringLiteral("[A]\nK=Да\n").toUtf8(), QStringLiteral("b.ini"))).Encoding(),
              TIniFile::TEncoding::Utf8);
    EXPECT_EQ(TIniFile(write("\xEF\xBB\xBF[A]\n", QStringLiteral("c.ini"))).Encoding(), TIniFile::TEncoding::Utf8Bom);
    EXPECT_EQ(TIniFile(write(cp1251(QStringLiteral("[A]\nK=Да\n")), QStringLiteral("d.ini"))).Encoding(),
              TIniFile::TEncoding::Cp1251);
}

TEST_F(IniFixture, FailedWriteThrowsRussianTextAndKeepsTheChangeForUpdateFile)
{
    const QString folder = dir.filePath(QStringLiteral("later"));
    const QString path = folder + QStringLiteral("/u.ini");
    // Constructing on a path whose folder is missing does not throw, since a missing file reads as
    // empty; only the save does.
    TIniFile ini(path);
    try {
        ini.WriteString(QStringLiteral("Proxy"), QStringLiteral("ProxyServer"), QStringLiteral("h:1"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось записать файл настроек \"%1\": папка для файла не найдена.").arg(path));
    }
    // The failed save still keeps the value in memory, and UpdateFile writes it once the folder
    // exists; the reopened file proves it reached disk.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Proxy"), QStringLiteral("ProxyServer")), QStringLiteral("h:1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("Proxy"), QStringLiteral("ProxyServer")), QStringLiteral("h:1"));
}

// A failed save is worded as the deal report words it, not in the system's language.
TEST_F(IniFixture, FailedWriteSaysTheReasonInRussian)
{
    // Each errno as the file's write meets it.
    const std::pair<int, QString> cases[] = {
        {ENOSPC, QStringLiteral("недостаточно места на диске")},
        {EDQUOT, QStringLiteral("превышена дисковая квота")},
        {EROFS, QStringLiteral("диск доступен только для чтения")},
        {EACCES, QStringLiteral("нет прав на запись в папку или файл")},
    };
    // The file is written once, and each pass opens it anew, so every fault meets the original
    // content.
    const QString path = write("[Proxy]\nProxyServer=a\n");
    for (const auto &[error, reason] : cases) {
        SCOPED_TRACE(error);
        // The hook is called for each save step with its path; returning the errno only for Write
        // makes that step fail with it, and 0 is returned for every other step.
        TSaveBatch::SetFaultForTests([error = error](TSaveStep step, const QString &) {
            return step == TSaveStep::Write ? error : 0;
        });
        TIniFile ini(path);
        try {
            ini.WriteString(QStringLiteral("Proxy"), QStringLiteral("ProxyServer"), QStringLiteral("h:1"));
            // ADD_FAILURE, unlike FAIL, does not return, so the hook is still reset and the
            // remaining errnos are still tried.
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Не удалось записать файл настроек \"%1\": %2.").arg(path, reason));
        }
        // Left set, the hook would keep failing Write steps for every later save in this program.
        TSaveBatch::SetFaultForTests({});
    }
    // None of the failed saves may have changed the file: the old value must still be there.
    EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("Proxy"), QStringLiteral("ProxyServer")), QStringLiteral("a"));
}

TEST_F(IniFixture, UnreadableFileThrowsRussianText)
{
    // A folder at the file's path cannot be read, so the constructor itself throws; only the fixed
    // start of the message is checked.
    const QString path = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkpath(path));
    try {
        TIniFile ini(path);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Не удалось прочитать файл настроек"))) << e.what();
    }
}

// Names that would not read back as the same key (empty, holding '=', starting with ';', or shaped
// like a header) must be refused with an Exception, and the file is never created.
TEST_F(IniFixture, RejectsKeyNamesAFileCannotHold)
{
    TIniFile ini(dir.filePath(QStringLiteral("n.ini")));
    for (const QString &bad : {QString(), QStringLiteral("a=b"), QStringLiteral(";c"), QStringLiteral("[s]")})
        EXPECT_THROW(ini.WriteString(QStringLiteral("A"), bad, QStringLiteral("v")), Exception) << bad.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("n.ini"))));
}

// Each change moves the lines after it: every name is still found where it now is, by the same
// object, and a change that removes lines leaves the later sections' keys readable.
TEST_F(IniFixture, FindsEveryNameAfterEachChange)
{
    // [b] and [B] are one section, so the later [B]'s L is shadowed and not listed; [Ж] with м
    // checks Cyrillic case folding.
    TIniFile ini(write("[A]\nK=1\n[b]\nL=2\n[Ж]\nм=3\n[B]\nL=shadowed\n[C]\nN=4\n"));
    // Builds "section.key=value" for every listed key, looking each up in another case than its
    // listing, so case-insensitive lookup is checked again after each edit has shifted lines.
    const auto values = [&ini] {
        QStringList out;
        for (const QString &s : ini.ReadSections())
            for (const QString &k : ini.ReadSection(s))
                out << s + u'.' + k + u'=' + ini.ReadString(s.toUpper(), k.toLower(), kDefault);
        return out.join(u' ');
    };
    EXPECT_EQ(values(), QStringLiteral("A.K=1 b.L=2 Ж.м=3 C.N=4"));
    ini.WriteString(QStringLiteral("a"), QStringLiteral("New"), QStringLiteral("5")); // a line inserted in front
    EXPECT_EQ(values(), QStringLiteral("A.K=1 A.New=5 b.L=2 Ж.м=3 C.N=4"));
    ini.WriteString(QStringLiteral("D"), QStringLiteral("O"), QStringLiteral("6")); // a section at the end
    EXPECT_EQ(values(), QStringLiteral("A.K=1 A.New=5 b.L=2 Ж.м=3 C.N=4 D.O=6"));
    // Removing a line ahead of the later sections must leave their keys readable.
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("k"));
    EXPECT_EQ(values(), QStringLiteral("A.New=5 b.L=2 Ж.м=3 C.N=4 D.O=6"));
    ini.EraseSection(QStringLiteral("B")); // both of its sections
    EXPECT_EQ(values(), QStringLiteral("A.New=5 Ж.м=3 C.N=4 D.O=6"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("L"), kDefault), kDefault);
    // With both B sections gone, writing "b" adds a new section at the end, spelled as the caller
    // gave it.
    ini.WriteString(QStringLiteral("b"), QStringLiteral("L"), QStringLiteral("7"));
    EXPECT_EQ(values(), QStringLiteral("A.New=5 Ж.м=3 C.N=4 D.O=6 b.L=7"));
    // The erased sections leave no lines behind, and the new [b] comes last.
    EXPECT_EQ(readAll(ini.FileName()), "[A]\nNew=5\n[Ж]\nм=3\n[C]\nN=4\n[D]\nO=6\n[b]\nL=7\n");
}

} // namespace
