#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// Whether a pull request can be merged, and if not, why.
enum class PullRequestMergeState { checking, ready, blocked, conflicts, draft, merged, closed };

template <> struct JsonEnum<PullRequestMergeState> {
    static constexpr std::pair<PullRequestMergeState, std::string_view> cases[] = {
        { PullRequestMergeState::checking, "checking" },
        { PullRequestMergeState::ready, "ready" },
        { PullRequestMergeState::blocked, "blocked" },
        { PullRequestMergeState::conflicts, "conflicts" },
        { PullRequestMergeState::draft, "draft" },
        { PullRequestMergeState::merged, "merged" },
        { PullRequestMergeState::closed, "closed" },
    };
};

// One check run of a pull request; identified in lists by `name`.
struct PullRequestCheck {
    QString name; // also its identity in lists
    QString status; // free text in the code host's words
    std::optional<QString> conclusion; // free text
    std::optional<QString> url;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &PullRequestCheck::name),
            field("status", &PullRequestCheck::status),
            field("conclusion", &PullRequestCheck::conclusion),
            field("url", &PullRequestCheck::url),
        };
    }

    bool operator==(const PullRequestCheck&) const = default;
    friend size_t qHash(const PullRequestCheck& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PullRequestCheck fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A pull request's live state on the code host.
struct PullRequestStatus {
    qint64 number = 0;
    QString url;
    QString title;
    std::optional<QString> body;
    QString state; // "merged", "closed", anything else is open
    bool draft = false;
    QString headSha;
    PullRequestMergeState mergeState = PullRequestMergeState::checking;
    QList<PullRequestCheck> checks; // in the order received
    bool checksAvailable = false; // false: check status could not be read
    qint64 checkedAt = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("number", &PullRequestStatus::number),
            field("url", &PullRequestStatus::url),
            field("title", &PullRequestStatus::title),
            field("body", &PullRequestStatus::body),
            field("state", &PullRequestStatus::state),
            field("draft", &PullRequestStatus::draft),
            field("headSha", &PullRequestStatus::headSha),
            field("mergeState", &PullRequestStatus::mergeState),
            field("checks", &PullRequestStatus::checks),
            field("checksAvailable", &PullRequestStatus::checksAvailable),
            field("checkedAt", &PullRequestStatus::checkedAt),
        };
    }

    bool operator==(const PullRequestStatus&) const = default;
    friend size_t qHash(const PullRequestStatus& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PullRequestStatus fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the merge request.
struct MergePullRequestResponse {
    bool merged = false;
    QString message;
    std::optional<QString> sha; // the merge commit, when there is one

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("merged", &MergePullRequestResponse::merged),
            field("message", &MergePullRequestResponse::message),
            field("sha", &MergePullRequestResponse::sha),
        };
    }

    bool operator==(const MergePullRequestResponse&) const = default;
    friend size_t qHash(const MergePullRequestResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static MergePullRequestResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
