#pragma once

#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/FileChange.h"
#include "models/Org.h"
#include "models/OrgMember.h"
#include "models/ProviderStatusInfo.h"
#include "models/Repo.h"
#include "models/SnapshotSummary.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"
#include "networking/PickerOptions.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelmor {

// The built-in organisation that demo mode shows without a service. Every
// value is built once, on first read, and never changes; times are offsets
// from one clock reading taken the first time any of them is read, so they
// agree with each other however late they are first used. Safe to read from
// any thread.

// The clock every demo time is relative to: milliseconds since 1970.
qint64 demoNow();

// The demo person: the signed-in user of demo mode and the creator of every
// demo worktree, chat and message.
const QString& demoUserId();
const QString& demoUserName();
const QString& demoUserEmail();
// A second person, shown present in the first chat.
const QString& demoTeammateId();
const QString& demoTeammateName();

const Org& demoOrg();
const QList<Org>& demoOrgs();
const QList<OrgMember>& demoMembers();
const QSet<QString>& demoUnreadChatIds();
const QList<Repo>& demoRepos();

const QStringList& demoClaudeEfforts();
const QStringList& demoCodexEfforts();
const ProviderFeatures& demoProviderFeatures();
const QList<ProviderModelInfo>& demoClaudeModels();
const QList<ProviderModelInfo>& demoCodexModels();
const QList<ProviderStatusInfo>& demoProviderStatuses(); // claude, codex
const ProviderStatusInfo& demoLinuxClaudeStatus(); // the runner's own claude
const WorkerDeliveryStall& demoDeliveryStall();
const QList<WorkerInfo>& demoWorkers();

const QList<Worktree>& demoWorktrees(); // never empty
const QList<Chat>& demoChats(); // never empty
const QString& demoSidebarChatId();

const QList<RepoPullRequestOption>& demoPullRequestOptions();
const QList<LinearIssueOption>& demoLinearIssues();

const QStringList& demoPaths();
const QList<FileChange>& demoFileChanges();
const GitCommit& demoCommit();
const SnapshotSummary& demoSnapshot();
const QMap<QString, QString>& demoDiffsByPath();
// The snapshot summary of a list of file changes, as the demo snapshot derives its own.
SnapshotSummary makeDemoSnapshot(const QList<FileChange>& changes);

// The scripted events of the first chat: a finished turn and a follow-up whose reply is still arriving.
const QList<ChatEvent>& demoBuildTranscript();
// The scripted events of the sidebar chat: background tool runs and the agent's changing list of them.
const QList<ChatEvent>& demoBackgroundTranscript();
QList<ChatEvent> makeDemoBackgroundTranscript();
// The events a chat shows when it is selected in demo mode: the first chat
// gets its scripted transcript (unless "--demo-stream-stress" leaves it to
// what streams in); any chat keeps the events already held for it; failing
// that, the sidebar chat gets the background transcript and any other none.
QList<ChatEvent> demoEventsForChat(
    const QString& chatId, const std::optional<QList<ChatEvent>>& held, bool streamStress);

} // namespace zelmor
