// Live indicators, the pinned tab strip, identity tiles with their pictures
// and the brand logo.

#include "FakeService.h"
#include "TestRegistry.h"
#include "design_system/BrandLogo.h"
#include "design_system/LiveIndicators.h"
#include "design_system/ZelmorIdentityImageLoader.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace zelmor;
using zelmor::test::FakeReply;
using zelmor::test::FakeService;

namespace {

// Serves "https://pictures.test/<path>" from the fake service, so that the
// loader sees https addresses while the bytes come from the loopback service.
class PictureNetwork : public QNetworkAccessManager {
public:
    // The service stays owned by the caller. The fixture passes its own member, which is destroyed
    // after the network that points at it.
    explicit PictureNetwork(FakeService* service)
        : m_service(service)
    { }
    // The addresses in the order the loader asked for them, as it wrote them. Tests use this to
    // prove which candidates were tried and which were turned down before any request.
    QStringList requested;

protected:
    // QNetworkAccessManager sends its get, post and similar calls through this hook, so overriding
    // it is enough to see and redirect a request. The base class still makes the reply, so status
    // codes, delays and aborts behave as with a real connection.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        // Noted before the rewrite below. Afterwards the list would hold loopback addresses and
        // the https comparisons in the tests would fail.
        requested.append(request.url().toString());
        // The request arrives const. The copy keeps its headers and attributes, and nothing but
        // the address changes.
        QNetworkRequest local = request;
        if (request.url().host() == QLatin1String("pictures.test"))
            local.setUrl(m_service->url(request.url().path()));
        return QNetworkAccessManager::createRequest(op, local, data);
    }

private:
    FakeService* m_service;
};

// Encodes a one-colour picture in memory, so a test can choose the exact size and later recognise
// the picture by its pixels.
QByteArray png(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array holds the whole file once save returns.
    // It has to be open for writing first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The bytes are not checked. A test can therefore label something that is no picture as image/png,
// as the row above the download cap does.
FakeReply pngReply(const QByteArray& bytes)
{
    return FakeReply::text(bytes, 200, "image/png");
}

// These enums are local to the test, so connectionStatus has to accept enum types that its own
// header does not declare. The enumerator names are what both sides share.
enum class Connection { offline, connecting, connected, reconnecting };
enum class Freshness { cached, synchronizing, live };

// A fixed-size tab for the strip.
QWidget* tab(int width)
{
    // Made without a parent, because the tests hand it straight to setTabs. The fixed width lets
    // the layout sums in the strip tests come out exact.
    auto* widget = new QWidget;
    widget->setFixedSize(width, 28);
    return widget;
}

} // namespace

// Qt Test keeps the values of a data row in QVariants, so a type used with addColumn and QFETCH
// has to be known to the meta-type system. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(Connection)
Q_DECLARE_METATYPE(zelmor::test::FakeReply)
Q_DECLARE_METATYPE(zelmor::LiveMotion)
Q_DECLARE_METATYPE(Freshness)

class TestIndicators : public QObject {
    Q_OBJECT

private:
    // Started once and shared by all tests; init clears its routes and its request log. It is
    // declared before the network so that it is destroyed after it.
    FakeService m_service;
    // Made anew for each test, so the list of requested addresses starts empty.
    std::unique_ptr<PictureNetwork> m_network;
    // A plain pointer that cleanup deletes by hand, because the loader must go before the network
    // it was given.
    ZelmorIdentityImageLoader* m_loader = nullptr;

private slots:
    void initTestCase()
    {
        // Several tests compare resolved colours, so the appearance must not depend on the desktop
        // the tests run on.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        // If the service cannot start, Qt Test runs none of the test functions, instead of letting
        // the picture tests fail one by one.
        QVERIFY(m_service.start());
    }

    // Runs before each test function and also before each data row, so a row never sees the routes
    // or requests of the one before.
    void init()
    {
        // Qt's word that a picture's reply reported two errors: it was
        // aborted with its error already on the way.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        m_service.clearRoutes();
        m_service.clearRequests();
        m_network = std::make_unique<PictureNetwork>(&m_service);
        // The test object is the parent, but cleanup normally deletes the loader long before that
        // parent goes.
        m_loader = new ZelmorIdentityImageLoader(this);
        m_loader->setNetworkAccessManager(m_network.get());
    }

