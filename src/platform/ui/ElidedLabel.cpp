/*
 * Keeps the text flattened to one line in m_text and the displayed form in m_shown. m_shown is
 * recomputed whenever the text, size, font or style changes, and paintEvent draws only m_shown.
 * The size hints ask for the whole text's width but accept as little as the first letter plus an
 * ellipsis.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

// Line breaks and tabs of a server text would not show on one line.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

} // namespace

TElidedLabel::TElidedLabel(QWidget *parent) : TElidedLabel(QString(), parent)
{
}

TElidedLabel::TElidedLabel(const QString &text, QWidget *parent) : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void TElidedLabel::setText(const QString &text)
{
    const QString line = oneLine(text);
    // m_shown is still null on the constructor's call, so the first setText computes it even for
    // an empty text. Later identical texts return early.
    if (line == m_text && !m_shown.isNull())
        return;
    m_text = line;
    updateGeometry();
    updateShown();
}

void TElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize TElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return QSize(fm.horizontalAdvance(m_text) + m.left() + m.right() + 1, fm.height() + m.top() + m.bottom());
}

QSize TElidedLabel::minimumSizeHint() const
{
    // Room for the first letter and the ellipsis.
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // For a one-letter text such as "A", the whole width is less than that of "A…", so the min
    // below caps the minimum at what the text itself needs.
    const int least = m_text.isEmpty() ? 0 : fm.horizontalAdvance(m_text.left(1) + QChar(0x2026));
    return QSize(std::min(least, sizeHint().width() - m.left() - m.right()) + m.left() + m.right(),
                 fm.height() + m.top() + m.bottom());
}

void TElidedLabel::updateShown()
{
    const QFontMetrics fm(font());
    const int room = contentsRect().width();
    // Elides only when the text does not fit; the tool tip then carries the full text and is
    // cleared otherwise.
    m_shown = fm.horizontalAdvance(m_text) <= room ? m_text : fm.elidedText(m_text, Qt::ElideRight, room);
    setToolTip(isElided() ? m_text : QString());
    update();
}

void TElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), int(m_alignment), option.palette, isEnabled(), m_shown,
                          foregroundRole());
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateShown();
}

void TElidedLabel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A font or style change alters the text's metrics, so both the size hints and the cut must be
    // redone.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        updateShown();
    }
}

TElidedLabel *MakeElidedLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new TElidedLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}
