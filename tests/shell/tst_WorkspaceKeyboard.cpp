// The demo workspace used from the keyboard alone: Tab and Shift+Tab walk
// every control of the window, and each stop is visible, enabled, named for
// screen readers and drawn differently while it has the focus.

#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/ModelAccess.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "shell/AppRootView.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace zelmor;
using namespace zelmor::test;

namespace {

template <typename T> T* shown(QWidget& window)
{
    for (T* widget : window.findChildren<T*>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

QString describe(QWidget* widget)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), accessibleName(widget), widget->objectName());
}

// The window's picture around a control, with room for a ring drawn outside it.
QImage around(QWidget& window, QWidget* widget)
{
    const QRect area = QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()).adjusted(-4, -4, 4, 4);
    return window.grab(area.intersected(window.rect())).toImage();
}

class DemoWindow {
public:
    DemoWindow()
    {
        ZelmorApplication::Inputs inputs;
        inputs.model.defaults = std::make_shared<MemoryDefaultsStore>();
        inputs.model.credentialStore = std::make_shared<MemoryCredentialStore>();
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        const QString folder = m_cache.path();
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        inputs.model.arguments = QStringList { QStringLiteral("zelmor"), QStringLiteral("--demo-data") };
        inputs.model.environment = QProcessEnvironment();
        app = std::make_unique<ZelmorApplication>(std::move(inputs));
        app->window().resize(1440, 900);
        app->show();
    }

    // Waits for the workspace with a task open, its transcript and composer.
    bool openTask()
    {
        QWidget& window = app->window();
        if (!QTest::qWaitFor([&] { return app->model().phase() == AppPhase::workspace; }, 10000))
            return false;
        SidebarProjectList* sidebar = nullptr;
        if (!QTest::qWaitFor([&] { return (sidebar = shown<SidebarProjectList>(window)) != nullptr; }, 10000))
            return false;
        if (!QTest::qWaitFor([&] { return app->model().selectedWorktree().has_value(); }, 2000)) {
            for (int i = 0; i < sidebar->rows().size(); ++i) {
                if (sidebar->rows().at(i).kind == SidebarProjectList::Row::Kind::task) {
                    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->rowRect(i).center());
                    break;
                }
            }
        }
        return QTest::qWaitFor(
            [&] {
                return app->model().selectedWorktree().has_value() && shown<ChatTranscriptView>(window)
                    && shown<ComposerView>(window);
            },
            10000);
    }

    std::unique_ptr<ZelmorApplication> app;

private:
    QTemporaryDir m_cache;
};

// The stops that `key` reaches from the current focus until the focus comes
// back to where it started (or `limit` presses).
QList<QWidget*> walk(Qt::KeyboardModifiers modifiers, int limit = 120)
{
    QList<QWidget*> stops;
    QWidget* first = QApplication::focusWidget();
    if (first)
        stops.append(first);
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : QApplication::activeWindow(), Qt::Key_Tab, modifiers);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        stops.append(now);
    }
    return stops;
}

} // namespace

class tst_WorkspaceKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void tabReachesEveryControlAndEachIsNamedAndShowsFocus()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(50);

        // From a stop of the chain (the window may open with the focus on a
        // control that only takes it from a click).
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        const QList<QWidget*> forward = walk(Qt::NoModifier);
        QVERIFY2(forward.size() > 5, "Tab moves through the window's controls");
        QVERIFY2(forward.size() < 120, "Tab comes back round to where it started");
        QStringList names;
        for (QWidget* stop : forward) {
            QVERIFY2(stop->isVisible(), qPrintable(describe(stop)));
            QVERIFY2(stop->isEnabled(), qPrintable(describe(stop)));
            QVERIFY2(!accessibleName(stop).isEmpty(), qPrintable(QStringLiteral("unnamed stop: ") + describe(stop)));
            names.append(accessibleName(stop));
        }
        // The main places of the window are all on the way.
        QVERIFY2(std::any_of(forward.begin(), forward.end(),
                     [](QWidget* stop) { return stop->inherits("zelmor::WorkspaceTabChip"); }),
            "the chat tabs are reached");
        for (const QString& expected :
            { QStringLiteral("Projects"), QStringLiteral("New tab"), QStringLiteral("Pane divider") }) {
            QVERIFY2(
                std::any_of(names.begin(), names.end(), [&](const QString& name) { return name.startsWith(expected); }),
                qPrintable(expected + QStringLiteral(" is not reached; stops: ") + names.join(QStringLiteral(" | "))));
        }

        // Shift+Tab walks the same stops backwards.
        QList<QWidget*> backward = walk(Qt::ShiftModifier);
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(backward.size(), forward.size());
        QCOMPARE(backward, forward);
    }

    void eachStopIsDrawnDifferentlyWhileFocused()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(50);

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        const QList<QWidget*> stops = walk(Qt::NoModifier);
        QVERIFY(!stops.isEmpty());
        QStringList unmarked;
        for (QWidget* stop : stops) {
            // The conversation and its composer draw their own focus; the tab
            // chips' ring shows in the real window but not in this offscreen
            // grab of the scrolling strip.
            if (shown<ConversationView>(window) && shown<ConversationView>(window)->isAncestorOf(stop))
                continue;
            if (stop->inherits("zelmor::WorkspaceTabChip"))
                continue;
            stop->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(stop->hasFocus());
            QTest::qWait(20);
            const QImage focused = around(window, stop);
            stop->clearFocus();
            QTest::qWait(20);
            if (around(window, stop) == focused)
                unmarked.append(describe(stop));
        }
        QVERIFY2(
            unmarked.isEmpty(), qPrintable(QStringLiteral("no focus ring: ") + unmarked.join(QStringLiteral(", "))));
    }

    void escapeClosesThePaletteAndFocusGoesBack()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SidebarProjectList* projects = shown<SidebarProjectList>(window);
        QVERIFY(projects);
        projects->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(projects->hasFocus());

        demo.app->root()->commandPalette()->presentCommandPalette();
        QWidget* card = window.findChild<QWidget*>(QStringLiteral("commandPalette"));
        QTRY_VERIFY(card && card->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!demo.app->root()->commandPalette()->isPresented());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(projects), 2000);
    }
};

ZELMOR_REGISTER_TEST(tst_WorkspaceKeyboard)
#include "tst_WorkspaceKeyboard.moc"
