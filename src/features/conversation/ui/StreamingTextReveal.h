#pragma once

#include <QString>

namespace zelmor {

// The gradual reveal of a streamed reply: the part of the text shown so far,
// advanced one tick (16 ms) at a time at a pace that grows with the backlog.
// It never skips characters and never shows text the reply does not have.
class StreamingTextReveal {
public:
    static constexpr int tickMilliseconds = 16;

    // Starts with the whole text visible: text already present when a row
    // appears is shown at once.
    explicit StreamingTextReveal(QString text = {}, bool streaming = false);

    // The reply changed. Shows the whole text at once when it is not
    // streaming, when motion is reduced, or when the visible part is no
    // longer a prefix of the new text (a replacement, whatever its length).
    void update(const QString& text, bool streaming, bool reduceMotion);
    // Reveals one more step; false when there is nothing left to reveal.
    bool tick();
    bool isRevealing() const;

    const QString& text() const { return m_text; }
    const QString& visibleText() const { return m_visible; }
    // The number of characters the next tick reveals with `remaining` pending.
    static qsizetype stepFor(qsizetype remaining);

private:
    QString m_text;
    QString m_visible;
    bool m_streaming = false;
};

// The text the Markdown view shows: with a caret, the visible text without
// its trailing white space followed by "▌".
QString streamingDisplayText(const QString& visible, bool showsCaret);

} // namespace zelmor
