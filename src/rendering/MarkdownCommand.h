#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// The formatting commands of a Markdown text editor. Each is a pure text
// transformation on the whole text and a selection; positions count
// user-perceived characters.
class MarkdownCommand {
public:
    enum class Kind { bold, italic, code, link, bullet, numbered };

    struct Result {
        QString text;
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Result&) const = default;
    };

    static std::optional<Kind> fromRaw(const QString& raw);
    static QString raw(Kind kind);

    // Applies a command to text with the selection start..end (clamped and
    // ordered first).
    static Result apply(Kind kind, const QString& text, qsizetype start, qsizetype end);

    static Result toggleWrap(const QString& marker, const QString& text, qsizetype start, qsizetype end);
    static Result insertLink(const QString& text, qsizetype start, qsizetype end);
    static Result toggleListPrefix(Kind kind, const QString& text, qsizetype start, qsizetype end);
};

} // namespace zelmor
