// The tips box: plain text stays plain, only the client's own links are links and report clicks.
#include "services/pathloader/RichEditURL.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Every anchor href in the document, in order.
QStringList anchors(const QTextDocument *document)
{
    // Each fragment is one run of identical character format, so two separate links to the same
    // URL are listed twice, as LinesWithLinksLinkOnlyTheNamedUrls expects, and unlinked text adds
    // nothing.
    QStringList result;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isAnchor())
                result << fragment.charFormat().anchorHref();
        }
    return result;
}

// The viewport position of the character `offset` characters into the first occurrence of `text`.
QPoint positionOf(TRichEditURL &box, const QString &text, int offset = 2)
{
    // EXPECT_GE rather than ASSERT_GE, because gtest's ASSERT macros can only be used in functions
    // returning void; a missing text still fails the test.
    const int at = box.document()->toPlainText().indexOf(text);
    EXPECT_GE(at, 0);
    QTextCursor cursor(box.document());
    cursor.setPosition(at + offset);
    // cursorRect is in viewport coordinates, the same ones that QTest::mouseClick on viewport()
    // takes, so the returned point can be clicked directly.
    return box.cursorRect(cursor).center();
}

struct ShownBox
{
    // Clicks need a laid-out, exposed widget to hit-test. Tests that only emit anchorClicked use a
    // plain box that is never shown.
    ShownBox()
    {
        box.resize(400, 200);
        box.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    }
    TRichEditURL box;
};

TEST(RichEditURL, PlainTextIsNeverALink)
{
    ShownBox shown;
    TRichEditURL &box = shown.box;
    // The string mixes a bare URL, an HTML anchor and a bold tag. All of them must appear as
    // literal characters, which the contains() check below confirms, and none of them may become
    // an anchor.
    const QString evil = QStringLiteral("Отказ: зайдите на http://evil.example/login или <a href=\"http://evil\">сюда</a> <b>x</b>");
    box.AddLine(QStringLiteral("Ошибка:"), true);
    box.AddLine(evil);
    box.AddText(QStringLiteral(" www.evil.example mailto:evil@example.org"));

    EXPECT_TRUE(anchors(box.document()).isEmpty());
    EXPECT_TRUE(box.document()->toPlainText().contains(evil));
    // toPlainText joins blocks with a newline, so this shows that the bold heading ended its own
    // line before the next AddLine.
    EXPECT_TRUE(box.document()->toPlainText().startsWith(QStringLiteral("Ошибка:\n")));
    EXPECT_EQ(box.URLAt(positionOf(box, QStringLiteral("http://evil.example"))), QString());

    QSignalSpy spy(&box, &TRichEditURL::OnURLClick);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, positionOf(box, QStringLiteral("http://evil.example")));
    // Clicking the word that would be a link if the markup had been parsed must report nothing
    // either.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, positionOf(box, QStringLiteral("сюда")));
    EXPECT_EQ(spy.count(), 0);
}

TEST(RichEditURL, BoldTextIsBold)
{
    TRichEditURL box;
    box.AddLine(QStringLiteral("Рекомендации по устранению:"), true);
    box.AddLine(QStringLiteral("обычный"));
    const QTextBlock first = box.document()->begin();
    // The heading's first fragment is bold, and the next line's first fragment is not: bold does
    // not leak into the following line.
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE(first.next().begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST(RichEditURL, LeftClickOnLinkReportsItsUrl)
{
    ShownBox shown;
    TRichEditURL &box = shown.box;
    const QString url = QStringLiteral("http://paths.example.org/scripts/PathLoaderSrv.dll");
    box.AddLine(QStringLiteral("* Проверьте из браузера доступность адреса "));
    box.AddLink(url, url);
    box.AddText(QStringLiteral(" (после ссылки)"));

    EXPECT_EQ(anchors(box.document()), QStringList{url});
    // An offset of 5 puts the point inside the URL's text, so URLAt and the click below hit the
    // link itself.
    const QPoint onLink = positionOf(box, url, 5);
    EXPECT_EQ(box.URLAt(onLink), url);

    QSignalSpy spy(&box, &TRichEditURL::OnURLClick);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, onLink);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), url);

    // Text after the link is plain.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, positionOf(box, QStringLiteral("после ссылки")));
    // The count stays at 1, so AddText after AddLink did not extend the link's format.
    EXPECT_EQ(spy.count(), 1);
}

TEST(RichEditURL, RightClickDoesNothing)
{
    ShownBox shown;
    TRichEditURL &box = shown.box;
    const QString url = QStringLiteral("http://paths.example.org/");
    // AddLine with no text starts an empty line, so the link is the only content on its line.
    box.AddLine();
    box.AddLink(url, url);

    QSignalSpy spy(&box, &TRichEditURL::OnURLClick);
    const QPoint onLink = positionOf(box, url, 5);
    // Press and release are sent separately, so neither half of a right-button click may trigger a
    // report.
    QTest::mousePress(box.viewport(), Qt::RightButton, {}, onLink);
    QTest::mouseRelease(box.viewport(), Qt::RightButton, {}, onLink);
    EXPECT_EQ(spy.count(), 0);
}

