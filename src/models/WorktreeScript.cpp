#include "models/WorktreeScript.h"

namespace zelmor {

QString WorktreeScript::systemImage() const
{
    static const QHash<QString, QString> images = {
        {QStringLiteral("hammer"), QStringLiteral("hammer")},
        {QStringLiteral("test-tube"), QStringLiteral("testtube.2")},
        {QStringLiteral("circle-check"), QStringLiteral("checkmark.circle")},
        {QStringLiteral("monitor"), QStringLiteral("display")},
        {QStringLiteral("database"), QStringLiteral("cylinder.split.1x2")},
        {QStringLiteral("terminal"), QStringLiteral("terminal")},
        {QStringLiteral("rocket"), QStringLiteral("paperplane")},
        {QStringLiteral("book"), QStringLiteral("book")},
        {QStringLiteral("wrench"), QStringLiteral("wrench.and.screwdriver")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("package"), QStringLiteral("shippingbox")},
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
    script.id = reader.required<QString>(QStringLiteral("id"));
    script.kind = reader.required<Kind>(QStringLiteral("kind"));
    script.name = reader.required<QString>(QStringLiteral("name"));
    script.icon = reader.required<QString>(QStringLiteral("icon"));
    script.isDefault = reader.required<bool>(QStringLiteral("isDefault"));
    script.hidden = reader.required<bool>(QStringLiteral("hidden"));
    script.state = reader.required<State>(QStringLiteral("state"));
    script.terminalId = reader.optional<QString>(QStringLiteral("terminalId"));
    script.terminalIncarnation = reader.optional<qint64>(QStringLiteral("terminalIncarnation"));
    script.startedAt = reader.optional<double>(QStringLiteral("startedAt"));
    script.endedAt = reader.optional<double>(QStringLiteral("endedAt"));
    script.exitCode = reader.optional<qint64>(QStringLiteral("exitCode"));
    script.detail = reader.optional<QString>(QStringLiteral("detail"));
    return script;
}

QJsonObject WorktreeScript::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("kind"), kind)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("icon"), icon)
        .put(QStringLiteral("isDefault"), isDefault)
        .put(QStringLiteral("hidden"), hidden)
        .put(QStringLiteral("state"), state)
        .put(QStringLiteral("terminalId"), terminalId)
        .put(QStringLiteral("terminalIncarnation"), terminalIncarnation)
        .put(QStringLiteral("startedAt"), startedAt)
        .put(QStringLiteral("endedAt"), endedAt)
        .put(QStringLiteral("exitCode"), exitCode)
        .put(QStringLiteral("detail"), detail);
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
