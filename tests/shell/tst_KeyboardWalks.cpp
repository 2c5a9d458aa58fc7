// Every screen of the demo window walked from the keyboard: each control is
// reached by Tab, Shift+Tab passes the same stops in reverse, each stop is
// named for a reader and given a role of its own, and each
// stop shows its focus at 3:1 or more against what it covers, in light and
// dark, in a small window and a roomy one. Each test function runs in a ctest
// entry of its own (tests/shell/CMakeLists.txt), so that each keeps well
// within its time on a loaded machine: a function added here needs one too.

#include "DemoScreens.h"
#include "KeyboardWalk.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "design_system/ZelmorPalette.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "shell/ZelmorApplication.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <optional>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Whether a fade runs in the window (a fill that fades in as the focus
// arrives): an animation that ends, not a spinner's or a pulse's, which
// repeat for ever.
bool fading(QWidget& window)
{
    const QList<QAbstractAnimation*> animations = window.findChildren<QAbstractAnimation*>();
    return std::any_of(animations.cbegin(), animations.cend(), [](QAbstractAnimation* animation) {
        return animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0;
    });
}

// The picture around a widget once the window's fades have ended; none when
// the widget went away meanwhile.
std::optional<QImage> settledAround(QWidget& window, const QPointer<QWidget>& widget)
{
    QCoreApplication::processEvents();
    (void)QTest::qWaitFor([&] { return !widget || !fading(window); });
    if (!widget)
        return std::nullopt;
    return around(window, widget);
}

// Whether a stop is a field with a caret, whose focus is the caret itself:
// a text field, or a text view whose text the keys select.
bool hasCaret(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return !line->isReadOnly();
    Qt::TextInteractionFlags flags;
    if (auto* text = qobject_cast<QTextEdit*>(widget))
        flags = text->textInteractionFlags();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        flags = plain->textInteractionFlags();
    return flags & (Qt::TextEditable | Qt::TextSelectableByKeyboard);
}

// Whether a reader can use a stop's name: it has one, and it is not a name
// written for the code ("diffView", "run_history").
bool hasUsableName(QWidget* widget)
{
    static const QRegularExpression codeName(QStringLiteral("^[a-z][a-z0-9]*([A-Z][A-Za-z0-9]*|_[a-z0-9]+)+$"));
    const QString name = accessibleName(widget);
    return !name.isEmpty() && !codeName.match(name).hasMatch();
}

// The screens whose stops the focus measure walks: a task's chat with the
// whole window, every screen the demo brings up, and sign-in.
QStringList focusScreens()
{
    return QStringList { QStringLiteral("task") } + everyScreen() + QStringList { QStringLiteral("sign in") };
}

// One Tab stop of a screen: how a failure names it, whether a reader can use
// its name, and the contrast its focus shows at (none for a field with a
// caret).
struct StopFocus {
    QString stop;
    bool named = false;
    std::optional<double> ratio;
};

// Gives the focus to `chain[index]` as the keyboard does: from the nearest
// stop before it that takes the focus, with Tab (Ctrl+Tab out of a control
// that keeps Tab, as the walk does). The stop may show only then: a row's
// actions show while the row or one of them holds the focus.
bool reach(const QList<QPointer<QWidget>>& chain, qsizetype index)
{
    const QPointer<QWidget> target = chain.at(index);
    for (qsizetype back = 1; back <= chain.size(); ++back) {
        QWidget* start = chain.at((index - back + chain.size()) % chain.size());
        if (!start || !start->isVisible() || !start->isEnabled())
            continue;
        start->setFocus(Qt::TabFocusReason);
        if (!start->hasFocus())
            continue;
        // A list of places (a pull request's checks) takes Tab from one
        // place to the next before it lets the focus go.
        for (qsizetype step = 0; step <= chain.size() && target && !target->hasFocus(); ++step) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from, Qt::Key_Tab);
            if (QApplication::focusWidget() == from)
                QTest::keyClick(from, Qt::Key_Tab, Qt::ControlModifier);
        }
        return target && target->hasFocus();
    }
    return false;
}

