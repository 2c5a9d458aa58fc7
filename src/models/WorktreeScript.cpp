#include "models/WorktreeScript.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

QString WorktreeScript::systemImage() const
{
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
        return exitCode ? QStringLiteral("Exit ") + QString::number(*exitCode) : QStringLiteral("Failed");
    case State::timeout:
        return QStringLiteral("Timed out");
    case State::canceled:
        return QStringLiteral("Stopped");
    case State::unavailable:
        return QStringLiteral("Unavailable");
    }
    return {};
}

WorktreeScript WorktreeScript::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorktreeScript script;
    script.id = reader.required<QString>("id"_L1);
    script.kind = reader.required<Kind>("kind"_L1);
    script.name = reader.required<QString>("name"_L1);
    script.icon = reader.required<QString>("icon"_L1);
    script.isDefault = reader.required<bool>("isDefault"_L1);
    script.hidden = reader.required<bool>("hidden"_L1);
    script.state = reader.required<State>("state"_L1);
    script.terminalId = reader.optional<QString>("terminalId"_L1);
    script.terminalIncarnation = reader.optional<qint64>("terminalIncarnation"_L1);
    script.startedAt = reader.optional<double>("startedAt"_L1);
    script.endedAt = reader.optional<double>("endedAt"_L1);
    script.exitCode = reader.optional<qint64>("exitCode"_L1);
    script.detail = reader.optional<QString>("detail"_L1);
    return script;
}

QJsonObject WorktreeScript::toJson() const
{
    return JsonWriter()
        .put("id"_L1, id)
        .put("kind"_L1, kind)
        .put("name"_L1, name)
        .put("icon"_L1, icon)
        .put("isDefault"_L1, isDefault)
        .put("hidden"_L1, hidden)
        .put("state"_L1, state)
        .put("terminalId"_L1, terminalId)
        .put("terminalIncarnation"_L1, terminalIncarnation)
        .put("startedAt"_L1, startedAt)
        .put("endedAt"_L1, endedAt)
        .put("exitCode"_L1, exitCode)
        .put("detail"_L1, detail);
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
