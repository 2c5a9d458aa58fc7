/*
 * Runs Qt Test slots against the shared design-system widgets and checks what they report and what
 * they draw. A typical test builds a control, often inside a host painted in a known colour,
 * drives it with synthetic hover, mouse, key or scroll input, then compares getters and grabbed
 * pixels with palette colours. Table-driven tests pair a slot with a `_data` slot of the same
 * name, whose rows the slot reads back through QFETCH. The appearance, text scale and
 * reduce-motion settings are shared by the whole process, so tests that change them depend on the
 * reset done between tests. Where a value animates, the check waits with a QTRY macro; where it
 * must jump, a plain QCOMPARE follows at once.
 */
#include "DesignTestTypes.h"
// Behaviour, geometry and tint tables of the shared controls.

#include "ContactSheet.h"
#include "TestRegistry.h"
#include "design_system/EmptyStateView.h"
#include "design_system/MinuteTickingText.h"
#include "design_system/ProviderMarks.h"
#include "design_system/StableWeightLabel.h"
#include "design_system/StatusIndicator.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDelayedSpinner.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorGlassSurface.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPendingPulse.h"
#include "design_system/ZelmorRowCollapse.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSettingsLayout.h"
#include "design_system/ZelmorSkeletonRows.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "design_system/ZelmorWarningBanner.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zelmor;
using Emphasis = ZelmorCompactButtonStyle::Emphasis;

// Test columns travel through QVariant, so the enum has to be known to the meta-type system before
// compactButtonStates can use it as a column. The macro must be expanded at global scope, which is
// why it stands before the anonymous namespace.
Q_DECLARE_METATYPE(Emphasis)

namespace {

// An opaque host painted in the pane background, so that grabbed pixels are
// the control composited over a known colour.
class Host : public QWidget {
public:
    // The margin of 10 leaves a strip of plain background round the added controls, and the host
    // owns the layout through its parent argument.
    Host()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
    }
    // The left alignment keeps a control at its own preferred width instead of stretching it
    // across the host, so size checks see the control's real size. The cast relies on the
    // constructor having installed a QVBoxLayout. Adding a widget to the layout also makes the
    // host its parent, so tests create controls with new and never delete them.
    void add(QWidget* w) { static_cast<QVBoxLayout*>(layout())->addWidget(w, 0, Qt::AlignLeft); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The whole rectangle is filled, so a transparent part of a control shows exactly this
        // colour in a grab. Expected blends in the tests start from the same palette entry.
        p.fillRect(rect(), ZelmorPalette::paneBackground().color());
    }
};

// Hover is simulated by delivering the enter event directly, so the real cursor does not matter
// and the widget need not be on screen. sendEvent returns only after the widget has handled it,
// which lets a caller check the result on the next line.
void hoverOn(QWidget* w)
{
    // The point (2, 2) lies just inside the widget. The event can live on the stack because
    // sendEvent, unlike postEvent, does not take ownership.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &enter);
}

// Counterpart of hoverOn, with the same synchronous delivery. A Leave event carries no position,
// so a plain QEvent is enough.
void hoverOff(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
}

// `local` is in the coordinates of `w`, but the grab is made from the host, so a translucent or
// rounded control is seen blended with what lies behind it.
QColor pixelIn(QWidget* host, QWidget* w, QPoint local)
{
    return zelmor::testing::grabPixel(host, w, local);
}

// A list on a plain background with a red content: the painted band shows
// as the background colour over the red at an end that fades.
struct ScrollFadeBandFixture {
    // The area is held by value and takes ownership of `content` in setWidget, so the content goes
    // away with the fixture.
    QScrollArea area;
    QWidget* content = new QWidget;
    ZelmorScrollFade* fade = nullptr;

    // With no frame and both scroll bars off, the 100 by 100 viewport fills the area, and its
    // first and last rows are where a band would be drawn. A content height of 100 fits exactly,
    // while 1000 leaves a scroll range of 900.
    explicit ScrollFadeBandFixture(int contentHeight)
    {
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette red = content->palette();
        // Pure red has no green or blue, so mixing in the background shows up clearly in those two
        // channels.
        red.setColor(QPalette::Window, Qt::red);
        content->setPalette(red);
        content->setAutoFillBackground(true);
        content->setFixedSize(100, contentHeight);
        area.setWidget(content);
        area.resize(100, 100);
        // The extra colour argument is what differs from the other scroll fade tests here;
        // scrollFadeBandPerEdge expects isBand() to hold for a fade made this way. The band is 14
        // long.
        fade = new ZelmorScrollFade(&area, Qt::Vertical, 14, ZelmorPalette::paneBackground());
    }

    // The colour drawn at the area's first or last pixel row, mid-width.
    QColor edgePixel(bool top)
    {
        // The image is in device pixels, so the row and column are taken from its own width and
        // height rather than from the area's 100 points. This picks the outermost row on a
        // high-density screen too.
        const QImage image = area.grab().toImage();
        return image.pixelColor(image.width() / 2, top ? 0 : image.height() - 1);
    }
};

// Allows a difference of up to 24 on each channel, since the outermost row of a gradient need not
// be the pure end colour. For example 250 against 226 passes and 250 against 225 does not. All
// three channels must agree.
bool nearColour(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 && qAbs(a.blue() - b.blue()) <= 24;
}

} // namespace

