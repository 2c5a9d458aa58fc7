/*
 * Checks the design system's colours, appearance choice, motion, symbols, panel and text painting,
 * and fonts against literal expected values or a plainer reference drawing. Most checks are table
 * driven: a function ending in _data fills rows, and its namesake fetches one row at a time. The
 * appearance checks go through one shared appearance object, which reads settings from an
 * in-memory store and otherwise follows the application palette. Both outlive a single check, so
 * the settings are cleared before each run, and a test that changes the palette, the reduced
 * motion flag or the text scale sets it back at its end.
 */
#include "DesignTestTypes.h"
// Palette, appearance rule, motion tokens, fonts and symbol resources.

#include "TestDoubles.h"
#include "TestRegistry.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QVariantAnimation>
#include <QWidget>

using namespace zelmor;

namespace {

// Builds an expected colour from "#RRGGBB" text and a separate opacity. QColor keeps 16 bits per
// channel, so 0.28 reads back as 0.28 to three decimals, which the opacity comparisons below
// depend on.
QColor hex(const char* text, qreal alpha = 1.0)
{
    QColor c(QString::fromLatin1(text));
    c.setAlphaF(float(alpha));
    return c;
}

// A rounded panel drawn as one antialiased shape: the look the panel painter
// must keep, whichever way it draws.
QImage panelAsOneShape(QImage canvas, const QTransform& transform, const QRect& clip, const QRect& bounds, qreal radius,
    const QColor& fill, const QColor& border)
{
    // The canvas came in by value, so painting detaches this copy and the caller's image stays as
    // the untouched background for the second drawing.
    QPainter painter(&canvas);
    painter.setTransform(transform);
    // A null rectangle stands for no clip. The clip is set after the transform, so it is read in
    // the panel's own coordinates, in the same order as in the drawing it is compared with.
    if (!clip.isNull())
        painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(bounds), radius, radius);
    painter.fillPath(shape, fill);
    QPainterPath outline;
    // A pen one unit wide is centred on its path, so insetting by half a unit keeps the border
    // inside the bounds. For x 4 and width 280 the outline runs from 4.5 to 283.5 and the stroke
    // covers 4 to 5 and 283 to 284. The radius shrinks by the same half, which keeps both curves
    // concentric.
    outline.addRoundedRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.strokePath(outline, QPen(border, 1.0));
    // Ends painting before the image is handed back, so no painter is still active on it.
    painter.end();
    return canvas;
}

// Counts paint events, to show that already shown widgets are repainted.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    // Only counts. A test compares the number with a snapshot taken earlier, since the total
    // depends on how often the platform asks for a paint.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

// Qt Test calls init() before each data row as well as before each plain test, so every row starts
// with no stored settings.
class TestDesignFoundation : public QObject {
    Q_OBJECT

private:
    // The shared appearance object is given a pointer to this store, so the store has to stay
    // alive until cleanupTestCase() detaches it.
    test::MemoryDefaultsStore m_store;

    // Clears the three keys first and attaches the store afterwards, so the appearance object is
    // handed a store that holds none of these settings.
    void resetAppearance()
    {
        m_store.remove(ZelmorAppearance::appearanceKey);
        m_store.remove(ZelmorAppearance::reduceMotionKey);
        m_store.remove(ZelmorAppearance::reduceTransparencyKey);
        ZelmorAppearance::shared().setDefaultsStore(&m_store);
    }

private slots:
    // Sets a light system palette as the baseline. A QPalette built from one colour uses it for
    // the window role too, which is how the tests below imitate a light or dark system.
    void initTestCase() { QApplication::setPalette(QPalette(QColor("#F0F0F0"))); }
    void init() { resetAppearance(); }
    // The appearance object outlives this test object, so it must let go of the member store
    // before that is destroyed.
    void cleanupTestCase() { ZelmorAppearance::shared().setDefaultsStore(nullptr); }