    void cleanup()
    {
        // The loader goes first since it still refers to the network. Tiles live on the stack of
        // their test and are already gone by now.
        delete m_loader;
        m_loader = nullptr;
        m_network.reset();
    }

    // -- Live dot -----------------------------------------------------------

    void dotKeepsItsMotionWhenOnlyColourOrSizeChange_data()
    {
        QTest::addColumn<LiveMotion>("motion");
        QTest::newRow("beacon") << LiveMotion::beacon;
        QTest::newRow("breath") << LiveMotion::breath;
    }

    // The identity of the animation object together with its current time stands for "not
    // restarted": a restart would show as another pointer or as a time of 0.
    void dotKeepsItsMotionWhenOnlyColourOrSizeChange()
    {
        QFETCH(LiveMotion, motion);
        // The fields are motion, colour, size and whether the dot is active.
        LiveDot dot({ motion, ZelmorPalette::success(), 6, true });
        QVariantAnimation* animation = dot.animation();
        QVERIFY(animation); // the first update installs the motion
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // Moved by hand to a time that a restarted animation would not have. No event loop runs
        // before the checks, so the clock cannot move on from 400 by itself.
        animation->setCurrentTime(400);

        dot.setFields({ motion, ZelmorPalette::danger(), 10, true });
        QCOMPARE(dot.animation(), animation);
        QCOMPARE(animation->currentTime(), 400);
        // Setting equal fields again must change nothing either.
        dot.setFields(dot.fields());
        QCOMPARE(dot.animation(), animation);
        QCOMPARE(animation->currentTime(), 400);
        // The widget does follow the new size of 10, even though the motion went on. A fractional
        // frame side is rounded up so that the drawing is not cut off.
        QCOMPARE(dot.size(), QSize(qCeil(LiveDot::frameSide(motion, 10)), qCeil(LiveDot::frameSide(motion, 10))));
    }

    // Goes from active to still, back to active, and then to the other motion, checking the
    // animation after each step.
    void dotRestartsOnlyWhenMotionOrActivityChange()
    {
        LiveDot dot({ LiveMotion::beacon, ZelmorPalette::success(), 6, true });
        dot.animation()->setCurrentTime(300);

        dot.setFields({ LiveMotion::beacon, ZelmorPalette::success(), 6, false });
        // A still dot has no animation at all, so callers of animation() must expect null.
        QVERIFY(!dot.animation());
        // The frame can be read without an animation and then gives the resting values: no ring,
        // and the core at full scale and opacity.
        const LiveDot::Frame still = dot.currentFrame();
        QCOMPARE(still.ringOpacity, 0.0);
        QCOMPARE(still.coreScale, 1.0);
        QCOMPARE(still.coreOpacity, 1.0);
        QCOMPARE(still.coreColor.alphaF(), 0.82f); // the beacon core keeps its alpha when still

        dot.setFields({ LiveMotion::beacon, ZelmorPalette::success(), 6, true });
        QVERIFY(dot.animation());
        // The 300 ms reached before the pause are not resumed.
        QCOMPARE(dot.animation()->currentTime(), 0); // starts from the beginning

        // Kept for the comparison alone. The dot may have dropped this object after the change of
        // motion, so it must not be dereferenced.
        QVariantAnimation* beacon = dot.animation();
        dot.setFields({ LiveMotion::breath, ZelmorPalette::success(), 6, true });
        QVERIFY(dot.animation() && dot.animation() != beacon);
        QCOMPARE(dot.animation()->duration(), 1350);
    }

