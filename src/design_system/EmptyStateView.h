#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace zelmor {

class ZelmorCompactButton;
class ZelmorText;

// A full-pane empty state: a symbol, a title, a message and up to two
// actions, centred on the pane background.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal baseIconSize = 32;
    static constexpr int messageMaxWidth = 340;
    static constexpr int padding = 48;

    EmptyStateView(const QString& symbol, const QString& title, const QString& message,
        std::optional<QString> actionTitle = std::nullopt, std::function<void()> action = nullptr,
        std::optional<QString> secondaryActionTitle = std::nullopt, std::function<void()> secondaryAction = nullptr,
        QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    // 32 at the default text size, scaled with it.
    qreal iconSize() const;
    // The button row exists when either title is given; each button only
    // when both its title and its action are given.
    QWidget* buttonRow() const { return m_buttonRow; }
    ZelmorCompactButton* mainButton() const { return m_mainButton; }
    ZelmorCompactButton* secondaryButton() const { return m_secondaryButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QWidget* m_icon = nullptr;
    QWidget* m_buttonRow = nullptr;
    ZelmorCompactButton* m_mainButton = nullptr;
    ZelmorCompactButton* m_secondaryButton = nullptr;
};

// A one-line empty note inside a list: body text in textTertiary, inset left
// and right by the caller's inset, 12 above and below.
class InlineEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit InlineEmptyState(const QString& message, int inset = 0, QWidget* parent = nullptr);

    ZelmorText* label() const { return m_label; }

private:
    ZelmorText* m_label;
};

} // namespace zelmor