    void tokenValues_data()
    {
        // Rows hold the address of a token rather than a copy. The palette accessors must
        // therefore return references to objects that still exist when the row is run.
        QTest::addColumn<const ZelmorColor*>("token");
        QTest::addColumn<QColor>("dark");
        QTest::addColumn<QColor>("light");

        QTest::newRow("windowBackground") << &ZelmorPalette::windowBackground() << hex("#0C0D0C") << hex("#F5F6F8");
        QTest::newRow("surface") << &ZelmorPalette::surface() << hex("#121413") << hex("#FFFFFF");
        QTest::newRow("hoverFill") << &ZelmorPalette::hoverFill() << hex("#191B1A") << hex("#ECEFF3");
        QTest::newRow("selectedFill") << &ZelmorPalette::selectedFill() << hex("#222524") << hex("#E1E5EA");
        QTest::newRow("onPrimaryFill") << &ZelmorPalette::onPrimaryFill() << hex("#121413") << hex("#F5F6F8");
        QTest::newRow("foregroundTertiary") << &ZelmorPalette::foregroundTertiary() << hex("#7D8693") << hex("#5F6976");
        QTest::newRow("accent") << &ZelmorPalette::accent() << hex("#8AB4F8") << hex("#2F66C5");
        QTest::newRow("switchThumbOn") << &ZelmorPalette::switchThumbOn() << hex("#08111F") << hex("#FFFFFF");
        QTest::newRow("warningBackground") << &ZelmorPalette::warningBackground() << hex("#2B261C") << hex("#F5F0E7");
        // Both appearances share one amber and differ only in opacity, 0.28 against 0.35.
        QTest::newRow("findHighlight keeps full amber in light")
            << &ZelmorPalette::findHighlight() << hex("#F2B84B", 0.28) << hex("#F2B84B", 0.35);
        QTest::newRow("shadowStrong") << &ZelmorPalette::shadowStrong() << hex("#000000", 0.42) << hex("#141C26", 0.16);
        QTest::newRow("scrim same in both") << &ZelmorPalette::scrim() << hex("#040609", 0.62) << hex("#040609", 0.62);
        QTest::newRow("scrimOpaque") << &ZelmorPalette::scrimOpaque() << hex("#040609", 0.9) << hex("#040609", 0.9);
        QTest::newRow("border is ink at 6%")
            << &ZelmorPalette::border() << hex("#E0E5ED", 0.06) << hex("#17202A", 0.06);
        QTest::newRow("borderStrong is ink at 12%")
            << &ZelmorPalette::borderStrong() << hex("#E0E5ED", 0.12) << hex("#17202A", 0.12);
        QTest::newRow("glassFallbackFill")
            << &ZelmorPalette::glassFallbackFill() << hex("#121413", 0.78) << hex("#FFFFFF", 0.78);
        QTest::newRow("glassFallbackStroke")
            << &ZelmorPalette::glassFallbackStroke() << hex("#E0E5ED", 0.1) << hex("#17202A", 0.1);
        QTest::newRow("divider is border") << &ZelmorPalette::divider() << hex("#E0E5ED", 0.06) << hex("#17202A", 0.06);
        QTest::newRow("textSecondary") << &ZelmorPalette::textSecondary() << hex("#A6ADB8") << hex("#555E6B");
        QTest::newRow("diffDeletion is danger") << &ZelmorPalette::diffDeletion() << hex("#F06A72") << hex("#B93845");
    }

    void tokenValues()
    {
        QFETCH(const ZelmorColor*, token);
        QFETCH(QColor, dark);
        QFETCH(QColor, light);
        const QColor d = token->resolve(Appearance::dark);
        const QColor l = token->resolve(Appearance::light);
        // rgb() leaves the opacity out, so a wrong opacity can only show up in the two checks that
        // follow.
        QCOMPARE(d.rgb(), dark.rgb());
        QCOMPARE(l.rgb(), light.rgb());
        // Opacity is compared in thousandths, which is finer than 8 bits can hold. An expected
        // 0.28 gives 280, while 71/255, the nearest 8-bit value, would give 278 and fail.
        QCOMPARE(qRound(d.alphaF() * 1000), qRound(dark.alphaF() * 1000));
        QCOMPARE(qRound(l.alphaF() * 1000), qRound(light.alphaF() * 1000));
        // With no appearance given, a token has to resolve to its light colour.
        QCOMPARE(token->resolve(std::nullopt), token->resolve(Appearance::light));
    }

