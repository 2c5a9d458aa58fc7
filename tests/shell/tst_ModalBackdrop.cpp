// The blurred backdrop of the demo window's modal cards: it goes with the
// last card however quickly cards came and went, a card opened while the
// last one's blur fades shows the screen as it is now, the screen drawn small
// blurs as a whole grab would, our blur is Qt's blur effect's to the pixel on
// each of its paths, and once whole the backdrop keeps only the small blurred
// picture it paints.
// The assistant's pill stands above the toasts.

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/tasks/TasksArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "shell/AppRootView.h"
#include "shell/BackdropBlur.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/ModalBackdrop.h"
#include "shell/ToastViews.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QRandomGenerator>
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

// `picture` with Qt's blur effect, of `radius` pixels and the performance
// hint, drawn over it.
QImage underQtsBlurEffect(const QImage& picture, qreal radius)
{
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(picture));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    blur->setBlurRadius(radius);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QImage result = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    const QRectF bounds(QPointF(0, 0), QSizeF(picture.size()));
    scene.render(&painter, bounds, bounds);
    painter.end();
    return result;
}

// The blurred picture as the backdrop used to make it: the screen grabbed at
// every pixel of the display, brought down to half a pixel per point and
// blurred by Qt's blur effect over itself.
QImage blurredFromWholeGrab(const QPixmap& whole, qreal radius)
{
    const QSize size = (QSizeF(whole.size()) * (0.5 / whole.devicePixelRatio())).toSize();
    QImage reduced = whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
    reduced.setDevicePixelRatio(1);
    return underQtsBlurEffect(reduced, radius * 0.5);
}

// Where two pictures of one size differ, told in words; empty when every
// pixel is the same.
QString differences(const QImage& one, const QImage& other)
{
    const QImage a = one.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = other.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    qint64 count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (left[x] == right[x])
                continue;
            if (count++ == 0)
                first = QStringLiteral("first at (%1, %2): %3 for %4")
                            .arg(x)
                            .arg(y)
                            .arg(left[x], 8, 16, QLatin1Char('0'))
                            .arg(right[x], 8, 16, QLatin1Char('0'));
        }
    }
    return count ? QStringLiteral("%1 pixels differ, %2").arg(count).arg(first) : QString();
}

