#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <optional>

namespace zelmor {

class ZelmorSpinner;

// A small spinner with an optional message that appears only once it has
// been on screen for 200 ms, so that a quick load never shows it. It keeps
// its space while invisible and, once visible, stays visible.
class ZelmorDelayedSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultDelayMs = 200;

    // delayMs exists for tests.
    explicit ZelmorDelayedSpinner(
        std::optional<QString> message = std::nullopt, QWidget* parent = nullptr, int delayMs = defaultDelayMs);

    bool isShowingContent() const { return m_isVisible; }
    // Whether the delay is counting (it starts when the view first shows).
    bool isWaiting() const { return m_delay.isActive(); }
    std::optional<QString> message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    std::optional<QString> m_message;
    ZelmorSpinner* m_spinner;
    QWidget* m_messageLabel = nullptr;
    QBasicTimer m_delay;
    int m_delayMs;
    bool m_isVisible = false;
    bool m_started = false;
};

} // namespace zelmor
