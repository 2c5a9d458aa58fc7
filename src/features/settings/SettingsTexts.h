#pragma once

#include "app/ModelValueTypes.h"
#include "features/automations/RelativeTimeText.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace zelmor {

// A time as the abbreviated date and short time of the user's locale.
QString settingsDateTime(qint64 timeMilliseconds);
// Each word's first character upper case, every other one lower case.
QString capitalizedWords(const QString& text);

// "Online · Last seen 5m" and the like.
QString workerStatusLabel(const WorkerInfo& worker, qint64 nowMilliseconds);

// One capsule under a worker's name.
struct WorkerChip {
    QString symbol;
    QString label;
    QString toolTip;
    bool operator==(const WorkerChip&) const = default;
};
QList<WorkerChip> workerCapabilityChips(const WorkerInfo& worker);

// The note under the notifications switch.
QString pushRegistrationText(const PushRegistrationState& state);

// The two composer preferences as the panes show them, and their notes.
SubmitShortcut shownSubmitShortcut(const UserPreferences& preferences);
WhileWorkingBehavior shownWhileWorking(const UserPreferences& preferences);
QString submitShortcutNote(SubmitShortcut shortcut);
QString whileWorkingNote(WhileWorkingBehavior behavior);

// The short path of a repository's git address: "owner/project.git" from
// both "https://host/owner/project.git" and "git@host:owner/project.git";
// the address itself when neither form gives one.
QString repoRemotePath(const QString& gitUrl);

// The version text of an application: "1.4.2 (812)"; a value that is absent
// or not text shows as an em dash.
QString appVersionString(const QVariantMap& info);

} // namespace zelmor