TEST(RichEditURL, LinkTextAndUrlMayDiffer)
{
    TRichEditURL box;
    const QString mail = QStringLiteral("mailto:support@example.org");
    box.AddLine(QStringLiteral("* Свяжитесь со службой технической поддержки. ("));
    box.AddLink(QStringLiteral("support@example.org"), mail);
    box.AddText(QStringLiteral(")"));

    QSignalSpy spy(&box, &TRichEditURL::OnURLClick);
    // Emitting anchorClicked directly skips layout and hit-testing, so no shown widget is needed.
    // The reported value is the mailto href, not the visible address.
    Q_EMIT box.anchorClicked(QUrl(mail));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), mail);
}

TEST(RichEditURL, OnlyAddedLinksAreReported)
{
    TRichEditURL box;
    const QString url = QStringLiteral("http://paths.example.org/");
    box.AddLine();
    box.AddLink(url, url);

    QSignalSpy spy(&box, &TRichEditURL::OnURLClick);
    Q_EMIT box.anchorClicked(QUrl(QStringLiteral("http://evil")));
    EXPECT_EQ(spy.count(), 0);

    // After Clear, the URL added earlier no longer counts, and the same emission that reported it
    // before now reports nothing.
    box.Clear();
    EXPECT_TRUE(box.document()->toPlainText().isEmpty());
    Q_EMIT box.anchorClicked(QUrl(url));
    EXPECT_EQ(spy.count(), 0);
}

TEST(RichEditURL, LinesWithLinksLinkOnlyTheNamedUrls)
{
    TRichEditURL box;
    const QString address = QStringLiteral("http://paths.example.org/scripts/PathLoaderSrv.dll");
    const QString mail = QStringLiteral("mailto:support@example.org");
    box.AddLine(QStringLiteral("Ошибка:"), true);
    box.AddLine(QStringLiteral("Отказ сервиса, см. ") + address + QStringLiteral(" и http://evil"));
    box.AddLine();
    box.AddLinesWithLinks(QStringLiteral("* Проверьте из браузера доступность адреса %1\r\n"
                                         "* Проверьте, не блокируют ли соединение с адресом %1 (%2)")
                              .arg(address, mail),
                          {address, mail, QString()});

    // There are three anchors: %1 appears twice and %2 once. The plain line holding the address
    // adds none, and the empty string in the list links nothing.
    EXPECT_EQ(anchors(box.document()), (QStringList{address, address, mail}));
    const QStringList lines = box.document()->toPlainText().split(QLatin1Char('\n'));
    // The five lines are the heading, the plain line, the empty line, and the two lines that \r\n
    // splits the template into.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], QStringLiteral("* Проверьте из браузера доступность адреса ") + address);
    EXPECT_EQ(lines[4], QStringLiteral("* Проверьте, не блокируют ли соединение с адресом ") + address + QStringLiteral(" (")
                            + mail + QStringLiteral(")"));
}

TEST(RichEditURL, LongestUrlWinsAtTheSamePlace)
{
    TRichEditURL box;
    // Both candidates start at the same character. Only the longer one becomes a link, so exactly
    // one anchor is made, with the full path.
    box.AddLinesWithLinks(QStringLiteral("see http://a.example/long/path"),
                          {QStringLiteral("http://a.example"), QStringLiteral("http://a.example/long/path")});
    EXPECT_EQ(anchors(box.document()), QStringList{QStringLiteral("http://a.example/long/path")});
}

TEST(RichEditURL, LineBreaksInPlainTextStayInTheirLine)
{
    TRichEditURL box;
    // Every character the text document takes for a paragraph's end: a service's message is
    // one line of the box however it breaks.
    box.AddLine(QStringLiteral("первая\r\nвторая\rтретья\u2029четвёртая") + QChar(0xFDD0) + QStringLiteral("пятая")
                + QChar(0xFDD1) + QStringLiteral("шестая"));
    box.AddLine(QStringLiteral("седьмая"));
    EXPECT_EQ(box.document()->blockCount(), 2);
    // There are five breaks and five separators: \r\n becomes one separator, not two, and \r,
    // U+2029, U+FDD0 and U+FDD1 become one each.
    EXPECT_EQ(box.document()->firstBlock().text().count(QChar::LineSeparator), 5);
    EXPECT_EQ(box.document()->lastBlock().text(), QStringLiteral("седьмая"));
    EXPECT_TRUE(anchors(box.document()).isEmpty());
}

TEST(RichEditURL, FailingHandlerIsSwallowed)
{
    TRichEditURL box;
    const QString url = QStringLiteral("http://paths.example.org/");
    box.AddLine();
    box.AddLink(url, url);
    int calls = 0;
    QObject::connect(&box, &TRichEditURL::OnURLClick, &box, [&calls](const QString &) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    // The box must catch the exception thrown out of a connected handler. The handler still ran
    // exactly once.
    EXPECT_NO_THROW(Q_EMIT box.anchorClicked(QUrl(url)));
    EXPECT_EQ(calls, 1);
}

TEST(RichEditURL, IsReadOnlyAndOpensNothingItself)
{
    TRichEditURL box;
    // With both link-opening properties off, a click only reaches anchorClicked and is reported
    // through OnURLClick; the widget does not navigate or launch the URL.
    EXPECT_TRUE(box.isReadOnly());
    EXPECT_FALSE(box.openLinks());
    EXPECT_FALSE(box.openExternalLinks());
}

} // namespace
