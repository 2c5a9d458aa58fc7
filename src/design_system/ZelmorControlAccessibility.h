#pragma once

namespace zelmor {

// Registers how the menus' triggers, chips, tab buttons, indicators and tiles
// present themselves to assistive technologies: decorative indicators and
// tiles are hidden, a hidden close button is not announced, and the select and
// the effort chip report their current value. Idempotent; the widgets call it
// themselves.
void installZelmorControlAccessibility();

} // namespace zelmor
