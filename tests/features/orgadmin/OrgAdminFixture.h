/*
 * Lets tests drive OrganizationAdminArea through an APIClient that talks to a FakeService, while
 * the rest of what the area asks for is answered from plain fields. OrgAdminWorld starts the
 * service, builds the ports on its address, fills in a user and two organisations, and hands the
 * ports to the area while keeping a pointer for the test. A test sets fields, acts on the area and
 * then reads the recorded calls, the notices and the requests. The epoch ties this together: work
 * that noted an older number belongs to a session that has ended.
 */
#pragma once

// The organisation administration over the fake service: ports whose REST
// client talks to a scripted service, with the session, the organisations,
// the selection and the pending links under the test's control, and the
// service's records as JSON.

#include "FakeService.h"
#include "TestDoubles.h"
#include "app/ModelErrors.h"
#include "auth/CredentialStore.h"
#include "features/orgadmin/OrgAdminPorts.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/NetworkTransport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace zelmor::test {

// Setters write the same public fields the getters read, so a test sees at once what the area
// stored, and the area sees what the test changed. Actions with no effect here only leave a line
// in calls, in the order they were made.
class FakeOrgAdminPorts final : public OrgAdminPorts {
public:
    explicit FakeOrgAdminPorts(const QUrl& base)
        : origin(base.toString())
    {
        APIClient::Configuration configuration;
        configuration.baseURL = base;
        configuration.session = std::make_shared<NetworkTransport>();
        // The providers read the fields when they are called, so a test can change the bearer or
        // the epoch after construction. They hold this, so the client must not send requests once
        // the ports are gone.
        configuration.tokenProvider = [this] { return bearer; };
        configuration.sessionEpochProvider = [this] { return epoch; };
        // A new token is dropped, so bearer holds only what the test puts there.
        configuration.tokenUpdater = [](const QString&, quint64) -> QCoro::Task<> { co_return; };
        client = std::make_shared<const APIClient>(std::move(configuration));
    }

    // The session.
    std::shared_ptr<const APIClient> client;
    // The number of the current session. It is raised by endSession() and by a refused credential,
    // and callers compare it with the value they noted before waiting.
    quint64 epoch = 1;
    bool demo = false;
    AppPhase currentPhase = AppPhase::workspace;
    std::optional<QString> bearer = QStringLiteral("token");
    bool deviceProofHeld = true;
    QString origin;
    // Mutable because defaults() is const and still hands out a store that can be written to.
    mutable MemoryDefaultsStore store;
    QMap<QString, QString> secrets;
    std::optional<User> signedIn;
    QList<Org> orgList;
    std::optional<Org> selected;
    std::optional<OrgDetailResponse> detail;
    UserPreferences userPreferences;
    std::optional<KeyboardShortcutPreferences> shortcuts;
    QList<Repo> repoList;
    QList<WorkerInfo> workerList;
    QList<Worktree> worktreeList;
    QMap<QString, QList<Chat>> chatMap;
    PendingLinks links;
    std::optional<QString> pushToken;
    PushRegistrationState pushState;
    bool authorisationGranted = false;

    // What the area did.
    QStringList notices;
    QStringList deepLinkNotices;
    QStringList calls; // "selectOrg o2", "selectWorktree w1", "selectChat c1", "section 0 clear"
    // When false, selectOrg() still records the call but leaves the selection alone and sends no
    // signal.
    bool selectOrgSucceeds = true;
    // Counts the sessions ended by a refused credential. Those a test ends with endSession() are
    // not included.
    int sessionEnds = 0;
    QMap<QString, QString> mutationIds;