    void aliasesShareTheirBase_data()
    {
        QTest::addColumn<const ZelmorColor*>("alias");
        QTest::addColumn<const ZelmorColor*>("base");
        QTest::newRow("paneBackground") << &ZelmorPalette::paneBackground() << &ZelmorPalette::windowBackground();
        QTest::newRow("chipFill") << &ZelmorPalette::chipFill() << &ZelmorPalette::selectedFill();
        QTest::newRow("divider") << &ZelmorPalette::divider() << &ZelmorPalette::border();
        QTest::newRow("textPrimary") << &ZelmorPalette::textPrimary() << &ZelmorPalette::foreground();
        QTest::newRow("textTertiary") << &ZelmorPalette::textTertiary() << &ZelmorPalette::foregroundTertiary();
        QTest::newRow("statusWarning") << &ZelmorPalette::statusWarning() << &ZelmorPalette::warning();
        QTest::newRow("diffAddition") << &ZelmorPalette::diffAddition() << &ZelmorPalette::success();
        QTest::newRow("primaryFill matches foreground")
            << &ZelmorPalette::primaryFill() << &ZelmorPalette::foreground();
    }

    void aliasesShareTheirBase()
    {
        QFETCH(const ZelmorColor*, alias);
        QFETCH(const ZelmorColor*, base);
        // Compares the tokens themselves instead of one resolved colour, so the result does not
        // depend on the appearance in force.
        QCOMPARE(*alias, *base);
    }

    void fixedProviderColoursAreExactComponents()
    {
        for (auto appearance : { Appearance::dark, Appearance::light }) {
            const QColor claude = ZelmorPalette::providerClaude().resolve(appearance);
            // The tolerance is tighter than an 8-bit step of about 0.0039. A red of 0.79 rounded
            // to 201/255 is 0.7882, off by 0.0018, and would fail, so the components have to be
            // kept as fractions.
            QVERIFY(qAbs(claude.redF() - 0.79) < 1e-3 && qAbs(claude.greenF() - 0.42) < 1e-3
                && qAbs(claude.blueF() - 0.25) < 1e-3);
            const QColor other = ZelmorPalette::providerDefault().resolve(appearance);
            QVERIFY(qAbs(other.redF() - 0.29) < 1e-3 && qAbs(other.greenF() - 0.49) < 1e-3
                && qAbs(other.blueF() - 0.91) < 1e-3);
        }
    }

    void dynamicColorMatchesSuccess()
    {
        // The dark value comes first and the light one second, and the two opacities follow in the
        // same order.
        const ZelmorColor built = ZelmorPalette::dynamicColor(0x3CCB8E, 0x137A55, 1, 1);
        QCOMPARE(built, ZelmorPalette::success());
        const ZelmorColor faded = ZelmorPalette::dynamicColor(0x112233, 0x445566, 0.5, 0.25);
        QCOMPARE(faded.resolve(Appearance::dark).rgb(), hex("#112233").rgb());
        // The fourth argument is the light opacity: 0.25 becomes 25 here, where swapped opacities
        // would give 50.
        QCOMPARE(qRound(faded.resolve(Appearance::light).alphaF() * 100), 25);
    }

    void appearanceRule_data()
    {
        // An invalid QVariant means that nothing is written to the store, which differs from
        // storing a value the rule does not know.
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QColor>("systemWindow");
        QTest::addColumn<Appearance>("expected");
        QTest::newRow("no setting, light system") << QVariant() << hex("#EFEFEF") << Appearance::light;
        QTest::newRow("no setting, dark system") << QVariant() << hex("#202020") << Appearance::dark;
        QTest::newRow("dark setting wins over light system") << QVariant("dark") << hex("#EFEFEF") << Appearance::dark;
        QTest::newRow("light setting wins over dark system")
            << QVariant("light") << hex("#202020") << Appearance::light;
        // A stored value that is neither "dark" nor "light" counts as no setting, so the dark
        // window colour decides.
        QTest::newRow("unknown setting follows system") << QVariant("sepia") << hex("#202020") << Appearance::dark;
    }