    // Times are in milliseconds. The end of a cycle is sampled one millisecond early: 1349 is the
    // last one inside a breath of 1350, and 675 is its midpoint, where the core is smallest and
    // faintest.
    void dotFrames_data()
    {
        QTest::addColumn<LiveMotion>("motion");
        QTest::addColumn<int>("time");
        QTest::addColumn<qreal>("ringScale");
        QTest::addColumn<qreal>("ringOpacity");
        QTest::addColumn<qreal>("ringWidth");
        QTest::addColumn<qreal>("coreScale");
        QTest::addColumn<qreal>("coreOpacity");

        QTest::newRow("beacon cycle start") << LiveMotion::beacon << 0 << 1.0 << 0.35 << 1.0 << 1.0 << 1.0;
        QTest::newRow("beacon cycle end") << LiveMotion::beacon << 1199 << 1.8 << 0.0 << 4.0 << 1.0 << 1.0;
        QTest::newRow("breath start") << LiveMotion::breath << 0 << 1.0 << 0.0 << 1.0 << 1.0 << 1.0;
        QTest::newRow("breath fully in at 0.675 s") << LiveMotion::breath << 675 << 1.0 << 0.0 << 1.0 << 0.74 << 0.4;
        QTest::newRow("breath back out") << LiveMotion::breath << 1349 << 1.0 << 0.0 << 1.0 << 1.0 << 1.0;
    }

    void dotFrames()
    {
        QFETCH(LiveMotion, motion);
        QFETCH(int, time);
        QFETCH(qreal, ringScale);
        QFETCH(qreal, ringOpacity);
        QFETCH(qreal, ringWidth);
        QFETCH(qreal, coreScale);
        QFETCH(qreal, coreOpacity);
        LiveDot dot({ motion, ZelmorColor(QColor("#3CCB8E")), 6, true });
        // Seeking replaces waiting. The frame is worked out from the animation's current time, so
        // the result does not depend on how fast the machine is.
        dot.animation()->setCurrentTime(time);
        const LiveDot::Frame frame = dot.currentFrame();
        // The tolerances absorb the missing last millisecond of a cycle. Ring width runs from 1 to
        // 4, a wider range than the others, and gets a little more room.
        QVERIFY(qAbs(frame.ringScale - ringScale) < 0.01);
        QVERIFY(qAbs(frame.ringOpacity - ringOpacity) < 0.01);
        QVERIFY(qAbs(frame.ringLineWidth - ringWidth) < 0.02);
        QVERIFY(qAbs(frame.coreScale - coreScale) < 0.01);
        QVERIFY(qAbs(frame.coreOpacity - coreOpacity) < 0.01);
        if (motion == LiveMotion::breath)
            QVERIFY(!frame.ringColor.isValid()); // a breathing dot never shows its ring
        else
            QCOMPARE(frame.coreColor.alphaF(), 0.82f);
    }

    // The palette colour is resolved when the frame is read: success gives #137A55 in light and
    // #3CCB8E in dark, from the same fields.
    void dotRecoloursWithTheAppearanceWithoutRestarting()
    {
        LiveDot dot({ LiveMotion::breath, ZelmorPalette::success(), 6, true });
        QVariantAnimation* animation = dot.animation();
        animation->setCurrentTime(200);
        QCOMPARE(dot.currentFrame().coreColor, QColor("#137A55"));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        QCOMPARE(dot.currentFrame().coreColor, QColor("#3CCB8E"));
        // The appearance is shared by the whole program, so it goes back to light for the tests
        // that follow. The checks below then cover both switches.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        QCOMPARE(dot.animation(), animation);
        QCOMPARE(animation->currentTime(), 200);
    }

    // -- Live sweep -----------------------------------------------------------

