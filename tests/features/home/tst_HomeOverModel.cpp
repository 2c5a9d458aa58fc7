#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "features/home/HomeArea.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "wiring/AppModelHomePorts.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// The home screen over a signed-in model and the fake service.
class HomeOverModelTest : public QObject {
    Q_OBJECT

private slots:
    // A row shown asks for its task's detail once; after a new listing it
    // asks once more and shows the chats and pull request it gets back.
    void aNewListingAsksForEachRowsDetailAgain()
    {
        ModelWorld world;
        auto& organisation = world.model->area<OrganisationArea>();
        organisation.setOrgDetail(OrgDetailResponse {});
        Repo repo;
        repo.id = QStringLiteral("r1");
        repo.orgId = QStringLiteral("o1");
        repo.name = QStringLiteral("app");
        organisation.setRepos({ repo });
        const qint64 now = world.model->clock().nowMilliseconds();
        const Worktree task = makeWorktree(QStringLiteral("wa"), now - 60'000);
        world.routeDetail(task, { makeChat(QStringLiteral("c1"), task.id) });
        world.area().replaceWorktrees({ task });
        world.area().noteWorktreesListed();
        const QString path = QStringLiteral("/api/worktrees/wa");

        std::unique_ptr<HomeArea> area = makeHomeArea(*world.model);
        WorktreeOverviewView view(area.get(), world.model.get());
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.rows().size(), 1);
        QTRY_COMPARE(view.rows().first()->data().chatCount, 1);
        QCOMPARE(world.requestCount("GET", path), 1);

        // The list drawn again under the same listing asks for nothing more.
        Worktree renamed = task;
        renamed.name = QStringLiteral("task wa, renamed");
        world.area().replaceWorktrees({ renamed });
        QTRY_COMPARE(view.rows().first()->data().worktree.name, renamed.name);

        // A new listing: the row asks again and shows what it gets.
        PullRequestInfo pullRequest { 7, QStringLiteral("https://x/7"), QStringLiteral("open"), QStringLiteral("u1"),
            5 };
        world.routeDetail(
            renamed, { makeChat(QStringLiteral("c1"), task.id), makeChat(QStringLiteral("c2"), task.id) }, pullRequest);
        world.area().noteWorktreesListed();
        QTRY_COMPARE(view.rows().first()->data().chatCount, 2);
        QCOMPARE(world.model->area<WorktreesArea>().pullRequestsByWorktree().value(task.id), pullRequest);
        QCOMPARE(world.requestCount("GET", path), 2);
    }
};

ZELMOR_REGISTER_TEST(HomeOverModelTest)
#include "tst_HomeOverModel.moc"
