#pragma once

// The real model together with a worker on this computer: this computer's
// host identity, the fake worker granted worktree "wt1" and listening, the
// service's ticket route for it, and a model signed in to organisation "o1"
// with the local worker area, the worker and its task "wt1".

#include "FakeLocalWorker.h"
#include "LocalMachineFixture.h"
#include "ModelTestDoubles.h"
#include "app/AppModel.h"
#include "features/localworker/LocalWorkerArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QCoreApplication>
#include <QTest>

#include <optional>

namespace zelmor::test {

// Stores a session token and selects organisation "o1".
inline void signInToFirstOrg(AppModel& model)
{
    QCoro::waitFor(model.storeSessionToken(QStringLiteral("token-1")));
    Org org;
    org.id = QStringLiteral("o1");
    model.area<OrganisationArea>().setSelectedOrg(org);
}

struct LocalWorkerModelWorld {
    LocalWorkerModelWorld()
    {
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        worker.setNow([this] { return fixture.clock.nowMilliseconds(); });
        worker.grant({ QStringLiteral("wt1") });
        if (!worker.start())
            qFatal("the fake worker could not listen");
        fixture.service.route("POST", QStringLiteral("/api/direct/local-session"),
            [this](const RecordedRequest&) { return FakeReply::json(worker.mintTicket()); });
    }
    ~LocalWorkerModelWorld()
    {
        // Pending waits of the gone model end with it.
        model.reset();
        QCoreApplication::processEvents();
    }
    LocalWorkerModelWorld(const LocalWorkerModelWorld&) = delete;
    LocalWorkerModelWorld& operator=(const LocalWorkerModelWorld&) = delete;

    WorkerInfo workerInfo() const { return worker.worker(LocalMachineFixture::hostId()); }

    // Makes the model; the organisation's workers are `known`, or this
    // computer's worker as it describes itself.
    AppModel& makeModel(std::optional<WorkerInfo> known = std::nullopt)
    {
        model = fixture.makeModel();
        model->areaRegistry().add(std::make_unique<LocalWorkerArea>(timings));
        signInToFirstOrg(*model);
        model->area<OrganisationArea>().setWorkers({ known.value_or(workerInfo()) });
        worktree.id = QStringLiteral("wt1");
        worktree.orgId = QStringLiteral("o1");
        worktree.repoId = QStringLiteral("r1");
        worktree.workerId = worker.workerId();
        worktree.name = QStringLiteral("task");
        worktree.status = WorktreeStatus::ready;
        model->area<WorktreesArea>().replaceWorktrees({ worktree });
        return *model;
    }

    // Selects the task as a user does: its worker is reached and the
    // worktree watched there.
    void selectTask()
    {
        finish(model->area<WorktreesArea>().selectWorktree(worktree));
        QTRY_COMPARE(worker.framesOfType(QStringLiteral("watch.worktree")).size(), 1);
    }

    LocalApiTimings timings { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 60'000 };
    LocalMachineFixture machine;
    ModelFixture fixture;
    FakeLocalWorker worker;
    std::unique_ptr<AppModel> model;
    Worktree worktree;
};

} // namespace zelmor::test
