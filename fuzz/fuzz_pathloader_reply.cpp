// The connection-path service's answer on any text: Menu, Paths and Msg of the reply and the first
// service address of the settings (0x01-separated); the selector picks the connection.
// Oracles: lines round-trip through the line splitter; the chosen connection's caption and
// addresses read back as the service wrote them; the menu has one button per line, its caption
// as written; the tips box keeps the service's message on its one line, and its only links are
// the ones the client put in.

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "services/pathloader/MenuForm.h"
#include "services/pathloader/PathLoaderText.h"
#include "services/pathloader/RichEditURL.h"

#include "Exception.h"

#include <QApplication>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cstdint>

// The menu and the tips box are widgets: the first of them makes the font and style caches of the
// widget library, which live as long as the process and which the leak checker, without stacks
// through those libraries, takes for leaks. Memory errors are still caught.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

void ensureApplication()
{
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_pathloader_reply";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// The message as the tips box keeps it: one line, its breaks shown as line separators.
QString asOneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
            c = QChar::LineSeparator;
    }
    return text;
}

void checkLines(const QString &text)
{
    const QStringList lines = SplitTextLines(text);
    for (const QString &line : lines)
        FUZZ_CHECK(!hasLineBreak(line));
    FUZZ_CHECK(SplitTextLines(JoinTextLines(lines)) == lines);
    if (!hasLineBreak(text))
        FUZZ_CHECK(lines == (text.isEmpty() ? QStringList() : QStringList{text}));
}

void checkChoice(const QStringList &menuLines, const QString &paths, int index)
{
    const QStringList pathLines = SplitTextLines(paths);
    try {
        const TConnectionChoice choice = ChooseConnection(menuLines, paths, index);
        FUZZ_CHECK(choice.Caption == menuLines[index]);
        FUZZ_CHECK(index < pathLines.size());
        FUZZ_CHECK(!choice.URLs.isEmpty() && !choice.URLs.first().trimmed().isEmpty());
        for (const QString &url : choice.URLs)
            FUZZ_CHECK(!hasLineBreak(url) && !url.contains(u'\t'));
        // The line's addresses as written (a TAB after the last one ends it, as a line break would).
        const QString joined = choice.URLs.join(u'\t');
        FUZZ_CHECK(joined == pathLines[index] || joined + u'\t' == pathLines[index]);
    } catch (const Exception &e) {
        FUZZ_CHECK(e.message().contains(QStringLiteral("«") + menuLines[index] + QStringLiteral("»")));
        const QString line = index < pathLines.size() ? pathLines[index] : QString();
        FUZZ_CHECK(SplitTextLines(QString(line).replace(u'\t', u'\n')).value(0).trimmed().isEmpty());
    }
}

void checkMenu(const QStringList &menuLines)
{
    TfmPathLoaderMenu menu;
    menu.CreateButtons(JoinTextLines(menuLines));
    FUZZ_CHECK(menu.findChildren<QPushButton *>().size() == menuLines.size() + 2); // and the two placeholders
    for (int k = 0; k < menuLines.size(); ++k) {
        const auto *button = menu.findChild<QPushButton *>(QStringLiteral("btnChoice%1").arg(k));
        FUZZ_CHECK(button != nullptr);
        FUZZ_CHECK(QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == menuLines[k]);
        FUZZ_CHECK(button->property("Tag").toInt() == k);
    }
}

void checkTips(const QString &message, const QString &address)
{
    // The tips box as the connection dialog fills it in its error state.
    const QString url = SplitTextLines(address).value(0).trimmed();
    const QString mail = QStringLiteral("mailto:support@kvra.example");
    QString recommendation = QStringLiteral("* Проверьте из браузера доступность адреса %URL%\r\n"
                                            "* Сообщите об ошибке в службу технической поддержки: %MAIL%");
    recommendation.replace(QLatin1String("%URL%"), url);
    recommendation.replace(QLatin1String("%MAIL%"), mail);
    QStringList links{mail};
    if (!url.isEmpty())
        links << url;

    TRichEditURL box;
    box.AddLine(QStringLiteral("Ошибка:"), true);
    box.AddLine(message);
    box.AddLine();
    box.AddLine(QStringLiteral("Рекомендации по устранению:"), true);
    box.AddLinesWithLinks(recommendation, links);

    const QTextDocument *document = box.document();
    QString normalized = recommendation;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    FUZZ_CHECK(document->blockCount() == 4 + normalized.count(u'\n') + 1);
    FUZZ_CHECK(document->findBlockByNumber(1).text() == asOneLine(message));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor())
                continue;
            FUZZ_CHECK(block.blockNumber() >= 4); // never in the service's message
            FUZZ_CHECK(links.contains(fragment.charFormat().anchorHref()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    const FuzzInput in = fuzzInput(data, size, 4);
    const QString &menu = in.parts[0];
    const QString &paths = in.parts[1];
    const QString &message = in.parts[2];
    const QString &address = in.parts[3];

    checkLines(menu);
    checkLines(paths);
    const QStringList menuLines = SplitTextLines(menu);
    if (!menuLines.isEmpty())
        checkChoice(menuLines, paths, int(in.selector % unsigned(menuLines.size())));
    if (menuLines.size() <= 40) // a button per line: widgets are slow to make
        checkMenu(menuLines);
    checkTips(message, address);
    return 0;
}
