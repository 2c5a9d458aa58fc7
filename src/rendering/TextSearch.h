#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace zelmor {

// The ranges [start, end) in UTF-16 code units where term occurs in text,
// ignoring case and diacritics, searched left to right without overlaps.
QList<std::pair<qsizetype, qsizetype>> highlightRanges(const QString& text, const QString& term);

} // namespace zelmor