// Walks the stops inside `area` (or the whole window) from the keyboard and
// measures each one's focus: pictured once Tab has brought the focus to it,
// and again once the focus has gone. None when a stop went away meanwhile
// (its page was made again).
std::optional<QList<StopFocus>> measureStops(QWidget& window, QWidget* area)
{
    QWidget* start = QApplication::focusWidget();
    if (!start || !start->isVisible())
        QTest::keyClick(&window, Qt::Key_Tab);
    QList<QPointer<QWidget>> chain;
    for (QWidget* stop : walk(Qt::NoModifier, 400))
        chain.append(stop);
    QList<StopFocus> measured;
    QSet<QWidget*> seen;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const QPointer<QWidget> stop = chain.at(i);
        if (!stop)
            return std::nullopt;
        if ((stop != area && !area->isAncestorOf(stop)) || seen.contains(stop))
            continue;
        seen.insert(stop);
        StopFocus focus { describe(stop), hasUsableName(stop), std::nullopt };
        if (hasCaret(stop)) {
            measured.append(focus);
            continue;
        }
        if (!reach(chain, i)) {
            if (!stop)
                return std::nullopt;
            focus.stop += QStringLiteral(", which Tab does not reach again");
        }
        // Scrolled into sight as Tab does for the user.
        bringIntoSight(stop);
        const std::optional<QImage> focused = settledAround(window, stop);
        if (stop)
            stop->clearFocus();
        const std::optional<QImage> unfocused = settledAround(window, stop);
        if (!focused || !unfocused)
            return std::nullopt;
        focus.ratio = focusContrast(*focused, *unfocused);
        measured.append(focus);
    }
    return measured;
}

// The screens that show in the inspector or are opened from it.
QStringList inspectorScreens()
{
    return { QStringLiteral("files"), QStringLiteral("changes"), QStringLiteral("checks"), QStringLiteral("terminal"),
        QStringLiteral("diff"), QStringLiteral("document tab") };
}

// The controls inside `area` a keyboard user must be able to reach: shown,
// enabled, taking the focus from Tab, and not a proxy for another widget.
QList<QWidget*> tabControlsIn(QWidget* area)
{
    QList<QWidget*> controls;
    for (QWidget* widget : area->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->focusProxy())
            continue;
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        // A widget clipped away entirely (a page of a stack behind another) is not on screen.
        if (widget->visibleRegion().isEmpty())
            continue;
        controls.append(widget);
    }
    return controls;
}

// Waits until the screen in `area` has settled: the changes it queued as it
// opened have run (a page made again as its data comes in, such as the
// Repositories page when its GitHub status arrives) and the controls they
// made show (a layout shows what is added to a shown page a turn later).
// Until then a page between its old and new controls has no stop to reach.
bool settles(QWidget* area)
{
    QCoreApplication::sendPostedEvents();
    return QTest::qWaitFor([area] { return !tabControlsIn(area).isEmpty(); });
}

// Waits until the controls of `area` stay where they are, a tenth of a
// second running: a sheet that grows into place, or a form that opens below
// a tab of its own, moves them as it goes.
bool staysPut(QWidget* area)
{
    const auto places = [area] {
        QList<QRect> rects;
        for (QWidget* control : tabControlsIn(area))
            rects << QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size());
        return rects;
    };
    QList<QRect> last = places();
    QElapsedTimer steady;
    steady.start();
    return QTest::qWaitFor(
        [&] {
            QList<QRect> now = places();
            if (now != last)
                steady.restart();
            last = std::move(now);
            return steady.elapsed() >= 100;
        },
        5000);
}

} // namespace

