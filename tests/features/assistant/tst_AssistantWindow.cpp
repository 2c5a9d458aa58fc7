// The assistant in the real window against the fake service: opened from the
// sidebar's row right after signing in, before its state has arrived, the
// keyboard lands in its prompt field once it can be written to, and a
// question typed there and sent with Return starts a conversation whose
// answer streams into the panel.

#include "../../resilience/ResilienceWorld.h"
#include "FakeAssistantRoutes.h"
#include "TestRegistry.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/assistant/ui/AssistantTranscript.h"
#include "features/organisation/RealtimeArea.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"

#include <QPlainTextEdit>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

constexpr int patience = 15000;

template <typename T> T* shownIn(QWidget& root)
{
    for (T* widget : root.findChildren<T*>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class TestAssistantWindow : public QObject {
    Q_OBJECT

private slots:
    void aQuestionAskedFromTheSidebarReachesTheService()
    {
        ResilienceService world;
        // The assistant's state answers after a pause, so the panel opens
        // while the assistant's readiness is still unknown.
        FakeAssistantRoutes assistant(world.service);
        assistant.stateDelayMs = 500;
        ResilienceComputer computer;
        std::unique_ptr<ZelmorApplication> app = computer.launch(world);
        AppModel& model = app->model();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::signedOut, patience);
        QCoro::Task<> signingIn = model.signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));
        QCoro::waitFor(std::move(signingIn));
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::workspace, patience);
        QVERIFY(world.peer->waitForConnections(1, patience));
        QTRY_COMPARE_WITH_TIMEOUT(model.area<RealtimeArea>().connection(), ConnectionState::connected, patience);
        app->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));

        WorkspaceSidebar* sidebar = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sidebar = shownIn<WorkspaceSidebar>(app->window())) != nullptr, patience);
        QTest::mouseClick(sidebar->assistantRow(), Qt::LeftButton);
        AssistantPanel* panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = shownIn<AssistantPanel>(app->window())) != nullptr, patience);
        QPlainTextEdit* field = panel->composer()->field();
        QVERIFY(!field->isEnabled());

        // The state arrives: the field can be written to and holds the focus.
        QTRY_VERIFY_WITH_TIMEOUT(field->isEnabled(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), patience);

        // What the user types goes into the field; Return sends it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Which tasks failed today?"));
        QCOMPARE(field->toPlainText(), QStringLiteral("Which tasks failed today?"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(world.service.requests("POST", assistant.conversationsPath()).size(), 1, patience);
        const QJsonObject body
            = world.service.requests("POST", assistant.conversationsPath()).first().json().toObject();
        QCOMPARE(body.value(QStringLiteral("prompt")).toString(), QStringLiteral("Which tasks failed today?"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->transcript() != nullptr, patience);
        QTRY_COMPARE_WITH_TIMEOUT(assistant.prompts(QStringLiteral("ac1")),
            QStringList { QStringLiteral("Which tasks failed today?") }, patience);
        // The field was disabled while the conversation started; it has the
        // keyboard back for the next question.
        QTRY_VERIFY_WITH_TIMEOUT(field->isEnabled() && field->hasFocus(), patience);
        QVERIFY(field->toPlainText().isEmpty());
        quitApp(app);
    }
};

ZELMOR_REGISTER_TEST(TestAssistantWindow)
#include "tst_AssistantWindow.moc"