// The paths of our blur in this build, with their names: the plain one
// everywhere, SSE2 where the compiler targets it.
QList<std::pair<BackdropBlur::Path, QString>> blurPaths()
{
    QList<std::pair<BackdropBlur::Path, QString>> paths { { BackdropBlur::Path::plain,
        QStringLiteral("the plain path") } };
    if (BackdropBlur::built(BackdropBlur::Path::sse2))
        paths.append({ BackdropBlur::Path::sse2, QStringLiteral("the SSE2 path") });
    return paths;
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

    // The backdrop draws the screen straight at the half pixel per point its
    // blur keeps, and blurs it with our blur. That picture looks as the one
    // made from a grab of every pixel of a 1x or 2x display and Qt's blur
    // effect: a pixel is at most a few steps off, and so is each control
    // drawn through a graphics effect (a dimmed button), which a scaled
    // painter alone would lose. Of one still, the blur is the effect's own to
    // the pixel. Both pictures are left beside the test program.
    void theBlurLooksAsFromAWholeGrab_data()
    {
        QTest::addColumn<QString>("screenName");
        QTest::addColumn<int>("ratio");
        for (const char* name : { "task", "home", "automations", "settings general", "diff", "terminal tab" }) {
            for (int ratio : { 1, 2 })
                QTest::addRow("%s at %dx", name, ratio) << QString::fromLatin1(name) << ratio;
        }
    }
    void theBlurLooksAsFromAWholeGrab()
    {
        QFETCH(QString, screenName);
        QFETCH(int, ratio);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (screenName != QLatin1String("task"))
            QVERIFY(openScreen(*demo.app, screenName));
        QWidget* screen = demo.app->root()->phaseScreen();
        QVERIFY(screen);

        // All on one turn, of the same screen.
        const QPixmap still = ModalBackdrop::grabbed(screen);
        QPixmap whole(screen->size() * ratio);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::transparent);
        screen->render(&whole);
        const QImage expected = blurredFromWholeGrab(whole, 4);
        const QImage b = expected.convertToFormat(QImage::Format_RGB32);
        const QString name = QStringLiteral("backdrop-%1-%2x").arg(QString(screenName).replace(u' ', u'-')).arg(ratio);
        const QDir beside(QCoreApplication::applicationDirPath());
        QVERIFY(expected.save(beside.filePath(name + QStringLiteral("-from-whole-grab.png"))));

        const QImage made = ModalBackdrop::blurred(still, 4).toImage();
        QVERIFY(made.save(beside.filePath(name + QStringLiteral("-drawn-small.png"))));
        QCOMPARE(made.size(), screen->size() / 2);
        QCOMPARE(made.size(), expected.size());

        // The largest difference of a pixel's three channels, 0 to 255.
        const QImage a = made.convertToFormat(QImage::Format_RGB32);
        const auto offAt = [&](int x, int y) {
            const QRgb left = reinterpret_cast<const QRgb*>(a.constScanLine(y))[x];
            const QRgb right = reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
            return std::max({ std::abs(qRed(left) - qRed(right)), std::abs(qGreen(left) - qGreen(right)),
                std::abs(qBlue(left) - qBlue(right)) });
        };
        const auto meanOff = [&](const QRect& area) {
            qint64 total = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    total += offAt(x, y);
            }
            return double(total) / (qint64(area.width()) * area.height());
        };
        int worst = 0;
        qint64 noticeable = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const int off = offAt(x, y);
                worst = std::max(worst, off);
                noticeable += off > 8;
            }
        }
        const double mean = meanOff(a.rect());
        const double share = 100.0 * noticeable / (qint64(a.width()) * a.height());
        const QString overall = QStringLiteral("worst %1, mean %2, %3% of pixels more than 8 off")
                                    .arg(worst)
                                    .arg(mean, 0, 'f', 2)
                                    .arg(share, 0, 'f', 2);
        QVERIFY2(worst <= 48 && mean < 1.5 && share < 3, qPrintable(overall));

        // Of one still, the blur is the effect's own to the pixel.
        QImage blurredWhole = ModalBackdrop::blurred(whole, 4).toImage();
        blurredWhole.setDevicePixelRatio(1);
        const QString off = differences(blurredWhole.convertToFormat(QImage::Format_RGB32), b);
        QVERIFY2(off.isEmpty(), qPrintable(off));

        int effects = 0;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            if (!widget->graphicsEffect() || !widget->graphicsEffect()->isEnabled() || !widget->isVisibleTo(screen))
                continue;
            const QRect place = QRect(widget->mapTo(screen, QPoint(0, 0)) / 2, widget->size() / 2) & a.rect();
            if (place.isEmpty())
                continue;
            ++effects;
            const double placeOff = meanOff(place);
            QVERIFY2(placeOff < 4,
                qPrintable(QStringLiteral("%1 %2: mean %3 off")
                               .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                               .arg(placeOff, 0, 'f', 2)));
        }
        // The composer's controls that cannot be used yet are dimmed.
        if (screenName == QLatin1String("task"))
            QVERIFY(effects > 0);
    }

    // Our blur draws what Qt's blur effect draws, to the pixel, on each of
    // its paths (the plain one, built on every machine, and SSE2 where the
    // compiler targets it), and so the two paths draw the same picture: a
    // blur wide enough to run on the picture halved (an even or an odd
    // margin, of a picture of even or odd size) and a narrower one, over an
    // opaque picture (as the backdrop's stills are) or a translucent one,
    // down to a single pixel.
    void eachPathOfOurBlurIsQtsBlurEffect_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<qreal>("effectRadius");
        QTest::newRow("opaque 720x450, radius 2, halved") << QSize(720, 450) << true << qreal(2);
        QTest::newRow("opaque 721x451, radius 2, halved") << QSize(721, 451) << true << qreal(2);
        QTest::newRow("opaque 720x450, radius 4, halved, odd margin") << QSize(720, 450) << true << qreal(4);
        QTest::newRow("opaque 720x450, radius 1.2, whole") << QSize(720, 450) << true << qreal(1.2);
        QTest::newRow("translucent 721x451, radius 2, halved") << QSize(721, 451) << false << qreal(2);
        QTest::newRow("translucent 3x2, radius 2, halved") << QSize(3, 2) << false << qreal(2);
        QTest::newRow("opaque 1x1, radius 1.2, whole") << QSize(1, 1) << true << qreal(1.2);
        QTest::newRow("translucent 1x1, radius 4, halved") << QSize(1, 1) << false << qreal(4);
    }
    void eachPathOfOurBlurIsQtsBlurEffect()
    {
        QFETCH(QSize, size);
        QFETCH(bool, opaque);
        QFETCH(qreal, effectRadius);
        // Noise, the hardest picture to blur alike, with opaque patches in a
        // translucent one.
        QRandomGenerator random(size.width() * 7919 + size.height());
        QImage picture(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const quint32 pixel = random.generate();
                picture.setPixel(x, y, opaque || (x / 7 + y / 5) % 3 == 0 ? pixel | 0xff000000U : pixel);
            }
        }
        picture.convertTo(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        const QImage expected = underQtsBlurEffect(picture, effectRadius);

        QList<QImage> drawn;
        for (const auto& [path, pathName] : blurPaths()) {
            QImage blurred = picture;
            // The effect spreads its blur over 2.5 times its radius.
            BackdropBlur::layOver(blurred, 2.5 * effectRadius, path);
            QCOMPARE(blurred.format(), picture.format());
            const QString off = differences(blurred, expected);
            QVERIFY2(off.isEmpty(), qPrintable(pathName + QStringLiteral(" and Qt's blur effect: ") + off));
            drawn.append(blurred);
        }
        // The plain path's picture is the SSE2 path's, where that is built.
        for (qsizetype i = 1; i < drawn.size(); ++i) {
            const QString off = differences(drawn.constFirst(), drawn.at(i));
            QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("the plain and the SSE2 path: ") + off));
        }
        // The blur the backdrop lays, on the fastest path, is the same.
        QImage fastest = picture;
        BackdropBlur::layOver(fastest, 2.5 * effectRadius);
        const QString off = differences(fastest, expected);
        QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("the fastest path: ") + off));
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
