#pragma once

// The looks of the menu trigger, the runtime chip and the runtime toggle. Each
// style turns a button's interaction state into the fill, outline, corner
// radius and opacity it is drawn with; `ZelmorStyledButton` animates between
// them. Colours are palette tokens resolved for the current appearance.

#include <QColor>
#include <QMargins>
#include <QSize>

#include <variant>

namespace zelmor {

// Look of a menu trigger: a borderless chip in composers and toolbars, or a
// bordered, filled field in forms.
enum class ZelmorMenuChrome { runtime, field };

struct ZelmorButtonState {
    bool hovering = false;
    bool pressed = false;
    bool enabled = true;
};

struct ZelmorButtonLook {
    QColor fill; // transparent for none
    QColor stroke; // invalid for no outline
    qreal radius = 0;
    qreal opacity = 1;

    bool operator==(const ZelmorButtonLook&) const = default;
};

// How a style places its label.
struct ZelmorButtonLayout {
    QMargins margins;
    int minimumHeight = 0;
    QSize fixedSize; // invalid when the button hugs its label
    bool fillsWidth = false; // stretched to the width it is offered
};

struct ZelmorMenuTriggerStyle {
    ZelmorMenuChrome chrome = ZelmorMenuChrome::runtime;
    bool open = false;

    ZelmorButtonLook look(const ZelmorButtonState& state) const;
    ZelmorButtonLayout layout() const;
};

// A runtime chip that is not a menu trigger: drawn exactly like the runtime
// chrome of the menu trigger.
struct ZelmorRuntimeControlStyle {
    bool open = false;

    ZelmorButtonLook look(const ZelmorButtonState& state) const;
    ZelmorButtonLayout layout() const;
};

// The square icon button that switches an option on or off.
struct ZelmorRuntimeToggleStyle {
    bool active = false;

    ZelmorButtonLook look(const ZelmorButtonState& state) const;
    ZelmorButtonLayout layout() const;
    QColor foreground() const;
};

using ZelmorButtonStyle = std::variant<ZelmorMenuTriggerStyle, ZelmorRuntimeControlStyle, ZelmorRuntimeToggleStyle>;

ZelmorButtonLook buttonLook(const ZelmorButtonStyle& style, const ZelmorButtonState& state);
ZelmorButtonLayout buttonLayout(const ZelmorButtonStyle& style);

} // namespace zelmor