    std::shared_ptr<const APIClient> api() const override { return client; }
    quint64 sessionEpoch() const override { return epoch; }
    bool isDemo() const override { return demo; }
    AppPhase phase() const override { return currentPhase; }
    bool hasBearerToken() const override { return bearer.has_value(); }
    bool hasDeviceProof() const override { return deviceProofHeld; }
    QString originString() const override { return origin; }
    DefaultsStore& defaults() const override { return store; }
    // The error is thrown inside the coroutine, so the caller meets it when awaiting the task and
    // not at the call.
    QCoro::Task<QString> readSecret(QString account) const override
    {
        if (!secrets.contains(account))
            throw KeychainError::notFound();
        co_return secrets.value(account);
    }
    QCoro::Task<> saveSecret(QString value, QString account) const override
    {
        // The interface declares saving as const while secrets is an ordinary field. The cast is
        // defined as long as the object itself was not created const, which holds for the one
        // OrgAdminWorld makes.
        const_cast<FakeOrgAdminPorts*>(this)->secrets.insert(account, value);
        co_return;
    }
    // The clock stands still, so times derived from it are the same in each run.
    qint64 nowMilliseconds() const override { return 1'700'000'000'000; }

    std::optional<User> user() const override { return signedIn; }
    QList<Org> orgs() const override { return orgList; }
    std::optional<Org> selectedOrg() const override { return selected; }
    std::optional<OrgDetailResponse> orgDetail() const override { return detail; }
    void setOrgDetail(const std::optional<OrgDetailResponse>& value) override { detail = value; }
    // The selection is a copy of its own and not a reference into the list, so both have to be
    // replaced. An organisation that is not in the list is not added.
    void replaceOrg(const Org& org) override
    {
        for (Org& entry : orgList) {
            if (entry.id == org.id)
                entry = org;
        }
        if (selected && selected->id == org.id)
            selected = org;
    }
    // Replaces what was there before: missing preferences fall back to the defaults and missing
    // shortcuts clear the old ones. The selected organisation stays as it was, even if the new
    // list no longer holds it.
    void applyMe(const MeResponse& me) override
    {
        signedIn = me.user;
        orgList = me.orgs;
        userPreferences = me.preferences.value_or(UserPreferences {});
        shortcuts = me.keyboardShortcuts;
    }
    QCoro::Task<> refreshMe() override
    {
        calls << QStringLiteral("refreshMe");
        co_return;
    }
    QCoro::Task<> bootstrap() override
    {
        calls << QStringLiteral("bootstrap");
        co_return;
    }
    UserPreferences preferences() const override { return userPreferences; }
    void setPreferences(const UserPreferences& value) override { userPreferences = value; }
    QList<Repo> repos() const override { return repoList; }
    void setRepos(const QList<Repo>& value) override { repoList = value; }
    QList<WorkerInfo> workers() const override { return workerList; }
    void setWorkers(const QList<WorkerInfo>& value) override { workerList = value; }
    QList<Worktree> worktrees() const override { return worktreeList; }
    void appendWorktree(const Worktree& worktree) override { worktreeList.append(worktree); }
    // An unknown worktree gives an empty list and adds no entry to the map.
    QList<Chat> chats(const QString& worktreeId) const override { return chatMap.value(worktreeId); }
    void appendChat(const Chat& chat) override { chatMap[chat.worktreeId].append(chat); }

    QCoro::Task<bool> selectOrg(Org org, std::optional<quint64>) override
    {
        calls << QStringLiteral("selectOrg ") + org.id;
        if (!selectOrgSucceeds)
            co_return false;
        selected = org;
        // Sent after the selection is stored, so a listener that asks for selectedOrg() gets the
        // new one.
        emit selectedOrgChanged();
        co_return true;
    }
    QCoro::Task<> selectWorktree(Worktree worktree) override
    {
        calls << QStringLiteral("selectWorktree ") + worktree.id;
        co_return;
    }
    QCoro::Task<> selectChat(Chat chat) override
    {
        calls << QStringLiteral("selectChat ") + chat.id;
        co_return;
    }
    void showSection(PrimarySection section, bool clearSelection) override
    {
        calls << QStringLiteral("section %1%2").arg(int(section)).arg(clearSelection ? " clear" : "");
    }

    void showNotice(const QString& message) override { notices << message; }
    void setDeepLinkNotice(const QString& message) override { deepLinkNotices << message; }

