/*
 * Stands in for the application behind the settings screen, keeping all state in public members.
 * Getters hand those members out directly, and most asynchronous operations pass through step(),
 * which logs the call, waits and possibly throws before a result is returned. Operations do not
 * alter the lists they concern, so a test sets up the outcome itself. Assigning a member emits
 * nothing; endSession and switchOrg are the ways here to signal a change. Two small builders at
 * the end make the matching organisation values.
 */
#pragma once

#include "Gate.h"
#include "features/settings/SettingsPorts.h"
#include "networking/APIError.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <functional>

namespace zelmor::test {

// The settings screen's ports as plain values a test sets; every operation
// is recorded, waits on `gate` when it is given, and fails when `failWith` holds a text.
class FakeSettingsPorts final : public SettingsPorts {
public:
    bool demo = false;
    QString base = QStringLiteral("https://zelmor.test");
    std::optional<User> userValue;
    std::optional<Org> org;
    std::optional<OrgDetailResponse> detail;
    QList<Repo> repoList;
    QList<WorkerInfo> workerList;
    UserPreferences prefs;
    QList<NativeDeviceInfo> devices;
    PushRegistrationState push;
    std::optional<QString> registrationToken;
    bool admin = true;
    QMap<QString, QVariant> settings;
    // A fixed moment, 13 March 2025 at 15:00 UTC, so that relative times come out the same on each
    // run. It moves only when a test assigns it.
    qint64 now = QDateTime(QDate(2025, 3, 13), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // One text per call, the operation's name followed by its arguments, in the order the calls
    // were made. Settings, worker synchronisation and opened addresses are kept in their own
    // members instead.
    QStringList calls;
    QList<UserPreferences> savedPreferences;
    QList<ApiToken> tokens;
    std::optional<CreateApiTokenResponse> created;
    QList<OrgTeam> teams;
    std::optional<OrgTeam> savedTeam;
    std::optional<SaveTeamBody> savedBody;
    // Not owned. The gate has to outlive each operation still waiting on it; null lets operations
    // run through without stopping.
    Gate* gate = nullptr;
    // Read only after the gate opens, so a test can still decide on failure while an operation is
    // held.
    std::optional<QString> failWith;
    int synchronizations = 0;
    std::function<void(const QString&, const QVariant&)> onSetting;

    bool isDemo() const override { return demo; }
    QString baseURLString() const override { return base; }
    std::optional<User> user() const override { return userValue; }
    std::optional<Org> selectedOrg() const override { return org; }
    std::optional<OrgDetailResponse> orgDetail() const override { return detail; }
    QList<Repo> repos() const override { return repoList; }
    QList<WorkerInfo> workers() const override { return workerList; }
    UserPreferences preferences() const override { return prefs; }
    QList<NativeDeviceInfo> nativeDevices() const override { return devices; }
    PushRegistrationState pushRegistration() const override { return push; }
    std::optional<QString> pendingRegistrationToken() const override { return registrationToken; }
    void clearPendingRegistrationToken() override { registrationToken.reset(); }
    bool canAdministerOrg() const override { return admin; }
    QList<CodeEditor> installedEditors() const override { return {}; }
    // A key that was never set gives an invalid QVariant, not a default.
    QVariant setting(const QString& key) const override { return settings.value(key); }
    // The value is stored before the hook runs, so the hook already reads the new value through
    // setting().
    void setSetting(const QString& key, const QVariant& value) override
    {
        settings.insert(key, value);
        if (onSetting)
            onSetting(key, value);
    }
    void synchronizeDesktopWorker() override { ++synchronizations; }
    QString desktopWorkerStatus(qint64) const override { return QStringLiteral("Running"); }
    bool desktopWorkerStalled() const override { return false; }
    // Logged directly, without step(), so it neither waits nor fails.
    void closeSettings() override { calls << QStringLiteral("close"); }
    // The pattern shared by the operations below: step() is called with the log text, and awaiting
    // its task passes on both the wait and any exception. QCoro starts a task at once, so the call
    // is logged before the caller awaits anything.
    QCoro::Task<> loadNativeDevices() override
    {
        {
            const QString call = QStringLiteral("loadNativeDevices");
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<> revokeNativeDevice(QString id) override
    {
        {
            const QString call = QStringLiteral("revokeDevice ") + id;
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<> loadPreferences() override
    {
        {
            const QString call = QStringLiteral("loadPreferences");
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    // Records each choice as made on the preferences held.
    QCoro::Task<bool> updatePreferences(PreferencesEdit edit) override
    {
        // Happens before step(), so the edit is recorded even if the call then waits or fails. The
        // result is not assigned back to prefs, so the next edit starts from whatever the test put
        // there.
        savedPreferences.append(edit(prefs));
        {
            const QString call = QStringLiteral("updatePreferences");
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        // Failure shows up as an exception from step(), never as false.
        co_return true;
    }
    QCoro::Task<> signOut() override
    {
        {
            const QString call = QStringLiteral("signOut");
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<> refreshOrgDetail() override
    {
        {
            const QString call = QStringLiteral("refreshOrgDetail");
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<> inviteMember(QString email) override
    {
        {
            const QString call = QStringLiteral("invite ") + email;
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<QList<ApiToken>> listApiTokens() override
    {
        {
            // The organisation is read at the time of the call, which lets a test see which one
            // the tokens were asked for. Without one the text ends after the space.
            const QString call = QStringLiteral("listApiTokens ") + (org ? org->id : QString());
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        // Read after the wait, so a test can change the tokens while the request is held at the
        // gate.
        co_return tokens;
    }
    QCoro::Task<CreateApiTokenResponse> createApiToken(
        QString name, QList<ApiTokenScope> scopes, std::optional<qint64> days) override
    {
        QStringList raw;
        for (const ApiTokenScope& scope : scopes)
            raw << scope.rawValue;
        {
            // For name "ci", scopes with raw values "a" and "b" and 30 days, the text is
            // "createApiToken ci [a,b] 30"; a token without expiry ends in "none". Passing all
            // arguments to one arg() call keeps a percent sign in the name from being substituted
            // again.
            const QString call
                = QStringLiteral("createApiToken %1 [%2] %3")
                      .arg(name, raw.join(QLatin1Char(',')), days ? QString::number(*days) : QStringLiteral("none"));
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        // When the test prepared no reply, a default one is returned instead of an error.
        co_return created.value_or(CreateApiTokenResponse {});
    }
    QCoro::Task<> revokeApiToken(QString id) override
    {
        {
            const QString call = QStringLiteral("revokeApiToken ") + id;
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<bool> registerWorker(QString name, QString clusterId, QString clusterName) override
    {
        {
            // The brackets keep empty arguments visible: three empty strings give "registerWorker
            // [] [] []".
            const QString call = QStringLiteral("registerWorker [%1] [%2] [%3]").arg(name, clusterId, clusterName);
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        co_return true;
    }
    QCoro::Task<> removeWorker(QString id) override
    {
        {
            const QString call = QStringLiteral("removeWorker ") + id;
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<> setPushNotificationsEnabled(bool on) override
    {
        {
            const QString call = QStringLiteral("push ") + (on ? QStringLiteral("on") : QStringLiteral("off"));
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<> setIdentityImage(std::optional<QString> orgId, std::optional<QByteArray> png) override
    {
        {
            // No organisation means the user's own picture, and no data means removal. Three bytes
            // for o1 give "image o1 3", while an empty but present array gives 0 rather than
            // "remove".
            const QString call = QStringLiteral("image %1 %2")
                                     .arg(orgId.value_or(QStringLiteral("user")),
                                         png ? QString::number(png->size()) : QStringLiteral("remove"));
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    QCoro::Task<QList<OrgTeam>> loadTeams(QString orgId) override
    {
        {
            const QString call = QStringLiteral("loadTeams ") + orgId;
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        // The same list comes back whatever orgId was asked for; only the log tells them apart.
        co_return teams;
    }
    QCoro::Task<OrgTeam> saveTeam(QString orgId, std::optional<QString> teamId, SaveTeamBody body) override
    {
        // Kept before step(), so the body can be examined while the save is waiting or after it
        // failed. The log text holds only the ids.
        savedBody = body;
        {
            // A missing team id stands for creation and is logged as "new", for example "saveTeam
            // o1 new".
            const QString call = QStringLiteral("saveTeam %1 %2").arg(orgId, teamId.value_or(QStringLiteral("new")));
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        co_return savedTeam.value_or(OrgTeam {});
    }
    // Only logs the request. The team stays in teams, so a test that reloads must take it out
    // itself.
    QCoro::Task<> deleteTeam(QString orgId, QString teamId) override
    {
        {
            const QString call = QStringLiteral("deleteTeam %1 %2").arg(orgId, teamId);
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
    }
    void showNotice(const QString& message) override { calls << QStringLiteral("notice ") + message; }
    qint64 nowMilliseconds() const override { return now; }
    OrganizationAdminArea* administration() const override { return admin_area; }
    void openExternalUrl(const QUrl& url) override { opened.append(url); }
    QCoro::Task<std::optional<Repo>> addGitHubRepository(GitHubRepoOption option) override
    {
        {
            const QString call = QStringLiteral("addGitHubRepository ") + option.fullName;
            QCoro::Task<> task = step(call);
            co_await std::move(task);
        }
        // Empty unless the test sets addedRepo, so by default the call completes without giving a
        // repository.
        co_return addedRepo;
    }
    std::optional<Repo> addedRepo;
    OrganizationAdminArea* admin_area = nullptr;
    QList<QUrl> opened;

    void endSession() { emit sessionEnded(); }
    // The organisation is replaced before either signal, so listeners already read the new one.
    // The detail, teams and tokens stay as they were, and a test has to change them before calling
    // this if listeners should see matching data.
    void switchOrg(const Org& next)
    {
        org = next;
        emit selectedOrgChanged();
        emit changed();
    }

private:
    // The order matters: the call is logged first, so a test sees it while it is held, and the
    // failure comes last, so a gated call fails only once released. The text is taken by value
    // because the coroutine can outlive the caller's string.
    QCoro::Task<> step(QString call)
    {
        calls << call;
        if (gate)
            co_await gate->wait();
        // Each failure is an HTTP 500 carrying the test's text. It applies to all later operations
        // too, until failWith is reset.
        if (failWith)
            throw APIError::http(500, *failWith);
    }
};

inline Org settingsOrg(const QString& id, OrgRole role = OrgRole::owner)
{
    Org org;
    org.id = id;
    org.name = QStringLiteral("Org ") + id;
    org.role = role;
    return org;
}

// The role is not taken from org.role. A test that wants a lesser role in both places has to pass
// it here as well as to settingsOrg.
inline OrgDetailResponse settingsDetail(const Org& org, OrgRole role = OrgRole::owner)
{
    OrgDetailResponse detail;
    detail.org = org;
    detail.role = role;
    return detail;
}

} // namespace zelmor::test
