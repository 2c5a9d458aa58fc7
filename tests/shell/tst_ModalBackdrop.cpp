// The blurred backdrop of the demo window's modal cards: it goes with the
// last card however quickly cards came and went, a card opened while the
// last one's blur fades shows the screen as it is now, and once whole the
// backdrop keeps only the small blurred picture it paints. The assistant's
// pill stands above the toasts.

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/tasks/TasksArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "shell/AppRootView.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/ModalBackdrop.h"
#include "shell/ToastViews.h"

#include <QScreen>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The mean difference of two pictures, per channel (0 to 255), after both
// are brought to the same size.
double difference(const QImage& one, const QImage& other)
{
    const QImage a = one.convertToFormat(QImage::Format_RGB32);
    const QImage b
        = other.convertToFormat(QImage::Format_RGB32).scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            total += std::abs(qRed(left[x]) - qRed(right[x])) + std::abs(qGreen(left[x]) - qGreen(right[x]))
                + std::abs(qBlue(left[x]) - qBlue(right[x]));
    }
    return a.isNull() ? 0 : total / (3.0 * a.width() * a.height());
}

// What the window shows now, as its backing store holds it.
QImage shownWindow(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Shows Automations in the workspace behind the cards.
bool showAutomations(ZelmorApplication& app)
{
    app.model().area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
    return QTest::qWaitFor([&] { return shown<AutomationsView>(app.window()) != nullptr; }, 10000);
}

} // namespace