    PendingLinks pendingLinks() const override { return links; }
    void setPendingLinks(const PendingLinks& value) override { links = value; }

    // A refused credential raises the epoch once; an older epoch is over already.
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 noted) override
    {
        // Two requests that both noted epoch 1 may be refused. The first raises the epoch to 2,
        // the second finds 1 against 2 and returns true without counting again, so sessionEnds
        // stays 1.
        if (noted != epoch)
            co_return true;
        const std::optional<APIError> apiError = asAPIError(error);
        // Other errors leave the session alone, and false tells the caller to report them.
        if (!apiError || !isRefusedCredential(*apiError))
            co_return false;
        // Changes the state without emitting sessionEnded, which endSession() does.
        ++epoch;
        ++sessionEnds;
        currentPhase = AppPhase::signedOut;
        co_return true;
    }
    QCoro::Task<> performWithNotice(bool, std::function<QCoro::Task<>()> operation) override
    {
        const quint64 noted = epoch;
        // The failure is kept for later because co_await is not allowed inside a catch handler,
        // and handling it needs one.
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure that arrives after the session has changed is dropped, since it concerns a
        // session the user no longer has.
        if (!failure || noted != epoch)
            co_return;
        const bool ended = co_await endSessionIfUnauthorized(failure, noted);
        // If the refused credential ended the session, that takes the place of a notice.
        if (!ended)
            notices << localizedDescription(failure);
    }
    // The same seed gives the same id until removePendingMutation() drops it, so a repeated
    // attempt can be recognised as the same request. After that the seed gets a new id.
    QString clientRequestID(const QString& seed) override
    {
        if (!mutationIds.contains(seed))
            mutationIds.insert(seed, QUuid::createUuid().toString(QUuid::WithoutBraces));
        return mutationIds.value(seed);
    }
    void removePendingMutation(const QString& seed) override { mutationIds.remove(seed); }

    std::optional<QString> deviceToken() const override { return pushToken; }
    void setDeviceToken(const std::optional<QString>& token) override { pushToken = token; }
    void setPushRegistration(const PushRegistrationState& state) override { pushState = state; }
    QCoro::Task<> registerPushDevice() override
    {
        calls << QStringLiteral("registerPushDevice");
        co_return;
    }
    void savePushCleanupTombstone(const QString& token, const QString& orgId) override
    {
        calls << QStringLiteral("tombstone ") + token + QStringLiteral(" ") + orgId;
    }
    void clearPushCleanupTombstone(const QString& token) override
    {
        calls << QStringLiteral("clearTombstone ") + token;
    }
    QCoro::Task<bool> requestPushAuthorization() override { co_return authorisationGranted; }
    void disablePushNotifications() override { calls << QStringLiteral("disablePush"); }

    // Test helpers.
    void switchOrg(const Org& org)
    {
        // Changes the selection from outside the area: nothing is added to calls, and
        // selectOrgSucceeds does not matter.
        selected = org;
        emit selectedOrgChanged();
    }
    void endSession()
    {
        // The epoch is raised before the signal, so listeners already see the new number. Bearer,
        // phase and selection stay as they are, and a test that needs them changed does so itself.
        ++epoch;
        emit sessionEnded();
    }
};

// The role is the caller's own by default. Passing std::nullopt makes an organisation without a
// known role.
inline Org makeOrg(const QString& id, std::optional<OrgRole> role = OrgRole::owner)
{
    Org org;
    org.id = id;
    org.name = QStringLiteral("Org ") + id;
    org.slug = id;
    org.role = role;
    return org;
}

// Matches makeOrg() in id, name, slug and owner role, so a reply from the service agrees with the
// local list.
inline QJsonObject adminOrgJson(const QString& id)
{
    return QJsonObject { { "id", id }, { "name", "Org " + id }, { "slug", id }, { "createdAt", 1 },
        { "role", "owner" } };
}