    void appearanceRule()
    {
        QFETCH(QVariant, setting);
        QFETCH(QColor, systemWindow);
        QFETCH(Appearance, expected);
        if (setting.isValid())
            m_store.setValue(ZelmorAppearance::appearanceKey, setting);
        QApplication::setPalette(QPalette(systemWindow));
        // The setting went straight into the store, past the appearance object's own setter, so it
        // has to be told to read again before the result is checked.
        ZelmorAppearance::shared().refresh();
        QCOMPARE(ZelmorAppearance::shared().appearance(), expected);
        // Puts the light baseline back, because the palette belongs to the application and init()
        // does not reset it.
        QApplication::setPalette(QPalette(QColor("#F0F0F0")));
    }

    void systemPaletteChangeRecoloursShownWidgets()
    {
        PaintCounter widget;
        widget.resize(20, 20);
        widget.show();
        // The widget has to be on screen before its paints are counted, otherwise there would be
        // no shown widget to repaint.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(ZelmorPalette::windowBackground().color().rgb(), hex("#F5F6F8").rgb());
        QSignalSpy changed(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged);
        const int before = widget.paints;

        QApplication::setPalette(QPalette(QColor("#1E1E1E")));
        // No event loop runs between the palette change and this check, so the change has to be
        // noticed within setPalette() and announced exactly once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ZelmorPalette::windowBackground().color().rgb(), hex("#0C0D0C").rgb());
        QCOMPARE(ZelmorPalette::textPrimary().color().rgb(), hex("#F0F2F5").rgb());
        // Repaints arrive through the event loop, so this waits for the count to pass the snapshot
        // instead of reading it at once.
        QTRY_VERIFY(widget.paints > before);

        QApplication::setPalette(QPalette(QColor("#F0F0F0")));
        QCOMPARE(ZelmorAppearance::shared().appearance(), Appearance::light);
    }

    void windowPaletteFollowsTheAppearance()
    {
        QWidget window;
        auto& appearance = ZelmorAppearance::shared();
        // Called once only. The later palette checks show that the window keeps following the
        // appearance without being applied again.
        appearance.applyTo(&window);
        QCOMPARE(window.palette().color(QPalette::Window).rgb(), hex("#F5F6F8").rgb());
        QCOMPARE(window.palette().color(QPalette::Text).rgb(), hex("#171A1F").rgb());
        const QColor systemWindow = QApplication::palette().color(QPalette::Window);

        appearance.setAppearanceSetting(Appearance::dark);
        QCOMPARE(window.palette().color(QPalette::Window).rgb(), hex("#0C0D0C").rgb());
        QCOMPARE(window.palette().color(QPalette::Base).rgb(), hex("#121413").rgb());
        QCOMPARE(window.palette().color(QPalette::Text).rgb(), hex("#F0F2F5").rgb());
        // The application palette stays the system's, so that the rule can
        // still read it once the setting is removed.
        QCOMPARE(QApplication::palette().color(QPalette::Window), systemWindow);
        // Removing the setting hands the choice back to the system palette, which is still the
        // light baseline, so the window returns to its light colours.
        appearance.setAppearanceSetting(std::nullopt);
        QCOMPARE(appearance.appearance(), Appearance::light);
        QCOMPARE(window.palette().color(QPalette::Window).rgb(), hex("#F5F6F8").rgb());
    }

    void settingIsWrittenAndRead()
    {
        auto& appearance = ZelmorAppearance::shared();
        appearance.setAppearanceSetting(Appearance::dark);
        // The store holds the appearance as the text "dark", the same form that the rule test
        // writes by hand.
        QCOMPARE(m_store.stringValue(ZelmorAppearance::appearanceKey), QStringLiteral("dark"));
        QVERIFY(appearance.isDark());
        appearance.setAppearanceSetting(std::nullopt);
        // Clearing the setting removes the key altogether, so the store does not keep an empty or
        // default value in its place.
        QVERIFY(!m_store.contains(ZelmorAppearance::appearanceKey));
        QVERIFY(!appearance.isDark());

        QVERIFY(!appearance.reduceMotion());
        QVERIFY(!appearance.reduceTransparency());
        m_store.setValue(ZelmorAppearance::reduceMotionKey, true);
        m_store.setValue(ZelmorAppearance::reduceTransparencyKey, true);
        // Both flags were written behind the appearance object's back and are only expected to
        // show after this call.
        appearance.refresh();
        QVERIFY(appearance.reduceMotion());
        QVERIFY(appearance.reduceTransparency());
    }

