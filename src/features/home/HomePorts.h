#pragma once

#include "models/Chat.h"
#include "models/Repo.h"
#include "models/Worktree.h"

#include <QMap>
#include <QObject>
#include <QTimeZone>
#include <QVariant>

#include <optional>

namespace zelmor {

// What the home screen needs of the rest of the app: the organisation's lists
// to show, the task operations it starts, its one setting, and the clock and
// zone that day titles are made with. Emits `listInputsChanged` whenever any
// value it reads may have changed, `sessionEnded` when the session's state is
// replaced.
class HomePorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HomePorts() override = default;

    // The organisation's detail and its task list have both loaded.
    virtual bool isLoaded() const = 0;
    virtual const QList<Repo>& repos() const = 0;
    virtual const QList<Worktree>& worktrees() const = 0;
    virtual const QMap<QString, QList<Chat>>& chatsByWorktree() const = 0;
    virtual std::optional<QString> renamingWorktreeId() const = 0;
    virtual bool canArchive(const Worktree& worktree) const = 0;

    // Started and not waited for; the model reports failures itself.
    virtual void selectWorktree(const Worktree& worktree) = 0;
    virtual void archiveWorktree(const Worktree& worktree) = 0;
    virtual void restoreWorktree(const Worktree& worktree) = 0;
    virtual void enrichWorktree(const Worktree& worktree) = 0;
    // What a row's loading of its task's details is started for: the task's
    // id and the generation of the model's listing. A row loads again when
    // it changes, which a new listing does for every task listed.
    virtual QString enrichmentKey(const Worktree& worktree) const { return worktree.id; }
    // Opens the create-task modal on a repository ("" for none) and a kind ("task" or "repository").
    virtual void presentCreateTask(const QString& repoId, const QString& kind) = 0;

    virtual QVariant setting(const QString& key) const = 0;
    virtual void setSetting(const QString& key, const QVariant& value) = 0;

    virtual qint64 nowMilliseconds() const = 0;
    virtual QTimeZone timeZone() const { return QTimeZone::systemTimeZone(); }

signals:
    void listInputsChanged();
    void sessionEnded();
};

} // namespace zelmor
