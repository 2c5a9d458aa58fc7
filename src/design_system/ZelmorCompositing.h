#pragma once

#include <optional>

namespace zelmor {

// Whether the screen has a compositor, so that a window's transparent
// pixels show what lies behind it. Without one (an X server with no
// compositing manager) they show black: popovers then draw no soft shadow
// and clip themselves to their rounded shape.
class ZelmorCompositing {
public:
    // Asked once of the display and kept; Wayland and the offscreen
    // platform always composite.
    static bool isActive();
    // Replaces the answer (tests); none asks the display again.
    static void setOverride(std::optional<bool> active);
};

} // namespace zelmor
