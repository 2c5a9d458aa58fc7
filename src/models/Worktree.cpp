#include "models/Worktree.h"

#include <QSet>

#include <algorithm>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

TaskSource TaskSource::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    TaskSource record;
    record.kind = reader.required<QString>(u"kind"_s);
    record.label = reader.required<QString>(u"label"_s);
    record.url = reader.optional<QString>(u"url"_s);
    return record;
}

QJsonObject TaskSource::toJson() const
{
    return JsonWriter().put(u"kind"_s, kind).put(u"label"_s, label).put(u"url"_s, url);
}

Worktree Worktree::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Worktree record;
    record.id = reader.required<QString>(u"id"_s);
    record.repoId = reader.required<QString>(u"repoId"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.workerId = reader.required<QString>(u"workerId"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.branch = reader.required<QString>(u"branch"_s);
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.sourceWorktreeId = reader.optional<QString>(u"sourceWorktreeId"_s);
    record.source = reader.optional<TaskSource>(u"source"_s);
    record.status = reader.required<WorktreeStatus>(u"status"_s);
    record.archivedAt = reader.optional<qint64>(u"archivedAt"_s);
    record.createdBy = reader.required<QString>(u"createdBy"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.diffStat = reader.required<DiffStat>(u"diffStat"_s);
    record.snapshotId = reader.optional<QString>(u"snapshotId"_s);
    return record;
}

QJsonObject Worktree::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"repoId"_s, repoId)
        .put(u"orgId"_s, orgId)
        .put(u"workerId"_s, workerId)
        .put(u"name"_s, name)
        .put(u"branch"_s, branch)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"sourceWorktreeId"_s, sourceWorktreeId)
        .put(u"source"_s, source)
        .put(u"status"_s, status)
        .put(u"archivedAt"_s, archivedAt)
        .put(u"createdBy"_s, createdBy)
        .put(u"createdAt"_s, createdAt)
        .put(u"diffStat"_s, diffStat)
        .put(u"snapshotId"_s, snapshotId);
}

namespace {

// Plain string order: by Unicode code point after canonical normalisation.
QList<uint> orderKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

bool precedes(const QString& a, const QString& b)
{
    return orderKey(a) < orderKey(b);
}

} // namespace

QList<QString> Worktree::participantIds(const QList<Chat>& chats) const
{
    QList<QString> result;
    QSet<QString> seen;
    const auto offer = [&](const QString& identifier) {
        if (identifier.isEmpty() || seen.contains(identifier))
            return;
        seen.insert(identifier);
        result.append(identifier);
    };

    offer(createdBy);

    QList<const Chat*> ownChats;
    for (const Chat& chat : chats) {
        if (chat.worktreeId == id)
            ownChats.append(&chat);
    }
    std::stable_sort(ownChats.begin(), ownChats.end(), [](const Chat* a, const Chat* b) {
        if (a->createdAt != b->createdAt)
            return a->createdAt < b->createdAt;
        return precedes(a->id, b->id);
    });

    for (const Chat* chat : ownChats) {
        offer(chat->createdBy);
        QList<QString> participants = chat->participantIds.value_or(QList<QString> {});
        std::stable_sort(participants.begin(), participants.end(), precedes);
        for (const QString& participant : participants)
            offer(participant);
    }
    return result;
}

} // namespace zelmor