    void motionTokens_data()
    {
        QTest::addColumn<const ZelmorAnimation*>("token");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("repeats");
        // A linear curve would give 0.25 here. The value 0.3782 means a fast start that slows
        // down, and 0.1292 a slow start, so one sample tells the two kinds of curve apart.
        QTest::addColumn<qreal>("atQuarter"); // eased progress at 25 % of the time
        QTest::newRow("hover") << &ZelmorMotion::hover() << 80 << false << 0.3782;
        QTest::newRow("press") << &ZelmorMotion::press() << 80 << false << 0.3782;
        QTest::newRow("quick") << &ZelmorMotion::quick() << 100 << false << 0.3782;
        QTest::newRow("activity") << &ZelmorMotion::activity() << 80 << false << 0.3782;
        QTest::newRow("panel") << &ZelmorMotion::panel() << 160 << false << 0.3782;
        QTest::newRow("listChange") << &ZelmorMotion::listChange() << 160 << false << 0.3782;
        QTest::newRow("pendingPulse") << &ZelmorMotion::pendingPulse() << 950 << true << 0.1292;
    }

    void motionTokens()
    {
        QFETCH(const ZelmorAnimation*, token);
        QFETCH(int, duration);
        QFETCH(bool, repeats);
        QFETCH(qreal, atQuarter);
        QCOMPARE(token->durationMs, duration);
        QCOMPARE(token->repeatsReversing, repeats);
        // The sample may differ by 0.01, which leaves room for the numeric solving of the curve,
        // while the end of the curve is held to 1 much more tightly.
        QVERIFY2(qAbs(token->curve.valueForProgress(0.25) - atQuarter) < 0.01,
            qPrintable(QString::number(token->curve.valueForProgress(0.25))));
        QVERIFY(qAbs(token->curve.valueForProgress(1.0) - 1.0) < 1e-6);
        QCOMPARE(token->effectiveDurationMs(), duration);

        ZelmorAppearance::shared().setReduceMotion(true);
        // Reduced motion leaves durationMs as it is and changes only the effective duration, so
        // the token itself can stay constant.
        QCOMPARE(token->effectiveDurationMs(), 0);
        QVariantAnimation animation;
        token->apply(&animation);
        QCOMPARE(animation.duration(), 0);
        // This matters for the repeating pulse: under reduced motion it must run once with zero
        // length instead of looping.
        QCOMPARE(animation.loopCount(), 1);
        ZelmorAppearance::shared().setReduceMotion(false);
    }

    void animatedValueRunsOrJumps()
    {
        QWidget owner;
        ZelmorAnimatedValue value(&owner, 0.0);
        value.animateTo(1.0, ZelmorMotion::hover());
        QVERIFY(value.isRunning());
        // Starting an animation must not move the value yet. It is still 0.0 here and reaches 1.0
        // only while the next check runs the event loop.
        QCOMPARE(value.value(), 0.0);
        QTRY_COMPARE(value.value(), 1.0);

        ZelmorAppearance::shared().setReduceMotion(true);
        value.animateTo(0.0, ZelmorMotion::hover());
        // With reduced motion the target has to be reached inside animateTo(), so both checks read
        // the result without waiting.
        QVERIFY(!value.isRunning());
        QCOMPARE(value.value(), 0.0);
        ZelmorAppearance::shared().setReduceMotion(false);
    }

    void symbolsResolveToResources()
    {
        const QStringList used { "magnifyingglass", "chevron.down", "checkmark", "xmark", "plus",
            "exclamationmark.triangle.fill", "arrow.triangle.branch", "doc.on.doc", "gearshape" };
        for (const QString& name : used) {
            // Two separate conditions: the name has to be in the symbol table, and the path it
            // gives has to exist among the built-in resources.
            QVERIFY2(ZelmorSymbols::contains(name), qPrintable(name));
            QVERIFY2(QFile::exists(ZelmorSymbols::resourcePath(name)), qPrintable(name));
        }
        // Every entry of the table points at a loadable SVG.
        for (const QString& name : ZelmorSymbols::names()) {
            // An existing file is not enough, since the renderer is valid only if the SVG could be
            // parsed.
            QSvgRenderer renderer(ZelmorSymbols::resourcePath(name));
            QVERIFY2(renderer.isValid(), qPrintable(name));
        }
        for (const QString& name : ZelmorSymbols::imageNames()) {
            QSvgRenderer renderer(ZelmorSymbols::imageResourcePath(name));
            QVERIFY2(renderer.isValid(), qPrintable(name));
        }
        // Unknown names are answered with a null pixmap or an empty path, which callers can test
        // for.
        QVERIFY(ZelmorSymbols::pixmap("no.such.symbol", Qt::red, 16).isNull());
        QVERIFY(ZelmorSymbols::imageResourcePath("NoSuchMark").isEmpty());
    }

