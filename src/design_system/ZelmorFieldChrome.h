#pragma once

#include "design_system/ZelmorMotion.h"

#include <QWidget>

#include <optional>

class QLineEdit;

namespace zelmor {

// The text-field look: a hoverFill box of corner radius 8 with a 1-pt outline
// that strengthens to borderStrong while the field is focused. focused, when
// given, is owned by the caller and decides alone; when absent the chrome
// follows the field's own focus.
struct ZelmorFieldStyle {
    std::optional<bool> focused;

    static constexpr qreal baseControlHeight = 32;
    static constexpr int horizontalPadding = 10;
    static constexpr qreal cornerRadius = 8;
    static constexpr int focusAnimationMs = 120;
};

class ZelmorFieldChrome : public QWidget {
    Q_OBJECT
public:
    // Takes the field, gives it the plain look (no border or background of
    // its own) and wraps it.
    explicit ZelmorFieldChrome(QLineEdit* content, ZelmorFieldStyle style = {}, QWidget* parent = nullptr);

    QLineEdit* content() const { return m_content; }
    std::optional<bool> externalFocus() const { return m_externalFocus; }
    void setExternalFocus(std::optional<bool> focused);
    bool internalFocus() const { return m_internalFocus; }
    // externalFocus when present, else internalFocus.
    bool isFocused() const { return m_externalFocus.value_or(m_internalFocus); }
    qreal controlHeight() const;

    // The outline drawn now (animated over 0.12 s).
    QColor currentStroke() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusStateChanged();
    void applyContentColours();

    QLineEdit* m_content;
    std::optional<bool> m_externalFocus;
    bool m_internalFocus = false;
    ZelmorAnimatedValue* m_focus;
};

} // namespace zelmor
