#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <optional>

namespace zelmor {

// Text whose stretches carry character formats (font, inline flags, link,
// foreground and background colours).
struct AttributedText {
    struct Run {
        QString text;
        QTextCharFormat format;
        bool operator==(const Run&) const = default;
    };
    QList<Run> runs;

    void append(const QString& text, const QTextCharFormat& format);
    void append(const AttributedText& other);
    QString plainText() const;
    bool operator==(const AttributedText&) const = default;
};

// A copy of text whose every find match of term (trimmed; ignoring case and
// diacritics) gets the find highlight as background; a match whose ends do not
// fall on character boundaries is skipped. Without a term the text comes back
// unchanged.
AttributedText highlightMatches(
    const AttributedText& text, const std::optional<QString>& term, const QColor& highlight);
AttributedText highlightMatches(const AttributedText& text, const std::optional<QString>& term);

} // namespace zelmor
