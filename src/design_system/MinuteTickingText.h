#pragma once

#include "design_system/ZelmorText.h"

#include <QDateTime>
#include <QTimer>

#include <functional>

namespace zelmor {

// A text recomputed from the current time: once when built, then every
// 60 s from that moment (not aligned to whole minutes).
class MinuteTickingText : public ZelmorText {
    Q_OBJECT
public:
    static constexpr int tickIntervalMs = 60'000;

    using TextFunction = std::function<QString(const QDateTime&)>;

    // now: where the tick's date comes from (the system clock when not given);
    // intervalMs exists for tests.
    explicit MinuteTickingText(TextFunction text, QWidget* parent = nullptr, std::function<QDateTime()> now = nullptr,
        int intervalMs = tickIntervalMs);

    int intervalMs() const { return m_timer.interval(); }

private:
    void tick();

    TextFunction m_text;
    std::function<QDateTime()> m_now;
    QTimer m_timer;
};

} // namespace zelmor
