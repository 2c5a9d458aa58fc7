#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <optional>

namespace zelmor {

// A project script of a worktree with the state of its latest run.
struct WorktreeScript {
    enum class Kind { setup, run, archive };
    enum class State { idle, running, succeeded, failed, timeout, canceled, unavailable };

    QString id;
    Kind kind = Kind::run;
    QString name;
    QString icon; // an icon keyword, see systemImage()
    bool isDefault = false;
    bool hidden = false;
    State state = State::idle;
    std::optional<QString> terminalId;
    std::optional<qint64> terminalIncarnation;
    std::optional<double> startedAt; // carried as sent, possibly fractional
    std::optional<double> endedAt;
    std::optional<qint64> exitCode;
    std::optional<QString> detail;

    // The symbol image name for `icon`; "play.fill" for any other keyword.
    QString systemImage() const;
    // The short status text of the latest run ("Running", "Exit 2" …).
    QString statusText() const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &WorktreeScript::id),
            field("kind", &WorktreeScript::kind),
            field("name", &WorktreeScript::name),
            field("icon", &WorktreeScript::icon),
            field("isDefault", &WorktreeScript::isDefault),
            field("hidden", &WorktreeScript::hidden),
            field("state", &WorktreeScript::state),
            field("terminalId", &WorktreeScript::terminalId),
            field("terminalIncarnation", &WorktreeScript::terminalIncarnation),
            field("startedAt", &WorktreeScript::startedAt),
            field("endedAt", &WorktreeScript::endedAt),
            field("exitCode", &WorktreeScript::exitCode),
            field("detail", &WorktreeScript::detail),
        };
    }

    bool operator==(const WorktreeScript&) const = default;
    friend size_t qHash(const WorktreeScript& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static WorktreeScript fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

template <> struct JsonEnum<WorktreeScript::Kind> {
    static constexpr std::pair<WorktreeScript::Kind, std::string_view> cases[] = {
        { WorktreeScript::Kind::setup, "setup" },
        { WorktreeScript::Kind::run, "run" },
        { WorktreeScript::Kind::archive, "archive" },
    };
};

template <> struct JsonEnum<WorktreeScript::State> {
    static constexpr std::pair<WorktreeScript::State, std::string_view> cases[] = {
        { WorktreeScript::State::idle, "idle" },
        { WorktreeScript::State::running, "running" },
        { WorktreeScript::State::succeeded, "succeeded" },
        { WorktreeScript::State::failed, "failed" },
        { WorktreeScript::State::timeout, "timeout" },
        { WorktreeScript::State::canceled, "canceled" },
        { WorktreeScript::State::unavailable, "unavailable" },
    };
};

// A worktree's scripts and the problems reported with them, in order.
struct WorktreeScriptSet {
    QList<WorktreeScript> scripts;
    QStringList problems;

    // The scripts offered to the user: not archive scripts, not hidden.
    QList<WorktreeScript> visibleScripts() const;
    // The script the run control runs: the first visible one marked default,
    // else the first visible run script, else the first visible one.
    std::optional<WorktreeScript> defaultScript() const;

    bool operator==(const WorktreeScriptSet&) const = default;
};

} // namespace zelmor
