#pragma once

#include "models/JSONValue.h"

#include <QString>

#include <optional>

namespace zelmor {

// The display form of one tool call that every tool display of the
// transcript shares: label, icon, one-line summary, shell command and the
// first line of a failure.
struct AgentToolPresentation {
    QString label;
    QString systemImage;
    std::optional<QString> summary;
    bool isTerminal = false;
    bool isWeb = false;
    std::optional<QString> terminalCommand;
    std::optional<QString> errorPreview;

    bool operator==(const AgentToolPresentation&) const = default;

    struct CacheKey {
        QString name;
        std::optional<JSONValue> input;
        qint64 outputBytes = -1;
        bool isError = false;
        bool operator==(const CacheKey&) const = default;
    };

    // The cache holds at most this many presentations; a miss on a full cache empties it.
    static constexpr qsizetype cacheLimit = 1024;

    // The presentation from the process-wide cache (main thread only).
    static AgentToolPresentation cached(
        const QString& name, const std::optional<JSONValue>& input, const std::optional<QString>& output, bool isError);
    static AgentToolPresentation build(
        const QString& name, const std::optional<JSONValue>& input, const std::optional<QString>& output, bool isError);
    static qsizetype cacheCount();

    static std::optional<QString> summarize(const std::optional<JSONValue>& input);
    static std::optional<QString> commandText(const std::optional<JSONValue>& input);
    static QString redactPaths(const QString& text);
    static QString stripWorktreeCd(const QString& text);
    static QString displayPath(const QString& path);
    static QString humanizedName(const QString& name);
    static std::optional<qint64> lineCountValue(const JSONValue& value);
};

size_t qHash(const AgentToolPresentation::CacheKey& key, size_t seed = 0);

// The text with every run of white space made one space, cut to limit
// characters (the last being "…") when longer.
QString singleLinePreview(const QString& text, qsizetype limit);
// The readable JSON text of a value, or empty when it cannot be encoded.
QString readableJsonText(const std::optional<JSONValue>& value);

} // namespace zelmor
