#pragma once

#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QFont>

#include <optional>

namespace zelmor {

// What a compact label shows: an optional leading symbol or spinner and a
// one-line title that is never truncated.
struct ZelmorCompactLabelContent {
    QString title;
    std::optional<QString> symbol;
    bool pending = false;

    static constexpr qreal leadingBox = 13;
    static constexpr qreal spacing = 6;
    static constexpr qreal symbolPointSize = 12;
    static constexpr qreal spinnerScale = 0.7;

    bool hasLeading() const { return pending || symbol.has_value(); }
    // "title", or "title, in progress" while pending.
    QString accessibleLabel() const;
    QSizeF size(const QFont& font) const;
    // Paints the row centred in rect.
    void paint(QPainter* painter, const QRectF& rect, const QFont& font, const QColor& color, int spinnerPhase) const;
};

// The compact button look: three emphases, a base height (28 almost
// everywhere, 24 or 22 in dense places) scaled with text size.
struct ZelmorCompactButtonStyle {
    enum class Emphasis { quiet, primary, borderless };

    Emphasis emphasis = Emphasis::quiet;
    qreal height = 28;

    static constexpr qreal cornerRadius = 6;
    static constexpr qreal pressedOpacity = 0.84;
    // The keyboard focus ring of a primary button lies this far outside it:
    // on the primary fill, as light as the accent in dark, it would not show.
    static constexpr int primaryFocusOutset = 3;

    // Fill for a state; "hovering" counts only while enabled.
    static const ZelmorColor& fill(Emphasis emphasis, bool enabled, bool hovering);
    static const ZelmorColor& labelColor(Emphasis emphasis, bool enabled);
    static const ZelmorColor& stroke(Emphasis emphasis);
    static qreal horizontalPadding(Emphasis emphasis);
    static QFont font(Emphasis emphasis);
    static qreal opacity(bool pressed, bool enabled);
    // How far outside the button its focus ring lies (0: inside).
    static int focusOutset(Emphasis emphasis) { return emphasis == Emphasis::primary ? primaryFocusOutset : 0; }
    // height × the text scale.
    qreal minimumHeight() const;
};

// The large call-to-action look of the sign-in screens.
struct ZelmorPrimaryButtonStyle {
    static constexpr qreal baseControlHeight = 32;
    static constexpr qreal horizontalPadding = 14;
    static constexpr qreal cornerRadius = 8;
    // The focus ring lies outside the button, as a compact primary's does.
    static constexpr int focusOutset = ZelmorCompactButtonStyle::primaryFocusOutset;

    static const ZelmorColor& fill(bool enabled);
    static const ZelmorColor& labelColor(bool enabled);
    static QFont font();
    static qreal opacity(bool pressed, bool hovering, bool enabled);
    static qreal scale(bool pressed, bool enabled);
    static qreal controlHeight();
};

// Fully transparent in both appearances.
const ZelmorColor& clearColor();

// Shared behaviour of the design system's buttons: hover and press tracked
// as animated values (hover with the hover token, press with the press
// token), a spinner phase while pending.
class ZelmorButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZelmorButtonBase(QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    bool isPressedState() const { return isDown(); }
    ZelmorCompactLabelContent labelContent() const { return m_content; }
    void setLabelContent(const ZelmorCompactLabelContent& content);
    void setTitle(const QString& title);
    void setSymbol(std::optional<QString> symbol);
    void setPending(bool pending);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    qreal hoverProgress() const { return m_hover->value(); }
    qreal pressProgress() const { return m_press->value(); }
    int spinnerPhase() const { return m_spinnerPhase; }

private:
    void contentChanged();
    void updateSpinnerTimer();

    ZelmorCompactLabelContent m_content;
    bool m_hovering = false;
    ZelmorAnimatedValue* m_hover;
    ZelmorAnimatedValue* m_press;
    QBasicTimer m_spinnerTimer;
    int m_spinnerPhase = 0;
};

// A button in the compact style carrying a compact label.
class ZelmorCompactButton : public ZelmorButtonBase {
    Q_OBJECT
public:
    explicit ZelmorCompactButton(const QString& title = QString(),
        ZelmorCompactButtonStyle::Emphasis emphasis = ZelmorCompactButtonStyle::Emphasis::quiet, qreal height = 28,
        QWidget* parent = nullptr);

    ZelmorCompactButtonStyle buttonStyle() const { return m_style; }
    void setButtonStyle(const ZelmorCompactButtonStyle& style);

    // What is drawn now (after animations settle).
    QColor currentFill() const;
    QColor currentLabelColor() const;
    qreal currentOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelmorCompactButtonStyle m_style;
};

// A button in the primary style.
class ZelmorPrimaryButton : public ZelmorButtonBase {
    Q_OBJECT
public:
    explicit ZelmorPrimaryButton(const QString& title = QString(), QWidget* parent = nullptr);

    QColor currentFill() const;
    QColor currentLabelColor() const;
    qreal currentOpacity() const;
    qreal currentScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A compact label on its own, in the surrounding foreground colour and the
// callout text style unless told otherwise.
class ZelmorCompactLabel : public QWidget {
    Q_OBJECT
public:
    explicit ZelmorCompactLabel(const QString& title = QString(), std::optional<QString> symbol = std::nullopt,
        bool pending = false, QWidget* parent = nullptr);

    ZelmorCompactLabelContent content() const { return m_content; }
    void setContent(const ZelmorCompactLabelContent& content);
    void setLabelFont(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    ZelmorCompactLabelContent m_content;
    QFont m_font;
    QBasicTimer m_spinnerTimer;
    int m_spinnerPhase = 0;
};

} // namespace zelmor
