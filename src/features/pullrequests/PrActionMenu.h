#pragma once

// What the pull-request split button of the chat header offers: the symbol
// of its main part, the entries of its menu, and how often it refreshes the
// editor while it is on screen. Pure functions of the editor's state and of
// the facts only the model knows.

#include "features/pullrequests/PrGating.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace zelmor {

struct PrMenuItem {
    enum class Action { createDraft, commit, openOnGitHub, archiveWorktree, merge, mergeAnyway, setDraft };
    Action action = Action::createDraft;
    QString title;
    QString symbol;
    bool enabled = false;
    QUrl url; // openOnGitHub: the page handed to the browser
    bool draft = false; // setDraft: the draft flag asked for
    bool operator==(const PrMenuItem&) const = default;
};

// The symbol of the split button's main part for a header action.
QString prHeaderSymbol(PrHeaderAction::Kind kind);

// The menu entries in order, rebuilt each time the button is drawn.
QList<PrMenuItem> prActionMenu(const PrEditorState& state, const PrEnvironment& env);

// The pause of the split button's refresh loop before its next wake.
std::chrono::seconds prButtonPause(const PrEditorState& state, const PrEnvironment& env);

// Whether a wake of that loop refreshes: only an open pull request, and not
// when another view refreshed it within the pause (less one second).
bool prButtonWakeRefreshes(const PrEditorState& state,
    std::optional<std::chrono::steady_clock::time_point> lastRefreshAt, std::chrono::steady_clock::time_point now,
    std::chrono::seconds pause);

} // namespace zelmor
