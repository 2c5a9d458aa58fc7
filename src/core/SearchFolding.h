#pragma once

#include <QString>

namespace zelmor {

// The text folded one code point at a time, as a case-insensitive comparison
// folds it, so a plain search of folded texts finds what a case-insensitive
// search of the originals finds.
QString foldedForSearch(const QString& text);

} // namespace zelmor
