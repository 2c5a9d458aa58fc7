#pragma once

// Operations of the window's shell on the model that the model's own areas do
// not offer yet: creating the first organisation, following a link into the
// app, opening and closing settings, and keeping the back-and-forward
// history in step with the selection. Free functions and small helpers over
// `AppModel`'s public operations, so the model's own files stay untouched.

#include "app/AppModel.h"
#include "app/DeepLinkRoute.h"
#include "app/NavigationHistory.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace zelmor {

namespace shell_texts {
inline const QString untrustedLink = QStringLiteral("Zelmor ignored an untrusted or unsupported link.");
inline const QString signInForGitHub = QStringLiteral("Sign in to finish connecting GitHub.");
inline const QString signInForLinear = QStringLiteral("Sign in to finish connecting Linear.");
inline const QString signInForChatLink = QStringLiteral("Sign in to finish linking your chat account.");
inline const QString signInForOrganization = QStringLiteral("Sign in to open this Zelmor link.");
inline const QString signInForInvite = QStringLiteral("Sign in to review and accept your Zelmor invitation.");
} // namespace shell_texts

// Creates an organisation named `name` (trimmed; nothing happens for an empty
// name) and reloads the session, which moves on to the workspace. While one
// creation runs for a model, a second call does nothing, so a double submit
// never creates two organisations. Failures become the model's notice; a
// refused credential ends the session.
QCoro::Task<> createOrganization(AppModel* model, QString name);
// Whether a creation is under way for this model.
bool isCreatingOrganization(const AppModel* model);

// Follows a link into the app through the organisation administration's one
// handler: parses it against the service origin, keeps what it asks for as
// the model's pending items (or the invitation token), and leaves a sentence
// for the user when it has to wait for a sign-in. Nothing without that area.
QCoro::Task<> handleDeepLink(AppModel* model, QUrl url);

// The settings section: opening remembers the section shown before it,
// closing returns there.
void openSettings(AppModel* model);
void closeSettings(AppModel* model);
void toggleSettings(AppModel* model);

// Drives the model's navigation history for the window: asks the model to
// record its place after each change of section, worktree or chat while the
// workspace shows (the model gives one record per turn of the event loop and
// empties the history when the organisation or the session ends), and
// restores places by selecting them in the model.
class ShellNavigator final : public QObject, public NavigationHistoryNavigator {
    Q_OBJECT
public:
    explicit ShellNavigator(AppModel* model, QObject* parent = nullptr);

    NavigationHistory* history() const { return m_history; }
    QCoro::Task<> navigateToLocation(ZelmorLocation location) override;

private:
    void scheduleRecord();

    QPointer<AppModel> m_model;
    NavigationHistory* m_history;
};

} // namespace zelmor
