// The inspector's terminal section and its panes: panes follow their
// sessions across a reset of the sessions, a script's pane shows no status
// card, and the script control carries its help text.

#include "TerminalTestWorld.h"
#include "TestRegistry.h"
#include "design_system/ZelmorSplitButton.h"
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

TerminalStatus statusNamed(const QString& name)
{
    if (name == QLatin1String("failed"))
        return TerminalStatus::failed(QStringLiteral("boom"));
    if (name == QLatin1String("exited"))
        return TerminalStatus::exited(137);
    if (name == QLatin1String("closed"))
        return TerminalStatus::closed();
    if (name == QLatin1String("detached"))
        return TerminalStatus::detached();
    return TerminalStatus::open();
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

    void scriptPanesShowNoCard_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("script");
        QTest::addColumn<QString>("card");
        for (const QString status : { "failed", "exited", "closed", "detached", "open" })
            QTest::addRow("script, %s", qPrintable(status)) << status << true << QString();
        QTest::newRow("shell, failed") << "failed" << false << "Terminal unavailable";
        QTest::newRow("shell, exited") << "exited" << false << "Shell exited";
    }

    // A script's run is read-only: its pane shows only the terminal,
    // whatever the status; a shell's pane shows its card.
    void scriptPanesShowNoCard()
    {
        QFETCH(QString, status);
        QFETCH(bool, script);
        QFETCH(QString, card);
        TerminalTestWorld world;
        TerminalWorkspaceSession session(1, std::nullopt, false, TerminalSessionState());
        if (script) {
            WorktreeScript dev;
            dev.id = QStringLiteral("dev");
            dev.name = QStringLiteral("Dev");
            session.setScript(dev);
        }
        session.setStatus(statusNamed(status));
        TerminalSessionPane pane(world.area.get(), &session, true);
        pane.resize(500, 300);
        pane.show();
        QCOMPARE(pane.cardTitle(), card);
    }

    // A script that becomes attached to a session already showing a card
    // takes the card away.
    void aScriptArrivingTakesTheCardAway()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession session(1, std::nullopt, false, TerminalSessionState());
        session.setStatus(TerminalStatus::failed(QStringLiteral("boom")));
        TerminalSessionPane pane(world.area.get(), &session, false);
        pane.show();
        QCOMPARE(pane.cardTitle(), QStringLiteral("Terminal unavailable"));
        WorktreeScript dev;
        dev.id = QStringLiteral("dev");
        dev.name = QStringLiteral("Dev");
        session.setScript(dev);
        QCOMPARE(pane.cardTitle(), QString());
    }

    void scriptRunControlHelp_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("help");
        QTest::newRow("running") << true << "Stop Dev";
        QTest::newRow("at rest") << false << "Run Dev";
    }

    // The run control's help text is its title and the current script's name.
    void scriptRunControlHelp()
    {
        QFETCH(bool, running);
        QFETCH(QString, help);
        TerminalTestWorld world;
        TerminalInspectorSection section(world.area.get(), {});
        WorktreeScript dev;
        dev.id = QStringLiteral("dev");
        dev.name = QStringLiteral("Dev");
        dev.isDefault = true;
        dev.state = running ? WorktreeScript::State::running : WorktreeScript::State::idle;
        world.area->applyScriptState(QStringLiteral("wt-1"), { dev }, {});
        QVERIFY(!section.scriptRunControl()->isHidden());
        QCOMPARE(section.scriptRunControl()->toolTip(), help);
    }
};

ZELMOR_REGISTER_TEST(TerminalInspectorTest)

#include "tst_TerminalInspector.moc"
