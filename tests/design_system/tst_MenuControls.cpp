// Menus, selects, trigger and chip styles, runtime chips, the model menu
// mapping and the split button.

#include "ContactSheet.h"
#include "TestRegistry.h"
#include "design_system/ZelmorCompositing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorModelMenu.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSplitButton.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace zelmor;

namespace {

// An empty title falls back to the id, so tests that do not look at titles can name an option by
// its id alone.
ZelmorMenuOption controlOption(const QString& id, const QString& title = QString())
{
    return ZelmorMenuOption(id, title.isEmpty() ? id : title);
}

// Provider records as the worker reports them, reduced to what the model menu reads.
struct Model {
    // The mapping functions are called with these local types, so they depend on the member names
    // and not on a particular record type. Renaming a member here breaks the calls.
    QString id;
    QString displayName;
};
struct Provider {
    // The providerId is the part before the bar in a menu id, as in "p1|m1".
    QString providerId;
    QString displayName;
    QList<Model> models;
};

// Resolved at the time of the call, for the appearance then in force. The tables that use it rely
// on light having been set first.
QColor hover()
{
    return ZelmorPalette::hoverFill().color();
}
// A valid colour with alpha 0. It is not the same as a default QColor, which is invalid and means
// "no stroke" in the style table.
QColor clear()
{
    return QColor(Qt::transparent);
}

// The WCAG contrast ratio of two opaque colours.
qreal contrast(const QColor& a, const QColor& b)
{
    // Each channel is turned from its stored sRGB value into linear light and then weighted by how
    // bright the eye sees it. The weights add up to 1, so white has luminance 1 and black 0. Alpha
    // is ignored, so translucent colours must be composited first.
    auto luminance = [](const QColor& c) {
        auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Results run
    // from 1 for equal colours to 21 for black on white, which is 1.05 / 0.05.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `over` laid on an opaque `under`.
QColor composite(const QColor& over, const QColor& under)
{
    // The alpha is taken off the colour and passed as the amount of blending instead. The result
    // is opaque, as contrast needs it.
    return blendColors(under, QColor(over.rgb()), over.alphaF());
}

} // namespace

// Needed to carry these types in the QVariants behind addColumn and QFETCH.
Q_DECLARE_METATYPE(ZelmorButtonLook)
Q_DECLARE_METATYPE(ZelmorButtonStyle)

class TestMenuControls : public QObject {
    Q_OBJECT

private slots:
    // The style table and the split button colours resolve against the appearance in force, so it
    // is fixed here instead of following the desktop.
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // -- Menu and select ---------------------------------------------------

    void menuClosesBeforeReportingTheChoice()
    {
        ZelmorMenu menu(ZelmorMenuChrome::runtime, new QLabel("Pick"));
        menu.setOptions({ controlOption("a"), controlOption("b") });
        menu.setSearchPlaceholder(QStringLiteral("Search"));
        menu.show();
        // Starts as true, so the last check fails if the signal never comes.
        bool presentedWhenReported = true;
        QString reported;
        connect(&menu, &ZelmorMenu::selected, this, [&](const ZelmorMenuOption& option) {
            // Read inside the handler, because after the key press the menu is closed in either
            // order and the difference could no longer be seen.
            presentedWhenReported = menu.isPresented();
            reported = option.id;
        });
        QTest::mouseClick(&menu, Qt::LeftButton);
        QVERIFY(menu.isPresented());
        // The button style is a variant. std::get throws if the menu uses another kind of style,
        // so this line also checks the kind.
        QVERIFY(std::get<ZelmorMenuTriggerStyle>(menu.buttonStyle()).open);
        // The first option is highlighted when the panel opens, so one step down reaches "b". The
        // keys go to the search field, which drives the list.
        QTest::keyClick(menu.panel()->searchField(), Qt::Key_Down);
        QTest::keyClick(menu.panel()->searchField(), Qt::Key_Return);
        QCOMPARE(reported, QString("b"));
        QVERIFY(!presentedWhenReported);
        QVERIFY(!std::get<ZelmorMenuTriggerStyle>(menu.buttonStyle()).open);
    }

    // Escape works in steps: inside a submenu it returns to the root, and at the root it closes
    // the menu. Neither step may count as a choice.
    void escapeClosesWithoutChoosingAndReopensAtTheRoot()
    {
        ZelmorMenu menu(ZelmorMenuChrome::field, new QLabel("Pick"));
        menu.setOptions({ controlOption("p").withChildren({ controlOption("c") }), controlOption("q") });
        menu.setSearchPlaceholder(QStringLiteral("Search"));
        menu.show();
        QSignalSpy chosen(&menu, &ZelmorMenu::selected);
        menu.setPresented(true);
        // The option with children is the first and highlighted one, so the right arrow enters it
        // and the path grows to one entry.
        QTest::keyClick(menu.panel()->searchField(), Qt::Key_Right);
        QCOMPARE(menu.panel()->path().size(), 1);
        // Leaves some search text behind, so that the reopened panel has something to forget.
        QTest::keyClicks(menu.panel()->searchField(), "c");
        QTest::keyClick(menu.panel()->searchField(), Qt::Key_Escape); // back to the root
        QVERIFY(menu.isPresented());
        QTest::keyClick(menu.panel()->searchField(), Qt::Key_Escape); // closes
        QVERIFY(!menu.isPresented());
        QCOMPARE(chosen.count(), 0);
        menu.setPresented(true);
        // Neither the submenu nor the search text survives closing. A menu reopened halfway down
        // would hide its top-level options.
        QCOMPARE(menu.panel()->path().size(), 0);
        QCOMPARE(menu.panel()->search(), QString());
        menu.setPresented(false);
    }

    // The panel is as wide as the field but at least 280, so a narrow field still opens a readable
    // list.
    void selectPanelWidth_data()
    {
        QTest::addColumn<qreal>("width"); // 0: none
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("narrow field opens a 280 panel") << 200.0 << 280;
        QTest::newRow("wide field opens a panel as wide") << 400.0 << 400;
        QTest::newRow("no width opens a 280 panel") << 0.0 << 280;
    }

    void selectPanelWidth()
    {
        QFETCH(qreal, width);
        QFETCH(int, panelWidth);
        ZelmorSelect select;
        select.setOptions({ controlOption("a") });
        // A row with 0 leaves the width unset instead of setting it to zero.
        if (width > 0)
            select.setFieldWidth(width);
        select.show();
        if (width > 0)
            QCOMPARE(select.width(), int(width));
        select.setPresented(true);
        QCOMPARE(select.panel()->width(), panelWidth);
        select.setPresented(false);
    }

    // The selection is looked up among the top-level options. The id of a child counts as unknown,
    // although the option exists further down.
    void selectShowsPlaceholderUnlessATopLevelOptionMatches_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("shown");
        QTest::newRow("top-level option") << "b"
                                          << "Bravo";
        QTest::newRow("unknown id") << "zz"
                                    << "Choose one";
        QTest::newRow("id of a child only") << "child"
                                            << "Choose one";
    }

    void selectShowsPlaceholderUnlessATopLevelOptionMatches()
    {
        QFETCH(QString, selection);
        QFETCH(QString, shown);
        ZelmorSelect select;
        select.setPlaceholder(QStringLiteral("Choose one"));
        select.setOptions({ controlOption("a", "Alpha"), controlOption("b", "Bravo"),
            controlOption("p", "Parent").withChildren({ controlOption("child") }) });
        select.setSelection(selection);
        const auto option = select.selectedOption();
        // The same choice the control makes for display: the title of the matching option, or the
        // placeholder when there is none.
        QCOMPARE(option ? option->title : select.placeholder(), shown);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&select);
        QVERIFY(accessible);
        // Assistive technology must hear what is shown, including the placeholder, and not the raw
        // id.
        QCOMPARE(accessible->text(QAccessible::Value), shown);
        // The value is read after the name, in the description.
        QCOMPARE(accessible->text(QAccessible::Description), shown);
    }