    void sweepRestartsOnlyWhenItsTravelChanges()
    {
        LiveSweep sweep(ZelmorPalette::accent(), 2.2);
        // Shown first, because Qt holds back resize events for a hidden widget and the checks
        // below expect the new width at once.
        sweep.show();
        // With no width the band still measures 1, so the travel is 1 and the value runs from -0.5
        // to 0.5 instead of standing on one point.
        sweep.resize(0, 10);
        QCOMPARE(sweep.bandWidth(), 1.0);
        QCOMPARE(sweep.travel(), 1.0);
        QCOMPARE(sweep.animation()->startValue().toReal(), -0.5);
        QCOMPARE(sweep.animation()->endValue().toReal(), 0.5);

        sweep.resize(100, 10);
        QVariantAnimation* animation = sweep.animation();
        QCOMPARE(sweep.travel(), 144.0);
        QCOMPARE(animation->startValue().toReal(), -22.0);
        QCOMPARE(animation->endValue().toReal(), 122.0);
        // The period is given in seconds and the animation counts milliseconds: 2.2 becomes 2200.
        QCOMPARE(animation->duration(), 2200);
        animation->setCurrentTime(700);

        // Same width: neither a new colour nor a new period restarts it.
        sweep.resize(100, 30);
        sweep.setColor(ZelmorPalette::danger());
        sweep.setSeconds(1.0);
        QCOMPARE(sweep.animation(), animation);
        QCOMPARE(animation->currentTime(), 700);
        // The new period of 1.0 s is kept for later. The running animation stays at 2200 until a
        // change of width replaces it.
        QCOMPARE(animation->duration(), 2200);

        // A new width restarts at the new period.
        sweep.resize(200, 30);
        QVERIFY(sweep.animation() != animation);
        QCOMPARE(sweep.animation()->duration(), 1000);
        // The travel grows in proportion to the width: 200 plus a band of 88 makes 288.
        QCOMPARE(sweep.travel(), 288.0);
        // The sweep lies over other content, so clicks have to pass through it.
        QVERIFY(sweep.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // -- Tab strip ------------------------------------------------------------

    void tabStripLayouts()
    {
        // As the sums below use them: a height of 40, an inset of 12 at both ends, 4 between
        // neighbours, 28 reserved for the controls until they are measured, and 10 in front of the
        // pinned controls.
        ZelmorPinnedTabStrip::Metrics metrics { 40, 12, 4, 28, 10, ZelmorPalette::windowBackground() };
        auto* add = new ZelmorTabStripAddButton("New chat", true);
        ZelmorPinnedTabStrip strip(metrics, add);
        strip.setTabs({ tab(100), tab(100) });
        strip.resize(600, 40);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));

        // Few tabs: the controls follow the last tab.
        QVERIFY(!strip.isScrolling());
        // The 204 is two tabs of 100 with a gap of 4. The total of 260 is far below the strip's
        // 600, so nothing has to scroll.
        QCOMPARE(strip.fittingWidth(), 12 + 204 + 4 + 28 + 12.0);
        const QList<QWidget*> tabs = strip.tabs();
        // Mapped to the strip because a tab may sit inside nested containers, where its own x
        // would mean something else.
        const int lastTabRight = tabs.last()->mapTo(&strip, QPoint(tabs.last()->width(), 0)).x();
        QCOMPARE(add->mapTo(&strip, QPoint(0, 0)).x(), lastTabRight + 4);
        QCOMPARE(strip.height(), 40);

        // Many tabs: they scroll under the pinned controls.
        strip.setTabs({ tab(100), tab(100), tab(100), tab(100), tab(100), tab(100) });
        // The change of layout may arrive with a later event, so the check is repeated until it
        // holds.
        QTRY_VERIFY(strip.isScrolling());
        // The controls now stand against the right inset at 560, wherever the tabs are scrolled.
        QCOMPARE(add->mapTo(&strip, QPoint(0, 0)).x(), 600 - 12 - 28);
        QCOMPARE(strip.measuredTrailingWidth().value_or(0), 28.0);
        // The trailing area starts 10 before the controls, at 550. The part to its left is what
        // the tabs can use.
        QCOMPARE(strip.trailingAreaLeft(), 600 - (10 + 28 + 12.0));
        // The first value is the leading edge and the second the trailing one. Each is true while
        // tabs are hidden on that side.
        QCOMPARE(strip.edges(), (ZelmorPinnedTabStrip::Edges { false, true }));

        QScrollBar* bar = strip.scroller()->horizontalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(strip.edges(), (ZelmorPinnedTabStrip::Edges { true, false }));
        bar->setValue(bar->maximum() / 2);
        QCOMPARE(strip.edges(), (ZelmorPinnedTabStrip::Edges { true, true }));
        // Scrolled to its end, the last tab stops an inset before the trailing area.
        bar->setValue(bar->maximum());
        const QWidget* last = strip.tabs().last();
        const int right = last->mapTo(&strip, QPoint(last->width(), 0)).x();
        // That is 550 - 12 = 538. Without the inset the last tab would touch the pinned controls.
        QCOMPARE(right, qRound(strip.trailingAreaLeft()) - 12);

        // A tab asked for is brought to the middle of the free part.
        bar->setValue(0);
        QWidget* fifth = strip.tabs().at(4);
        strip.scrollToTab(fifth);
        const int middle = fifth->mapTo(&strip, QPoint(fifth->width() / 2, 0)).x();
        // The aim is 275, the middle of the free 550, with a point of leeway for rounding. Near
        // the end the bar may reach its maximum first, and then the tab stays right of the middle,
        // which is accepted too.
        QVERIFY2(std::abs(middle - int(strip.trailingAreaLeft()) / 2) <= 1 || bar->value() == bar->maximum(),
            qPrintable(QString::number(middle)));
        QVERIFY(bar->value() > 0);
        strip.scrollToTab(strip.tabs().first());
        // The first tab cannot be centred, since that would need a negative offset. The bar stops
        // at 0.
        QCOMPARE(bar->value(), 0);

        // Growing until everything fits brings the fitting layout back.
        strip.resize(1000, 40);
        QTRY_VERIFY(!strip.isScrolling());
    }