class tst_ModalBackdrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // The palette's key held down opens and closes it every 20 ms. Once it
    // rests closed the backdrop goes, and the window shows the live screen:
    // a screen changed afterwards is what the window shows.
    void aBurstOfCardsLeavesNoBackdrop_data()
    {
        QTest::addColumn<int>("toggles");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("70 at 20 ms") << 70 << 20;
        QTest::newRow("100 at 20 ms") << 100 << 20;
        QTest::newRow("40 at 5 ms") << 40 << 5;
    }
    void aBurstOfCardsLeavesNoBackdrop()
    {
        QFETCH(int, toggles);
        QFETCH(int, intervalMs);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppRootView* root = demo.app->root();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < toggles; ++i) {
            ZelmorAppCommand(ZelmorAppCommand::Kind::commandPalette).post();
            QTest::qWait(intervalMs);
        }
        QVERIFY(!root->commandPalette()->isPresented());
        QTRY_VERIFY(!root->modalBackdrop());
        QTRY_VERIFY(!shown<ModalBackdrop>(window));

        QVERIFY(showAutomations(*demo.app));
        QWidget* screen = root->phaseScreen();
        QTRY_VERIFY(window.childAt(screen->mapTo(&window, screen->rect().center())) != nullptr);
        QWidget* atCentre = window.childAt(screen->mapTo(&window, screen->rect().center()));
        QVERIFY2(screen->isAncestorOf(atCentre), atCentre->metaObject()->className());
        // The window's pixels are the screen's own.
        QCoreApplication::processEvents();
        window.repaint();
        const QImage live = screen->grab().toImage();
        const QRect inWindow(screen->mapTo(&window, QPoint(0, 0)), screen->size());
        const double off = difference(shownWindow(window).copy(inWindow), live);
        QVERIFY2(off < 2, qPrintable(QString::number(off)));
    }

    // An easing step can leave the blur a hair above none as the last card
    // goes (cards opened and closed in a burst): the backdrop goes all the
    // same, whether the blur eases out or, with reduce motion, stops at once.
    void aBlurAHairAboveNoneGoesWithTheLastCard_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("eased") << false;
        QTest::newRow("reduce motion") << true;
    }
    void aBlurAHairAboveNoneGoesWithTheLastCard()
    {
        QFETCH(bool, reduceMotion);
        ZelmorAppearance::shared().setReduceMotion(reduceMotion);
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setReduceMotion(false); });
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppRootView* root = demo.app->root();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        root->commandPalette()->presentCommandPalette();
        QTRY_COMPARE(root->shownBlurRadius(), 4.0);
        ModalBackdrop* backdrop = root->modalBackdrop();
        QVERIFY(backdrop);
        QTRY_VERIFY(backdrop->isVisible());

        // The blur where an easing step left it, and then the card goes.
        backdrop->setBlurRadius(1e-13);
        root->commandPalette()->dismissCommandPalette();
        QCOMPARE(root->modalBlurRadius(), 0.0);
        QTRY_VERIFY(!root->modalBackdrop());
        QTRY_VERIFY(!shown<ModalBackdrop>(window));
    }

    // A card opened while the blur of the one before still fades is laid
    // over the screen as it is now: here Automations, shown behind the palette
    // before the palette's action opened the create-task sheet.
    void aCardOpenedWhileTheBlurFadesShowsTheScreenNow()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppRootView* root = demo.app->root();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(openScreen(*demo.app, QStringLiteral("palette")));
        QTRY_COMPARE(root->shownBlurRadius(), 4.0);
        QVERIFY(root->modalBackdrop());
        QTRY_VERIFY(!root->modalBackdrop()->blurredStill().isNull());
        const QImage taskBlurred = root->modalBackdrop()->blurredStill().toImage();
        const qint64 taskGrab = root->modalBackdrop()->blurredStill().cacheKey();

        QVERIFY(showAutomations(*demo.app));
        QWidget* screen = root->phaseScreen();
        // The palette closes and the sheet opens on the same turn, while the
        // palette's blur has just begun to fade.
        root->commandPalette()->dismissCommandPalette();
        demo.app->model().areaRegistry().get<TasksArea>().presenter().present(QString(), QStringLiteral("task"));
        QVERIFY(root->modalBackdrop());
        QTRY_COMPARE(root->shownBlurRadius(), 4.0);
        // A new grab, of Automations.
        QTRY_VERIFY(root->modalBackdrop()->blurredStill().cacheKey() != taskGrab);
        const QImage now = ModalBackdrop::blurred(screen->grab(), 4).toImage();
        QTRY_VERIFY2(
            difference(root->modalBackdrop()->blurredStill().toImage(), now) * 4 < difference(taskBlurred, now),
            "the backdrop still shows the task, not Automations");
    }

    // Once the blur is whole the backdrop keeps only the blurred picture it
    // paints, at half a pixel per point, and no sharp still; a window resized
    // under the card is grabbed again at its new size.
    void aWholeBlurKeepsOnlyWhatItPaints()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppRootView* root = demo.app->root();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(openScreen(*demo.app, QStringLiteral("palette")));
        QTRY_COMPARE(root->shownBlurRadius(), 4.0);
        ModalBackdrop* backdrop = root->modalBackdrop();
        QVERIFY(backdrop);
        QWidget* screen = root->phaseScreen();
        QTRY_VERIFY(!backdrop->holdsSharpStill());
        QCOMPARE(backdrop->blurredStill().size(), screen->size() / 2);

        window.resize(1200, 760);
        QTRY_COMPARE(backdrop->geometry(), screen->geometry());
        QTRY_COMPARE(backdrop->blurredStill().size(), screen->size() / 2);
        QTRY_VERIFY(!backdrop->holdsSharpStill());
    }

    // With the assistant minimised and a failure toast shown, in either
    // order, the pill stands above the toast: a click on it restores the
    // assistant.
    void thePillStandsAboveAFailureToast_data()
    {
        QTest::addColumn<bool>("toastFirst");
        QTest::newRow("pill, then toast") << false;
        QTest::newRow("toast, then pill") << true;
    }
    void thePillStandsAboveAFailureToast()
    {
        QFETCH(bool, toastFirst);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppRootView* root = demo.app->root();
        AssistantStore& assistant = demo.app->model().area<AssistantArea>().store();
        const auto showToast = [&] {
            demo.app->model().setNoticeMessage(QStringLiteral("The branch could not be pushed."));
            return QTest::qWaitFor([&] { return shown<NoticeToastView>(window) != nullptr; }, 5000);
        };
        if (toastFirst)
            QVERIFY(showToast());
        assistant.writePanelState(AssistantStore::PanelState::minimized);
        AssistantPopupOverlay* overlay = shown<AssistantPopupOverlay>(window);
        QVERIFY(overlay);
        QTRY_VERIFY(!overlay->isEntering());
        if (!toastFirst)
            QVERIFY(showToast());
        AssistantPill* pill = overlay->pill();
        QVERIFY(pill->isVisible());
        const QPoint pillCentre = pill->mapTo(root, pill->rect().center());
        // The toast lies under the pill's place.
        QVERIFY(QRect(root->toasts()->pos(), root->toasts()->size()).contains(pillCentre));

        QWidget* atPill = root->childAt(pillCentre);
        QVERIFY2(atPill && (atPill == pill || pill->isAncestorOf(atPill)),
            atPill ? atPill->metaObject()->className() : "nothing");
        QTest::mouseClick(atPill, Qt::LeftButton, {}, atPill->mapFrom(root, pillCentre));
        QTRY_COMPARE(assistant.panelState(), AssistantStore::PanelState::open);
    }
};

ZELMOR_REGISTER_TEST(tst_ModalBackdrop)
#include "tst_ModalBackdrop.moc"