class tst_KeyboardWalks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void everyScreenIsReachedFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("screen");
        for (const QString& screen : keyboardScreens())
            QTest::newRow(qPrintable(screen)) << screen;
        for (const QString& screen : sheetScreens())
            QTest::newRow(qPrintable(screen)) << screen;
    }
    void everyScreenIsReachedFromTheKeyboard()
    {
        QFETCH(QString, screen);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* area = openScreen(*demo.app, screen);
        QVERIFY2(area, qPrintable(screen + QStringLiteral(" does not show")));
        QVERIFY2(settles(area), qPrintable(screen + QStringLiteral(" shows no control to reach")));
        QVERIFY2(staysPut(area), qPrintable(screen + QStringLiteral(" keeps moving")));

        QWidget* start = QApplication::focusWidget();
        if (!start || !start->isVisible()) {
            QTest::keyClick(&window, Qt::Key_Tab);
            start = QApplication::focusWidget();
        }
        QVERIFY(start);
        const QList<QWidget*> stops = walk(Qt::NoModifier, 400);
        QStringList faults;
        // Shift+Tab from the same place passes the same stops, in reverse: a
        // stop shown only while its row is hovered or focused too.
        {
            QStringList forward;
            for (QWidget* stop : stops)
                forward << describe(stop);
            if (QApplication::focusWidget() != start)
                start->setFocus(Qt::TabFocusReason);
            QStringList backward;
            for (QWidget* stop : walk(Qt::ShiftModifier, 400))
                backward << describe(stop);
            if (backward.size() > 1)
                std::reverse(backward.begin() + 1, backward.end());
            if (backward != forward)
                faults << QStringLiteral("Shift+Tab is not Tab reversed; Tab: %1\nShift+Tab, reversed: %2")
                              .arg(forward.join(QStringLiteral(" > ")), backward.join(QStringLiteral(" > ")));
        }
        for (QWidget* stop : stops) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
            if (accessibleName(stop).isEmpty())
                faults << QStringLiteral("unnamed: ") + describe(stop);
            else if (!face || face->role() == QAccessible::Client || face->role() == QAccessible::NoRole)
                faults << QStringLiteral("no role: ") + describe(stop);
        }
        for (QWidget* control : tabControlsIn(area)) {
            if (!stops.contains(control))
                faults << QStringLiteral("not reached: ") + describe(control);
        }
        // Each shown widget answers through the interface made for it now:
        // none is left from before the widget had what selects its own (Qt
        // makes and keeps one as soon as a name is announced).
        for (const QString& widget : staleAccessibleInterfaces(shownWidgets(&window)))
            faults << QStringLiteral("stale interface: ") + widget;
        // Each of the screen's stops is drawn differently while it has the focus.
        const int flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0); // a steady caret in text fields
        QSet<QWidget*> checked;
        for (QWidget* stop : stops) {
            if (!area->isAncestorOf(stop) || checked.contains(stop))
                continue;
            checked.insert(stop);
            bringIntoSight(stop);
            stop->setFocus(Qt::TabFocusReason);
            if (!QTest::qWaitFor([stop] { return stop->hasFocus(); }, 1000))
                continue;
            const QPointer<QWidget> held(stop);
            const std::optional<QImage> focused = settledAround(window, held);
            stop->clearFocus();
            if (focused && settledAround(window, held) == focused)
                faults << QStringLiteral("no focus ring: ") + describe(stop);
        }
        QApplication::setCursorFlashTime(flash);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY2(std::any_of(stops.begin(), stops.end(), [area](QWidget* stop) { return area->isAncestorOf(stop); }),
            "the screen is on the way");
    }

    // Every stop that Tab reaches on every screen the keyboard reaches (a
    // task's chat with the whole window, each screen, settings section, sheet
    // and picker, sign-in) shows its focus at 3:1 or more against what it
    // covers and has a name a reader can use: in light and in dark, at the
    // window's least size and at a roomy one, one function each (and at 2x
    // when run so). Fields with a caret are left out of the measure. The five
    // stops whose focus shows least are printed for each screen.
    void theFocusShowsInLightInTheLeastWindow_data() { focusRows(Appearance::light, leastWindow); }
    void theFocusShowsInLightInTheLeastWindow() { focusShowsAgainstWhatItCovers(); }
    void theFocusShowsInDarkInTheLeastWindow_data() { focusRows(Appearance::dark, leastWindow); }
    void theFocusShowsInDarkInTheLeastWindow() { focusShowsAgainstWhatItCovers(); }
    void theFocusShowsInLightInARoomyWindow_data() { focusRows(Appearance::light, roomyWindow); }
    void theFocusShowsInLightInARoomyWindow() { focusShowsAgainstWhatItCovers(); }
    void theFocusShowsInDarkInARoomyWindow_data() { focusRows(Appearance::dark, roomyWindow); }
    void theFocusShowsInDarkInARoomyWindow() { focusShowsAgainstWhatItCovers(); }

