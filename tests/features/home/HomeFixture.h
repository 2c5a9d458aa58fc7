/*
 * Stands in for the home's ports in tests and builds the repositories and tasks to fill them with.
 * A test writes the public fields directly and the overridden getters read them back. Operations
 * such as select or archive only append a line to `calls`, so the lists stay as the test left
 * them. Writing a field notifies nobody; call changed() afterwards to emit listInputsChanged().
 */
#pragma once

#include "features/home/HomeArea.h"
#include "features/home/HomePorts.h"

#include <QDateTime>
#include <QStringList>

namespace zelmor::test {

// The home's ports as plain values a test sets, recording every operation.
class FakeHomePorts final : public HomePorts {
public:
    bool loaded = true;
    QList<Repo> repoList;
    QList<Worktree> worktreeList;
    QMap<QString, QList<Chat>> chats;
    std::optional<QString> renaming;
    // Ids that canArchive() refuses even when the worktree's status isn't archived.
    QSet<QString> notArchivable;
    QMap<QString, QVariant> settings;
    // Fixed at 15:00 UTC, so results don't depend on the machine's clock; a test moves time by
    // assigning a new value.
    qint64 now = QDateTime(QDate(2025, 3, 13), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    QTimeZone zone = QTimeZone::utc();
    QStringList calls;
    // The generation of the model's listing, part of each row's loading key.
    qint64 generation = 0;

    bool isLoaded() const override { return loaded; }
    const QList<Repo>& repos() const override { return repoList; }
    const QList<Worktree>& worktrees() const override { return worktreeList; }
    const QMap<QString, QList<Chat>>& chatsByWorktree() const override { return chats; }
    std::optional<QString> renamingWorktreeId() const override { return renaming; }
    bool canArchive(const Worktree& worktree) const override
    {
        return worktree.status != WorktreeStatus::archived && !notArchivable.contains(worktree.id);
    }
    void selectWorktree(const Worktree& worktree) override { calls << QStringLiteral("select ") + worktree.id; }
    void archiveWorktree(const Worktree& worktree) override { calls << QStringLiteral("archive ") + worktree.id; }
    void restoreWorktree(const Worktree& worktree) override { calls << QStringLiteral("restore ") + worktree.id; }
    void enrichWorktree(const Worktree& worktree) override { calls << QStringLiteral("enrich ") + worktree.id; }
    QString enrichmentKey(const Worktree& worktree) const override
    {
        // Raising `generation` changes the key of every worktree at once: t003 goes from "t003|0"
        // to "t003|1".
        return worktree.id + QLatin1Char('|') + QString::number(generation);
    }
    void presentCreateTask(const QString& repoId, const QString& kind) override
    {
        calls << QStringLiteral("present %1 %2").arg(repoId, kind);
    }
    // A key that was never set gives an invalid QVariant.
    QVariant setting(const QString& key) const override { return settings.value(key); }
    void setSetting(const QString& key, const QVariant& value) override { settings.insert(key, value); }
    qint64 nowMilliseconds() const override { return now; }
    QTimeZone timeZone() const override { return zone; }

    void changed() { emit listInputsChanged(); }
    // Keeps the recorded order. The match is case-sensitive plain text, so "archive " with its
    // space finds archive calls for any id.
    QStringList callsStartingWith(const QString& prefix) const
    {
        QStringList result;
        for (const QString& call : calls) {
            if (call.startsWith(prefix))
                result << call;
        }
        return result;
    }
};

inline Repo homeRepo(const QString& id, const QString& name)
{
    Repo value;
    value.id = id;
    value.name = name;
    return value;
}

// Task `index` of a list: an hour older than the one before it.
inline Worktree homeTask(
    const QString& id, const QString& repoId, qint64 createdAt, WorktreeStatus status = WorktreeStatus::ready)
{
    Worktree value;
    value.id = id;
    value.repoId = repoId;
    value.name = QStringLiteral("Task ") + id;
    value.branch = QStringLiteral("zelmor/") + id;
    value.status = status;
    value.createdAt = createdAt;
    // An archived task gets its creation time as its archive time; otherwise archivedAt keeps its
    // default.
    if (status == WorktreeStatus::archived)
        value.archivedAt = createdAt;
    return value;
}

// `count` tasks of repository r1, one an hour from `now` backwards.
inline QList<Worktree> homeTasks(int count, qint64 now, const QString& prefix = QStringLiteral("t"))
{
    QList<Worktree> tasks;
    // Padding to three digits makes ids sort as text in index order up to 999: i = 7 gives t007,
    // created seven hours before `now`. Widening i to qint64 first matters, since a 32-bit product
    // would overflow from i = 597.
    for (int i = 0; i < count; ++i)
        tasks << homeTask(prefix + QString::number(i).rightJustified(3, QLatin1Char('0')), QStringLiteral("r1"),
            now - qint64(i) * 3600 * 1000);
    return tasks;
}

} // namespace zelmor::test
