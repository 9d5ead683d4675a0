/*
 * Wraps a read-only text browser in which all text goes in through one cursor path as plain text,
 * and anchors are set only for links added with AddLink. m_links records each URL added, so hit
 * tests and clicks accept only those URLs. m_empty tells AddLine whether a paragraph break is
 * needed, and Clear resets both. A click reaches linkActivated through anchorClicked and is passed
 * on by OnURLClick as the string that was added.
 */
#include "services/pathloader/RichEditURL.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>

TRichEditURL::TRichEditURL(QWidget *parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // With link opening switched off, a click neither navigates the browser nor starts an external
    // handler; only anchorClicked fires.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(this, &QTextBrowser::anchorClicked, this, &TRichEditURL::linkActivated);
}

void TRichEditURL::Clear()
{
    clear();
    m_links.clear();
    m_empty = true;
}

void TRichEditURL::AddLine(const QString &text, bool bold)
{
    // The first line uses the document's existing empty block. Each later line inserts a block
    // with default formats, so bold or link styling does not carry over.
    if (!m_empty) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    // Set even for an empty text, so AddLine() called twice gives two lines.
    m_empty = false;
    AddText(text, bold);
}

void TRichEditURL::AddText(const QString &text, bool bold)
{
    appendFragment(text, bold, QString());
}

void TRichEditURL::AddLink(const QString &text, const QString &url)
{
    if (url.isEmpty()) {
        AddText(text);
        return;
    }
    appendFragment(text, false, url);
}

void TRichEditURL::AddLinesWithLinks(const QString &text, const QStringList &urls)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Every piece of the split text starts a new block, including an empty piece.
    for (const QString &line : normalized.split(QLatin1Char('\n'))) {
        AddLine();
        qsizetype from = 0;
        while (from < line.size()) {
            // The earliest occurrence of any URL; the longest one when several start there.
            qsizetype best = -1;
            QString bestUrl;
            for (const QString &url : urls) {
                if (url.isEmpty())
                    continue;
                const qsizetype at = line.indexOf(url, from);
                // With urls {"ab","abc"} and the line "x abc y", both match at 2 and the longer
                // "abc" wins, so the link is not cut short.
                if (at >= 0 && (best < 0 || at < best || (at == best && url.size() > bestUrl.size()))) {
                    best = at;
                    bestUrl = url;
                }
            }
            if (best < 0) {
                AddText(line.mid(from));
                break;
            }
            AddText(line.mid(from, best - from));
            AddLink(bestUrl, bestUrl);
            // The search resumes after the link's end, so overlapping occurrences are never linked
            // twice.
            from = best + bestUrl.size();
        }
    }
}

QString TRichEditURL::URLAt(const QPoint &viewportPos) const
{
    const QString href = anchorAt(viewportPos);
    // anchorAt reports any anchor under the point, but only URLs recorded here are returned.
    return std::find(m_links.begin(), m_links.end(), href) != m_links.end() ? href : QString();
}

void TRichEditURL::DoURLClick(const QString &URL)
{
    // A failing handler must not disturb the text box.
    try {
        Q_EMIT OnURLClick(URL);
    } catch (...) {
    }
}

void TRichEditURL::appendFragment(const QString &text, bool bold, const QString &url)
{
    // An empty fragment adds nothing and leaves m_empty as it was.
    if (text.isEmpty())
        return;
    m_empty = false;
    QTextCharFormat format;
    if (bold)
        format.setFontWeight(QFont::Bold);
    if (!url.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(url);
        format.setForeground(palette().link());
        format.setFontUnderline(true);
        // Recorded once per fragment, so a URL may appear more than once; URLAt and linkActivated
        // only test whether it is present.
        m_links.push_back(url);
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // insertText starts a new paragraph at LF, CR, the paragraph separator and the document's
    // own frame marks: each of them stays a line break within this line.
    QString literal = text;
    literal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); // CR LF is one break
    for (QChar &c : literal) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
            c = QChar::LineSeparator;
    }
    cursor.insertText(literal, format);
}

void TRichEditURL::linkActivated(const QUrl &url)
{
    // Report the URL exactly as it was added.
    for (const QString &link : m_links)
        if (QUrl(link) == url) {
            DoURLClick(link);
            return;
        }
}
