#pragma once

#include "models/EnumCases.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// A user's role in an organisation.
enum class OrgRole { owner, member };

template <> struct JsonEnum<OrgRole> {
    static constexpr std::pair<OrgRole, std::string_view> cases[] = {
        { OrgRole::owner, "owner" },
        { OrgRole::member, "member" },
    };
};

// An organisation's standing.
enum class OrgStatus { active, suspended };

template <> struct JsonEnum<OrgStatus> {
    static constexpr std::pair<OrgStatus, std::string_view> cases[] = {
        { OrgStatus::active, "active" },
        { OrgStatus::suspended, "suspended" },
    };
};

// How a pull request is merged; `allCases` gives the order in which the methods
// are offered. A repository without one follows its organisation's.
enum class PullRequestMergeMethod { squash, merge, rebase };

template <> struct JsonEnum<PullRequestMergeMethod> {
    static constexpr std::pair<PullRequestMergeMethod, std::string_view> cases[] = {
        { PullRequestMergeMethod::squash, "squash" },
        { PullRequestMergeMethod::merge, "merge" },
        { PullRequestMergeMethod::rebase, "rebase" },
    };
};

// An organisation; identified in lists by `id`.
struct Org {
    std::optional<QString> image; // URL text of the picture
    QString id;
    QString name;
    QString slug;
    std::optional<OrgStatus> status; // absent counts as not suspended
    std::optional<PullRequestMergeMethod> mergeMethod;
    std::optional<bool> autoArchiveMergedPullRequests;
    qint64 createdAt = 0;
    std::optional<OrgRole> role; // the signed-in user's role

    // An organisation with status "suspended" cannot be administered.
    bool isSuspended() const { return status == OrgStatus::suspended; }

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("image", &Org::image),
            field("id", &Org::id),
            field("name", &Org::name),
            field("slug", &Org::slug),
            field("status", &Org::status),
            field("mergeMethod", &Org::mergeMethod),
            field("autoArchiveMergedPullRequests", &Org::autoArchiveMergedPullRequests),
            field("createdAt", &Org::createdAt),
            field("role", &Org::role),
        };
    }

    bool operator==(const Org&) const = default;
    friend size_t qHash(const Org& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Org fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply that carries one organisation.
struct OrgResponse {
    Org org;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("org", &OrgResponse::org),
        };
    }

    bool operator==(const OrgResponse&) const = default;
    friend size_t qHash(const OrgResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static OrgResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