private:
    static constexpr QSize leastWindow { 1040, 680 };
    static constexpr QSize roomyWindow { 1440, 900 };

    static void focusRows(Appearance appearance, QSize size)
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QSize>("size");
        for (const QString& screen : focusScreens()) {
            // That sheet makes the window as small as it goes.
            if (screen == QLatin1String("automation at the minimum size") && size != leastWindow)
                continue;
            QTest::newRow(qPrintable(screen)) << screen << appearance << size;
        }
    }

    static void focusShowsAgainstWhatItCovers()
    {
        QFETCH(QString, screen);
        QFETCH(Appearance, appearance);
        QFETCH(QSize, size);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        ActiveDemoWindow demo(size);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QWidget* area = &window;
        if (screen != QLatin1String("task")) {
            // The inspector does not fit beside the sidebar in a small
            // window: the user hides the sidebar to see it.
            auto* container = shown<WorkspaceContainerView>(window);
            QVERIFY(container);
            if (inspectorScreens().contains(screen) && !container->inspector()->isVisible()) {
                ZelmorAppCommand(ZelmorAppCommand::Kind::toggleSidebar).post();
                QTRY_VERIFY(container->inspector()->isVisible());
            }
            area = openScreen(*demo.demo.app, screen);
            QVERIFY2(area, qPrintable(screen + QStringLiteral(" does not show")));
        }
        QVERIFY2(settles(area), qPrintable(screen + QStringLiteral(" shows no control to reach")));
        QVERIFY2(staysPut(area), qPrintable(screen + QStringLiteral(" keeps moving")));
        QCOMPARE(window.size(), size);

        // A steady caret: a spin box shows one as it takes the focus.
        const int flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        const auto blink = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
        // A page made again as its data comes in (Repositories, on its
        // GitHub status) takes its stops away: the walk starts again.
        std::optional<QList<StopFocus>> measured;
        for (int attempt = 0; attempt < 3 && !measured; ++attempt)
            measured = measureStops(window, area);
        QVERIFY2(measured, qPrintable(screen + QStringLiteral(" keeps being made again")));
        QVERIFY2(!measured->isEmpty(), qPrintable(screen + QStringLiteral(" is not on the way")));
        QStringList faults;
        for (const StopFocus& stop : std::as_const(*measured)) {
            if (!stop.named)
                faults << QStringLiteral("no name a reader can use: ") + stop.stop;
            if (stop.ratio && *stop.ratio < 3.0)
                faults << QStringLiteral("%1 : 1 %2").arg(*stop.ratio, 0, 'f', 2).arg(stop.stop);
        }
        QList<StopFocus> lowest;
        std::copy_if(measured->cbegin(), measured->cend(), std::back_inserter(lowest),
            [](const StopFocus& stop) { return stop.ratio.has_value(); });
        std::sort(lowest.begin(), lowest.end(),
            [](const StopFocus& one, const StopFocus& other) { return *one.ratio < *other.ratio; });
        QStringList five;
        for (qsizetype i = 0; i < std::min<qsizetype>(5, lowest.size()); ++i)
            five << QStringLiteral("%1 %2").arg(*lowest.at(i).ratio, 0, 'f', 2).arg(lowest.at(i).stop);
        qInfo().noquote() << lowest.size() << "stops measured at" << window.devicePixelRatio()
                          << "x, lowest:" << five.join(QStringLiteral(" | "));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

ZELMOR_REGISTER_TEST(tst_KeyboardWalks)
#include "tst_KeyboardWalks.moc"
