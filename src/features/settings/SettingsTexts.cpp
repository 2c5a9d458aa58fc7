/*
 * Turns model values into the strings, chips and preference choices that the settings panes show.
 * The functions are independent of each other and keep no state here; those that need the current
 * time take it as an argument. Values that arrive as free text, such as stored preferences,
 * provider readiness and git addresses, have a fallback for input that is not recognised.
 */
#include "features/settings/SettingsTexts.h"

#include "features/automations/AutomationTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>

namespace zelmor {

QString settingsDateTime(qint64 timeMilliseconds)
{
    // The locale's own pattern for an abbreviated date (year, short month
    // name, day) and a short time: "Mar 13, 2025, 3:00 PM" in US English.
    const qint64 seconds = timeMilliseconds / 1000;
    // The integer division drops the milliseconds, so 1999 is formatted as 1000.
    return AutomationFormatters::shared().formatter(QStringLiteral("yMMMdjmm"), std::nullopt)->format(seconds * 1000);
}

QString capitalizedWords(const QString& text)
{
    // Lowering everything first means the loop only has to raise the word starts: "aLPHA bETA"
    // becomes "alpha beta", then "Alpha Beta".
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& character : result) {
        // Only whitespace starts a new word, so "foo-bar" becomes "Foo-bar". The whitespace itself
        // is kept, runs of it included.
        if (character.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            character = character.toUpper();
        wordStart = false;
    }
    return result;
}

QString workerStatusLabel(const WorkerInfo& worker, qint64 nowMilliseconds)
{
    const QString status = worker.status == WorkerStatus::online ? QStringLiteral("Online") : QStringLiteral("Offline");
    // The last-seen time is optional and is judged apart from the status, so an offline worker
    // without one reads "Offline · Waiting for first connection".
    const QString seen = worker.lastSeenAt
        ? QStringLiteral("Last seen ") + compactRelativeTime(*worker.lastSeenAt, nowMilliseconds)
        : QStringLiteral("Waiting for first connection");
    return status + QStringLiteral(" · ") + seen;
}

QList<WorkerChip> workerCapabilityChips(const WorkerInfo& worker)
{
    QList<WorkerChip> chips;
    // Missing capabilities are different from empty ones: missing gives this single placeholder
    // chip, while capabilities with no providers and no credential helper give an empty list.
    if (!worker.capabilities) {
        chips.append({ QStringLiteral("ellipsis"), QStringLiteral("Awaiting capabilities"), {} });
        return chips;
    }
    for (const ProviderStatusInfo& provider : worker.capabilities->providers) {
        const QString id = provider.providerId.rawValue;
        const QString symbol = id == QStringLiteral("claude") ? QStringLiteral("sparkles")
            : id == QStringLiteral("codex")                   ? QStringLiteral("terminal")
                                                              : QStringLiteral("cpu");
        // Any readiness other than the exact text "ready" shows the provider's reason, with
        // underscores turned into spaces: "not_signed_in" reads "not signed in". The replacement
        // works in place, hence the copy of the const worker's string.
        const QString readiness = provider.readiness == QStringLiteral("ready")
            ? QStringLiteral("Ready")
            : QString(provider.reason).replace(QLatin1Char('_'), QLatin1Char(' '));
        const QString label = provider.displayName + QLatin1Char(' ') + provider.version.value_or(QString())
            + QStringLiteral(" · ") + readiness;
        QString tip = provider.detail.value_or(QString());
        // A detail that is present is used even when it is empty; only an absent one falls back to
        // the readiness word with its first letter raised. The emptiness check is needed because
        // indexing position 0 of an empty string is out of range.
        if (!provider.detail) {
            tip = provider.readiness;
            if (!tip.isEmpty())
                tip[0] = tip[0].toUpper();
        }
        chips.append({ symbol, label, tip });
    }
    if (worker.capabilities->gitCredentialHelper)
        chips.append({ QStringLiteral("key"), QStringLiteral("Secure Git"), {} });
    return chips;
}

QString pushRegistrationText(const PushRegistrationState& state)
{
    using K = PushRegistrationState::Kind;
    // There is no default case, so a compiler that checks switch coverage can report a newly added
    // kind. The empty return after the switch covers values outside the enumerators.
    switch (state.kind) {
    case K::unavailable:
    // These two kinds carry their own message in the state; the others have fixed wording.
    case K::failed:
        return state.text;
    case K::disabled:
        return QStringLiteral("Notifications are off.");
    case K::waitingForToken:
        return QStringLiteral("Waiting for Apple to issue a notification token.");
    case K::registering:
        return QStringLiteral("Registering this computer with Zelmor…");
    case K::registered:
        return QStringLiteral("This computer is registered for the selected organization.");
    }
    return {};
}

SubmitShortcut shownSubmitShortcut(const UserPreferences& preferences)
{
    // Any stored text other than "modEnter", including an empty one, shows as enter.
    return preferences.submitShortcut == QStringLiteral("modEnter") ? SubmitShortcut::modEnter : SubmitShortcut::enter;
}

WhileWorkingBehavior shownWhileWorking(const UserPreferences& preferences)
{
    // Steer is the fallback here, for unknown and empty text alike.
    return preferences.whileWorking == QStringLiteral("queue") ? WhileWorkingBehavior::queue
                                                               : WhileWorkingBehavior::steer;
}

QString submitShortcutNote(SubmitShortcut shortcut)
{
    const QString chosen = shortcut == SubmitShortcut::modEnter
        ? QStringLiteral("Return starts a new line; only Ctrl Return sends a message or creates a task.")
        : QStringLiteral("Return sends a message and creates a task; Shift-Return starts a new line.");
    return chosen + QStringLiteral(" Ctrl Return always sends. Applies to every device signed in to this account.");
}

QString whileWorkingNote(WhileWorkingBehavior behavior)
{
    const QString chosen = behavior == WhileWorkingBehavior::queue
        ? QStringLiteral("A message you send waits until the agent's current turn finishes. You can edit, delete or "
                         "send it now while it waits.")
        : QStringLiteral("A message you send interrupts the agent's current turn and is picked up straight away.");
    return chosen + QStringLiteral(" Applies to every device signed in to this account.");
}

QString repoRemotePath(const QString& gitUrl)
{
    // An address like "git@host:owner/project.git" yields no scheme, since "@" cannot occur in
    // one, and so passes on to the second form below.
    const QUrl url(gitUrl, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        QString path = url.path(QUrl::FullyDecoded);
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            return path;
    }
    if (gitUrl.contains(QLatin1Char(':')) && gitUrl.contains(QLatin1Char('@'))
        && !gitUrl.contains(QStringLiteral("://"))) {
        const QString rest = gitUrl.mid(gitUrl.indexOf(QLatin1Char(':')) + 1);
        if (!rest.isEmpty())
            return rest;
    }
    return gitUrl;
}

QString appVersionString(const QVariantMap& info)
{
    // The type is checked rather than converted, so a number stored as an integer also shows as
    // the dash. With only the build text "812" present the result is "— (812)".
    const auto text = [&info](const char* key) {
        const QVariant value = info.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("\u2014");
    };
    return text("CFBundleShortVersionString") + QStringLiteral(" (") + text("CFBundleVersion") + QLatin1Char(')');
}

} // namespace zelmor
