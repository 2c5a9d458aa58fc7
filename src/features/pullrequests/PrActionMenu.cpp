/*
 * Turns the editor's state and the facts in `PrEnvironment` into a symbol, an ordered menu and the
 * timing of a refresh loop; nothing is kept between calls. The menu is built in stages that return
 * early: no pull request, a finished one, then an open one, so later stages may rely on what
 * earlier ones ruled out. For the loop, `prButtonPause` gives the wait, and the same value goes to
 * `prButtonWakeRefreshes`, which decides whether the wake does any work.
 */
#include "features/pullrequests/PrActionMenu.h"

namespace zelmor {

// The switch has no default: the kinds without a symbol of their own break out to the pull-request
// arrow at the end, and a kind added later gets that arrow too until it has a case.
QString prHeaderSymbol(PrHeaderAction::Kind kind)
{
    using Kind = PrHeaderAction::Kind;
    switch (kind) {
    case Kind::merged:
    case Kind::merge:
        return QStringLiteral("arrow.triangle.merge");
    case Kind::closed:
    case Kind::checksFailed:
        return QStringLiteral("xmark.circle");
    case Kind::resolve:
        return QStringLiteral("exclamationmark.triangle");
    case Kind::push:
        return QStringLiteral("arrow.up.circle");
    case Kind::ready:
        return QStringLiteral("checkmark.circle");
    case Kind::working:
    case Kind::create:
    case Kind::checksRunning:
    case Kind::blocked:
        break;
    }
    return QStringLiteral("arrow.triangle.pull");
}

namespace {

// Without local changes the entry is left out of the menu; with changes it is listed but may still
// be disabled by `canCommit`. Both menus that offer a commit share it.
std::optional<PrMenuItem> commitItem(const PrEditorState& state, const PrEnvironment& env)
{
    if (!prHasLocalChanges(state))
        return std::nullopt;
    PrMenuItem item;
    item.action = PrMenuItem::Action::commit;
    item.title = prCommitAction(state) == QLatin1String("commit-push") ? QStringLiteral("Commit and push")
                                                                       : QStringLiteral("Commit");
    item.symbol = QStringLiteral("arrow.up.circle");
    item.enabled = prAvailability::canCommit(state, env);
    return item;
}

// Only a web page is handed to the browser.
std::optional<QUrl> webPage(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An empty text has neither scheme nor host and is refused here, so a status without a page
    // gives a menu without the browser entry.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace

QList<PrMenuItem> prActionMenu(const PrEditorState& state, const PrEnvironment& env)
{
    QList<PrMenuItem> items;
    // The early return also guards the dereference of `github` below.
    if (!state.workspace || !state.workspace->github) {
        PrMenuItem create;
        create.action = PrMenuItem::Action::createDraft;
        create.title = QStringLiteral("Create draft PR");
        create.symbol = QStringLiteral("circle.dashed");
        create.enabled = prAvailability::canCreatePr(state, env);
        items.append(create);
        if (const std::optional<PrMenuItem> commit = commitItem(state, env))
            items.append(*commit);
        return items;
    }
    const PrGitHub& github = *state.workspace->github;
    if (const std::optional<QUrl> url = webPage(github.status.url)) {
        PrMenuItem open;
        open.action = PrMenuItem::Action::openOnGitHub;
        open.title = QStringLiteral("Open on GitHub");
        open.symbol = QStringLiteral("arrow.up.right.square");
        open.enabled = true;
        open.url = *url;
        items.append(open);
    }
    // A finished pull request ends the menu here, so committing, merging and the draft switch are
    // offered only for an open one.
    if (prIsFinished(state)) {
        PrMenuItem archive;
        archive.action = PrMenuItem::Action::archiveWorktree;
        archive.title = QStringLiteral("Archive workspace");
        archive.symbol = QStringLiteral("archivebox");
        archive.enabled = env.hasSelectedWorktree && env.canArchive;
        items.append(archive);
        return items;
    }
    if (const std::optional<PrMenuItem> commit = commitItem(state, env))
        items.append(*commit);
    const bool idle = prAvailability::editorIdle(state);
    PrMenuItem merge;
    merge.symbol = QStringLiteral("arrow.triangle.merge");
    // One merge entry is added, in one of two forms. Failing a single test here, even just a busy
    // editor, selects "Merge anyway", which is then enabled by its own shorter test. In a demo
    // that entry is listed but disabled.
    if (!env.demo && idle && !prGitBlockReason(state) && !mergeBlocker(state.workspace)
        && prAvailability::workerOnline(state, env)) {
        merge.action = PrMenuItem::Action::merge;
        merge.title = QStringLiteral("Merge PR");
        merge.enabled = true;
    } else {
        merge.action = PrMenuItem::Action::mergeAnyway;
        merge.title = QStringLiteral("Merge anyway\u2026");
        merge.enabled = !env.demo && idle && prCanRunPrAction(state);
    }
    items.append(merge);
    PrMenuItem toggle;
    toggle.action = PrMenuItem::Action::setDraft;
    // Asks for the opposite of the flag GitHub reports, not of the local draft's, which may hold
    // an unpublished change.
    toggle.draft = !github.status.draft;
    toggle.title = github.status.draft ? QStringLiteral("Mark ready for review") : QStringLiteral("Convert to draft");
    toggle.symbol = github.status.draft ? QStringLiteral("checkmark.circle") : QStringLiteral("circle.dashed");
    toggle.enabled = prCanUpdateMetadata(state) && !env.demo && !state.runningFlow;
    items.append(toggle);
    return items;
}

std::chrono::seconds prButtonPause(const PrEditorState& state, const PrEnvironment& env)
{
    using namespace std::chrono_literals;
    if (state.runningFlow == QLatin1String("resolve") || state.waitingForAgent)
        return 10s;
    const PrHeaderAction header = prHeaderAction(
        state, prAvailability::workerOnline(state, env), prAvailability::agentActive(state, env), env.demo);
    return header.kind == PrHeaderAction::Kind::checksRunning ? 10s : 30s;
}

bool prButtonWakeRefreshes(const PrEditorState& state,
    std::optional<std::chrono::steady_clock::time_point> lastRefreshAt, std::chrono::steady_clock::time_point now,
    std::chrono::seconds pause)
{
    if (!state.workspace || !state.workspace->github || prIsFinished(state))
        return false;
    // The second of slack lets a wake that comes slightly early still count: with a pause of 30 s,
    // a refresh 29 s ago allows a new one and one 28 s ago does not. With no earlier refresh the
    // wake always refreshes.
    return !lastRefreshAt || now - *lastRefreshAt >= pause - std::chrono::seconds(1);
}

} // namespace zelmor
