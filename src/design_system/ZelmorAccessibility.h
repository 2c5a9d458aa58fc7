#pragma once

namespace zelmor {

// Registers how the design system's painted widgets present themselves to
// assistive technologies (section labels as headings, texts, indicators and
// banners as static text read by their accessible name). Idempotent; the
// widgets call it themselves.
void installZelmorAccessibility();

} // namespace zelmor