    // Takes the whole path of a choice by keyboard: the search narrows the list, Return picks, the
    // panel closes and the id becomes the selection.
    void selectWritesTheChosenIdThroughItsSearch()
    {
        ZelmorSelect select;
        select.setPlaceholder(QStringLiteral("Model"));
        select.setSearchPlaceholder(QStringLiteral("Search models"));
        select.setOptions({ controlOption("s", "Sonnet").withProvider("claude"),
            controlOption("o", "Opus").withProvider("claude"), controlOption("g", "GPT").withSymbol("sparkles") });
        select.show();
        QSignalSpy changed(&select, &ZelmorSelect::selectionChanged);
        select.setPresented(true);
        QLineEdit* field = select.panel()->searchField();
        QCOMPARE(field->placeholderText(), QString("Search models"));
        QTest::keyClicks(field, "op");
        // Of Sonnet, Opus and GPT, "op" matches just Opus, so Return has a single option to pick.
        QCOMPARE(select.panel()->visibleOptions().size(), 1);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!select.isPresented());
        QCOMPARE(select.selection(), QString("o"));
        // One choice must give one signal, or listeners would save the setting twice.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(select.selectedOption()->title, QString("Opus"));
    }

    // -- Style tables ---------------------------------------------------------

    void looks_data()
    {
        QTest::addColumn<ZelmorButtonStyle>("style");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("stroke");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("opacity");

        // The flag in a trigger style says whether its menu is open; in the toggle style below it
        // says whether the toggle is on.
        const ZelmorButtonStyle field = ZelmorMenuTriggerStyle { ZelmorMenuChrome::field, false };
        const ZelmorButtonStyle fieldOpen = ZelmorMenuTriggerStyle { ZelmorMenuChrome::field, true };
        const ZelmorButtonStyle runtime = ZelmorMenuTriggerStyle { ZelmorMenuChrome::runtime, false };
        const ZelmorButtonStyle runtimeOpen = ZelmorMenuTriggerStyle { ZelmorMenuChrome::runtime, true };
        const ZelmorButtonStyle chip = ZelmorRuntimeControlStyle { false };
        const ZelmorButtonStyle toggleOn = ZelmorRuntimeToggleStyle { true };
        const ZelmorButtonStyle toggleOff = ZelmorRuntimeToggleStyle { false };
        const QColor border = ZelmorPalette::border().color();
        const QColor strong = ZelmorPalette::borderStrong().color();
        // An invalid colour stands for "no stroke", which the comparison treats differently from a
        // transparent one.
        const QColor none;

        QTest::newRow("field at rest") << field << false << false << true << hover() << border << 8.0 << 1.0;
        QTest::newRow("field hovered") << field << true << false << true << hover() << strong << 8.0 << 1.0;
        // An open trigger looks hovered even when the pointer has moved into the panel, so it
        // stays clear which control the panel belongs to.
        QTest::newRow("field open, pointer elsewhere")
            << fieldOpen << false << false << true << hover() << strong << 8.0 << 1.0;
        // Pressing dims a field to 0.88, while the runtime styles below go down to 0.82.
        QTest::newRow("field pressed") << field << true << true << true << hover() << strong << 8.0 << 0.88;
        // Hover is set, yet the border stays the normal one. A disabled control must not look as
        // if it would respond.
        QTest::newRow("field disabled ignores hover")
            << field << true << false << false << hover() << border << 8.0 << 0.55;
        QTest::newRow("runtime at rest") << runtime << false << false << true << clear() << none << 6.0 << 1.0;
        QTest::newRow("runtime hovered") << runtime << true << false << true << hover() << none << 6.0 << 1.0;
        QTest::newRow("runtime open") << runtimeOpen << false << false << true << hover() << none << 6.0 << 1.0;
        QTest::newRow("runtime pressed") << runtime << true << true << true << hover() << none << 6.0 << 0.82;
        QTest::newRow("runtime disabled ignores hover")
            << runtime << true << false << false << clear() << none << 6.0 << 0.45;
        QTest::newRow("chip hovered like a runtime trigger")
            << chip << true << false << true << hover() << none << 6.0 << 1.0;
        QTest::newRow("chip disabled") << chip << false << false << false << clear() << none << 6.0 << 0.45;
        QTest::newRow("toggle on") << toggleOn << false << false << true << ZelmorPalette::selectedFill().color()
                                   << none << 6.0 << 1.0;
        QTest::newRow("toggle off hovered") << toggleOff << true << false << true << hover() << none << 6.0 << 1.0;
        // Being on is state and not a reaction to the pointer, so the fill remains and just the
        // opacity falls to 0.4.
        QTest::newRow("toggle on and disabled keeps its fill")
            << toggleOn << false << false << false << ZelmorPalette::selectedFill().color() << none << 6.0 << 0.4;
        QTest::newRow("toggle off disabled shows no hover")
            << toggleOff << true << false << false << clear() << none << 6.0 << 0.4;
        QTest::newRow("toggle pressed") << toggleOff << true << true << true << hover() << none << 6.0 << 0.82;
    }

    void looks()
    {
        QFETCH(ZelmorButtonStyle, style);
        QFETCH(bool, hovering);
        QFETCH(bool, pressed);
        QFETCH(bool, enabled);
        QFETCH(QColor, fill);
        QFETCH(QColor, stroke);
        QFETCH(qreal, radius);
        QFETCH(qreal, opacity);
        // The look is worked out from the style and the three flags alone, so the whole table can
        // be checked without showing a widget.
        const ZelmorButtonLook look = buttonLook(style, { hovering, pressed, enabled });
        // Compared as 8-bit values, because two QColors can differ in their inner format and still
        // draw the same.
        QCOMPARE(look.fill.rgba(), fill.rgba());
        // Whether there is a stroke at all is settled first. The colour of an invalid one would
        // mean nothing.
        QCOMPARE(look.stroke.isValid(), stroke.isValid());
        if (stroke.isValid())
            QCOMPARE(look.stroke.rgba(), stroke.rgba());
        QCOMPARE(look.radius, radius);
        QCOMPARE(look.opacity, opacity);
    }

    // A widget can become disabled through its parent without any call on itself, so the trigger
    // has to react to the change of state and not to a setter.
    void disabledFieldTriggerDrawsDimmed()
    {
        QWidget form;
        auto* menu = new ZelmorMenu(ZelmorMenuChrome::field, new QLabel("Pick"), &form);
        form.show();
        form.setEnabled(false); // an ancestor disables the trigger
        QCOMPARE(menu->currentLook().opacity, 0.55);
        // The dimming is drawn through a graphics effect. It is taken off again at full opacity,
        // as the last check shows.
        QCOMPARE(menu->graphicsEffect() != nullptr, true);
        form.setEnabled(true);
        QCOMPARE(menu->currentLook().opacity, 1.0);
        QVERIFY(!menu->graphicsEffect());
    }

    // -- Runtime chips --------------------------------------------------------

    void filledBars_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("filled"); // for level 0, 1, 2, …
        QTest::newRow("scale of 1") << 1 << QList<int> { 5 };
        QTest::newRow("scale of 2") << 2 << QList<int> { 3, 5 };
        QTest::newRow("scale of 3") << 3 << QList<int> { 2, 3, 5 };
        QTest::newRow("scale of 4") << 4 << QList<int> { 1, 3, 4, 5 };
        QTest::newRow("scale of 5") << 5 << QList<int> { 1, 2, 3, 4, 5 };
        QTest::newRow("scale of 6") << 6 << QList<int> { 1, 2, 3, 3, 4, 5 };
    }

    void filledBars()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, filled);
        for (int level = 0; level < filled.size(); ++level)
            QCOMPARE(ZelmorEffortBars::filledBarCount(level, total), filled.at(level));
        // A level past the top is held at five bars, so a stale level cannot ask for more bars
        // than there are.
        QCOMPARE(ZelmorEffortBars::filledBarCount(total + 3, total), 5); // beyond the scale
        // A level below the scale fills nothing, and a scale of 0 gives 0 instead of dividing by
        // it.
        QCOMPARE(ZelmorEffortBars::filledBarCount(-1, total), 0);
        QCOMPARE(ZelmorEffortBars::filledBarCount(0, 0), 0);
    }

    // The bars are 2 wide with 1.5 between them, hence a step of 3.5. They share the bottom line
    // at 11 and grow upwards by 2 each.
    void effortBarGeometry()
    {
        const qreal heights[] = { 3, 5, 7, 9, 11 };
        for (int i = 0; i < 5; ++i) {
            const QRectF bar = ZelmorEffortBars::barRect(i);
            QCOMPARE(bar.width(), 2.0);
            QCOMPARE(bar.height(), heights[i]);
            QCOMPARE(bar.bottom(), 11.0);
            QCOMPARE(bar.left(), i * 3.5);
        }
        // The last bar starts at 4 * 3.5 = 14 and ends at 16, so the whole mark measures 16 by 11,
        // the size the label reserves for it.
        QCOMPARE(ZelmorEffortBars::barRect(4).right(), 16.0);
    }

    void runtimeLabelGeometry()
    {
        using Fields = ZelmorRuntimeControlLabel::Fields;
        // No mark and no symbol: the title starts right at the inset.
        ZelmorRuntimeControlLabel bare(Fields { "Plan", std::nullopt, ZelmorControlMark::none(), {}, {}, false });
        // The label is laid out at its preferred size, because the parts are placed within the
        // actual size of the widget.
        bare.resize(bare.sizeHint());
        QVERIFY(bare.partGeometry().mark.isEmpty());
        // The inset is 8 on each side. An empty mark must not leave its gap behind, or the title
        // would start at 13.
        QCOMPARE(bare.partGeometry().title.left(), 8.0);
        QCOMPARE(bare.height(), 24);

        // A symbol shows only with the mark none; other marks ignore it.
        ZelmorRuntimeControlLabel symbol(Fields { "Plan", QString("bolt"), ZelmorControlMark::none(), {}, {}, false });
        symbol.resize(symbol.sizeHint());
        QVERIFY(!symbol.partGeometry().mark.isEmpty());
        ZelmorRuntimeControlLabel neutral(
            Fields { "Plan", QString("bolt"), ZelmorControlMark::neutral(), {}, {}, false });
        neutral.resize(neutral.sizeHint());
        QCOMPARE(neutral.partGeometry().mark.size(), QSizeF(6, 6));
        // Inset 8, then the dot of 6, then a gap of 5: the title starts at 19.
        QCOMPARE(neutral.partGeometry().title.left(), 8.0 + 6 + 5);

        // A fixed content width: a short title keeps the chevron right after it.
        ZelmorRuntimeControlLabel fixed(Fields { "Hi", std::nullopt, ZelmorControlMark::effort(0, 3), 83.0, {}, true });
        fixed.resize(fixed.sizeHint());
        // The fixed width covers the content alone. The two insets of 8 come on top and give 99.
        QCOMPARE(fixed.width(), 83 + 16);
        const auto g = fixed.partGeometry();
        QCOMPARE(g.mark.size(), QSizeF(16, 11));
        // The chevron follows the end of the text with the usual gap of 5. The spare width stays
        // behind it and not between the two.
        QCOMPARE(g.chevron.left(), g.title.right() + 5);
        QVERIFY(g.chevron.right() < 8 + 83);

        // A long title is cut inside the fixed width.
        ZelmorRuntimeControlLabel longTitle(
            Fields { QString(60, 'W'), std::nullopt, ZelmorControlMark::none(), 83.0, {}, true });
        longTitle.resize(longTitle.sizeHint());
        // The content ends at 91 at the latest, so the title has to give way to the chevron. The
        // small tolerance covers rounding in the text widths.
        QVERIFY(longTitle.partGeometry().chevron.right() <= 8 + 83 + 0.001);
    }

    // An empty effort stands for the first one, so a click leads from it to the second. An effort
    // that is missing from the list also shows level 0, but a click then leads to the first entry
    // and not past it.
    void effortCycle_data()
    {
        QTest::addColumn<QStringList>("efforts");
        QTest::addColumn<QString>("effort");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("afterClick");

        QTest::newRow("nothing chosen counts as the first") << QStringList { "low", "medium", "high" } << ""
                                                            << "Low" << 0 << 3 << "medium";
        QTest::newRow("after the last comes the first") << QStringList { "low", "medium", "high" } << "high"
                                                        << "High" << 2 << 3 << "low";
        // Without a list there is still a scale of one step, so the mark has something to draw,
        // and a click gives an empty effort.
        QTest::newRow("no efforts, none chosen") << QStringList {} << ""
                                                 << "Default" << 0 << 1 << "";
        QTest::newRow("no efforts, one chosen") << QStringList {} << "high"
                                                << "High" << 0 << 1 << "";
        QTest::newRow("an effort the model lacks") << QStringList { "low", "high" } << "max"
                                                   << "Max" << 0 << 2 << "low";
        QTest::newRow("capitalised word by word") << QStringList { "xhigh", "extra high" } << "extra high"
                                                  << "Extra High" << 1 << 2 << "xhigh";
        // With a single effort the cycle comes back to it. Starting from the empty effort, the
        // click writes "only" out.
        QTest::newRow("one effort stays") << QStringList { "only" } << ""
                                          << "Only" << 0 << 1 << "only";
    }

    void effortCycle()
    {
        QFETCH(QStringList, efforts);
        QFETCH(QString, effort);
        QFETCH(QString, title);
        QFETCH(int, level);
        QFETCH(int, total);
        QFETCH(QString, afterClick);
        ZelmorEffortCycleControl control;
        control.setEfforts(efforts);
        control.setEffort(effort);
        control.show();
        QCOMPARE(control.displayTitle(), title);
        const auto fields = control.label()->fields();
        QCOMPARE(fields.title, title);
        // The width is fixed, so the chip does not grow and shrink and push its neighbours about
        // while the user clicks through efforts of different length.
        QCOMPARE(fields.contentWidth.value_or(0), 83.0);
        QCOMPARE(fields.mark, ZelmorControlMark::effort(level, total));
        QSignalSpy changed(&control, &ZelmorEffortCycleControl::effortChanged);
        QTest::mouseClick(&control, Qt::LeftButton);
        // The signal comes with each click, even when the value stays the same, as in the row with
        // no efforts and none chosen.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), afterClick);
        QCOMPARE(control.effort(), afterClick);
        QCOMPARE(control.toolTip(), QString("Reasoning effort — click to cycle"));
        // The effort in force is read after the name.
        QCOMPARE(QAccessible::queryAccessibleInterface(&control)->text(QAccessible::Description),
            control.displayTitle() + QStringLiteral(", Cycles to the next reasoning effort"));
    }

    // -- Model menu mapping ----------------------------------------------------

    void modelMenuOptions()
    {
        const QList<Provider> providers {
            { "p1", "Provider One", { { "m1", "Model 1" }, { "m2", "Model 2" } } },
            { "p2", "Provider Two", {} },
        };
        // Without providers there are no rows, not even the default one, because a default row
        // belongs to a provider.
        QVERIFY(zelmor::modelMenuOptions(QList<Provider> {}, QString("Default")).isEmpty());
        QVERIFY(zelmor::modelMenuOptions(QList<Provider> {}).isEmpty());

        const auto withDefault = zelmor::modelMenuOptions(providers, QString("Agent's default model"));
        QStringList ids;
        for (const auto& option : withDefault)
            ids.append(option.id);
        // Ids are the provider, a bar and the model. With a default title each provider begins
        // with a row whose model part is empty, so "p2|" appears although that provider has no
        // models.
        QCOMPARE(ids, (QStringList { "p1|", "p1|m1", "p1|m2", "p2|" }));
        QCOMPARE(withDefault[0].title, QString("Agent's default model"));
        // The default row has the same title under every provider, so the provider's name is what
        // a search can tell them apart by.
        QCOMPARE(withDefault[0].searchAliases.value_or(""), QString("Provider One"));
        QCOMPARE(withDefault[1].title, QString("Model 1"));
        QCOMPARE(withDefault[1].section.value_or(""), QString("Provider One"));
        QCOMPARE(withDefault[1].providerId.value_or(""), QString("p1"));
        // The title is "Model 1", so the aliases add what it lacks: the raw id and the provider's
        // name.
        QCOMPARE(withDefault[1].searchAliases.value_or(""), QString("m1 Provider One"));
        QVERIFY(!withDefault[1].detail && !withDefault[1].symbol && withDefault[1].isEnabled);

        const auto withoutDefault = zelmor::modelMenuOptions(providers);
        // Without a default title the two models of the first provider are left, and a provider
        // without models leaves no trace in the menu.
        QCOMPARE(withoutDefault.size(), 2);
    }

    // The reverse of the mapping above: an id from the menu is split back into its provider and,
    // where there is one, its model.
    void modelMenuSelection_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("provider"); // "" : nothing
        QTest::addColumn<QString>("providerName");
        QTest::addColumn<QString>("model"); // "" : no model

        QTest::newRow("default row") << "p1|"
                                     << "p1"
                                     << "First"
                                     << "";
        QTest::newRow("a model") << "p1|m1"
                                 << "p1"
                                 << "First"
                                 << "m1";
        QTest::newRow("unknown provider") << "p9|m1"
                                          << ""
                                          << ""
                                          << "";
        // A model id may itself contain a bar. Cutting at the last one would look for a provider
        // called "p1|a".
        QTest::newRow("only the first bar splits") << "p1|a|b"
                                                   << "p1"
                                                   << "First"
                                                   << "a|b";
        // A model that is no longer offered gives the provider without a model, which is the same
        // result as the default row.
        QTest::newRow("unknown model selects the provider") << "p1|zz"
                                                            << "p1"
                                                            << "First"
                                                            << "";
        QTest::newRow("no bar at all") << "p1"
                                       << "p1"
                                       << "First"
                                       << "";
        QTest::newRow("empty id") << ""
                                  << ""
                                  << ""
                                  << "";
        // Two records share an id here, and the lookup stops at the first, so the name tells which
        // one was taken.
        QTest::newRow("duplicate providers resolve to the first") << "dup|"
                                                                  << "dup"
                                                                  << "Dup A"
                                                                  << "";
    }

    void modelMenuSelection()
    {
        QFETCH(QString, id);
        QFETCH(QString, provider);
        QFETCH(QString, providerName);
        QFETCH(QString, model);
        const QList<Provider> providers {
            { "p1", "First", { { "m1", "Model 1" }, { "a|b", "Barred" } } },
            { "dup", "Dup A", {} },
            { "dup", "Dup B", {} },
        };
        // An optional pair: no value means that the provider was not found, while an empty second
        // part means the provider alone was selected.
        const auto result = zelmor::modelMenuSelection(id, providers);
        if (provider.isEmpty()) {
            QVERIFY(!result);
            // The remaining checks read the result, which has no value here.
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->first.providerId, provider);
        QCOMPARE(result->first.displayName, providerName);
        QCOMPARE(result->second ? result->second->id : QString(), model);
    }

    // -- Split button -----------------------------------------------------------

    void splitButtonParts_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("showsEmptyMenu");
        QTest::addColumn<bool>("chevron");
        QTest::newRow("no entries: the primary part alone") << 0 << false << false;
        QTest::newRow("no entries but shown empty") << 0 << true << true;
        QTest::newRow("entries") << 2 << false << true;
    }

    void splitButtonParts()
    {
        QFETCH(int, entries);
        QFETCH(bool, showsEmptyMenu);
        QFETCH(bool, chevron);
        QList<ZelmorMenuEntry> menu;
        // An entry holds a title, a symbol, whether it is enabled, and the action to run.
        for (int i = 0; i < entries; ++i)
            menu.append({ QStringLiteral("Entry %1").arg(i), "play.fill", true, [] {} });
        ZelmorSplitButton::Fields fields;
        fields.title = "Run";
        fields.symbol = "play.fill";
        fields.height = 26;
        fields.showsEmptyMenu = showsEmptyMenu;
        ZelmorSplitButton button(
            fields, [] {}, menu);
        button.show();
        QCOMPARE(button.showsMenuPart(), chevron);
        QCOMPARE(button.menuButton()->isVisible(), chevron);
        QCOMPARE(button.height(), 26);
        if (chevron) {
            QCOMPARE(button.chevronRect().size(), QSizeF(26, 26));
            QCOMPARE(button.dividerRect().width(), 1.0);
            // The primary part, a divider of 1 and a square chevron part of 26, as wide as the
            // button is high.
            QCOMPARE(button.width(), qRound(button.primaryRect().width() + 1 + 26));
            // An empty menu opens nothing.
            QTest::mouseClick(button.menuButton(), Qt::LeftButton);
            // A click on a shown but empty chevron part must not open a bare frame, so there is no
            // active menu afterwards.
            QCOMPARE(button.activeMenu() != nullptr, entries > 0);
            // An open popup takes the mouse, so it is closed before the button goes out of scope.
            if (button.activeMenu())
                button.activeMenu()->close();
        } else {
            QCOMPARE(button.width(), qRound(button.primaryRect().width()));
        }
    }

    // Covers the whole menu: its names for assistive technology, where it opens, and that a click
    // runs the chosen action once.
    void splitButtonMenuRunsTheChosenEntryOnce()
    {
        int primary = 0;
        // The actions capture this list by reference. It is declared before the window that owns
        // the button, so it outlives them.
        QStringList performed;
        QList<ZelmorMenuEntry> menu {
            { "Stop", "stop.fill", true, [&] { performed.append("Stop"); } },
            { "Disabled", "trash", false, [&] { performed.append("Disabled"); } },
            { "Other", "no-such-symbol", true, [&] { performed.append("Other"); } },
        };
        ZelmorSplitButton::Fields fields;
        fields.title = "Run";
        fields.symbol = "play.fill";
        // Working changes how the button looks and does not block it, which the first click below
        // makes sure of.
        fields.working = true;
        fields.menuLabel = "Other scripts";
        fields.menuIdentifier = "scriptMenu";
        fields.primaryIdentifier = "scriptRun";
        QWidget window;
        window.resize(600, 300);
        auto* button = new ZelmorSplitButton(
            fields, [&] { ++primary; }, menu, &window);
        // Set well to the right, so the menu has room to extend to the left of the button's right
        // edge.
        button->move(400, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Working shows a spinner; the primary part still runs.
        QTest::mouseClick(button->primaryButton(), Qt::LeftButton);
        QCOMPARE(primary, 1);
        QCOMPARE(button->primaryButton()->accessibleName(), QString("Run"));
        QCOMPARE(button->menuButton()->accessibleName(), QString("Other scripts"));
        QCOMPARE(button->menuButton()->objectName(), QString("scriptMenu"));

        QTest::mouseClick(button->menuButton(), Qt::LeftButton);
        QMenu* popup = button->activeMenu();
        QVERIFY(popup);
        // The positions of the entries and of the popup itself can be relied on once its window is
        // really shown.
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QList<QAction*> actions = popup->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QString("Stop"));
        QVERIFY(!actions[1]->isEnabled());
        QVERIFY(actions[2]->icon().isNull()); // unknown symbol: no image, title still there
        // Top right corner 4 points under the control's bottom right corner.
        const QPoint controlBottomRight = button->mapToGlobal(QPoint(button->width(), button->height()));
        // QRect::right() is the last column inside the rectangle and not the one after it, so 1 is
        // added before comparing with an edge worked out from the width.
        QCOMPARE(popup->geometry().right() + 1, controlBottomRight.x());
        QCOMPARE(popup->geometry().top(), controlBottomRight.y() + 4);

        // The disabled entry cannot be chosen; the first one runs once.
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(actions[1]).center());
        // The menu is still open after this click, since the next one goes to the same popup.
        QVERIFY(performed.isEmpty());
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(actions[0]).center());
        QCOMPARE(performed, QStringList { "Stop" });
        // The button may let go of its menu in a later event, so the check is repeated until it
        // holds.
        QTRY_VERIFY(!button->activeMenu());
    }

    // Dimming and disabling are different things. A dimmed button weakens just its primary label,
    // while a disabled one weakens the chevron too and runs nothing.
    void splitButtonColours()
    {
        ZelmorSplitButton::Fields fields;
        fields.title = "Merge";
        fields.symbol = "arrow.triangle.merge";
        fields.dimmed = true;
        QWidget host;
        auto* button = new ZelmorSplitButton(
            fields, [] {}, { { "Squash", "", true, [] {} } }, &host);
        host.show();
        // Dimmed: the primary label is tertiary while the chevron stays primary.
        QCOMPARE(button->primaryForeground(), ZelmorPalette::textTertiary().color());
        QCOMPARE(button->chevronForeground(), ZelmorPalette::textPrimary().color());
        // Disabled through the parent, so the colours have to follow the effective state of the
        // widget.
        host.setEnabled(false);
        QCOMPARE(button->chevronForeground(), ZelmorPalette::textTertiary().color());
        int runs = 0;
        // Replacing the action must not bring a disabled button back to life: the click below has
        // to be dropped although an action is set.
        button->setPrimary([&] { ++runs; });
        QTest::mouseClick(button->primaryButton(), Qt::LeftButton);
        QCOMPARE(runs, 0);
    }

    void splitButtonMenuFollowsTheAppearanceAndFonts_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }

    // Checks the menu twice over: first the palette and font it was given, then the pixels it
    // draws, since a style can ignore a palette.
    void splitButtonMenuFollowsTheAppearanceAndFonts()
    {
        QFETCH(Appearance, appearance);
        // Set before the button and its menu are built, so that both take their colours from this
        // appearance.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        ZelmorSplitButton::Fields fields;
        fields.title = "Merge";
        fields.symbol = "arrow.triangle.merge";
        fields.menuLabel = "More PR actions";
        QWidget window;
        window.resize(400, 300);
        auto* button = new ZelmorSplitButton(
            fields, [] {},
            { { "Squash and merge", "arrow.triangle.merge", true, [] {} },
                { "Rebase and merge", "arrow.triangle.pull", false, [] {} } },
            &window);
        button->move(200, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button->menuButton(), Qt::LeftButton);
        QMenu* popup = button->activeMenu();
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));

        // Resolved for the named appearance and not for the current one, so the expected value
        // does not rest on the setting under test.
        const QColor surface = ZelmorPalette::surface().resolve(appearance);
        QCOMPARE(popup->palette().color(QPalette::Window), surface);
        QCOMPARE(popup->palette().color(QPalette::WindowText), ZelmorPalette::textPrimary().resolve(appearance));
        QCOMPARE(popup->font(), ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        // What is drawn: most of the menu is the surface of this appearance;
        // an enabled entry's title is in the primary text colour, a disabled
        // one's in the tertiary colour.
        const QImage image = popup->grab().toImage();
        // Counts the pixels of an area that come close to a text colour. Glyph edges are blended
        // with the background and fall outside the leeway of 8 per channel, while the solid middle
        // of a stroke is counted.
        auto inks = [&image](const QRect& area, const QColor& ink) {
            int found = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
                    found += qAbs(c.red() - ink.red()) <= 8 && qAbs(c.green() - ink.green()) <= 8
                        && qAbs(c.blue() - ink.blue()) <= 8;
                }
            }
            return found;
        };
        const QColor primaryInk = ZelmorPalette::textPrimary().resolve(appearance);
        const QColor tertiaryInk = ZelmorPalette::textTertiary().resolve(appearance);
        const QRect enabledRow = popup->actionGeometry(popup->actions().at(0));
        const QRect disabledRow = popup->actionGeometry(popup->actions().at(1));
        QVERIFY(inks(enabledRow, primaryInk) > 0);
        QVERIFY(inks(disabledRow, tertiaryInk) > 0);
        // Finding the tertiary colour is not enough. A row drawn partly in the primary colour
        // would still look enabled.
        QCOMPARE(inks(disabledRow, primaryInk), 0);
        int onSurface = 0;
        for (int y = 0; y < image.height(); ++y) {
            // The background is compared exactly, as it is a flat fill without blending.
            for (int x = 0; x < image.width(); ++x)
                onSurface += image.pixelColor(x, y).rgb() == surface.rgb();
        }
        // More than half of all pixels, written as a product to stay in whole numbers. Text, icons
        // and borders take up the rest.
        QVERIFY2(onSurface * 2 > image.width() * image.height(),
            qPrintable(QStringLiteral("%1 of %2 pixels").arg(onSurface).arg(image.width() * image.height())));
        popup->close();
        // Clears the explicit setting, so that the appearance chosen for this row does not reach
        // into later tests.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    void menuPopoverCastsTheOverlayShadow_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }

    // The popover's window is larger than its panel, because the shadow is drawn inside the window
    // around it. Position and size must therefore be judged by the panel's rectangle.
    void menuPopoverCastsTheOverlayShadow()
    {
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        QWidget window;
        window.resize(500, 400);
        auto* menu = new ZelmorMenu(ZelmorMenuChrome::field, new QLabel("Pick"), &window);
        menu->setOptions({ controlOption("a", "Alpha"), controlOption("b", "Beta") });
        // Opens the panel below the trigger, which the check of its top edge relies on.
        menu->setArrowEdge(ZelmorArrowEdge::bottom);
        menu->move(100, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        menu->setPresented(true);
        ZelmorMenuPopover* popover = menu->popover();
        QVERIFY(popover);
        QVERIFY(QTest::qWaitForWindowExposed(popover));

        // The panel, not its shadow, keeps its place under the trigger.
        const QRect panel = popover->panelRect();
        // Compared in screen coordinates, since popover and trigger are in different windows.
        // Lining up the window instead of the panel would push the panel down by the shadow's
        // margin.
        QCOMPARE(popover->mapToGlobal(panel.topLeft()).y(),
            menu->mapToGlobal(QPoint(0, menu->height())).y() + ZelmorMenuPopover::gap);
        // The panel widget has to fill exactly the rectangle the popover reports, or the shadow
        // would be drawn around the wrong shape.
        QCOMPARE(menu->panel()->geometry(), panel);

        const QImage image = popover->grab().toImage();
        auto at = [&](QPoint p) { return zelmor::testing::sampleAt(image, popover, popover, p); };
        // Right under the panel: the shadow's colour, partly transparent.
        const QColor shadow = ZelmorPalette::shadow().resolve(appearance);
        // Three points past the panel's last row: outside the panel but close enough for the
        // shadow to be strong.
        const QColor under = at(QPoint(panel.center().x(), panel.bottom() + 3));
        QVERIFY2(under.alpha() > 0 && under.alpha() < 255, qPrintable(QString::number(under.alpha())));
        // Pixels with low alpha hold their colour less precisely, so each channel may be off by
        // 12.
        QVERIFY2(qAbs(under.red() - shadow.red()) <= 12 && qAbs(under.green() - shadow.green()) <= 12
                && qAbs(under.blue() - shadow.blue()) <= 12,
            qPrintable(under.name() + " vs " + shadow.name()));
        // It falls off outwards and is gone at the window's edge.
        QVERIFY(at(QPoint(panel.center().x(), panel.bottom() + 10)).alpha() < under.alpha());
        // If the shadow still had some strength at the corner, it would end in a visible straight
        // edge where the window stops.
        QCOMPARE(at(QPoint(0, 0)).alpha(), 0);
        QCOMPARE(at(QPoint(popover->width() - 1, popover->height() - 1)).alpha(), 0);
        menu->setPresented(false);
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    void selectedSearchTextStaysReadable_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }

    // The selection colour is translucent, so whether text on it can be read depends on the panel
    // behind it. The test works out the mixed colour before it measures.
    void selectedSearchTextStaysReadable()
    {
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        ZelmorMenuPanel::Inputs inputs;
        inputs.options = { controlOption("a", "Alpha") };
        inputs.searchPlaceholder = "Search";
        inputs.emptyMessage = "No matches";
        // The panel is built without a menu or popover around it, as just the palette of its
        // search field matters here.
        ZelmorMenuPanel panel(std::move(inputs));
        QLineEdit* field = panel.searchField();
        QVERIFY(field);
        const QPalette palette = field->palette();
        const QColor surface = ZelmorPalette::surface().resolve(appearance);
        // The palette is read for the active group, the one used while the field has the keyboard.
        const QColor selected = composite(palette.color(QPalette::Active, QPalette::Highlight), surface);
        const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
        // 4.5 is the WCAG minimum for text of normal size at level AA.
        QVERIFY2(contrast(text, selected) >= 4.5,
            qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), selected.name()).arg(contrast(text, selected))));
        // Selected text keeps the field's text colour on the accent's wash.
        QCOMPARE(text, palette.color(QPalette::Active, QPalette::Text));
        // Alpha may be stored in 8 bits, where 0.16 becomes 41 / 255, about 0.1608. The tolerance
        // is just over half of such a step.
        QVERIFY(qAbs(palette.color(QPalette::Active, QPalette::Highlight).alphaF() - 0.16) < 0.002);
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    // Without a compositor a window cannot be partly transparent, so the shadow has to go and the
    // rounded corners must be cut by a mask.
    void withoutACompositorThePopoverIsOnlyItsPanel()
    {
        // Set before the popover exists, because margins and mask depend on it.
        ZelmorCompositing::setOverride(false);
        QWidget window;
        window.resize(500, 400);
        auto* menu = new ZelmorMenu(ZelmorMenuChrome::field, new QLabel("Pick"), &window);
        menu->setOptions({ controlOption("a", "Alpha"), controlOption("b", "Beta") });
        menu->setArrowEdge(ZelmorArrowEdge::bottom);
        menu->move(100, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        menu->setPresented(true);
        ZelmorMenuPopover* popover = menu->popover();
        QVERIFY(popover);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        // No room for a shadow whose transparent pixels would show black.
        QCOMPARE(ZelmorMenuPopover::shadowMargins(), QMargins());
        // With no margins the panel covers the whole window, so the popover is exactly as large as
        // what it shows.
        QCOMPARE(popover->panelRect(), popover->rect());
        // The rounded corners are cut away; the middle of each edge stays.
        const QRegion mask = popover->mask();
        // An empty mask would mean that the window is not clipped at all and shows square corners.
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(popover->width() - 1, popover->height() - 1)));
        // One row in from the top, in the middle of the edge. It guards against a mask that is cut
        // too small all round.
        QVERIFY(mask.contains(QPoint(popover->width() / 2, 1)));
        QVERIFY(mask.contains(popover->rect().center()));
        menu->setPresented(false);
        ZelmorCompositing::setOverride(std::nullopt);
        // Forced on instead of detected, so the second half of the test also works on a machine
        // that has no compositor.
        ZelmorCompositing::setOverride(true);
        QVERIFY(!ZelmorMenuPopover::shadowMargins().isNull());
        // Hands the decision back to detection. The override is global and would otherwise reach
        // the tests that follow.
        ZelmorCompositing::setOverride(std::nullopt);
    }

    void highlightsAndTotalsReachFourPointFive_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }

    // Works on the palette alone. Each colour is resolved for the row's appearance, so the shared
    // setting is neither read nor changed.
    void highlightsAndTotalsReachFourPointFive()
    {
        QFETCH(Appearance, appearance);
        const QColor surface = ZelmorPalette::surface().resolve(appearance);
        const QColor selected = ZelmorPalette::selectedFill().resolve(appearance);
        const QColor highlight = ZelmorPalette::hoverFill().resolve(appearance);
        const QColor accent = ZelmorPalette::accent().resolve(appearance);
        // The keyboard highlight's outline against the panel and its own fill.
        QVERIFY2(contrast(accent, surface) >= 4.5, qPrintable(QString::number(contrast(accent, surface))));
        QVERIFY2(contrast(accent, highlight) >= 4.5, qPrintable(QString::number(contrast(accent, highlight))));
        // The diff totals of a selected row.
        for (const ZelmorColor* token : { &ZelmorPalette::successStrong(), &ZelmorPalette::dangerStrong() }) {
            // The tokens are visited by address, so the palette's own colours are used and not
            // copies. The message names both colours, which tells which of the two totals fell
            // short.
            const QColor text = token->resolve(appearance);
            QVERIFY2(contrast(text, selected) >= 4.5,
                qPrintable(
                    QStringLiteral("%1 on %2: %3").arg(text.name(), selected.name()).arg(contrast(text, selected))));
        }
    }
};

// As the class is declared in a .cpp, its moc output is included right after this line; without it
// the meta-object would be missing at link time.
ZELMOR_REGISTER_TEST(TestMenuControls)
#include "tst_MenuControls.moc"
