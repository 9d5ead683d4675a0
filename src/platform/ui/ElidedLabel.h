#pragma once

// A one-line label for texts of unknown length (server names, session and period names): shown
// whole when it fits, otherwise cut with "…" at the end, the whole text then being its tool tip.
// The text is always plain text. It asks its layout for the room of the whole text but makes do
// with less.

#include <QFrame>
#include <QString>

class TElidedLabel : public QFrame
{
    Q_OBJECT

public:
    explicit TElidedLabel(QWidget *parent = nullptr);
    TElidedLabel(const QString &text, QWidget *parent);

    QString text() const { return m_text; }
    void setText(const QString &text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The text as shown: whole, or cut with "…".
    QString shownText() const { return m_shown; }
    bool isElided() const { return m_shown != m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShown();

    QString m_text;
    QString m_shown;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A named eliding label, as MakeLabel makes plain ones.
TElidedLabel *MakeElidedLabel(QWidget *parent, const char *name, const QString &text);
