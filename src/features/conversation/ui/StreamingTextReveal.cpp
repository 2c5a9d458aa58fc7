/*
 * Holds a streamed reply twice, as the full text and as the prefix shown so far, and moves the
 * prefix forward in steps counted in grapheme clusters. New text enters through update, which
 * decides whether the prefix may stay; repeated tick calls then close the gap. Progress is judged
 * by length alone, so the visible part must remain a true prefix.
 */
#include "features/conversation/ui/StreamingTextReveal.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelmor {

namespace {

qsizetype characterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The offset (UTF-16) just after `count` characters of text from `start`.
qsizetype advanceCharacters(const QString& text, qsizetype start, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(start);
    qsizetype position = start;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        position = next;
    }
    return position;
}

} // namespace

StreamingTextReveal::StreamingTextReveal(QString text, bool streaming)
    : m_text(text)
    , m_visible(std::move(text))
    , m_streaming(streaming)
{ }

void StreamingTextReveal::update(const QString& text, bool streaming, bool reduceMotion)
{
    m_text = text;
    m_streaming = streaming;
    if (!streaming || reduceMotion || !text.startsWith(m_visible))
        m_visible = text;
}

bool StreamingTextReveal::isRevealing() const
{
    return m_visible.size() < m_text.size();
}

// With 100 characters pending the rate is 796 a second, 12.7 a tick, cut to 12; the cap of 1200
// limits a step to 19. The floor of 2 keeps a short backlog moving.
qsizetype StreamingTextReveal::stepFor(qsizetype remaining)
{
    const double rate = std::min(96.0 + 7.0 * double(remaining), 1200.0);
    const auto step = qsizetype(rate * tickMilliseconds / 1000.0);
    return step < 3 ? 2 : step;
}

bool StreamingTextReveal::tick()
{
    if (!isRevealing())
        return false;
    const qsizetype remaining = characterCount(QStringView(m_text).mid(m_visible.size()));
    // The floor in stepFor can exceed what is left, for example 2 with one character pending.
    const qsizetype step = std::min(stepFor(remaining), remaining);
    m_visible = m_text.left(advanceCharacters(m_text, m_visible.size(), step));
    return true;
}

QString streamingDisplayText(const QString& visible, bool showsCaret)
{
    if (!showsCaret)
        return visible;
    // Text of nothing but white space shrinks to the caret alone.
    qsizetype end = visible.size();
    while (end > 0 && visible.at(end - 1).isSpace())
        --end;
    return visible.left(end) + QStringLiteral("▌");
}

} // namespace zelmor
