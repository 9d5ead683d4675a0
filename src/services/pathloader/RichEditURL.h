#pragma once

// The connection dialog's tips box: read-only text in which the client's own links can be
// clicked. Text is added as plain text or as explicit links, separately; plain text (server
// messages included) is never read as markup and never scanned for addresses, so nothing a
// server writes can become a link.

#include <QString>
#include <QStringList>
#include <QTextBrowser>

#include <vector>

class TRichEditURL : public QTextBrowser
{
    Q_OBJECT

public:
    explicit TRichEditURL(QWidget *parent = nullptr);

    // Removes all text and links.
    void Clear();
    // Starts a new line holding `text` as plain text.
    void AddLine(const QString &text = QString(), bool bold = false);
    // Appends plain text to the last line.
    void AddText(const QString &text, bool bold = false);
    // Appends a link that shows `text` and stands for `url` to the last line.
    void AddLink(const QString &text, const QString &url);
    // Adds `text` as new lines (split at its line breaks); each occurrence of one of `urls` in it
    // becomes a link to itself, everything else stays plain text.
    void AddLinesWithLinks(const QString &text, const QStringList &urls);

    // The URL of the link at a position of the viewport, or empty.
    QString URLAt(const QPoint &viewportPos) const;

Q_SIGNALS:
    // A link was clicked with the left mouse button (or activated from the keyboard).
    void OnURLClick(const QString &URL);

protected:
    void DoURLClick(const QString &URL);

private:
    // The base class's markup entry points would bypass the plain-text rule.
    using QTextBrowser::append;
    using QTextBrowser::insertHtml;
    using QTextBrowser::setHtml;
    using QTextBrowser::setSource;
    using QTextBrowser::setText;

    void appendFragment(const QString &text, bool bold, const QString &url);
    void linkActivated(const QUrl &url);

    bool m_empty = true;
    std::vector<QString> m_links;
};
