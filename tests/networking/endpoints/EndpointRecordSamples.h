/*
 * Builds JSON objects as byte arrays that the tests can parse, serve as replies of the fake
 * service and compare with what the client returns. Larger records are joined from smaller ones
 * with plus, so a change to a small text reaches the records that embed it. The joining happens at
 * program start in the order of definition, so a part has to stand above the records that use it;
 * further down it would not be constructed yet. Where a record also has a minimal form, that form
 * leaves out keys of the fuller one.
 */
#pragma once

// JSON texts of the records that the pull-request, automation, assistant,
// token, channel and local-session operations send and receive, shared by the
// record tables and the endpoint table. Nested records share one text.

#include <QByteArray>

namespace zelmor::test::samples {

// Goes into the automation, session, chat and job records as their provider, so a change here also
// changes the replies built from those.
inline const QByteArray selection = R"({"providerId":"claude","model":"opus"})";
// Embedded under status in prGitHub. Its own checks list is empty while prGitHub carries two
// checks beside it, so a reader that mixed up the two levels would give a different record.
inline const QByteArray prStatus
    = R"({"number":12,"url":"https://github.com/acme/web/pull/12","title":"Fix login","state":"open","draft":false,)"
      R"("headSha":"abc123","mergeState":"ready","checks":[],"checksAvailable":true,"checkedAt":1600000000014})";

// Pull requests
inline const QByteArray prDraft
    = R"({"revision":3,"title":"Fix login","body":"Details.","baseBranch":"main","isDraft":true,)"
      R"("commitMessage":"Fix the login","preparationId":"p1","sourceHeadSha":"abc","generated":true,"updatedAt":1700000000000})";
// Leaves out preparationId and sourceHeadSha. The empty texts and the zeros stay in as values,
// which keeps empty and absent apart.
inline const QByteArray minimalPrDraft
    = R"({"revision":0,"title":"","body":"","baseBranch":"main","isDraft":false,"commitMessage":"","generated":false,"updatedAt":0})";
inline const QByteArray preparation
    = R"({"id":"p1","branch":"fix-login","baseBranch":"main","headSha":"abc","baseSha":"def","treeFingerprint":"t1",)"
      R"("paths":["src/a.cpp","b c.md"],"createdAt":1700000000001})";
// Lacks paths. It is also the preparation inside preparePrResponse, so that reply has to be
// readable without the list.
inline const QByteArray minimalPreparation
    = R"({"id":"p1","branch":"fix-login","baseBranch":"main","headSha":"abc","baseSha":"def","treeFingerprint":"t1","createdAt":1})";
// Adjacent raw literals are joined by the compiler with nothing in between, so the comma between
// two keys has to be written at the end of one piece or the start of the next.
inline const QByteArray prCheck
    = R"({"id":"ck1","name":"build","status":"completed","conclusion":"failure","url":"https://ci.example.com/1",)"
      R"("headSha":"abc","startedAt":"2026-01-01T10:00:00Z","completedAt":"2026-01-01T10:05:00Z","required":false})";
// Leaves out conclusion, url, both times and required, as for a check that has not run yet.
inline const QByteArray minimalPrCheck = R"({"id":"ck2","name":"lint","status":"queued","headSha":"abc"})";
inline const QByteArray thread
    = R"({"id":"t1","path":"src/a.cpp","line":14,"body":"Why?","author":"bo","url":"https://github.com/t/1","resolved":false})";
// Covers both shapes of a nested record in one text: one check with its optional keys and one
// without them, one deployment with a url and one without.
inline const QByteArray prGitHub = R"({"status":)" + prStatus
    + R"(,"baseBranch":"main","headBranch":"fix-login","checks":[)" + prCheck + "," + minimalPrCheck
    + R"(],"historicalChecks":[],"checksComplete":true,"reviewDecision":"APPROVED","reviewsAvailable":true,"threads":[)"
    + thread
    + R"(],"deployments":[{"name":"preview","state":"success","url":"https://preview.example.com"},)"
      R"({"name":"prod","state":"in_progress"}],"metadataRevision":"m7"})";
inline const QByteArray prOperation
    = R"({"id":"op-1","action":"commit-push","phase":"push","status":"failed","error":"Rejected.","sha":"abc",)"
      R"("pushed":false,"updatedAt":1700000000002,"preparationId":"p1","draftRevision":3})";
// Leaves out error, sha and preparationId, while draftRevision stays in with the value 0.
inline const QByteArray minimalPrOperation
    = R"({"id":"op-2","action":"create","phase":"done","status":"completed","pushed":true,"updatedAt":1,"draftRevision":0})";
// The three distances differ (ahead 1, behind 2, baseBehind 3), so two fields swapped by a reader
// would show in the comparison.
inline const QByteArray gitState
    = R"({"branch":"fix-login","baseBranch":"main","headSha":"abc","baseSha":"def","workingTreeFingerprint":"w1",)"
      R"("changes":[{"path":"a","status":"modified","additions":1,"deletions":2}],)"
      R"("commits":[{"sha":"c1","subject":"s","authorName":"n","authorEmail":"e","authoredAt":1}],)"
      R"("ahead":1,"behind":2,"baseBehind":3,"remoteHeadSha":"abd","conflicts":["x.txt"],)"
      R"("sync":{"operationId":"op-3","target":"base","headBefore":"abb"},"checkedAt":1700000000003})";
// The catalogue removes gitError from this object to get a reply that must not read, so that key
// has to stay at the top level.
inline const QByteArray prWorkspace = R"({"draft":)" + prDraft + R"(,"preparation":)" + preparation + R"(,"github":)"
    + prGitHub + R"(,"git":)" + gitState + R"(,"operation":)" + prOperation
    + R"(,"gitError":"Worker offline.","githubError":"Rate limited.","repoAuth":"github-app","canWrite":true,)"
      R"("agentRunning":false,"mergeMethod":"squash"})";
// The missing parts are nulls under keys that are still there. That matters because a workspace
// reply without the gitError key fails to decode.
inline const QByteArray emptyPrWorkspace
    = R"({"draft":null,"preparation":null,"github":null,"git":null,"operation":null,"gitError":null,)"
      R"("githubError":null,"repoAuth":"token","canWrite":false,"agentRunning":true,"mergeMethod":"merge"})";
inline const QByteArray preparePrResponse = R"({"preparation":)" + minimalPreparation
    + R"(,"title":"T","body":"B","commitMessage":"C","generated":true,)"
      R"("templates":[{"path":".github/pull_request_template.md","content":"## Why"}],"providerId":"claude",)"
      R"("model":"opus","generationError":"Too long."})";

// Automations and teams
inline const QByteArray team
    = R"({"id":"tm1","orgId":"o1","name":"Web","access":"selected","memberIds":["u1","u2"],"repoIds":["r1"],"createdAt":1600000000000})";
inline const QByteArray schedule
    = R"({"kind":"weekly","time":"09:00","daysOfWeek":[1,2,3,4,5],"timezone":"Europe/Berlin"})";
inline const QByteArray automation
    = R"({"id":"a1","orgId":"o1","createdBy":"u1","name":"Nightly triage","prompt":"Triage new issues.",)"
      R"("repoIds":["r1","r2"],"scope":"team","teamId":"tm1","clusterId":"cl1","provider":)"
    + selection + R"(,"schedule":)" + schedule
    + R"(,"enabled":false,"createdAt":1700000000000,"updatedAt":1700000000001,"nextRunAt":1700000000002,)"
      R"("lastRunAt":1700000000003,"pausedReason":"Paused by the service.","canManage":true})";
// The provider has no model here, and the team, the cluster, the next and last run and the paused
// reason are absent.
inline const QByteArray minimalAutomation
    = R"({"id":"a2","orgId":"o1","createdBy":"u1","name":"Hourly","prompt":"P","repoIds":[],"scope":"personal",)"
      R"("provider":{"providerId":"codex"},"schedule":{"kind":"hourly","time":"00:15","daysOfWeek":[],"timezone":"UTC"},)"
      R"("enabled":true,"createdAt":1,"updatedAt":2,"canManage":false})";
inline const QByteArray run
    = R"({"id":"ar1","automationId":"a1","repoId":"r1","trigger":"manual","scheduledFor":1700000000000,)"
      R"("createdAt":1700000000001,"completedAt":1700000000002,"status":"failed","worktreeId":"w1","chatId":"c1","error":"No worker."})";
// Leaves out completedAt, worktreeId, chatId and error, as for a run that is still queued.
inline const QByteArray minimalRun
    = R"({"id":"ar2","automationId":"a1","repoId":"r2","trigger":"scheduled","scheduledFor":1,"createdAt":2,"status":"queued"})";

// Assistant and API tokens
inline const QByteArray session
    = R"({"id":"as1","orgId":"o1","userId":"u1","worktreeId":"w9","workerId":"k1","repoId":"r1","provider":)"
    + selection + R"(,"status":"active","createdAt":1700000000000})";
// Has a channel and an empty title; minimalConversation is the other way round, with a title but
// neither a channel nor lastActivityAt.
inline const QByteArray conversation
    = R"({"chatId":"c1","sessionId":"as1","worktreeId":"w9","title":"","origin":"slack","channel":)"
      R"({"provider":"slack","teamName":"Acme","url":"https://slack.example.com/t/1","status":"open"},)"
      R"("createdAt":1700000000001,"lastActivityAt":1700000000002})";
inline const QByteArray minimalConversation
    = R"({"chatId":"c2","sessionId":"as1","worktreeId":"w9","title":"Deploys","origin":"app","createdAt":1})";
inline const QByteArray assistantState = R"({"session":)" + session + R"(,"conversations":[)" + conversation + ","
    + minimalConversation + R"(],"available":false,"unavailableReason":"No worker online."})";
inline const QByteArray chat = R"({"id":"c1","worktreeId":"w9","orgId":"o1","title":"","provider":)" + selection
    + R"(,"status":"running","createdBy":"u1","createdAt":1700000000001})";
inline const QByteArray job = R"({"id":"j1","chatId":"c1","workerId":"k1","orgId":"o1","status":"running","provider":)"
    + selection + R"(,"createdAt":1700000000001})";
// The ids agree across the four records: session as1, worktree w9, worker k1 and chat c1. Change
// one and the others have to follow to keep the reply coherent.
inline const QByteArray startedConversation = R"({"session":)" + session + R"(,"conversation":)" + conversation
    + R"(,"chat":)" + chat + R"(,"job":)" + job + "}";
inline const QByteArray apiToken
    = R"({"id":"tk1","orgId":"o1","userId":"u1","kind":"assistant","name":"CI","prefix":"zel_ab12",)"
      R"("scopes":["tasks:read","custom:thing"],"createdAt":1700000000000,"lastUsedAt":1700000000001,)"
      R"("expiresAt":1800000000000,"revokedAt":1700000000002})";
// The scopes are an empty list, not an absent key. This record also serves as the token in the
// reply to creating one.
inline const QByteArray minimalApiToken
    = R"({"id":"tk2","orgId":"o1","userId":"u1","kind":"personal","name":"Laptop","prefix":"zel_cd34","scopes":[],"createdAt":1})";

// Chat channels and local sessions
inline const QByteArray installation
    = R"({"id":"ci1","provider":"teams","externalTeamId":"T1","teamName":"Acme","teamUrl":"https://teams.example.com/acme",)"
      R"("installedBy":"Ada","installedAt":1700000000000,"status":"error"})";
inline const QByteArray minimalInstallation
    = R"({"id":"ci2","provider":"mail","externalTeamId":"T2","installedBy":"Bo","installedAt":1,"status":"active"})";
inline const QByteArray identityLink
    = R"({"provider":"slack","linked":true,"externalUserId":"U1","externalUserName":"ada","linkedAt":1700000000000})";
inline const QByteArray ticket
    = R"({"ticket":"tkt","expiresAt":1700000060000,"audience":"ws://127.0.0.1:7777/api/local","workerThumbprint":"th1"})";

} // namespace zelmor::test::samples