    void symbolIsDrawnInTheTint()
    {
        const QImage image = ZelmorSymbols::pixmap("stop.fill", QColor("#2F66C5"), 32).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        const QColor centre = image.pixelColor(16, 16);
        // Full opacity is checked before the colour, because a partly covered pixel may lose
        // colour precision in rounding. The corner must stay clear, which shows that the tint
        // fills the glyph and not the square.
        QCOMPARE(centre.alpha(), 255);
        QCOMPARE(centre.rgb(), QColor("#2F66C5").rgb());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    // A symbol drawn by a turned painter (a section's chevron turning) is the
    // same glyph turned, not a block of its tint.
    void aTurnedSymbolKeepsItsShape_data()
    {
        QTest::addColumn<qreal>("degrees");
        QTest::newRow("upright") << 0.0;
        QTest::newRow("a quarter turn") << 90.0;
        QTest::newRow("half a quarter") << 45.0;
    }
    void aTurnedSymbolKeepsItsShape()
    {
        QFETCH(qreal, degrees);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // Moves the origin to the middle of the image and draws the box from -24 to 24, so the
            // symbol turns about its own centre.
            painter.translate(32, 32);
            painter.rotate(degrees);
            ZelmorSymbols::paint(&painter, QRectF(-24, -24, 48, 48), QStringLiteral("chevron.right"), Qt::black);
        }
        // Counts pixels that are more than about half opaque, so faint antialiased edges do not
        // add to the total.
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                covered += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
        // A chevron's strokes cover a small part of its box; a stretched
        // one-pixel picture would cover all of it.
        QVERIFY2(covered > 20 && covered < 48 * 48 / 3, qPrintable(QString::number(covered)));
    }

