/*
 * Recomputes a label's text from the current time, once during construction and again at each
 * timeout of a repeating timer.
 */
#include "design_system/MinuteTickingText.h"

namespace zelmor {

MinuteTickingText::MinuteTickingText(TextFunction text, QWidget* parent, std::function<QDateTime()> now, int intervalMs)
    : ZelmorText(QString(), parent)
    , m_text(std::move(text))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MinuteTickingText::tick);
    tick();
    m_timer.start();
}

void MinuteTickingText::tick()
{
    // Without a text function the text stays empty.
    if (m_text)
        setText(m_text(m_now()));
}

} // namespace zelmor
