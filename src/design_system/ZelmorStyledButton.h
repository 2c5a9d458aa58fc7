#pragma once

// A plain button drawn by one of the control styles: the menu trigger, the
// runtime chip or the runtime toggle. Its label is either a content widget
// supplied by the caller (laid out inside the style's insets) or a symbol.
// Hover and press changes animate with the shared motion tokens; the enabled
// state comes from the widget tree (a disabled ancestor disables it).

#include "design_system/ZelmorControlStyles.h"

#include <QAbstractButton>
#include <QPointer>

class QGraphicsOpacityEffect;
class QHBoxLayout;

namespace zelmor {

class ZelmorAnimatedValue;

class ZelmorStyledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZelmorStyledButton(ZelmorButtonStyle style, QWidget* parent = nullptr);

    const ZelmorButtonStyle& buttonStyle() const { return m_style; }
    void setButtonStyle(ZelmorButtonStyle style);

    // The label. The button takes ownership; the widget ignores the mouse so
    // that the whole rectangle takes clicks.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // A symbol label (toggles), drawn centred in the style's foreground.
    void setSymbol(const QString& name);
    QString symbol() const { return m_symbol; }

    bool isHovering() const { return m_hovering; }
    // The state the look is drawn for (hover and press before animation).
    ZelmorButtonState interactionState() const;
    // The look currently drawn, with the hover and press animations applied.
    ZelmorButtonLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLayout();
    void updateOpacity();
    void setHovering(bool hovering);

    ZelmorButtonStyle m_style;
    QHBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    QString m_symbol;
    bool m_hovering = false;
    ZelmorAnimatedValue* m_hover;
    ZelmorAnimatedValue* m_press;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};

} // namespace zelmor
