#pragma once

namespace zelmor {

// Registers the accessibility interfaces that expose the transcript's rows
// (one list item per row, named by its text) to screen readers. Idempotent.
void installTranscriptAccessibleFactory();

} // namespace zelmor
