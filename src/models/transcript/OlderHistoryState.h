#pragma once

#include <QString>

namespace zelmor {

// The state of a chat's older transcript pages.
struct OlderHistoryState {
    enum class Kind { failed, complete, available, loading, trimmed };
    Kind kind = Kind::available;
    QString error; // failed only

    static OlderHistoryState failed(const QString& error) { return { Kind::failed, error }; }
    static OlderHistoryState of(Kind kind) { return { kind, {} }; }
    bool operator==(const OlderHistoryState&) const = default;
};

} // namespace zelmor
