/*
 * Turns a worktree script's icon keyword and run state into what is displayed, and picks scripts
 * from a set. defaultScript chooses from the result of visibleScripts, so a hidden or archive
 * script is not picked even when it is marked default.
 */
#include "models/WorktreeScript.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

QString WorktreeScript::systemImage() const
{
    // Built once, on the first call, and shared by later ones.
    static const QHash<QString, QString> images = {
        { QStringLiteral("hammer"), QStringLiteral("hammer") },
        { QStringLiteral("test-tube"), QStringLiteral("testtube.2") },
        { QStringLiteral("circle-check"), QStringLiteral("checkmark.circle") },
        { QStringLiteral("monitor"), QStringLiteral("display") },
        { QStringLiteral("database"), QStringLiteral("cylinder.split.1x2") },
        { QStringLiteral("terminal"), QStringLiteral("terminal") },
        { QStringLiteral("rocket"), QStringLiteral("paperplane") },
        { QStringLiteral("book"), QStringLiteral("book") },
        { QStringLiteral("wrench"), QStringLiteral("wrench.and.screwdriver") },
        { QStringLiteral("globe"), QStringLiteral("globe") },
        { QStringLiteral("package"), QStringLiteral("shippingbox") },
    };
    return images.value(icon, QStringLiteral("play.fill"));
}

QString WorktreeScript::statusText() const
{
    switch (state) {
    case State::idle:
        return QStringLiteral("Idle");
    case State::running:
        return QStringLiteral("Running");
    case State::succeeded:
        return QStringLiteral("Done");
    case State::failed:
        // Tests whether a code is present, not its value: 2 gives "Exit 2", 0 gives "Exit 0", and
        // no code gives "Failed".
        return exitCode ? QStringLiteral("Exit ") + QString::number(*exitCode) : QStringLiteral("Failed");
    case State::timeout:
        return QStringLiteral("Timed out");
    case State::canceled:
        return QStringLiteral("Stopped");
    case State::unavailable:
        return QStringLiteral("Unavailable");
    }
    // Reached for a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled state.
    return {};
}

WorktreeScript WorktreeScript::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorktreeScript>(value);
}

QJsonObject WorktreeScript::toJson() const
{
    return coding::writeRecord(*this);
}

QList<WorktreeScript> WorktreeScriptSet::visibleScripts() const
{
    QList<WorktreeScript> visible;
    for (const WorktreeScript& script : scripts) {
        if (script.kind != WorktreeScript::Kind::archive && !script.hidden)
            visible.append(script);
    }
    return visible;
}

std::optional<WorktreeScript> WorktreeScriptSet::defaultScript() const
{
    const QList<WorktreeScript> visible = visibleScripts();
    // A separate pass per rule lets a later script win on a stronger one: for setup A, run B and
    // setup C marked default the answer is C; without the mark it is B, and without B as well it
    // is A.
    for (const WorktreeScript& script : visible) {
        if (script.isDefault)
            return script;
    }
    for (const WorktreeScript& script : visible) {
        if (script.kind == WorktreeScript::Kind::run)
            return script;
    }
    if (!visible.isEmpty())
        return visible.first();
    return std::nullopt;
}

} // namespace zelmor
