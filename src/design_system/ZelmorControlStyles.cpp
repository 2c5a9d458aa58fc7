/*
 * Maps a button's hover, press and enabled state, plus the style's own open or active flag, to the
 * look and layout it is drawn with. Nothing is stored between calls: the same style and state give
 * the same result under the same palette. The two free functions at the end dispatch to whichever
 * style the variant holds.
 */
#include "design_system/ZelmorControlStyles.h"

#include "design_system/ZelmorPalette.h"

namespace zelmor {

namespace {

// The borderless chip shared by the runtime trigger and the runtime control.
ZelmorButtonLook runtimeChipLook(bool open, const ZelmorButtonState& state)
{
    ZelmorButtonLook look;
    // An open chip stays lit even when disabled or not hovered.
    const bool lit = open || (state.hovering && state.enabled);
    look.fill = lit ? ZelmorPalette::hoverFill().color() : QColor(Qt::transparent);
    look.radius = 6;
    // Disabled outranks pressed: a disabled chip gets 0.45 whether or not it is down.
    look.opacity = state.enabled ? (state.pressed ? 0.82 : 1.0) : 0.45;
    return look;
}

} // namespace

ZelmorButtonLook ZelmorMenuTriggerStyle::look(const ZelmorButtonState& state) const
{
    if (chrome == ZelmorMenuChrome::runtime)
        return runtimeChipLook(open, state);
    ZelmorButtonLook look;
    // The field's fill is constant; hovering or opening shows in the outline alone.
    look.fill = ZelmorPalette::hoverFill().color();
    const bool strong = open || (state.hovering && state.enabled);
    look.stroke = strong ? ZelmorPalette::borderStrong().color() : ZelmorPalette::border().color();
    look.radius = 8;
    look.opacity = state.enabled ? (state.pressed ? 0.88 : 1.0) : 0.55;
    return look;
}

ZelmorButtonLayout ZelmorMenuTriggerStyle::layout() const
{
    // Runtime chrome keeps the defaults: no margins, no minimum height, and an invalid fixedSize
    // that lets the button hug its label.
    ZelmorButtonLayout layout;
    if (chrome == ZelmorMenuChrome::field) {
        layout.margins = QMargins(10, 0, 10, 0);
        layout.minimumHeight = 32;
        layout.fillsWidth = true;
    }
    return layout;
}

ZelmorButtonLook ZelmorRuntimeControlStyle::look(const ZelmorButtonState& state) const
{
    return runtimeChipLook(open, state);
}

ZelmorButtonLayout ZelmorRuntimeControlStyle::layout() const
{
    return {};
}

ZelmorButtonLook ZelmorRuntimeToggleStyle::look(const ZelmorButtonState& state) const
{
    ZelmorButtonLook look;
    // Active is tested first, so hovering does not change the fill of a toggle that is on.
    if (active)
        look.fill = ZelmorPalette::selectedFill().color();
    else if (state.hovering && state.enabled)
        look.fill = ZelmorPalette::hoverFill().color();
    else
        look.fill = Qt::transparent;
    look.radius = 6;
    look.opacity = state.enabled ? (state.pressed ? 0.82 : 1.0) : 0.4;
    return look;
}

ZelmorButtonLayout ZelmorRuntimeToggleStyle::layout() const
{
    ZelmorButtonLayout layout;
    layout.fixedSize = QSize(24, 24);
    return layout;
}

QColor ZelmorRuntimeToggleStyle::foreground() const
{
    return active ? ZelmorPalette::foreground().color() : ZelmorPalette::textSecondary().color();
}

ZelmorButtonLook buttonLook(const ZelmorButtonStyle& style, const ZelmorButtonState& state)
{
    // The generic lambda compiles only if each alternative has look(state), so a new style must
    // provide it.
    return std::visit([&](const auto& s) { return s.look(state); }, style);
}

ZelmorButtonLayout buttonLayout(const ZelmorButtonStyle& style)
{
    return std::visit([](const auto& s) { return s.layout(); }, style);
}

} // namespace zelmor
