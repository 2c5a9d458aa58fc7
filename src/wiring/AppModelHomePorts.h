#pragma once

#include "features/home/HomePorts.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace zelmor {

class AppModel;
class HomeArea;

// The home's ports over the app model.
class AppModelHomePorts final : public HomePorts {
    Q_OBJECT
public:
    explicit AppModelHomePorts(AppModel* model, QObject* parent = nullptr);

    bool isLoaded() const override;
    const QList<Repo>& repos() const override;
    const QList<Worktree>& worktrees() const override;
    const QMap<QString, QList<Chat>>& chatsByWorktree() const override;
    std::optional<QString> renamingWorktreeId() const override;
    bool canArchive(const Worktree& worktree) const override;
    void selectWorktree(const Worktree& worktree) override;
    void archiveWorktree(const Worktree& worktree) override;
    void restoreWorktree(const Worktree& worktree) override;
    void enrichWorktree(const Worktree& worktree) override;
    QString enrichmentKey(const Worktree& worktree) const override;
    void presentCreateTask(const QString& repoId, const QString& kind) override;
    QVariant setting(const QString& key) const override;
    void setSetting(const QString& key, const QVariant& value) override;
    qint64 nowMilliseconds() const override;

    // Where the create-task modal is opened; until one is set the request is dropped.
    void setCreateTaskPresenter(std::function<void(const QString& repoId, const QString& kind)> present)
    {
        m_present = std::move(present);
    }

    AppModel* model() const { return m_model; }

private:
    QPointer<AppModel> m_model;
    std::function<void(const QString&, const QString&)> m_present;
};

// The home area over the model, its ports owned by it.
std::unique_ptr<HomeArea> makeHomeArea(AppModel& model);

} // namespace zelmor
