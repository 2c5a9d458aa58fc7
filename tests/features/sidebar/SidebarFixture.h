/*
 * Builds small tasks, repositories and organisations, and a model already filled with them, for
 * sidebar tests. A test makes a SidebarWorld, calls load with its lists, acts on the model and
 * reads the repository order back with repoIds.
 */
#pragma once

#include "ModelTestDoubles.h"
#include "app/AppModel.h"
#include "features/organisation/OrganisationArea.h"
#include "features/tasks/TasksArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelTasksPorts.h"

#include <memory>

namespace zelmor::test {

// The organisation is fixed to o1, the one that load selects, so these tasks belong to the
// organisation on show.
inline Worktree sidebarTask(const QString& id, const QString& repoId, WorktreeStatus status = WorktreeStatus::ready)
{
    Worktree value;
    value.id = id;
    value.repoId = repoId;
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("Task ") + id;
    value.branch = QStringLiteral("zelmor/") + id;
    value.status = status;
    return value;
}

// Without a name the id serves as the name.
inline Repo sidebarRepo(const QString& id, const QString& name = {})
{
    Repo value;
    value.id = id;
    value.orgId = QStringLiteral("o1");
    value.name = name.isEmpty() ? id : name;
    return value;
}

inline Org sidebarOrg(const QString& id, const QString& name)
{
    Org value;
    value.id = id;
    value.name = name;
    return value;
}

// A model in demo mode (no requests) with an organisation's lists loaded.
struct SidebarWorld {
    explicit SidebarWorld(bool demo = true)
    {
        model = fixture.makeModel([demo](AppModel::Inputs& inputs) { inputs.isDemo = demo; });
        // Archive, restore and the repository order are the tasks area's, as in the window.
        model->areaRegistry().add(makeTasksArea(*model));
    }

    // The organisation is chosen before its lists are filled, and the loaded flag is set last,
    // when the tasks are in place.
    void load(const QList<Repo>& repos, const QList<Worktree>& worktrees)
    {
        auto& organisation = model->area<OrganisationArea>();
        organisation.setOrgs({ sidebarOrg("o1", "Acme"), sidebarOrg("o2", "Globex") });
        organisation.setSelectedOrg(sidebarOrg("o1", "Acme"));
        organisation.setOrgDetail(OrgDetailResponse {});
        organisation.setRepos(repos);
        model->area<WorktreesArea>().replaceWorktrees(worktrees);
        model->area<WorktreesArea>().setWorktreesLoaded(true);
    }

    QStringList repoIds() const
    {
        QStringList ids;
        for (const Repo& repo : model->area<OrganisationArea>().repos())
            ids << repo.id;
        return ids;
    }

    // Declared before the model, so it is destroyed after the model that was made from it.
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
};

} // namespace zelmor::test