// Qt Test runs the private slots one by one, and a `_data` slot only fills the table for its
// namesake. A slot may therefore rely on nothing left by an earlier one, and a new test that
// changes a shared setting must either find it reset in cleanup() or restore it itself.
class TestDesignControls : public QObject {
    Q_OBJECT

private:
    // Kept out of the slots section, because Qt Test would otherwise treat it as a test function.
    void setReduceMotion(bool on) { ZelmorAppearance::shared().setReduceMotion(on); }

private slots:
    // Runs once before the first test. Because cleanup() does not touch the appearance, a test
    // that switches to dark has to put light back itself, as scrollFadeBandFollowsTheAppearance
    // does.
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }
    void cleanup()
    {
        // Called after each test and after each row of a table, also when a check has failed and
        // returned early. Without these resets a failing test would leave, say, a text scale of
        // 1.5 behind and make later size checks fail as well.
        setReduceMotion(false);
        ZelmorAppearance::shared().setReduceTransparency(false);
        ZelmorFonts::setTextScale(1.0);
    }

    // Status indicator ---------------------------------------------------

    void statusTint_data()
    {
        QTest::addColumn<QString>("status");
        // The column holds the address of a palette colour, so the palette accessors must return
        // references that outlive this function. The test dereferences the pointer only when it
        // runs.
        QTest::addColumn<const ZelmorColor*>("tint");
        for (const char* s : { "online", "running", "ready", "completed" })
            QTest::newRow(s) << QString(s) << &ZelmorPalette::success();
        for (const char* s : { "queued", "assigned", "provisioning" })
            QTest::newRow(s) << QString(s) << &ZelmorPalette::warning();
        for (const char* s : { "failed", "error" })
            QTest::newRow(s) << QString(s) << &ZelmorPalette::danger();
        QTest::newRow("offline") << "offline" << &ZelmorPalette::textSecondary();
        QTest::newRow("canceled") << "canceled" << &ZelmorPalette::textSecondary();
        // Status names are matched with their letter case: "running" gets the success tint, but
        // "Running" falls through to the same secondary tint as an unknown word.
        QTest::newRow("capitalised is unknown") << "Running" << &ZelmorPalette::textSecondary();
        QTest::newRow("empty") << "" << &ZelmorPalette::textSecondary();
        QTest::newRow("anything else") << "hibernating" << &ZelmorPalette::textSecondary();
    }

    // Checks the mapping twice, first through the static lookup and then through a pixel of a real
    // indicator, so a correct table with a wrong paint routine still fails.
    void statusTint()
    {
        QFETCH(QString, status);
        QFETCH(const ZelmorColor*, tint);
        QCOMPARE(StatusIndicator::tintColor(status), *tint);

        Host host;
        auto* dot = new StatusIndicator(status);
        host.add(dot);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Without a label the indicator is just the 7 by 7 dot, whose middle pixel is (3, 3).
        // Sampling there keeps clear of the antialiased rim. QColor::rgb() reports full opacity on
        // both sides, so the comparison covers the colour channels only.
        QCOMPARE(dot->size(), QSize(7, 7));
        QCOMPARE(pixelIn(&host, dot, QPoint(3, 3)).rgb(), tint->color().rgb());
    }

    void statusTintOverrideAndSpokenLabel()
    {
        // On its own "failed" would give the danger tint; the explicit colour has to win. The
        // label comes before the status in the spoken name, and without a label the status stands
        // alone.
        StatusIndicator tinted("failed", QString("Build"), ZelmorPalette::accent());
        QCOMPARE(tinted.dotColor(), ZelmorPalette::accent());
        QCOMPARE(tinted.accessibleName(), QStringLiteral("Build, failed"));
        StatusIndicator bare("queued");
        QCOMPARE(bare.accessibleName(), QStringLiteral("queued"));
        // Only the indicator with a label draws text beside the dot, so its hint must be clearly
        // wider than that of the bare one.
        QVERIFY(tinted.sizeHint().width() > bare.sizeHint().width() + 5);
    }

    // Compact and primary buttons -----------------------------------------

    void compactButtonStates_data()
    {
        QTest::addColumn<Emphasis>("emphasis");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<const ZelmorColor*>("fill");
        QTest::addColumn<const ZelmorColor*>("label");

        // Stands for "no fill". compactButtonStates recognises it by its alpha of 0 and then
        // expects to see the host's background.
        const auto* clear = &clearColor();
        QTest::newRow("quiet at rest") << Emphasis::quiet << true << false << &ZelmorPalette::hoverFill()
                                       << &ZelmorPalette::foreground();
        QTest::newRow("quiet hovered") << Emphasis::quiet << true << true << &ZelmorPalette::selectedFill()
                                       << &ZelmorPalette::foreground();
        // The button still receives the enter event and must report isHovering() as true, yet its
        // fill stays the resting one. Only the look ignores the hover, not the state.
        QTest::newRow("quiet disabled ignores hover")
            << Emphasis::quiet << false << true << &ZelmorPalette::hoverFill() << &ZelmorPalette::foregroundTertiary();
        QTest::newRow("primary at rest") << Emphasis::primary << true << false << &ZelmorPalette::primaryFill()
                                         << &ZelmorPalette::onPrimaryFill();
        // The fill is the same as at rest, so for this emphasis the table expects no colour change
        // on hover.
        QTest::newRow("primary hovered") << Emphasis::primary << true << true << &ZelmorPalette::primaryFill()
                                         << &ZelmorPalette::onPrimaryFill();
        QTest::newRow("primary disabled") << Emphasis::primary << false << false << &ZelmorPalette::selectedFill()
                                          << &ZelmorPalette::foregroundTertiary();
        QTest::newRow("borderless at rest")
            << Emphasis::borderless << true << false << clear << &ZelmorPalette::foreground();
        QTest::newRow("borderless hovered")
            << Emphasis::borderless << true << true << &ZelmorPalette::hoverFill() << &ZelmorPalette::foreground();
        QTest::newRow("borderless disabled hovered")
            << Emphasis::borderless << false << true << clear << &ZelmorPalette::foregroundTertiary();
    }

    // Each row is checked in three ways: the reported colours, the pixel that reaches the window,
    // and the opacity through a press and release.
    void compactButtonStates()
    {
        QFETCH(Emphasis, emphasis);
        QFETCH(bool, enabled);
        QFETCH(bool, hovering);
        QFETCH(const ZelmorColor*, fill);
        QFETCH(const ZelmorColor*, label);

        Host host;
        auto* button = new ZelmorCompactButton("Open", emphasis);
        button->setEnabled(enabled);
        host.add(button);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        if (hovering)
            hoverOn(button);
        // Motion is on here, so after hoverOn the fill moves towards its target over time and must
        // be waited for. In rows without hover the first comparison can already succeed.
        QTRY_COMPARE(button->currentFill(), fill->color());
        QCOMPARE(button->currentLabelColor(), label->color());
        QCOMPARE(button->isHovering(), hovering);

        // The drawn pixel inside the rounded shape: the fill, or the host
        // background where the fill is transparent.
        const QColor expected = fill->color().alpha() == 0 ? ZelmorPalette::paneBackground().color() : fill->color();
        // Four points from the left edge, at mid-height, the sample is clear of the rounded
        // corners and ahead of the label. The alpha is dropped, so this comparison suits fills
        // that are either opaque or fully transparent; a partly transparent one would mix with the
        // host.
        QCOMPARE(pixelIn(&host, button, QPoint(4, button->height() / 2)).rgb(), expected.rgb());

        // Pressing dims an enabled button to 0.84 and leaves a disabled one at 1.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        // The press is animated, hence the wait. A disabled button is already at 1.0, so for it
        // this passes immediately, and the check after the release shows that both kinds end
        // there.
        QTRY_COMPARE(button->currentOpacity(), enabled ? 0.84 : 1.0);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(button->currentOpacity(), 1.0);
    }

    void compactButtonStrokeAndGeometry()
    {
        QCOMPARE(ZelmorCompactButtonStyle::stroke(Emphasis::quiet), ZelmorPalette::borderStrong());
        QCOMPARE(ZelmorCompactButtonStyle::stroke(Emphasis::primary).color().alpha(), 0);
        QCOMPARE(ZelmorCompactButtonStyle::stroke(Emphasis::borderless).color().alpha(), 0);

        // All three share one title, so differences in size come from the emphasis and the
        // requested height alone. Quiet against borderless is 2 × 12 − 2 × 8 = 8 points of width.
        ZelmorCompactButton quiet("Archive", Emphasis::quiet, 28);
        ZelmorCompactButton borderless("Archive", Emphasis::borderless, 28);
        ZelmorCompactButton dense("Archive", Emphasis::quiet, 22);
        QCOMPARE(quiet.sizeHint().height(), 28);
        QCOMPARE(dense.sizeHint().height(), 22);
        // Padding 12 on both sides for quiet, 8 for borderless.
        QCOMPARE(quiet.sizeHint().width() - borderless.sizeHint().width(), 8);
        QCOMPARE(ZelmorCompactButtonStyle::font(Emphasis::primary).weight(), QFont::Medium);
        QCOMPARE(ZelmorCompactButtonStyle::font(Emphasis::quiet).weight(), QFont::Normal);

        // A larger text size grows the height, not the padding.
        const int restWidth = quiet.sizeHint().width();
        // Removes the two paddings of 12 from the full width, leaving what the label takes at
        // scale 1.0.
        const int labelWidth = restWidth - 24;
        // The scale applies to the whole process and is put back by cleanup(). A new button is
        // built after the change, and its height is expected to be 28 × 1.5 = 42.
        ZelmorFonts::setTextScale(1.5);
        ZelmorCompactButton larger("Archive", Emphasis::quiet, 28);
        QCOMPARE(larger.sizeHint().height(), 42);
        // The font is fetched again because it now carries the larger scale. The advance can be
        // fractional while a size hint is whole, so it is rounded up; rounding down could cut the
        // last letter.
        const int largerLabel = int(
            std::ceil(QFontMetricsF(ZelmorCompactButtonStyle::font(Emphasis::quiet)).horizontalAdvance("Archive")));
        QCOMPARE(larger.sizeHint().width(), largerLabel + 24);
        QVERIFY(largerLabel > labelWidth);
    }

    // Covers both ways a hover can take effect: gradually by default, and within the event handler
    // itself when reduce motion is on.
    void hoverAnimatesUnlessReduceMotion()
    {
        Host host;
        auto* button = new ZelmorCompactButton("Open", Emphasis::quiet);
        host.add(button);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        hoverOn(button);
        // Not there at once: the hover token takes 0.08 s.
        QVERIFY(button->currentFill() != ZelmorPalette::selectedFill().color());
        QTRY_COMPARE(button->currentFill(), ZelmorPalette::selectedFill().color());
        // The fade back may still be running when reduce motion is switched on, so the next
        // comparison waits for the resting fill. The hover after it is compared without waiting,
        // which fails if any animation is still used.
        hoverOff(button);

        setReduceMotion(true);
        QTRY_COMPARE(button->currentFill(), ZelmorPalette::hoverFill().color());
        hoverOn(button);
        QCOMPARE(button->currentFill(), ZelmorPalette::selectedFill().color());
    }

    void primaryButtonOpacityAndScale()
    {
        // With reduce motion on, each change of opacity and scale is complete when the event call
        // returns, so the whole test can use plain comparisons.
        setReduceMotion(true);
        Host host;
        auto* button = new ZelmorPrimaryButton("Continue");
        host.add(button);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(button->sizeHint().height(), 32);
        QCOMPARE(button->currentOpacity(), 1.0);
        hoverOn(button);
        QCOMPARE(button->currentOpacity(), 0.92);
        // Pressing replaces the hover opacity of 0.92 with 0.82 rather than multiplying the two.
        // After the release the pointer still counts as over the button, so the value goes back to
        // 0.92 and not to 1.0.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button->currentOpacity(), 0.82);
        QCOMPARE(button->currentScale(), 0.985);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button->currentOpacity(), 0.92);
        QCOMPARE(button->currentScale(), 1.0);

        // No leave event has been sent, so the button is disabled while still hovered. The
        // disabled look has to override the hover, with full opacity and the disabled colours.
        button->setEnabled(false);
        QCOMPARE(button->currentOpacity(), 1.0);
        QCOMPARE(button->currentFill(), ZelmorPalette::selectedFill().color());
        QCOMPARE(button->currentLabelColor(), ZelmorPalette::foregroundTertiary().color());
        // The spy is created only now, so the earlier press and release are not counted.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
    }

    void compactLabelContent()
    {
        const QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
        ZelmorCompactLabelContent plain { "Copy", std::nullopt, false };
        // The width is the text's advance rounded up to a whole point, with no padding; the
        // paddings belong to the button around the content.
        QCOMPARE(plain.size(font).width(), std::ceil(QFontMetricsF(font).horizontalAdvance("Copy")));
        QCOMPARE(plain.accessibleLabel(), QStringLiteral("Copy"));

        ZelmorCompactLabelContent withSymbol { "Copy", QString("doc.on.doc"), false };
        // A symbol adds 13 + 6 = 19 points in front of or behind the text, whatever the title is.
        QCOMPARE(withSymbol.size(font).width(), plain.size(font).width() + 13 + 6);

        ZelmorCompactLabelContent pending { "Copy", QString("doc.on.doc"), true };
        QCOMPARE(pending.accessibleLabel(), QStringLiteral("Copy, in progress"));
        // Going pending must not change the width, otherwise a button would jump, and push its
        // neighbours, each time work starts or ends.
        QCOMPARE(pending.size(font).width(), withSymbol.size(font).width());

        ZelmorCompactButton button("Save");
        // Confirms that the button takes its accessible name from the pending state after
        // construction too, not only from the title it was made with.
        button.setPending(true);
        QCOMPARE(button.accessibleName(), QStringLiteral("Save, in progress"));
    }

    // Switch ---------------------------------------------------------------

    void switchLooks_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<const ZelmorColor*>("track");
        QTest::addColumn<bool>("outlined");
        QTest::addColumn<const ZelmorColor*>("knob");
        // The knob is 14 wide and keeps 2 from the end of the track it rests at. On a track 30
        // wide that gives x = 2 when off and 30 − 14 − 2 = 14 when on.
        QTest::addColumn<qreal>("knobX");
        QTest::newRow("off") << false << false << &ZelmorPalette::selectedFill() << true << &ZelmorPalette::foreground()
                             << 2.0;
        QTest::newRow("off hovered") << false << true << &ZelmorPalette::borderStrong() << true
                                     << &ZelmorPalette::foreground() << 2.0;
        QTest::newRow("on") << true << false << &ZelmorPalette::accent() << false << &ZelmorPalette::switchThumbOn()
                            << 14.0;
        // Only an off switch reacts to hover; an on switch keeps its accent track and its knob
        // colour.
        QTest::newRow("on hovered looks the same")
            << true << true << &ZelmorPalette::accent() << false << &ZelmorPalette::switchThumbOn() << 14.0;
    }

    void switchLooks()
    {
        QFETCH(bool, on);
        QFETCH(bool, hovering);
        QFETCH(const ZelmorColor*, track);
        QFETCH(bool, outlined);
        QFETCH(const ZelmorColor*, knob);
        QFETCH(qreal, knobX);
        // Makes the getters report the final look immediately after hoverOn, so no waiting is
        // needed.
        setReduceMotion(true);
        ZelmorSwitch toggle("Notify", on);
        // The switch is never shown and has no layout, so it must be given its size by hand before
        // the track and knob rectangles mean anything.
        toggle.resize(toggle.sizeHint());
        if (hovering)
            hoverOn(&toggle);
        QCOMPARE(toggle.currentTrackFill(), track->color());
        // For an off switch the outline colour is named outright. For an on switch the check only
        // asks that the control agrees with its own style function.
        QCOMPARE(toggle.currentTrackStroke(),
            outlined ? ZelmorPalette::borderStrong().color() : ZelmorSwitchToggleStyle::trackStroke(true).color());
        QCOMPARE(toggle.currentKnobFill(), knob->color());
        const QRectF knobRect = toggle.currentKnobRect();
        QCOMPARE(knobRect.size(), QSizeF(14, 14));
        // The track starts at the left edge, so x can be compared directly. The row may be taller
        // than the track when the label needs more height, so y is taken relative to the track:
        // (18 − 14) / 2 = 2.
        QCOMPARE(knobRect.x(), knobX);
        QCOMPARE(knobRect.y() - toggle.trackRect().y(), 2.0);
    }

    void switchFlipsAnywhereInItsRow_data()
    {
        QTest::addColumn<bool>("labelsHidden");
        QTest::addColumn<bool>("clickOnLabel");
        QTest::newRow("on the graphic") << false << false;
        QTest::newRow("on the label") << false << true;
        QTest::newRow("labels hidden") << true << false;
    }

    // The label is part of the click target, so the switch must flip wherever in its row it is
    // clicked. Two clicks at the same point show that it turns off as well as on.
    void switchFlipsAnywhereInItsRow()
    {
        QFETCH(bool, labelsHidden);
        QFETCH(bool, clickOnLabel);
        ZelmorSwitch toggle("Send notifications");
        if (labelsHidden)
            toggle.setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
        toggle.resize(toggle.sizeHint());
        // With the label hidden just the 30 by 18 track is left. Otherwise the row must be wider
        // than the track by more than 8, which shows that the label takes up room.
        if (labelsHidden)
            QCOMPARE(toggle.size(), QSize(30, 18));
        else
            QVERIFY(toggle.width() > 30 + 8);
        // Hiding the label is purely visual; the accessible name must remain, or a screen reader
        // would meet a nameless switch.
        QCOMPARE(toggle.accessibleName(), QStringLiteral("Send notifications"));
        // The label point is 3 in from the right edge, where only text can be. The other point,
        // (15, 9), is the middle of the 30 by 18 track.
        const QPoint at = clickOnLabel ? QPoint(toggle.width() - 3, toggle.height() / 2) : QPoint(15, 9);
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, at);
        QVERIFY(toggle.isChecked());
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, at);
        QVERIFY(!toggle.isChecked());
    }

    void disabledSwitchIsDimmedAndInert()
    {
        setReduceMotion(true);
        ZelmorSwitch toggle("Locked", true);
        toggle.resize(toggle.sizeHint());
        toggle.setEnabled(false);
        QCOMPARE(toggle.currentOpacity(), 0.45);
        // The click must leave the switch on, and the track keeps its accent colour, so being
        // disabled shows only through the opacity of 0.45.
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(15, 9));
        QVERIFY(toggle.isChecked());
        QCOMPARE(toggle.currentTrackFill(), ZelmorPalette::accent().color());
        // A disabled off switch shows no hover feedback.
        ZelmorSwitch off("Locked", false);
        // An enabled switch would turn to the borderStrong track here, as the "off hovered" row of
        // switchLooks expects.
        off.setEnabled(false);
        hoverOn(&off);
        QCOMPARE(off.currentTrackFill(), ZelmorPalette::selectedFill().color());
    }

    void switchKnobSlidesWithTheHoverToken()
    {
        Host host;
        auto* toggle = new ZelmorSwitch("Slide");
        host.add(toggle);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // No event loop runs between this call and the next check, so the knob must still be short
        // of 14. A knob that jumped would fail there, and one that never arrived would fail the
        // wait that follows.
        toggle->setChecked(true);
        QVERIFY(toggle->currentKnobRect().x() < 14.0);
        QTRY_COMPARE(toggle->currentKnobRect().x(), 14.0);
    }

    // Segmented control and labels ----------------------------------------

    void segmentedControlSelection()
    {
        // The control starts with the value "none", which belongs to no segment. That is valid
        // input and must leave each tab idle instead of picking the first.
        Host host;
        auto* control = new ZelmorSegmentedControl(
            { { "files", "Files" }, { "changes", "Changes" }, { "pr", "Pull request" } }, QString("none"));
        host.add(control);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(control->height(), 28);
        for (auto* tab : control->tabs()) {
            QVERIFY(!tab->isActive());
            QCOMPARE(tab->height(), 28);
        }
        // The two signals differ when a click repeats the current value: selectionWritten fires
        // for each click, selectionChanged only for a new value. After two clicks on "changes" the
        // counts are 2 and 1.
        QSignalSpy written(control, &ZelmorSegmentedControl::selectionWritten);
        QSignalSpy changed(control, &ZelmorSegmentedControl::selectionChanged);

        QTest::mouseClick(control->tabs()[1], Qt::LeftButton);
        QCOMPARE(control->selection(), QVariant("changes"));
        QVERIFY(control->tabs()[1]->isActive());
        QVERIFY(!control->tabs()[0]->isActive());
        QCOMPARE(changed.count(), 1);

        // Clicking the active tab writes the same value again.
        QTest::mouseClick(control->tabs()[1], Qt::LeftButton);
        QCOMPARE(written.count(), 2);
        QCOMPARE(changed.count(), 1);
        QVERIFY(control->tabs()[1]->isActive());

        // Keyboard: the tabs are buttons reached with Tab and pressed with Space.
        control->tabs()[2]->setFocus(Qt::TabFocusReason);
        // Space goes through the tab's ordinary button handling, so it must lead to the same
        // selection as a click.
        QTest::keyClick(control->tabs()[2], Qt::Key_Space);
        QCOMPARE(control->selection(), QVariant("pr"));
        QVERIFY(control->tabs()[2]->isActive());
        // Neighbouring tabs are 2 points apart: the right edge of the first plus 2 is where the
        // second begins.
        QCOMPARE(control->tabs()[0]->x() + control->tabs()[0]->width() + 2, control->tabs()[1]->x());

        // Active tab is filled with selectedFill; an idle tab shows the host.
        QCOMPARE(pixelIn(&host, control->tabs()[2], QPoint(4, 14)).rgb(), ZelmorPalette::selectedFill().color().rgb());
        QCOMPARE(
            pixelIn(&host, control->tabs()[0], QPoint(4, 14)).rgb(), ZelmorPalette::paneBackground().color().rgb());
    }

    void segmentTabHoverAndTitleWidth()
    {
        setReduceMotion(true);
        const QString longTitle = "A rather long segment title that must not be cut";
        ZelmorSegmentTab tab(longTitle);
        // An active title is drawn in semibold, which is usually wider than the regular weight. An
        // idle tab must reserve the semibold width plus at least 20, so that a long title is
        // neither cut nor shifted on activation.
        QFont semibold = ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::DemiBold);
        QVERIFY(tab.sizeHint().width() >= QFontMetrics(semibold).horizontalAdvance(longTitle) + 20);
        QCOMPARE(tab.currentFill().alpha(), 0);
        hoverOn(&tab);
        QCOMPARE(tab.currentFill(), ZelmorPalette::hoverFill().color());
        // The pointer is still over the tab, so this also shows that the active fill takes
        // precedence over the hover fill.
        tab.setActive(true);
        QCOMPARE(tab.currentFill(), ZelmorPalette::selectedFill().color());
    }

    // The label reserves room for its DemiBold form even while it draws the normal weight.
    // Switching between the two therefore never changes the size hint, and surrounding widgets
    // stay where they are.
    void stableWeightLabelKeepsItsWidth()
    {
        StableWeightLabel label("Changes", false, false, ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        const QSize idle = label.sizeHint();
        label.setActive(true);
        QCOMPARE(label.sizeHint(), idle);
        QCOMPARE(label.visibleFont().weight(), QFont::DemiBold);
        label.setActive(false);
        QCOMPARE(label.visibleFont().weight(), QFont::Normal);
        QCOMPARE(label.reservedFont().weight(), QFont::DemiBold);
        // With no font passed in, the label falls back to the caption style.
        QCOMPARE(StableWeightLabel("x").reservedFont().pixelSize(),
            ZelmorFonts::font(ZelmorFonts::TextStyle::caption).pixelSize());
    }

    void sectionLabelIsUppercase()
    {
        ZelmorSectionLabel label("General");
        // text() gives the capitals that are drawn, while title() keeps the string as it was
        // passed in.
        QCOMPARE(label.text(), QStringLiteral("GENERAL"));
        QCOMPARE(label.title(), QStringLiteral("General"));
        QCOMPARE(label.resolvedColor(), ZelmorPalette::textTertiary().color());
        // QFont keeps letter spacing in steps of 1/64, so 0.35 cannot be stored exactly: it
        // becomes 22/64 = 0.34375. An exact comparison would fail, and the allowed error of 0.01
        // covers the step.
        QVERIFY(qAbs(label.textFont().letterSpacing() - 0.35) < 0.01);
        QCOMPARE(label.textFont().weight(), QFont::DemiBold);
    }

    // Queries the controls through the same accessibility interfaces a screen reader uses. The
    // interfaces belong to Qt's cache, so the test must not delete them.
    void assistiveTechnologiesSeeRolesAndLabels()
    {
        ZelmorSectionLabel heading("General");
        QAccessibleInterface* headingFace = QAccessible::queryAccessibleInterface(&heading);
        QVERIFY(headingFace);
        QCOMPARE(headingFace->role(), QAccessible::Heading);
        QCOMPARE(headingFace->text(QAccessible::Name), QStringLiteral("GENERAL"));
        // The role says it is a heading; a description saying so again is
        // read out twice.
        QCOMPARE(headingFace->text(QAccessible::Description), QString());

        ZelmorSwitch toggle("Notify me", true);
        QAccessibleInterface* toggleFace = QAccessible::queryAccessibleInterface(&toggle);
        QCOMPARE(toggleFace->role(), QAccessible::CheckBox);
        QCOMPARE(toggleFace->text(QAccessible::Name), QStringLiteral("Notify me"));
        QVERIFY(toggleFace->state().checked);
        // The interface obtained earlier is asked again after the change, so it has to read the
        // live widget and not a copy made when it was first queried.
        toggle.setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
        QCOMPARE(toggleFace->text(QAccessible::Name), QStringLiteral("Notify me"));

        StatusIndicator status("running", QString("Worker"));
        QAccessibleInterface* statusFace = QAccessible::queryAccessibleInterface(&status);
        QCOMPARE(statusFace->role(), QAccessible::StaticText);
        QCOMPARE(statusFace->text(QAccessible::Name), QStringLiteral("Worker, running"));

        // A segment is one choice of a group: a radio button, checked while active.
        ZelmorSegmentTab tab("Files", true);
        QAccessibleInterface* tabFace = QAccessible::queryAccessibleInterface(&tab);
        QCOMPARE(tabFace->role(), QAccessible::RadioButton);
        QCOMPARE(tabFace->text(QAccessible::Name), QStringLiteral("Files"));
        QVERIFY(tabFace->state().checkable);
        QVERIFY(tabFace->state().checked);
        // Likewise the checked state must follow setActive() through the interface already held.
        tab.setActive(false);
        QVERIFY(!tabFace->state().checked);
        // The segments use integer keys here, showing that a selection value can be any QVariant
        // and not just a string. The initial value 2 marks the second child as checked.
        ZelmorSegmentedControl group({ { 1, "Files" }, { 2, "Changes" } }, 2);
        QAccessibleInterface* groupFace = QAccessible::queryAccessibleInterface(&group);
        QCOMPARE(groupFace->role(), QAccessible::Grouping);
        QCOMPARE(groupFace->childCount(), 2);
        QCOMPARE(groupFace->child(0)->role(), QAccessible::RadioButton);
        QVERIFY(!groupFace->child(0)->state().checked);
        QVERIFY(groupFace->child(1)->state().checked);
        // Pressing through the action interface is how assistive software clicks. It has to change
        // the group's selection, not merely the look of the one button.
        groupFace->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(group.selection(), QVariant(1));
        QVERIFY(groupFace->child(0)->state().checked);

        ProviderLogo logo("claude", 16);
        QVERIFY(QAccessible::queryAccessibleInterface(&logo)->state().invisible);
    }

    void linesHaveTheirSizes()
    {
        Host host;
        auto* separator = new ZelmorControlSeparator;
        auto* divider = new RowDivider;
        host.add(separator);
        host.add(divider);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(separator->size(), QSize(1, 14));
        QCOMPARE(divider->height(), 1);
        // The expected colour is the strong border at 0.12 over the pane background. Rebuilding
        // the colour from its rgb() drops any alpha of its own, so 0.12 is the only opacity in the
        // blend.
        QCOMPARE(pixelIn(&host, separator, QPoint(0, 7)).rgb(),
            blendColors(
                ZelmorPalette::paneBackground().color(), QColor(ZelmorPalette::borderStrong().color().rgb()), 0.12)
                .rgb());
    }

    void minuteTickingTextReevaluates()
    {
        // The displayed time comes from this variable instead of the system clock, so the test can
        // move a minute ahead without waiting for one.
        QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 30));
        QList<QDateTime> asked;
        // The widget keeps callbacks that refer to `clock` and `asked`. Both are declared before
        // it, so they are destroyed after it and a late tick cannot reach a dead variable. The
        // last argument sets a tick every 20 ms.
        MinuteTickingText text(
            [&](const QDateTime& at) {
                asked.append(at);
                return at.toString("HH:mm:ss");
            },
            nullptr, [&] { return clock; }, 20);
        QCOMPARE(text.text(), QStringLiteral("10:00:30"));
        // Nothing tells the widget about the jump. The new text can only appear if a tick asks the
        // clock again and passes the result to the formatter.
        clock = clock.addSecs(60);
        QTRY_COMPARE(text.text(), QStringLiteral("10:01:30"));
        // One call fills the text at construction and at least one more comes from a tick.
        QVERIFY(asked.size() >= 2);
        // Built without a clock or an interval, to check that the default interval is one minute,
        // 60,000 ms.
        MinuteTickingText standard([](const QDateTime&) { return QString(); });
        QCOMPARE(standard.intervalMs(), 60'000);
    }

    // Marks ------------------------------------------------------------------

    void providerLogoContent_data()
    {
        QTest::addColumn<QString>("provider");
        // Stored as an int, which QVariant already knows, so this enum needs no declaration like
        // the one for Emphasis.
        QTest::addColumn<int>("content");
        QTest::newRow("claude") << "claude" << int(ProviderLogo::Content::claudeImage);
        QTest::newRow("codex") << "codex" << int(ProviderLogo::Content::codexImage);
        // Provider names are matched with their letter case, so "Claude" gets the plain dot used
        // for unknown providers.
        QTest::newRow("letter case differs") << "Claude" << int(ProviderLogo::Content::dot);
        QTest::newRow("other provider") << "gemini" << int(ProviderLogo::Content::dot);
    }

    void providerLogoContent()
    {
        QFETCH(QString, provider);
        QFETCH(int, content);
        QCOMPARE(int(ProviderLogo::contentFor(provider)), content);
    }

    void providerDotsAndLogos()
    {
        Host host;
        auto* logo = new ProviderLogo("gemini", 16);
        auto* codexDot = new ProviderMark("codex", 10);
        auto* claudeDot = new ProviderMark("claude", 10);
        auto* claudeLogo = new ProviderLogo("claude", 32);
        for (QWidget* w : { static_cast<QWidget*>(logo), static_cast<QWidget*>(codexDot),
                 static_cast<QWidget*>(claudeDot), static_cast<QWidget*>(claudeLogo) })
            host.add(w);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(logo->size(), QSize(16, 16));
        // An 8-pt dot centred in the 16-pt frame.
        QCOMPARE(pixelIn(&host, logo, QPoint(8, 8)).rgb(), ZelmorPalette::providerDefault().color().rgb());
        // The dot covers 4 to 12 on both axes of the 16-point frame. The points (8, 2) and (2, 8)
        // are therefore outside it and must show the host, which fails if the dot is scaled up to
        // the full frame.
        QCOMPARE(pixelIn(&host, logo, QPoint(8, 2)).rgb(), ZelmorPalette::paneBackground().color().rgb());
        QCOMPARE(pixelIn(&host, logo, QPoint(2, 8)).rgb(), ZelmorPalette::paneBackground().color().rgb());
        // The small mark for "codex" uses the default provider colour, although the larger logo
        // has an image for that provider. Only "claude" has a colour of its own among the marks
        // tested here.
        QCOMPARE(pixelIn(&host, codexDot, QPoint(5, 5)).rgb(), ZelmorPalette::providerDefault().color().rgb());
        QCOMPARE(pixelIn(&host, claudeDot, QPoint(5, 5)).rgb(), ZelmorPalette::providerClaude().color().rgb());
        // The claude logo's centre dot is tinted providerClaude.
        QCOMPARE(pixelIn(&host, claudeLogo, QPoint(16, 16)).rgb(), ZelmorPalette::providerClaude().color().rgb());
    }

    void linearMarkTakesTheSurroundingForeground()
    {
        Host host;
        auto* mark = new LinearMark(32);
        host.add(mark);
        // The colour is set on the host and none on the mark itself, so the red can reach the
        // pixel only by inheritance from the parent.
        setInheritedForeground(&host, ZelmorPalette::danger());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The sample point must lie on an inked part of the mark at size 32; change it together
        // with the size if the shape changes.
        QCOMPARE(pixelIn(&host, mark, QPoint(16, 11)).rgb(), ZelmorPalette::danger().color().rgb());
    }

    // Empty states and placeholders ----------------------------------------

    void emptyStateButtons_data()
    {
        QTest::addColumn<bool>("actionTitle");
        QTest::addColumn<bool>("action");
        QTest::addColumn<bool>("secondaryTitle");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("row");
        QTest::addColumn<bool>("main");
        QTest::addColumn<bool>("second");
        QTest::newRow("nothing") << false << false << false << false << false << false << false;
        // A title without a callback creates the row but no button in it, so nothing can be
        // clicked that would do nothing.
        QTest::newRow("title without action") << true << false << false << false << true << false << false;
        QTest::newRow("main only") << true << true << false << false << true << true << false;
        QTest::newRow("both") << true << true << true << true << true << true << true;
        // The secondary button does not depend on the main one: with its own title and callback it
        // appears alone.
        QTest::newRow("secondary title only") << false << false << true << true << true << false << true;
    }

    void emptyStateButtons()
    {
        QFETCH(bool, actionTitle);
        QFETCH(bool, action);
        QFETCH(bool, secondaryTitle);
        QFETCH(bool, secondary);
        QFETCH(bool, row);
        QFETCH(bool, main);
        QFETCH(bool, second);
        int mainCalls = 0;
        int secondaryCalls = 0;
        // Titles and callbacks are passed separately so that each combination in the table can be
        // built. The lambdas count calls in locals that outlive the view.
        EmptyStateView view("bolt", "Automation unavailable", "Nothing here yet.",
            actionTitle ? std::optional<QString>("Retry") : std::nullopt,
            action ? std::function<void()>([&] { ++mainCalls; }) : nullptr,
            secondaryTitle ? std::optional<QString>("Dismiss") : std::nullopt,
            secondary ? std::function<void()>([&] { ++secondaryCalls; }) : nullptr);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.buttonRow() != nullptr, row);
        QCOMPARE(view.mainButton() != nullptr, main);
        QCOMPARE(view.secondaryButton() != nullptr, second);
        // The button may be touched only when the row expects it, as mainButton() is null
        // otherwise. The call count of exactly 1 rules out a click that is connected twice.
        if (main) {
            QCOMPARE(view.mainButton()->text(), QStringLiteral("Retry"));
            QCOMPARE(view.mainButton()->buttonStyle().emphasis, Emphasis::quiet);
            QTest::mouseClick(view.mainButton(), Qt::LeftButton);
            QCOMPARE(mainCalls, 1);
        }
        if (second) {
            QCOMPARE(view.secondaryButton()->buttonStyle().emphasis, Emphasis::borderless);
            QTest::mouseClick(view.secondaryButton(), Qt::LeftButton);
            QCOMPARE(secondaryCalls, 1);
        }
        // With both present the main button comes last, to the right of the secondary one.
        if (main && second)
            QVERIFY(view.secondaryButton()->x() < view.mainButton()->x());
        // The view is shown without a Host behind it, so this corner pixel proves that it paints
        // the pane background itself.
        QCOMPARE(view.grab().toImage().pixelColor(2, 2).rgb(), ZelmorPalette::paneBackground().color().rgb());
        QCOMPARE(view.iconSize(), 32.0);
    }

    void skeletonRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("bars");
        // At least one bar is drawn for any count, so a loading placeholder never collapses to
        // nothing.
        QTest::newRow("zero draws one") << 0 << 1;
        QTest::newRow("negative draws one") << -3 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("three") << 3 << 3;
    }

    void skeletonRows()
    {
        QFETCH(int, rows);
        QFETCH(int, bars);
        ZelmorSkeletonRows skeleton(rows, 12, 8);
        // The bars take their width from the widget, so it needs a width before barRects() is
        // asked.
        skeleton.resize(400, skeleton.sizeHint().height());
        const auto rects = skeleton.barRects();
        QCOMPARE(rects.size(), bars);
        // Gaps lie between bars only, not after the last one: three bars give 3 × 12 + 2 × 8 = 52,
        // and a single bar gives 12.
        QCOMPARE(skeleton.sizeHint().height(), bars * 12 + (bars - 1) * 8);
        for (int i = 0; i < rects.size(); ++i) {
            QCOMPARE(rects[i].height(), 12.0);
            // Each bar starts one height and one gap below the previous, 12 + 8 = 20. The last bar
            // is shorter, 220 out of 400, and a single bar counts as the last.
            QCOMPARE(rects[i].y(), i * 20.0);
            QCOMPARE(rects[i].width(), i == bars - 1 ? 220.0 : 400.0);
        }
        QCOMPARE(skeleton.accessibleName(), QStringLiteral("Loading"));
    }

    void delayedSpinnerAppearsAfterItsDelay()
    {
        // The delay is cut to 40 ms to keep the test short. Without a label the accessible name
        // falls back to "Loading", and it is available before anything is visible.
        ZelmorDelayedSpinner spinner(std::nullopt, nullptr, 40);
        QCOMPARE(spinner.accessibleName(), QStringLiteral("Loading"));
        QVERIFY(!spinner.isShowingContent());
        spinner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spinner));
        QTRY_VERIFY(spinner.isShowingContent());
        // Once visible it stays visible.
        spinner.hide();
        spinner.show();
        // Compared without waiting: showing the spinner a second time must not start the delay
        // over, or the content would blink out.
        QVERIFY(spinner.isShowingContent());

        ZelmorDelayedSpinner labelled(QString("Loading tasks"));
        QCOMPARE(labelled.accessibleName(), QStringLiteral("Loading tasks"));
    }

    void delayedSpinnerNeverShownStaysInvisible()
    {
        auto* spinner = new ZelmorDelayedSpinner(std::nullopt, nullptr, 20);
        QCoreApplication::processEvents();
        // The wait starts only once on screen: nothing is pending before.
        QVERIFY(!spinner->isWaiting());
        QVERIFY(!spinner->isShowingContent());
        spinner->show();
        // The wait begins inside show() itself, so no event processing is needed before this
        // check, while the content is still hidden.
        QVERIFY(spinner->isWaiting());
        QVERIFY(!spinner->isShowingContent());
        delete spinner; // gone before the delay: its wait goes with it
        QCoreApplication::processEvents();
    }

    void warningBannerColours()
    {
        Host host;
        // The detail text is given no colour, so the tertiary colour found on it later must have
        // been applied by the banner that takes it in.
        auto* detail = new ZelmorText("Detail line");
        auto* banner = new ZelmorWarningBanner("Worker offline", "Reconnecting.", ZelmorPalette::warning(), detail);
        banner->setMinimumWidth(300);
        host.add(banner);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(banner->titleLabel()->resolvedColor(), ZelmorPalette::warning().color());
        QCOMPARE(banner->messageLabel()->resolvedColor(), ZelmorPalette::textSecondary().color());
        QCOMPARE(detail->resolvedColor(), ZelmorPalette::textTertiary().color());
        QCOMPARE(banner->titleLabel()->textFont().weight(), QFont::DemiBold);
        QCOMPARE(banner->accessibleName(), QStringLiteral("Worker offline, Reconnecting."));
        // The wash: the tone at 0.08 over the host.
        const QColor wash = blendColors(
            ZelmorPalette::paneBackground().color(), QColor(ZelmorPalette::warning().color().rgb()), 0.08);
        // The sample is 4 points in from the bottom right corner, away from the texts, so just the
        // wash lies over the host.
        const QColor drawn = pixelIn(&host, banner, QPoint(banner->width() - 4, banner->height() - 4));
        // Blending in the painter and in blendColors can round differently, so each channel may be
        // off by 1. The message names both colours to make a failure readable.
        QVERIFY2(qAbs(drawn.red() - wash.red()) <= 1 && qAbs(drawn.green() - wash.green()) <= 1
                && qAbs(drawn.blue() - wash.blue()) <= 1,
            qPrintable(drawn.name() + " vs " + wash.name()));
    }

    void warningBannerGrowsToFitWrappedText_data()
    {
        QTest::addColumn<int>("width");
        for (int width : { 240, 320, 340, 360, 480, 800 })
            QTest::newRow(qPrintable(QStringLiteral("%1 points").arg(width))) << width;
    }

    // Word wrap makes the needed height depend on the width, and a banner that ignores this cuts
    // its last lines. The widths in the table make the three texts wrap at different points.
    void warningBannerGrowsToFitWrappedText()
    {
        QFETCH(int, width);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // With no margins the banner is exactly as wide as the host, so the width in the table is
        // the banner's width.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* detail = new ZelmorText("Last seen 2 hours ago on the build machine in the basement");
        detail->setWordWrap(true);
        auto* banner = new ZelmorWarningBanner("Worker offline: tasks are waiting for it",
            "Tasks will start once the worker reconnects. Check that the machine is awake and signed in.",
            ZelmorPalette::warning(), detail);
        layout->addWidget(banner);
        // The stretch takes up the rest of the 800 points. Without it the banner would be given
        // the spare height, and the final check that its height equals heightForWidth() could not
        // hold.
        layout->addStretch(1);
        host.resize(width, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE(banner->width(), width);

        // Every text gets the height its wrapped lines need, and the banner
        // holds them all inside its padding.
        for (ZelmorText* text : { banner->titleLabel(), banner->messageLabel(), detail }) {
            QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                qPrintable(QStringLiteral("%1: %2 < %3")
                               .arg(text->text())
                               .arg(text->height())
                               .arg(text->heightForWidth(text->width()))));
            // QRect::bottom() is y + height − 1, so the strict comparison still accepts a text
            // that ends exactly at the padding. For a banner height of 100 and a padding of 12 the
            // last text row may be 87, as 87 + 12 = 99.
            QVERIFY(text->geometry().bottom() + ZelmorWarningBanner::padding < banner->height());
            QVERIFY(text->geometry().right() < banner->width() - ZelmorWarningBanner::padding + 1);
        }
        QVERIFY(banner->hasHeightForWidth());
        QCOMPARE(banner->height(), banner->heightForWidth(width));
        // The message starts under the title, 2 points apart.
        QCOMPARE(banner->messageLabel()->y(), banner->titleLabel()->geometry().bottom() + 1 + 2);
        QCOMPARE(banner->titleLabel()->y(), ZelmorWarningBanner::padding);
    }

    // A label keeps its last measures; every change of what it shows must
    // measure it anew, as a label made with the new settings would be.
    void textMeasuresFollowEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : { "text", "font", "wrap", "unwrap", "maximum text width", "maximum width" })
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void textMeasuresFollowEveryChange()
    {
        QFETCH(QString, change);
        const QString longText = QStringLiteral("Tasks will start once the worker reconnects to the service");
        ZelmorText label(QStringLiteral("Short"));
        // `fresh` goes through the same steps but is not measured in between, so it shows what the
        // correct answer is after the change.
        ZelmorText fresh(QStringLiteral("Short"));
        // Sets up a starting state in which the later change really is one: unwrapping needs a
        // label that already wraps, and a maximum width only matters to long, wrapping text.
        const auto prepare = [&](ZelmorText& text) {
            if (change == QLatin1String("unwrap") || change == QLatin1String("maximum text width"))
                text.setWordWrap(true);
            if (change == QLatin1String("maximum width")) {
                text.setText(longText);
                text.setWordWrap(true);
            }
        };
        prepare(label);
        prepare(fresh);
        // Measured before the change, so the old answers are kept.
        const QSize before = label.sizeHint();
        // The result is not needed; the call makes the label keep a height for 120, one of the
        // widths asked again at the end. A stale answer would then show up.
        label.heightForWidth(120);

        // Applied to both labels in the same way, so any difference afterwards can come only from
        // measures that were kept.
        const auto apply = [&](ZelmorText& text) {
            if (change == QLatin1String("text"))
                text.setText(longText);
            else if (change == QLatin1String("font"))
                text.setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::largeTitle));
            else if (change == QLatin1String("wrap")) {
                text.setText(longText);
                text.setWordWrap(true);
                text.setMaximumTextWidth(100);
            } else if (change == QLatin1String("unwrap")) {
                text.setText(longText);
                text.setWordWrap(false);
            } else if (change == QLatin1String("maximum text width")) {
                text.setText(longText);
                text.setMaximumTextWidth(90);
            } else {
                // No setter of the label's own: the kept measure must notice the new bound.
                text.setMaximumWidth(110);
            }
        };
        apply(label);
        apply(fresh);
        QCOMPARE(label.sizeHint(), fresh.sizeHint());
        // Guards the test itself: if a change left the size hint as it was, a label that never
        // measured again would also match `fresh`.
        QVERIFY(label.sizeHint() != before);
        for (const int width : { 60, 120, 400 })
            QCOMPARE(label.heightForWidth(width), fresh.heightForWidth(width));
    }

    // Layouts ask a wrapping label's height at several widths in turn: each
    // answer is the one a label measuring afresh gives for that width, also
    // after more widths than the label keeps.
    void textHeightsAskedInTurnAnswerEachWidth()
    {
        const QString text = QStringLiteral("Local history is unavailable; this session is using memory only.");
        ZelmorText label(text);
        label.setWordWrap(true);
        // The list has eight distinct widths, and 60, 120, 400 and 90 return after the others have
        // been asked. An answer that is dropped, or kept under the wrong width, shows up on the
        // return.
        const QList<int> widths { 60, 400, 120, 60, 90, 400, 150, 200, 250, 300, 60, 120, 400, 90 };
        QSet<int> heights;
        for (const int width : widths) {
            // A new label for each width has no earlier answers to reuse, so its height is the
            // reference.
            ZelmorText fresh(text);
            fresh.setWordWrap(true);
            const int expected = fresh.heightForWidth(width);
            heights.insert(expected);
            QCOMPARE(label.heightForWidth(width), expected);
        }
        // The widths wrap the text into different numbers of lines.
        QVERIFY(heights.size() >= 3);
    }

    // A wrapping label's height at a width is the height of its text laid out
    // in that width, whether the text fits on its own lines there (as wide as
    // its size hint, or wider) or must wrap further; around the size hint's
    // width, with a maximum text width or a maximum width below the width.
    void textHeightIsTheLaidOutHeightAtEachWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("maximumTextWidth"); // 0: none
        QTest::addColumn<int>("maximumWidth"); // 0: none
        const QString sentence = QStringLiteral("Break free from your IDE and let the agents work.");
        const QString paragraphs = QStringLiteral("Signed in elsewhere.\nSign in again to go on where you left off.");
        // Held as an int because the column is one, and because the test combines it with
        // Qt::TextWordWrap as plain text flags.
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter);
        QTest::newRow("one sentence") << sentence << left << 0 << 0;
        QTest::newRow("one sentence, centred") << sentence << centred << 0 << 0;
        QTest::newRow("paragraphs") << paragraphs << left << 0 << 0;
        QTest::newRow("paragraphs, centred") << paragraphs << centred << 0 << 0;
        QTest::newRow("maximum text width") << sentence << left << 180 << 0;
        QTest::newRow("maximum width below the text's") << paragraphs << left << 0 << 150;
        QTest::newRow("maximum width below the maximum text width") << sentence << centred << 220 << 130;
    }

    void textHeightIsTheLaidOutHeightAtEachWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, alignment);
        QFETCH(int, maximumTextWidth);
        QFETCH(int, maximumWidth);
        ZelmorText label(text);
        label.setWordWrap(true);
        label.setAlignment(Qt::Alignment(alignment));
        if (maximumTextWidth > 0)
            label.setMaximumTextWidth(maximumTextWidth);
        if (maximumWidth > 0)
            label.setMaximumWidth(maximumWidth);
        const QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
        // The width of the size hint is where the text changes from fitting on its own lines to
        // wrapping further, so the widths below lie closely around it, where an error of one point
        // would matter.
        const int natural = label.sizeHint().width();
        QSet<int> heights;
        // The last three entries probe both sides of the limits. When a limit is absent its value
        // is 0, which gives 1, −1 and 1; the negative one is skipped below.
        for (const int width : { natural + 200, natural + 1, natural, natural - 1, natural - 2, natural / 2, 40,
                 maximumTextWidth + 1, maximumWidth - 1, maximumWidth + 1 }) {
            if (width < 1)
                continue;
            // The maximum text width narrows the lines: with 180, a label 181 wide is laid out in
            // 180. The widget's maximum width is left out on purpose, since heightForWidth()
            // answers for the width it is asked about.
            const int limit = maximumTextWidth > 0 ? qMin(width, maximumTextWidth) : width;
            // The reference is the font engine's own wrapped layout. The rectangle is 100,000 high
            // so that its height cannot restrict the result.
            const int expected = QFontMetrics(font)
                                     .boundingRect(QRect(0, 0, limit, 100000), alignment | Qt::TextWordWrap, text)
                                     .height();
            heights.insert(expected);
            QCOMPARE(label.heightForWidth(width), expected);
        }
        // The widths include ones where the text takes more lines.
        QVERIFY(heights.size() >= 2);
    }

    // Field chrome and settings layout -------------------------------------

    void fieldFocusSource_data()
    {
        // Three states are needed: told focused, told unfocused, and not told at all, in which
        // case the chrome follows the field's real focus.
        QTest::addColumn<QVariant>("external"); // invalid = absent
        QTest::addColumn<bool>("typeInField");
        QTest::addColumn<const ZelmorColor*>("stroke");
        QTest::newRow("told focused, field not focused") << QVariant(true) << false << &ZelmorPalette::borderStrong();
        QTest::newRow("told unfocused while typing") << QVariant(false) << true << &ZelmorPalette::border();
        QTest::newRow("own focus, focused") << QVariant() << true << &ZelmorPalette::borderStrong();
        QTest::newRow("own focus, not focused") << QVariant() << false << &ZelmorPalette::border();
    }

    void fieldFocusSource()
    {
        QFETCH(QVariant, external);
        QFETCH(bool, typeInField);
        QFETCH(const ZelmorColor*, stroke);
        Host host;
        // A second field to hold the focus, so that a row without typing really tests an unfocused
        // field, not one that received the focus when the window opened.
        auto* other = new QLineEdit;
        auto* edit = new QLineEdit;
        auto* chrome = new ZelmorFieldChrome(
            edit, ZelmorFieldStyle { external.isValid() ? std::optional<bool>(external.toBool()) : std::nullopt });
        host.add(other);
        host.add(chrome);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Qt gives keyboard focus only inside the active window, so the window is activated before
        // focus is set.
        host.activateWindow();
        other->setFocus();
        if (typeInField) {
            edit->setFocus();
            QTest::keyClicks(edit, "abc");
            QCOMPARE(edit->text(), QStringLiteral("abc"));
        }
        // In the row told unfocused while typing, the field has the focus and accepts the text,
        // yet the outline must stay plain: the caller's word outranks the real focus.
        QTRY_COMPARE(chrome->currentStroke(), stroke->color());
        QCOMPARE(chrome->height(), 32);
        QCOMPARE(edit->geometry().left(), 10);
        // QRect::right() is one less than the true right edge, hence the extra 1. A field from 10
        // to 290 in a chrome 300 wide has right() = 289, and 300 − 289 − 1 = 10, equal to the left
        // inset.
        QCOMPARE(chrome->width() - edit->geometry().right() - 1, 10);
        // The chrome draws the outline, so a frame left on the field itself would give two
        // borders.
        QVERIFY(!edit->hasFrame());
    }

    void fieldOutlineFollowsOwnFocusOverTime()
    {
        Host host;
        auto* other = new QLineEdit;
        auto* edit = new QLineEdit;
        auto* chrome = new ZelmorFieldChrome(edit);
        host.add(other);
        host.add(chrome);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        other->setFocus();
        QTRY_COMPARE(chrome->currentStroke(), ZelmorPalette::border().color());
        edit->setFocus();
        // The focus state changes at once while the outline colour is still on its way, so the two
        // are checked separately.
        QVERIFY(chrome->isFocused());
        QVERIFY(chrome->currentStroke() != ZelmorPalette::borderStrong().color()); // animating, 0.12 s
        QTRY_COMPARE(chrome->currentStroke(), ZelmorPalette::borderStrong().color());
        other->setFocus();
        QTRY_COMPARE(chrome->currentStroke(), ZelmorPalette::border().color());
        // The caller may take over later.
        chrome->setExternalFocus(true);
        // The focus is still in the other field, so the strong outline can only come from the
        // external value set after construction.
        QTRY_COMPARE(chrome->currentStroke(), ZelmorPalette::borderStrong().color());
    }

    void settingsRowWrapsItsLabel()
    {
        Host host;
        host.resize(600, 200);
        auto* control = new ZelmorSwitch("On");
        auto* row = new ZelmorSettingsRow(
            "A settings label that is far longer than its column allows", Qt::AlignTop, control);
        // Added straight to the layout and not through Host::add(), whose left alignment would
        // keep the row at its preferred width instead of filling the host.
        static_cast<QVBoxLayout*>(host.layout())->addWidget(row);
        auto* note = new ZelmorSettingsNote(
            QString("Every line of this note is shown. ").repeated(8), ZelmorPalette::textTertiary());
        static_cast<QVBoxLayout*>(host.layout())->addWidget(note);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The label column is fixed at 140, so a long label wraps instead of pushing the control
        // away. The control starts after a gap of 20, at 160, however long the label is.
        QCOMPARE(row->label()->width(), 140);
        // Requires a height of at least two lines, which shows that the text wrapped.
        QVERIFY(row->label()->height() > QFontMetrics(row->label()->textFont()).height() * 2 - 1);
        QCOMPARE(control->x(), 140 + 20);
        QCOMPARE(row->label()->resolvedColor(), ZelmorPalette::textSecondary().color());
        const int lineHeight = QFontMetrics(note->label()->textFont()).height();
        QVERIFY(note->label()->height() >= lineHeight * 2);
        // The note must be given exactly the height its wrapped text needs at the width it got;
        // less would hide its last lines.
        QCOMPARE(note->label()->height(), note->label()->heightForWidth(note->label()->width()));
    }

    void sheetFieldStacksLabelOverControl()
    {
        auto* edit = new QLineEdit;
        ZelmorSheetField field("Name", edit);
        field.resize(300, 80);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // QRect::bottom() is the last row inside the label, so adding 1 gives the first row below
        // it, and the gap is 8.
        QCOMPARE(edit->y(), field.label()->geometry().bottom() + 1 + 8);
        QCOMPARE(edit->width(), 300);
        QCOMPARE(field.label()->textFont().weight(), QFont::Medium);
    }

    // Scroll fade, collapse, pulse, glass ---------------------------------

    void scrollEdges_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<qreal>("content");
        QTest::addColumn<qreal>("container");
        QTest::addColumn<qreal>("leadingInset");
        QTest::addColumn<qreal>("trailingInset");
        QTest::addColumn<bool>("top");
        QTest::addColumn<bool>("bottom");
        // The rows follow one rule: an end fades when more than 1 point is hidden beyond it. Here
        // nothing lies above and 500 − 100 = 400 lie below, so only the bottom fades.
        QTest::newRow("at the top") << 0.0 << 500.0 << 100.0 << 0.0 << 0.0 << false << true;
        QTest::newRow("at the bottom") << 400.0 << 500.0 << 100.0 << 0.0 << 0.0 << true << false;
        QTest::newRow("in the middle") << 200.0 << 500.0 << 100.0 << 0.0 << 0.0 << true << true;
        QTest::newRow("content fits") << 0.0 << 80.0 << 100.0 << 0.0 << 0.0 << false << false;
        QTest::newRow("exceeds by exactly 1") << 0.0 << 101.0 << 100.0 << 0.0 << 0.0 << false << false;
        QTest::newRow("exceeds by 1.5") << 0.0 << 101.5 << 100.0 << 0.0 << 0.0 << false << true;
        // One point of scrolling is still within the tolerance, so rounding in a scroll position
        // does not make the top fade flicker.
        QTest::newRow("offset exactly 1") << 1.0 << 500.0 << 100.0 << 0.0 << 0.0 << false << true;
        // The content is exactly as tall as the container, but each inset adds 4 points to its
        // end. That is above the limit of 1, so both ends fade.
        QTest::newRow("insets count") << 0.0 << 100.0 << 100.0 << 4.0 << 4.0 << true << true;
    }

    void scrollEdges()
    {
        QFETCH(qreal, offset);
        QFETCH(qreal, content);
        QFETCH(qreal, container);
        QFETCH(qreal, leadingInset);
        QFETCH(qreal, trailingInset);
        QFETCH(bool, top);
        QFETCH(bool, bottom);
        const ZelmorScrollEdges edges
            = ZelmorScrollFade::scrollEdges(offset, content, container, leadingInset, trailingInset);
        QCOMPARE(edges.top, top);
        QCOMPARE(edges.bottom, bottom);
    }

    void scrollFadeFollowsTheScrollArea_data()
    {
        QTest::addColumn<Qt::Orientation>("axis");
        QTest::newRow("vertical") << Qt::Vertical;
        QTest::newRow("horizontal") << Qt::Horizontal;
    }

    void scrollFadeFollowsTheScrollArea()
    {
        QFETCH(Qt::Orientation, axis);
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        // Long along the tested axis only, so the other direction has nothing to scroll.
        content->setFixedSize(axis == Qt::Vertical ? QSize(100, 1000) : QSize(1000, 100));
        area.setWidget(content);
        area.resize(100, 100);
        auto* fade = new ZelmorScrollFade(&area, axis, 14);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = axis == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
        // The first measurement may come after the window is shown, so it is waited for. The
        // checks after setValue() do not wait, which requires the fade to respond within the
        // scroll bar's signal.
        QTRY_COMPARE(fade->edges(), (ZelmorScrollEdges { false, true }));
        bar->setValue(bar->maximum());
        QCOMPARE(fade->edges(), (ZelmorScrollEdges { true, false }));
        bar->setValue(300);
        QCOMPARE(fade->edges(), (ZelmorScrollEdges { true, true }));
        // Scrolling on in the middle changes nothing.
        const int changes = fade->edgeChanges();
        // The bar reaches 900, so the values 310 to 590 all stay away from both ends. The edges do
        // not change there, and the counter shows that no update is made for each scroll step.
        for (int v = 310; v < 600; v += 10)
            bar->setValue(v);
        QCOMPARE(fade->edgeChanges(), changes);
        // Content that fits shows no fade.
        content->setFixedSize(axis == Qt::Vertical ? QSize(100, 50) : QSize(50, 100));
        QTRY_COMPARE(fade->edges(), (ZelmorScrollEdges { false, false }));
    }

    void scrollFadeMeasuresPointsInAnItemView_data()
    {
        QTest::addColumn<int>("overflow");
        QTest::addColumn<bool>("bottomFade");
        QTest::newRow("content fits") << 0 << false;
        QTest::newRow("1 point beyond the end does not fade") << 1 << false;
        QTest::newRow("2 points beyond the end fade") << 2 << true;
        QTest::newRow("a row and a half beyond the end fade") << 30 << true;
    }

    void scrollFadeMeasuresPointsInAnItemView()
    {
        // A list scrolling by items: its scroll bar counts rows, not points.
        QFETCH(int, overflow);
        QFETCH(bool, bottomFade);
        QListWidget list;
        list.setFrameShape(QFrame::NoFrame);
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list.setUniformItemSizes(true);
        // Ten rows of 20 points make 200 points of content. The scroll bar would report far
        // smaller numbers, so a fade that read them as points would get the threshold rows wrong.
        for (int i = 0; i < 10; ++i) {
            auto* item = new QListWidgetItem(QStringLiteral("Row %1").arg(i + 1), &list);
            item->setSizeHint(QSize(100, 20));
        }
        // The list is made shorter by the overflow: with 30 it is 170 high, so 30 points of the
        // 200 are out of sight.
        list.resize(120, 200 - overflow);
        auto* fade = new ZelmorScrollFade(&list, Qt::Vertical, 14);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.viewport()->height(), 200 - overflow);
        // Measured directly, so that the checks below do not depend on when the fade would next do
        // so by itself.
        fade->measure();
        QCOMPARE(fade->geometry().content, 200.0);
        QCOMPARE(fade->edges(), (ZelmorScrollEdges { false, bottomFade }));
        if (!bottomFade)
            return;
        // Scrolled one row down: 20 points lie above, so the top fades.
        list.verticalScrollBar()->setValue(1);
        // The bar moved by 1, a row, which has to be turned into 20 points.
        QCOMPARE(fade->geometry().offset, 20.0);
        QCOMPARE(fade->edges().top, true);
    }

    void scrollFadeThresholdInAScrollArea_data()
    {
        QTest::addColumn<int>("overflow");
        QTest::addColumn<bool>("bottomFade");
        QTest::newRow("exactly 1 point more does not fade") << 1 << false;
        QTest::newRow("2 points more fade") << 2 << true;
    }

    void scrollFadeThresholdInAScrollArea()
    {
        QFETCH(int, overflow);
        QFETCH(bool, bottomFade);
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        // The content exceeds the 100-point viewport by the overflow alone. At 101 nothing may
        // fade, and at 102 the bottom must, the same limit as in scrollEdges but reached through
        // real widgets.
        content->setFixedSize(100, 100 + overflow);
        area.setWidget(content);
        area.resize(100, 100);
        auto* fade = new ZelmorScrollFade(&area, Qt::Vertical, 12);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_COMPARE(fade->geometry().content, qreal(100 + overflow));
        QCOMPARE(fade->edges(), (ZelmorScrollEdges { false, bottomFade }));
    }

    void scrollFadeBandPerEdge_data()
    {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<int>("scrollTo"); // -1: the end
        QTest::addColumn<bool>("top");
        QTest::addColumn<bool>("bottom");
        QTest::newRow("content fits: none") << 100 << 0 << false << false;
        QTest::newRow("at the start: bottom only") << 1000 << 0 << false << true;
        QTest::newRow("at the end: top only") << 1000 << -1 << true << false;
        QTest::newRow("in the middle: both") << 1000 << 300 << true << true;
    }

    void scrollFadeBandPerEdge()
    {
        QFETCH(int, contentHeight);
        QFETCH(int, scrollTo);
        QFETCH(bool, top);
        QFETCH(bool, bottom);
        ScrollFadeBandFixture fixture(contentHeight);
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QScrollBar* bar = fixture.area.verticalScrollBar();
        // A negative value in the table means the end, whose position is known only once the area
        // has been laid out.
        bar->setValue(scrollTo < 0 ? bar->maximum() : scrollTo);
        QTRY_COMPARE(fixture.fade->edges(), (ZelmorScrollEdges { top, bottom }));
        QVERIFY(fixture.fade->isBand());
        // No offscreen effect on the list.
        QVERIFY(!fixture.area.viewport()->graphicsEffect());
        QCOMPARE(fixture.fade->leadingBand()->isVisible(), top);
        QCOMPARE(fixture.fade->trailingBand()->isVisible(), bottom);
        // The light variant is read directly, matching the appearance set in initTestCase.
        const QColor background = ZelmorPalette::paneBackground().light();
        for (const bool end : { true, false }) {
            // An end that fades must show the background colour in its outermost row; one that
            // does not must show the red content untouched.
            const bool fades = end ? top : bottom;
            const QColor drawn = fixture.edgePixel(end);
            QVERIFY2(nearColour(drawn, fades ? background : QColor(Qt::red)),
                qPrintable(QStringLiteral("%1 end drew %2").arg(end ? "top" : "bottom", drawn.name())));
        }
        // Half the band in, the content shows through half way.
        if (top) {
            const QImage image = fixture.area.grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            // The band is 14 points long, so 7 is its middle. The image is in device pixels, so at
            // a ratio of 2 the row sampled is 14.
            const QColor half = image.pixelColor(image.width() / 2, qRound(7 * ratio));
            // Red content has a green value of 0 and the light background a high one, so a middle
            // value proves a gradual blend. A hard edge would give one of the two extremes.
            QVERIFY2(half.green() > 40 && half.green() < 215, qPrintable(half.name()));
        }
    }

    void scrollFadeBandFollowsTheAppearance()
    {
        ScrollFadeBandFixture fixture(1000);
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.area.verticalScrollBar()->setValue(300);
        QTRY_COMPARE(fixture.fade->edges(), (ZelmorScrollEdges { true, true }));
        // Puts the light appearance back on every way out, including a failed check that returns
        // early; cleanup() does not reset it, and later tests expect light colours.
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        QVERIFY(nearColour(fixture.edgePixel(true), ZelmorPalette::paneBackground().light()));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        // Nothing but the appearance changed, so the band has to notice that and redraw its kept
        // image. The content stays red throughout.
        QVERIFY(nearColour(fixture.edgePixel(true), ZelmorPalette::paneBackground().dark()));
        QVERIFY(nearColour(fixture.edgePixel(false), ZelmorPalette::paneBackground().dark()));
        // Scrolling on in the middle redraws no gradient: the image is kept.
        const int renders = fixture.fade->leadingBand()->renders();
        for (int v = 310; v < 600; v += 10) {
            fixture.area.verticalScrollBar()->setValue(v);
            // Each grab forces a paint. Without it the bands might not be drawn at all during the
            // loop, and the unchanged render count would prove nothing.
            fixture.area.grab();
        }
        QCOMPARE(fixture.fade->leadingBand()->renders(), renders);
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        QVERIFY(nearColour(fixture.edgePixel(true), ZelmorPalette::paneBackground().light()));
    }

    void rowCollapseFraction_data()
    {
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("inserted start") << 0.0 << 0 << 0.0;
        // A partly open row is measured from the height it was given: 0.5 × 36 = 18, not half of
        // the content's own 40.
        QTest::newRow("half way") << 0.5 << 18 << 0.5;
        // When fully open the row drops the given 36 and takes the content's real 40, so a wrong
        // estimate cannot cut off a row at rest.
        QTest::newRow("identity takes the natural height") << 1.0 << 40 << 1.0;
    }

    void rowCollapseFraction()
    {
        QFETCH(qreal, fraction);
        QFETCH(int, height);
        QFETCH(qreal, opacity);
        auto* content = new QWidget;
        content->setMinimumHeight(40); // natural height differs from the 36 given
        content->setFixedHeight(40);
        ZelmorRowCollapse row(content, 36, fraction);
        // Changes only the width; the height the row chose from its fraction is kept.
        row.resize(200, row.height());
        QCOMPARE(row.height(), height);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content->graphicsEffect());
        // The effect must exist at each fraction, also at 1.0, where its opacity is 1.
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), opacity);
        // The content stays top-aligned at its full height; the row cuts it.
        QCOMPARE(content->y(), 0);
        QVERIFY(content->height() >= 36);
    }

    // A row whose controls have effects of their own (a dimmed button) is
    // painted whole at every step of its transition, with no painter
    // warning; whole, it draws with no effect between it and the window.
    void rowCollapseWithAControlsOwnEffect_data()
    {
        QTest::addColumn<qreal>("fraction");
        QTest::newRow("whole") << 1.0;
        QTest::newRow("half way") << 0.5;
        QTest::newRow("gone") << 0.0;
    }
    void rowCollapseWithAControlsOwnEffect()
    {
        QFETCH(qreal, fraction);
        // Qt reports clashing painters as warnings, not errors, so without this line a faulty
        // paint would pass. It has to come before the window is shown to catch the first paint.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Pp]ainter|QWidgetEffectSource")));
        QWidget window;
        window.resize(240, 80);
        auto* content = new QWidget;
        content->setFixedHeight(36);
        content->setAutoFillBackground(true);
        auto* button = new QPushButton(QStringLiteral("Restore"), content);
        // Puts an effect on a child of the content, which then sits inside the effect the row
        // places on the content. Such nesting is the case being tested.
        auto* dim = new QGraphicsOpacityEffect(button);
        dim->setOpacity(0.55);
        button->setGraphicsEffect(dim);
        auto* row = new ZelmorRowCollapse(content, 36, fraction, &window);
        row->resize(240, row->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // repaint() paints before it returns, so any warning appears while this test is still
        // running.
        window.repaint();
        // When the row is whole its effect is switched off, so the content paints directly. At any
        // smaller fraction it must be on to make the row translucent.
        QCOMPARE(content->graphicsEffect()->isEnabled(), fraction < 1.0);
    }

    void rowCollapseAnimatesRemoval()
    {
        auto* content = new QWidget;
        content->setFixedHeight(36);
        ZelmorRowCollapse row(content, 36);
        bool removed = false;
        row.animateTo(0.0, ZelmorMotion::listChange(), [&] { removed = true; });
        // Right after the call the row must still be partly open: the removal is animated, and the
        // callback may come only at the end, when the height is 0.
        QVERIFY(row.fraction() > 0.0);
        QTRY_VERIFY(removed);
        QCOMPARE(row.height(), 0);
        // With reduce motion on, the final height is set and the callback is called before
        // animateTo() returns, so callers must be ready for their callback to run inside the call.
        setReduceMotion(true);
        bool inserted = false;
        row.animateTo(1.0, ZelmorMotion::listChange(), [&] { inserted = true; });
        QVERIFY(inserted);
        QCOMPARE(row.height(), 36);
    }

    void pendingPulse_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("pulses") << false;
        QTest::newRow("reduce motion holds still at full opacity") << true;
    }

    void pendingPulse()
    {
        QFETCH(bool, reduceMotion);
        setReduceMotion(reduceMotion);
        ZelmorPendingPulse pulse(new ZelmorText("Thinking"), 0.35);
        // Before it is shown, the pulse rests at the low opacity it was given, with reduce motion
        // on as well as off.
        QCOMPARE(pulse.currentOpacity(), 0.35);
        pulse.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pulse));
        // Pulsing is the state asked for and animating is whether something is actually moving.
        // Under reduce motion the first is true and the second false.
        QVERIFY(pulse.isPulsing());
        QCOMPARE(pulse.isAnimating(), !reduceMotion);
        if (reduceMotion) {
            QCOMPARE(pulse.currentOpacity(), 1.0);
            // Nothing is running that could move it later.
            QCoreApplication::processEvents();
            QVERIFY(!pulse.isAnimating());
            QCOMPARE(pulse.currentOpacity(), 1.0);
        } else {
            // Any value above 0.4 shows that the opacity has left its starting point of 0.35.
            QTRY_VERIFY(pulse.currentOpacity() > 0.4);
            // Turning reduce motion on mid-pulse stops it at full opacity.
            setReduceMotion(true);
            // Checked without waiting, so the widget must react to the setting inside the change
            // itself and not at the next step of its animation.
            QVERIFY(!pulse.isAnimating());
            QCOMPARE(pulse.currentOpacity(), 1.0);
        }
    }

    void glassSurface_data()
    {
        QTest::addColumn<bool>("reduceTransparency");
        QTest::addColumn<const ZelmorColor*>("fill");
        QTest::addColumn<const ZelmorColor*>("stroke");
        QTest::newRow("translucent") << false << &ZelmorPalette::glassFallbackFill()
                                     << &ZelmorPalette::glassFallbackStroke();
        QTest::newRow("reduce transparency is opaque")
            << true << &ZelmorPalette::surface() << &ZelmorPalette::borderStrong();
    }

    void glassSurface()
    {
        QFETCH(bool, reduceTransparency);
        QFETCH(const ZelmorColor*, fill);
        QFETCH(const ZelmorColor*, stroke);
        // Set before the surface is created, and reset by cleanup() for the tests that follow.
        ZelmorAppearance::shared().setReduceTransparency(reduceTransparency);
        Host host;
        auto* glass = zelmor::glassSurface(new ZelmorText("Panel"), 20);
        glass->setFixedSize(200, 100);
        host.add(glass);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(glass->currentFill(), fill->color());
        QCOMPARE(glass->currentStroke(), stroke->color());
        // Low in the 200 by 100 panel and centred, ten points above the bottom edge, so neither
        // the outline nor the rounded corners affect the sample.
        const QColor centre = pixelIn(&host, glass, QPoint(100, 90));
        const QColor expected
            = blendColors(ZelmorPalette::paneBackground().color(), QColor(fill->color().rgb()), fill->color().alphaF());
        // The expected colour uses the fill's own alpha, so for an opaque fill it is simply that
        // fill. A difference of 1 allows for rounding in the blend.
        QVERIFY2(qAbs(centre.red() - expected.red()) <= 1 && qAbs(centre.blue() - expected.blue()) <= 1,
            qPrintable(centre.name() + " vs " + expected.name()));
    }
    void glassSurfaceClipsItsContentToItsCorners()
    {
        // Fills its entire rectangle with red, corners included, so any part the surface does not
        // clip stands out against the host.
        class Opaque : public QWidget {
        protected:
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
        };
        Host host;
        auto* glass = zelmor::glassSurface(new Opaque, 20);
        glass->setFixedSize(200, 100);
        host.add(glass);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // One grab serves all the samples below, so they come from the same paint.
        const QImage image = host.grab().toImage();
        const QRgb red = QColor(Qt::red).rgb();
        auto at = [&](QPoint local) { return zelmor::testing::sampleAt(image, &host, glass, local); };
        // Inside: the content. In each corner, outside the rounding: the host.
        QCOMPARE(at(QPoint(100, 50)).rgb(), red);
        // Each point is one pixel in from a corner of the 200 by 100 surface; for example (198,
        // 98) is beside the last pixel (199, 99).
        for (const QPoint corner : { QPoint(1, 1), QPoint(198, 1), QPoint(1, 98), QPoint(198, 98) })
            QCOMPARE(at(corner).rgb(), ZelmorPalette::paneBackground().color().rgb());
        // The outline is drawn over the content, not under it.
        const QColor edge = at(QPoint(100, 0));
        QVERIFY2(edge.rgb() != red, qPrintable(edge.name()));
        // The outline is expected to be mixed over red with its own alpha. Had the content been
        // painted last, the pixel would be plain red, which the check before this one excludes.
        const QColor outlined = blendColors(QColor(red), QColor(ZelmorPalette::glassFallbackStroke().color().rgb()),
            ZelmorPalette::glassFallbackStroke().color().alphaF());
        QVERIFY2(qAbs(edge.red() - outlined.red()) <= 2 && qAbs(edge.blue() - outlined.blue()) <= 2,
            qPrintable(edge.name() + " vs " + outlined.name()));
    }
};

// The class carries Q_OBJECT inside a source file, so the generated moc code has to be included
// here, after the class is complete; without it the slots could not be found or linked.
ZELMOR_REGISTER_TEST(TestDesignControls)
#include "tst_DesignControls.moc"
