// The inspector's terminal section and its panes: panes follow their
// sessions across a reset of the sessions.

#include "TerminalTestWorld.h"
#include "TestRegistry.h"
#include "features/terminals/ui/TerminalInspectorSection.h"
#include "features/terminals/ui/TerminalSessionPane.h"

#include <QCoreApplication>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Runs the deletions asked for so far, and those they ask for in turn.
void runDeferredDeletes()
{
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TerminalInspectorTest : public QObject {
    Q_OBJECT

private slots:
    // The sessions are replaced (a switch away and back, a new organisation
    // load): the old panes go with their sessions, and the next session
    // selected gets a pane of its own, with no pane of a gone session ever
    // touched again.
    void panesGoWithTheirSessions()
    {
        TerminalTestWorld world;
        TerminalInspectorSection section(world.area.get(), {});
        section.resize(600, 400);
        section.show();
        TerminalWorkspaceSession* first = openV2Session(world);
        QVERIFY(section.currentPane());
        QCOMPARE(section.currentPane()->session(), first);

        world.area->resetTerminalSessions();
        runDeferredDeletes();
        QVERIFY(section.findChildren<TerminalSessionPane*>().isEmpty());
        QCOMPARE(section.emptyTitle(), QStringLiteral("No terminal open"));

        TerminalWorkspaceSession* second = openV2Session(world);
        QVERIFY(section.currentPane());
        QCOMPARE(section.currentPane()->session(), second);
        emit world.area->selectedWorktreeChanged();
        runDeferredDeletes();
        QCOMPARE(section.findChildren<TerminalSessionPane*>().size(), 1);
        QCOMPARE(section.currentPane()->session(), second);
    }

    // A closed session's pane goes, and the pane of the session selected
    // in its place shows.
    void closingASessionDropsItsPane()
    {
        TerminalTestWorld world;
        TerminalInspectorSection section(world.area.get(), {});
        TerminalWorkspaceSession* first = openV2Session(world);
        TerminalWorkspaceSession* second = openV2Session(world);
        world.area->selectTerminalSession(first->id);
        QCOMPARE(section.currentPane()->session(), first);
        world.area->selectTerminalSession(second->id);
        QCOMPARE(section.findChildren<TerminalSessionPane*>().size(), 2);

        QCoro::waitFor(world.area->closeTerminalSession(second->id));
        runDeferredDeletes();
        QCOMPARE(section.currentPane()->session(), first);
        QCOMPARE(section.findChildren<TerminalSessionPane*>().size(), 1);
    }
};

ZELMOR_REGISTER_TEST(TerminalInspectorTest)

#include "tst_TerminalInspector.moc"
