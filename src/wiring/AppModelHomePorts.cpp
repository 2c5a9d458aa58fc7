/*
 * Feeds the home list from the app model and sends its actions back. Changes in the chats,
 * worktrees and organisation areas are merged into one listInputsChanged signal, after which the
 * home can read the lists again through the getters. Selecting, archiving, restoring and enriching
 * run as detached coroutines, so those calls return without a result. Once the model is gone, the
 * list getters give empty lists.
 */
#include "wiring/AppModelHomePorts.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatsArea.h"
#include "features/home/HomeArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/tasks/TaskArchiving.h"
#include "features/worktrees/WorktreesArea.h"

namespace zelmor {

namespace {

// The getters return references, so the empty fallbacks must be objects that outlive the call; a
// temporary would dangle.
const QList<Repo> noRepos;
const QMap<QString, QList<Chat>> noChats;

// Both parameters are by value because the task is detached: the caller's worktree reference may
// be gone before the coroutine ends.
QCoro::Task<> archiveTask(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return;
    QCoro::Task<bool> archive = archiveWorktreeFromView(model, worktree);
    // The bool result is dropped, so the home is not told here whether the archive went through.
    co_await std::move(archive);
}

QCoro::Task<> restoreTask(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return;
    QCoro::Task<bool> restore = restoreWorktreeFromView(model, worktree);
    co_await std::move(restore);
}

} // namespace

AppModelHomePorts::AppModelHomePorts(AppModel* model, QObject* parent)
    : HomePorts(parent)
    , m_model(model)
{
    // Without a model there is nothing to connect, and the port just serves its fallbacks.
    if (!model)
        return;
    connect(&model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, &HomePorts::listInputsChanged);
    // Looping over the member pointers works because these signals share one type.
    for (auto signal : { &WorktreesArea::worktreesChanged, &WorktreesArea::worktreesLoadedChanged,
             &WorktreesArea::renamingWorktreeIDChanged, &WorktreesArea::sidebarEnrichmentGenerationChanged })
        connect(&model->area<WorktreesArea>(), signal, this, &HomePorts::listInputsChanged);
    for (auto signal :
        { &OrganisationArea::orgDetailChanged, &OrganisationArea::reposChanged, &OrganisationArea::selectedOrgChanged })
        connect(&model->area<OrganisationArea>(), signal, this, &HomePorts::listInputsChanged);
    connect(model, &AppModel::sessionEnded, this, &HomePorts::sessionEnded);
}

bool AppModelHomePorts::isLoaded() const
{
    // Both halves are needed: with the organisation detail present but the worktrees still
    // loading, the home counts as not loaded.
    return m_model && m_model->area<OrganisationArea>().orgDetail().has_value()
        && m_model->area<WorktreesArea>().worktreesLoaded();
}

const QList<Repo>& AppModelHomePorts::repos() const
{
    return m_model ? m_model->area<OrganisationArea>().repos() : noRepos;
}

const QList<Worktree>& AppModelHomePorts::worktrees() const
{
    static const QList<Worktree> none;
    return m_model ? m_model->area<WorktreesArea>().worktrees() : none;
}

const QMap<QString, QList<Chat>>& AppModelHomePorts::chatsByWorktree() const
{
    return m_model ? m_model->area<ChatsArea>().chatsByWorktree() : noChats;
}

std::optional<QString> AppModelHomePorts::renamingWorktreeId() const
{
    return m_model ? m_model->area<WorktreesArea>().renamingWorktreeID() : std::nullopt;
}

bool AppModelHomePorts::canArchive(const Worktree& worktree) const
{
    return canArchiveFromView(m_model, worktree);
}

void AppModelHomePorts::selectWorktree(const Worktree& worktree)
{
    // The task is detached, so this returns before the selection has finished.
    if (m_model)
        detachTask(m_model->area<WorktreesArea>().selectWorktree(worktree));
}

void AppModelHomePorts::archiveWorktree(const Worktree& worktree)
{
    detachTask(archiveTask(m_model, worktree));
}

void AppModelHomePorts::restoreWorktree(const Worktree& worktree)
{
    detachTask(restoreTask(m_model, worktree));
}

void AppModelHomePorts::enrichWorktree(const Worktree& worktree)
{
    if (m_model)
        detachTask(m_model->area<WorktreesArea>().enrichSidebarWorktree(worktree));
}

QString AppModelHomePorts::enrichmentKey(const Worktree& worktree) const
{
    // Falls back to the bare id, so a missing model still gives a key that tells worktrees apart.
    return m_model ? m_model->area<WorktreesArea>().listMemoKey(worktree) : worktree.id;
}

void AppModelHomePorts::presentCreateTask(const QString& repoId, const QString& kind)
{
    if (m_present)
        m_present(repoId, kind);
}

QVariant AppModelHomePorts::setting(const QString& key) const
{
    return m_model ? m_model->defaults().value(key) : QVariant();
}

void AppModelHomePorts::setSetting(const QString& key, const QVariant& value)
{
    if (m_model)
        m_model->defaults().setValue(key, value);
}

qint64 AppModelHomePorts::nowMilliseconds() const
{
    // The system clock stands in when the model's own clock is gone.
    return m_model ? m_model->clock().nowMilliseconds() : QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<HomeArea> makeHomeArea(AppModel& model)
{
    // The area needs its ports at construction, but the ports need the area as parent, so they
    // start without one and are adopted afterwards.
    auto* ports = new AppModelHomePorts(&model);
    auto area = std::make_unique<HomeArea>(ports);
    // As a QObject child, the ports are deleted after the area's own destructor body and members
    // are done, so they are still there during that teardown.
    ports->setParent(area.get());
    return area;
}

} // namespace zelmor
