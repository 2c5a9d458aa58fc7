#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// The text cut to its first `limit` user-perceived characters (grapheme
// clusters), or none when it has no more than that.
std::optional<QString> cutToCharacters(const QString& text, qsizetype limit);

} // namespace zelmor