    // Renderings are kept between paints: drawing a symbol again with one of
    // its settings changed must give that setting's picture, never the kept one.
    void keptSymbolRenderingsFollowEverySetting_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : { "colour", "size", "weight", "pixel ratio" })
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void keptSymbolRenderingsFollowEverySetting()
    {
        QFETCH(QString, change);
        using Weight = ZelmorSymbols::Weight;
        const QString name = QStringLiteral("xmark");
        const auto draw = [&](const QColor& colour, int size, Weight weight, qreal ratio) {
            return ZelmorSymbols::pixmap(name, colour, size, weight, ratio).toImage();
        };
        const QImage first = draw(QColor("#2F66C5"), 24, Weight::regular, 1.0);
        QVERIFY(!first.isNull());
        // Asking again with the same settings must give the same picture, whether it is kept or
        // rendered anew.
        QCOMPARE(draw(QColor("#2F66C5"), 24, Weight::regular, 1.0), first);

        // Starts from the settings of the first drawing and changes exactly one per row, so a
        // failure points to the setting that was ignored.
        QColor colour("#2F66C5");
        int size = 24;
        Weight weight = Weight::regular;
        qreal ratio = 1.0;
        if (change == QLatin1String("colour"))
            colour = QColor("#C96B40");
        else if (change == QLatin1String("size"))
            size = 40;
        else if (change == QLatin1String("weight"))
            weight = Weight::bold;
        else
            ratio = 2.0;
        const QImage changed = draw(colour, size, weight, ratio);
        QVERIFY(changed != first);
        // The image is measured in device pixels: size 24 at ratio 2.0 gives 48, and size 40 at
        // ratio 1.0 gives 40.
        QCOMPARE(changed.size(), QSize(qRound(size * ratio), qRound(size * ratio)));
        // The most covered pixel carries the requested colour.
        QColor strongest(Qt::transparent);
        // Searches for the most opaque pixel, since edge pixels blend into transparency and need
        // not carry the exact tint. The strict comparison keeps the first one found.
        for (int y = 0; y < changed.height(); ++y) {
            for (int x = 0; x < changed.width(); ++x) {
                if (changed.pixelColor(x, y).alpha() > strongest.alpha())
                    strongest = changed.pixelColor(x, y);
            }
        }
        QCOMPARE(strongest.alpha(), 255);
        QCOMPARE(strongest.rgb(), colour.rgb());
        if (change == QLatin1String("weight")) {
            // A heavier stroke covers more of the square.
            const auto coverage = [](const QImage& image) {
                // Sums opacity instead of counting pixels, so a stroke that only darkens its edges
                // still counts as heavier. Both images are 24 by 24 here, so the sums can be
                // compared directly.
                qint64 sum = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x)
                        sum += image.pixelColor(x, y).alpha();
                }
                return sum;
            };
            QVERIFY(coverage(changed) > coverage(first));
        }
    }

    void templateAndOwnColourImages()
    {
        // A template image takes the colour it is given, while the other call takes no colour and
        // must show the one in its own artwork. Each sample point has to lie inside the painted
        // part of its mark.
        const QImage tinted = ZelmorSymbols::templateImage("BrandMark", QColor("#C96B40"), 48).toImage();
        QCOMPARE(tinted.pixelColor(8, 24).rgb(), QColor("#C96B40").rgb());
        const QImage own = ZelmorSymbols::image("CodexMark", 48).toImage();
        QCOMPARE(own.pixelColor(24, 6).rgb(), QColor("#1F2328").rgb());
    }

    void aRoundedPanelLooksLikeOneShape_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        const QColor surface = hex("#FFFFFF");
        const QColor line = hex("#1F2328", 0.22);
        QTest::newRow("menu panel") << QRect(4, 6, 280, 300) << 10.0 << QTransform() << QRect() << surface << line;
        QTest::newRow("field") << QRect(3, 2, 240, 36) << 8.0 << QTransform() << QRect() << hex("#1F2328", 0.05)
                               << hex("#0969DA");
        // At this scale a one-unit border covers two device pixels, so the painter cannot assume
        // that one unit is one pixel.
        QTest::newRow("twice the pixels")
            << QRect(4, 6, 120, 80) << 10.0 << QTransform::fromScale(2, 2) << QRect() << surface << line;
        QTest::newRow("moved by whole pixels")
            << QRect(0, 0, 90, 60) << 8.0 << QTransform::fromTranslate(7, 11) << QRect() << surface << line;
        // The left edge lands at 7.5, in the middle of a pixel, so straight runs need the same
        // partial coverage there as the single shape gives.
        QTest::newRow("half a pixel off")
            << QRect(0, 0, 90, 60) << 8.0 << QTransform::fromTranslate(7.5, 11) << QRect() << surface << line;
        // The clip spans x 0 to 59 and y 40 to 239 and cuts through the panel. Any clipping done
        // while painting must narrow this clip and not replace it.
        QTest::newRow("a painter already clipped")
            << QRect(4, 6, 200, 120) << 10.0 << QTransform() << QRect(0, 40, 60, 200) << surface << line;
        // Two corners of radius 10 need a width of 20 but only 18 is there, so no straight run is
        // left at the top. Qt limits the radius to half the side, which is 9 for the fill.
        QTest::newRow("too small for its corners")
            << QRect(4, 6, 18, 40) << 10.0 << QTransform() << QRect() << surface << line;
        // The corner ends at 4 + 9.5 = 13.5, inside a pixel, so corner and straight run do not
        // meet on a pixel boundary.
        QTest::newRow("fractional radius") << QRect(4, 6, 90, 60) << 9.5 << QTransform() << QRect() << surface << line;
    }

    // Drawing the straight runs as rectangles and only the corners as the
    // shape leaves no seam, gap or doubled edge.
    void aRoundedPanelLooksLikeOneShape()
    {
        QFETCH(QRect, bounds);
        QFETCH(qreal, radius);
        QFETCH(QTransform, transform);
        QFETCH(QRect, clip);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        QImage canvas(320, 330, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(hex("#F6F8FA"));
        {
            // Something under the panel, so that a translucent fill or border
            // drawn twice would show.
            QPainter painter(&canvas);
            painter.fillRect(QRect(0, 0, 320, 20), hex("#CF222E"));
            painter.fillRect(QRect(0, 0, 20, 330), hex("#1A7F37"));
        }
        const QImage expected = panelAsOneShape(canvas, transform, clip, bounds, radius, fill, border);
        // Starts from the same background as the expected image, so only the way the panel is
        // drawn can make the two differ.
        QImage drawn = canvas;
        {
            QPainter painter(&drawn);
            painter.setTransform(transform);
            if (!clip.isNull())
                painter.setClipRect(clip);
            paintRoundedPanel(painter, bounds, radius, fill, border);
            // The painter's own state is left as it was found.
            QCOMPARE(painter.hasClipping(), !clip.isNull());
            QCOMPARE(painter.testRenderHint(QPainter::Antialiasing), false);
        }
        // Compares every pixel with no tolerance, so a single blended edge pixel that differs is a
        // failure.
        QCOMPARE(drawn, expected);
    }

    void keptTextMeasuresDrawAsEachPaint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("mode");
        QTest::newRow("fits") << QStringLiteral("Model 0042 preview") << 200.0 << int(Qt::ElideRight);
        QTest::newRow("cut at the end") << QStringLiteral("Model 0042 preview with a long name") << 90.0
                                        << int(Qt::ElideRight);
        QTest::newRow("cut at the start")
            << QStringLiteral("build 29400 of the nightly channel") << 70.0 << int(Qt::ElideLeft);
        QTest::newRow("never cut") << QStringLiteral("⌘⇧K") << 12.0 << int(Qt::ElideNone);
    }

    // Texts measured once and drawn again from what was kept look exactly as
    // measuring them on every paint does, in every font and width they meet.
    void keptTextMeasuresDrawAsEachPaint()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(int, mode);
        // One object serves all fonts and widths below, so a measure kept in one round is at hand
        // to be wrongly reused in the next.
        ElidedTextMeasures measures;
        QFont small = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
        QFont large = small;
        large.setPixelSize(small.pixelSize() * 2);
        // Returning to the small font after the large one checks that a kept measure is neither
        // mixed up between fonts nor spoiled by the other. The widths do the same, for example 90,
        // 180 and 90 again.
        for (const QFont& font : { small, large, small }) {
            for (const qreal shown : { width, width * 2, width }) {
                // The width is that of the whole text, whatever room it is later drawn in, and
                // must equal a fresh measurement exactly.
                QCOMPARE(measures.width(text, font), QFontMetricsF(font).horizontalAdvance(text));
                QImage expected(320, 60, QImage::Format_ARGB32_Premultiplied);
                expected.fill(Qt::white);
                QImage drawn = expected;
                const QRectF rect(4, 4, shown, 40);
                {
                    QPainter painter(&expected);
                    paintElidedText(painter, rect, text, font, Qt::black, Qt::TextElideMode(mode));
                }
                {
                    QPainter painter(&drawn);
                    measures.paint(painter, rect, text, font, Qt::black, Qt::TextElideMode(mode));
                }
                QCOMPARE(drawn, expected);
            }
        }
    }

    void fontsUseInterAndJetBrainsMono()
    {
        // QFontInfo reports the font that was really matched, not the one asked for, so a missing
        // family that fell back to another would fail here.
        QCOMPARE(QFontInfo(ZelmorFonts::font(ZelmorFonts::TextStyle::body)).family(), QStringLiteral("Inter"));
        QCOMPARE(QFontInfo(ZelmorFonts::monospace()).family(), QStringLiteral("JetBrains Mono"));
        QCOMPARE(ZelmorFonts::font(ZelmorFonts::TextStyle::callout).pixelSize(), 12);
        // The scale is shared by all fonts: 28 becomes 28 * 1.5 = 42. It is put back to 1.0
        // afterwards so that later tests get unscaled sizes.
        ZelmorFonts::setTextScale(1.5);
        QCOMPARE(ZelmorFonts::font(ZelmorFonts::TextStyle::body).pixelSize(), 20);
        QCOMPARE(ZelmorFonts::scaled(28), 42.0);
        ZelmorFonts::setTextScale(1.0);
    }
};

ZELMOR_REGISTER_TEST(TestDesignFoundation)
#include "tst_DesignFoundation.moc"