// The id, name and default address are those of the user OrgAdminWorld signs in, so a reply
// describes the same person.
inline QJsonObject adminUserJson(const QString& email = QStringLiteral("ada@example.com"))
{
    return QJsonObject { { "id", "u1" }, { "name", "Ada" }, { "email", email }, { "twoFactorEnabled", false } };
}

inline QJsonObject worktreeJson(const QString& id, const QString& orgId, const QString& sourceKind = QString())
{
    QJsonObject worktree { { "id", id }, { "orgId", orgId }, { "repoId", "r1" }, { "workerId", "wk1" },
        { "name", "Task " + id }, { "branch", "task/" + id }, { "baseBranch", "main" }, { "status", "ready" },
        { "createdAt", 1 }, { "createdBy", "u1" },
        { "diffStat", QJsonObject { { "files", 0 }, { "additions", 0 }, { "deletions", 0 } } } };
    // Without a kind the source key is left out altogether, rather than sent as null or empty.
    if (!sourceKind.isEmpty())
        worktree.insert("source", QJsonObject { { "kind", sourceKind }, { "label", "Assistant" } });
    return worktree;
}

inline QJsonObject chatJson(const QString& id, const QString& worktreeId)
{
    // The organisation is fixed to o1, the one OrgAdminWorld selects at first, whatever worktree
    // is named.
    return QJsonObject { { "id", id }, { "worktreeId", worktreeId }, { "orgId", "o1" }, { "title", "Chat " + id },
        { "provider", QJsonObject { { "providerId", "codex" } } }, { "status", "idle" }, { "createdBy", "u1" },
        { "createdAt", 1 } };
}

inline QJsonObject workerJson(const QString& id, const QString& orgId = QStringLiteral("o1"))
{
    return QJsonObject { { "id", id }, { "orgId", orgId }, { "name", "Worker " + id }, { "clusterId", "c1" },
        { "clusterName", "Cluster" }, { "status", "offline" }, { "createdAt", 1 } };
}

// The user's answer to the question asked before a chat account is linked.
inline QCoro::Task<bool> answerWith(bool answer)
{
    // The answer is a parameter and so is kept in the coroutine's frame. A coroutine lambda would
    // depend on its closure still being there.
    co_return answer;
}

struct OrgAdminWorld {
    // Members are destroyed in reverse order, so the area and the ports it owns go first, while
    // the service is still running.
    FakeService service;
    // Owned by the area, so the pointer is valid only as long as the area exists.
    FakeOrgAdminPorts* ports = nullptr;
    std::unique_ptr<OrganizationAdminArea> area;
    // What the user answers when asked to link a chat account, and how many
    // times they were asked.
    bool linksChatAccounts = true;
    int chatAccountLinkQuestions = 0;

    OrgAdminWorld()
    {
        // The start stands outside the assertion because Q_ASSERT is left out of release builds,
        // together with the expression in it. The attribute keeps those builds from warning about
        // the unused result.
        [[maybe_unused]] const bool started = service.start();
        Q_ASSERT(started);
        auto owned = std::make_unique<FakeOrgAdminPorts>(service.baseUrl());
        // Taken before ownership moves to the area, since owned is null afterwards.
        ports = owned.get();
        // The state is filled in before the area is built, so its constructor already finds a user
        // and a selected organisation.
        ports->orgList = { makeOrg(QStringLiteral("o1")), makeOrg(QStringLiteral("o2")) };
        ports->selected = ports->orgList.first();
        User user;
        user.id = QStringLiteral("u1");
        user.name = QStringLiteral("Ada");
        user.email = QStringLiteral("ada@example.com");
        ports->signedIn = user;
        area = std::make_unique<OrganizationAdminArea>(std::move(owned));
        // The lambda holds this, so the world must stay where it was built. It reads
        // linksChatAccounts when asked, so a test can change the answer between two questions.
        area->setChatAccountLinkQuestion([this] {
            ++chatAccountLinkQuestions;
            return answerWith(linksChatAccounts);
        });
    }

    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const
    {
        return service.requests(method, path);
    }
};

} // namespace zelmor::test