    // With 500 of content and 300 visible, the offset runs from 0 to 200. A side counts as hidden
    // once more than one point lies beyond it, so 199 already counts as the end and 1.5 already as
    // scrolled.
    void tabStripEdges_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<qreal>("content");
        QTest::addColumn<qreal>("visible");
        QTest::addColumn<bool>("leading");
        QTest::addColumn<bool>("trailing");
        QTest::newRow("at the start") << 0.0 << 500.0 << 300.0 << false << true;
        QTest::newRow("an offset of one point is not scrolled") << 1.0 << 500.0 << 300.0 << false << true;
        QTest::newRow("an offset past one point is scrolled") << 1.5 << 500.0 << 300.0 << true << true;
        QTest::newRow("one point from the end counts as the end") << 199.0 << 500.0 << 300.0 << true << false;
        QTest::newRow("at the end") << 200.0 << 500.0 << 300.0 << true << false;
    }

    void tabStripEdges()
    {
        QFETCH(qreal, offset);
        QFETCH(qreal, content);
        QFETCH(qreal, visible);
        QFETCH(bool, leading);
        QFETCH(bool, trailing);
        const auto edges = ZelmorPinnedTabStrip::computeEdges(offset, 0, content, 0, visible);
        QCOMPARE(edges.leading, leading);
        QCOMPARE(edges.trailing, trailing);
    }

    // Controls that have no width yet must not let the tabs run beneath them, so the strip holds
    // the estimate of 50 free until a real width is known.
    void tabStripReservesTheEstimateUntilMeasured()
    {
        ZelmorPinnedTabStrip::Metrics metrics { 40, 12, 4, 50, 10, ZelmorPalette::windowBackground() };
        auto* hidden = new QWidget;
        hidden->setFixedSize(0, 0);
        ZelmorPinnedTabStrip strip(metrics, hidden);
        // Two tabs of 300 are wider than the strip's 400 in any case, which forces the scrolling
        // layout.
        strip.setTabs({ tab(300), tab(300) });
        strip.resize(400, 40);
        strip.show();
        QVERIFY(strip.isScrolling());
        // The optional stays empty; it does not hold 0. Callers have to fall back to the reserved
        // width, as the next check does.
        QVERIFY(!strip.measuredTrailingWidth()); // a zero width is ignored
        QCOMPARE(strip.reservedTrailingWidth(), 50.0);
    }

    void tabButtons()
    {
        int clicks = 0;
        QWidget host;
        host.resize(200, 60);
        auto* under = new QPushButton(&host);
        // The same rectangle as the close button, so the hit test alone decides which of the two
        // receives a click.
        under->setGeometry(0, 0, 40, 28);
        connect(under, &QPushButton::clicked, this, [&] { ++clicks; });
        // Created after the button below it, and a later sibling is stacked on top. If the order
        // were swapped, the close button would not be hit even when shown.
        auto* close = new ZelmorTabCloseButton("Close chat", false, 40, &host);
        close->move(0, 0);
        int closed = 0;
        connect(close, &QAbstractButton::clicked, this, [&] { ++closed; });
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(close->size(), QSize(40, 28));
        // Clicks go to whatever widget the pointer hits, as a real click would.
        auto clickAt = [&host](QPoint pos) {
            // childAt passes over widgets that are hidden or transparent for the mouse. Sending
            // the click straight to the close button would skip exactly the behaviour tested here.
            QWidget* target = host.childAt(pos);
            QVERIFY(target);
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, pos));
        };
        // Hidden: clicks pass through to what lies below and it is not announced.
        clickAt(QPoint(20, 14));
        QCOMPARE(clicks, 1);
        QCOMPARE(closed, 0);
        QVERIFY(close->accessibleName().isEmpty());
        // Shown in place: same geometry, takes the click.
        close->setShown(true);
        // Appearing must not move or resize anything, or the tab's title would jump under the
        // pointer.
        QCOMPARE(close->geometry(), QRect(0, 0, 40, 28));
        clickAt(QPoint(20, 14));
        QCOMPARE(closed, 1);
        QCOMPARE(close->accessibleName(), QString("Close chat"));

        // A label from outside that looks like markup shows literally.
        ZelmorTabCloseButton markup("Close <b>Fix</b> &amp; ship", true, 28);
        QTextDocument shown;
        // Rendering the tool tip as rich text and reading it back shows what the user would see.
        // The label even contains "&amp;", which must come out as those five characters and not as
        // a single ampersand.
        shown.setHtml(markup.toolTip());
        // Qt decides from the text whether a tool tip is markup. Were this one taken as plain
        // text, its escapes would be visible to the user.
        QVERIFY(Qt::mightBeRichText(markup.toolTip()));
        QCOMPARE(shown.toPlainText(), QString("Close <b>Fix</b> &amp; ship"));

        ZelmorTabStripAddButton add("New chat", false);
        // The second argument disables the button, and it then draws in the tertiary text colour.
        QCOMPARE(add.foreground(), ZelmorPalette::textTertiary().color());
        QVERIFY(!add.isEnabled());
        QCOMPARE(add.toolTip(), QString("New chat"));
    }

    // -- Identity tile ------------------------------------------------------

    void monogram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("leading spaces are skipped") << "  acme"
                                                    << "A";
        QTest::newRow("a digit counts") << "42 labs"
                                        << "4";
        QTest::newRow("punctuation only") << "--!?"
                                          << "#";
        QTest::newRow("empty") << ""
                               << "#";
        // The "e" and its accent are two code units but one character to the reader. Taking just
        // the first unit would lose the accent.
        QTest::newRow("a letter with a combining mark stays whole")
            << QString::fromUtf8("e\u0301tude") << QString::fromUtf8("E\u0301");
    }

    void monogram()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(ZelmorIdentityTile::monogram(name), letter);
    }

    // The rows fit simple shares with a floor: a radius of 0.17 of the size but at least 4, a
    // letter of half the size but at least 8, and a status dot of 0.34 but at least 6. The offset
    // is 0.32 of the dot. At size 12 the dot would be 4.08, so it becomes 6 and the offset 1.92. A
    // circular tile has half its size as radius.
    void tileGeometry_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<bool>("circular");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("letter");
        QTest::addColumn<qreal>("dot");
        QTest::addColumn<qreal>("offset");
        QTest::newRow("size 12") << 12.0 << false << 4.0 << 8.0 << 6.0 << 1.92;
        QTest::newRow("size 20") << 20.0 << false << 4.0 << 10.0 << 6.8 << 2.176;
        QTest::newRow("size 40") << 40.0 << false << 6.8 << 20.0 << 13.6 << 4.352;
        QTest::newRow("circular 40") << 40.0 << true << 20.0 << 20.0 << 13.6 << 4.352;
    }

    void tileGeometry()
    {
        QFETCH(qreal, size);
        QFETCH(bool, circular);
        QFETCH(qreal, radius);
        QFETCH(qreal, letter);
        QFETCH(qreal, dot);
        QFETCH(qreal, offset);
        QCOMPARE(ZelmorIdentityTile::cornerRadius(size, circular), radius);
        QCOMPARE(ZelmorIdentityTile::letterPointSize(size), letter);
        QVERIFY(qFuzzyCompare(ZelmorIdentityTile::statusDiameter(size), dot));
        QVERIFY(qFuzzyCompare(ZelmorIdentityTile::statusOffset(size), offset));
    }

    // Offline is a danger while the data counts as live. With cached or synchronizing data it is a
    // warning about saved data. While connecting, cached data turns the label into "Syncing".
    void connectionStatus_data()
    {
        QTest::addColumn<Connection>("connection");
        QTest::addColumn<Freshness>("freshness");
        QTest::addColumn<QString>("label"); // "" : no status
        QTest::addColumn<QString>("shortLabel");
        QTest::addColumn<bool>("danger");

        QTest::newRow("offline, live") << Connection::offline << Freshness::live << "Offline"
                                       << "Offline" << true;
        QTest::newRow("offline, cached") << Connection::offline << Freshness::cached << "Showing saved data"
                                         << "Saved" << false;
        QTest::newRow("offline, synchronizing")
            << Connection::offline << Freshness::synchronizing << "Showing saved data"
            << "Saved" << false;
        QTest::newRow("connecting, live") << Connection::connecting << Freshness::live << "Connecting"
                                          << "Connecting" << false;
        QTest::newRow("connecting, cached") << Connection::connecting << Freshness::cached << "Syncing"
                                            << "Syncing" << false;
        QTest::newRow("connected") << Connection::connected << Freshness::cached << ""
                                   << "" << false;
        QTest::newRow("reconnecting") << Connection::reconnecting << Freshness::live << "Reconnecting"
                                      << "Connecting" << false;
    }

    void connectionStatus()
    {
        QFETCH(Connection, connection);
        QFETCH(Freshness, freshness);
        QFETCH(QString, label);
        QFETCH(QString, shortLabel);
        QFETCH(bool, danger);
        const auto status = ZelmorIdentityStatus::connectionStatus(connection, freshness);
        // The connected row expects no status at all, which is different from a status with an
        // empty label.
        QCOMPARE(status.has_value(), !label.isEmpty());
        // Nothing is left to compare, and reading an empty optional would be undefined.
        if (!status)
            return;
        QCOMPARE(status->label, label);
        QCOMPARE(status->shortLabel, shortLabel);
        QCOMPARE(status->color, danger ? ZelmorPalette::statusDanger() : ZelmorPalette::statusWarning());
    }

    // A tile walks through its candidates, the single picture address first and then avatarUrls,
    // and moves on when one fails. candidateIndex tells which one it has reached.
    void tileTriesCandidatesInOrder()
    {
        m_service.route("GET", "/broken.png", FakeReply::text("not found", 404));
        m_service.route("GET", "/avatar.png", pngReply(png(8, 8)));
        ZelmorIdentityTile tile({ "Ann", 24, std::nullopt, std::nullopt, QString("https://pictures.test/broken.png"),
            { "not a url ::", "https://pictures.test/avatar.png" }, false });
        tile.setImageLoader(m_loader);
        // The string that does not parse is left out.
        QCOMPARE(tile.candidates().size(), 2);
        QTRY_VERIFY(tile.picture().has_value());
        // The 404 moved the tile from candidate 0 to 1.
        QCOMPARE(tile.candidateIndex(), 1);
        QCOMPARE(m_network->requested,
            (QStringList { "https://pictures.test/broken.png", "https://pictures.test/avatar.png" }));

        // A new candidate list starts again at the first one.
        m_service.route("GET", "/other.png", pngReply(png(4, 4, Qt::blue)));
        auto fields = tile.fields();
        // The broken first address stays in the fields, so the new walk has to fail on it again
        // before it reaches the blue picture at index 1.
        fields.avatarUrls = { "https://pictures.test/other.png" };
        tile.setFields(fields);
        // Checked before the event loop runs, so no reply can have arrived yet. The old picture
        // must already be gone, or it would stand for the wrong list.
        QCOMPARE(tile.candidateIndex(), 0);
        QVERIFY(!tile.picture());
        QTRY_VERIFY(tile.picture().has_value());
        QCOMPARE(tile.candidateIndex(), 1);
        // The first picture was red, so blue proves that the new one is shown.
        QCOMPARE(tile.picture()->pixelColor(0, 0), QColor(Qt::blue));
    }

    void tileRefusesUnsafePictures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("requested");

        // One byte over the cap, the smallest body that has to be refused.
        const QByteArray big(int(ZelmorIdentityImageLoader::maxDownloadBytes) + 1, 'x');
        QTest::newRow("plain http is never requested")
            << "http://pictures.test/pic.png" << pngReply(png(4, 4)) << false;
        QTest::newRow("a data address is never requested")
            << "data:image/png;base64,AAAA" << pngReply(png(4, 4)) << false;
        QTest::newRow("more bytes than the cap") << "https://pictures.test/pic.png" << pngReply(big) << true;
        QTest::newRow("an error reply with more bytes than the cap")
            << "https://pictures.test/pic.png" << FakeReply::text(big, 500) << true;
        // A single side over the limit is enough, and a height of 1 keeps the test picture small.
        QTest::newRow("a picture larger than the decoding limit")
            << "https://pictures.test/pic.png" << pngReply(png(ZelmorIdentityImageLoader::maxDecodedSide + 1, 1))
            << true;
        QTest::newRow("bytes that are not a picture")
            << "https://pictures.test/pic.png" << FakeReply::text("<html>", 200, "text/html") << true;
        // The answer itself would be a valid picture. It comes after 2000 ms, while the loader is
        // told to wait 150.
        QTest::newRow("no answer within the time-out")
            << "https://pictures.test/pic.png" << pngReply(png(4, 4)).withDelay(2000) << true;
    }

    void tileRefusesUnsafePictures()
    {
        QFETCH(QString, url);
        QFETCH(FakeReply, reply);
        QFETCH(bool, requested);
        m_service.route("GET", "/pic.png", reply);
        m_loader->setTimeoutMs(150);
        ZelmorIdentityTile tile({ "Ann", 24, std::nullopt, std::nullopt, url, {}, false });
        tile.setImageLoader(m_loader);
        // There is one candidate, so index 1 means that the list is used up. This holds for
        // refused addresses as well as for failed downloads.
        QTRY_COMPARE(tile.candidateIndex(), 1); // the candidate failed, the letter stays
        QVERIFY(!tile.picture());
        // Tells the two kinds of refusal apart: a bad scheme is turned down before the network is
        // asked, while the other rows fail on the reply.
        QCOMPARE(!m_network->requested.isEmpty(), requested);
    }

    void decodedPicturesAreStoredSmall()
    {
        const auto image = ZelmorIdentityImageLoader::decode(png(1024, 512));
        QVERIFY(image);
        // The longer side comes down to 256 and the shape is kept: 1024 by 512 is divided by 4.
        QCOMPARE(image->size(), QSize(256, 128));
    }

    // -- Brand logo -----------------------------------------------------------

    void brandLogo_data()
    {
        QTest::addColumn<qreal>("markSize");
        QTest::addColumn<qreal>("spacing");
        QTest::addColumn<qreal>("wordmark");
        QTest::newRow("mark 10") << 10.0 << 7.0 << 14.0;
        QTest::newRow("mark 40") << 40.0 << 15.2 << 31.2;
    }

    void brandLogo()
    {
        QFETCH(qreal, markSize);
        QFETCH(qreal, spacing);
        QFETCH(qreal, wordmark);
        BrandLogo logo(markSize, true);
        QVERIFY(qFuzzyCompare(logo.spacing(), spacing));
        QVERIFY(qFuzzyCompare(logo.wordmarkSize(), wordmark));
        QCOMPARE(logo.accessibleName(), QString("Zelmor"));
        BrandLogo markOnly(markSize, false);
        // Without the wordmark neither spacing nor text adds to the size, and a square of the mark
        // is left.
        QCOMPARE(markOnly.sizeHint(), QSize(qCeil(markSize), qCeil(markSize)));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for the slots to be found.
ZELMOR_REGISTER_TEST(TestIndicators)
#include "tst_Indicators.moc"
