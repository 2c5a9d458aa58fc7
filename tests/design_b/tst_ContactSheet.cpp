// Renders every menu, chip, strip, indicator and tile in light and in dark to
// contact sheets in the build folder, and checks pixels that prove the palette
// of each appearance was applied.

#include "design_system/BrandLogo.h"
#include "design_system/LiveIndicators.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSplitButton.h"
#include "design_system/ZelmorStyledButton.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace zelmor;

namespace {

// Gives the lists below a short start for their chained calls, which add providers, symbols,
// shortcuts and the like.
ZelmorMenuOption opt(const QString& id, const QString& title)
{
    return ZelmorMenuOption(id, title);
}

// The page the controls sit on, in the window background colour.
class Sheet : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The whole widget is filled, so the 20-pixel margin set in buildSheet() is bare
        // background. The check at (2, 2) reads it.
        painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
    }
};

// A caption above each cell.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text stops QLabel from guessing whether a title is rich text and interpreting it as
    // markup.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // The colour is looked up once, here, and copied into the label's palette. A label therefore
    // keeps the colour of the appearance in force when it was built, which is why sheets() sets
    // the appearance before calling buildSheet().
    palette.setColor(QPalette::WindowText, ZelmorPalette::textTertiary().color());
    label->setPalette(palette);
    label->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::caption));
    return label;
}

// A tab for the strips: a title on the selected fill when active.
class SampleTab : public QWidget {
public:
    SampleTab(const QString& title, bool active)
        : m_title(title)
        , m_active(active)
    {
        // The fixed width decides which strips overflow: two tabs take 220 of a strip's 520
        // pixels, while seven need 770.
        setFixedSize(110, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            // Without this the rounded fill would get an outline in the painter's default pen. The
            // pen is set again below for the title.
            painter.setPen(Qt::NoPen);
            painter.setBrush(ZelmorPalette::selectedFill().color());
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        painter.setPen(m_active ? ZelmorPalette::foreground().color() : ZelmorPalette::textSecondary().color());
        painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        // Ten pixels are kept free on either side, which leaves 90 of the 110 for the title.
        painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    }

private:
    QString m_title;
    bool m_active;
};

// A tile showing a picture, as when one of its addresses has loaded.
class PictureTile : public QWidget {
public:
    PictureTile(qreal size, bool circular)
        : m_size(size)
        , m_circular(circular)
    {
        setFixedSize(int(size), int(size));
        // The picture is twice as wide as it is high and has a different colour in each half, so
        // scaling and cropping can be told apart by eye. In a square of 40 pixels, fitting it
        // whole gives 40 by 20, while filling the square takes 80 by 40 with the sides cut off.
        m_picture = QImage(60, 30, QImage::Format_ARGB32);
        m_picture.fill(QColor("#4A7DE8"));
        // This painter ends with the constructor, so the picture is complete and no longer being
        // painted on when paintEvent() reads it.
        QPainter p(&m_picture);
        p.fillRect(0, 0, 30, 30, QColor("#C96B40"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ZelmorIdentityTile::Fields fields;
        fields.name = "Picture";
        fields.size = m_size;
        fields.circular = m_circular;
        // Calling the tile's paint function with a ready picture shows the loaded state without
        // fetching anything. The picture is passed by address and lives as long as this widget.
        ZelmorIdentityTile::paintTile(painter, QPointF(0, 0), fields, &m_picture);
    }

private:
    qreal m_size;
    bool m_circular;
    QImage m_picture;
};

// Sample options in two sections, with the options of a section next to each other. buildSheet()
// refers to the ids "opus" and "claude" to mark a choice, so renaming either here would leave a
// panel or a select pointing at an option that does not exist.
QList<ZelmorMenuOption> richOptions()
{
    return {
        opt("claude", "Claude Sonnet").withProvider("claude").withSection("Claude").withShortcut("Ctrl+1"),
        opt("opus", "Claude Opus").withProvider("claude").withSection("Claude").withDetail("Most capable"),
        opt("codex", "GPT-5 Codex").withProvider("codex").withSection("Codex"),
        opt("other", "Local model").withProvider("local").withSection("Codex").enabled(false),
    };
}

// Sample actions covering a symbol, a detail, a submenu, an identity tile, a disabled entry and a
// dangerous one. The order matters: buildSheet() opens the submenu of the entry at index 2, "Move
// to", which is the only one with children.
QList<ZelmorMenuOption> actionOptions()
{
    return {
        opt("open", "Open in Editor").withSymbol("arrow.up.right.square").withShortcut("Ctrl+O"),
        opt("copy", "Copy Path").withSymbol("doc.on.doc").withDetail("src/main.cpp"),
        opt("move", "Move to").withSymbol("folder").withChildren({ opt("a", "Archive"), opt("b", "Backlog") }),
        opt("ann", "Ann Example").withLeading(ZelmorMenuLeading::identity("Ann Example", 16)),
        opt("off", "Unavailable").withSymbol("lock").enabled(false),
        opt("delete", "Delete Task").withSymbol("trash").withTone(ZelmorMenuTone::danger).withSeparatorBefore(),
    };
}

// Builds a panel of fixed width from the given options. The caller receives it without a parent
// and has to place it in a layout.
ZelmorMenuPanel* panel(QList<ZelmorMenuOption> options, const QString& selectedId, bool search,
    const ZelmorMenuPanelMetrics& metrics = ZelmorMenuPanelMetrics::popover(), int width = 280)
{
    ZelmorMenuPanel::Inputs inputs;
    inputs.options = std::move(options);
    inputs.selectedId = selectedId;
    // The search flag acts only through the placeholder: with false, the field keeps its default
    // value. The message for no matches is set either way.
    if (search)
        inputs.searchPlaceholder = QStringLiteral("Search models");
    inputs.emptyMessage = QStringLiteral("No matches");
    inputs.maxListHeight = 260;
    inputs.metrics = metrics;
    // The inputs are moved into the panel, so `inputs` must not be read after this line.
    auto* result = new ZelmorMenuPanel(std::move(inputs));
    result->setFixedWidth(width);
    return result;
}

// Builds a split button whose actions do nothing. The four flags are, in order, working, dimmed,
// emphasized and withMenu, so `false, false, true, true` gives an emphasized button with a menu of
// one entry.
ZelmorSplitButton* split(
    const QString& title, const QString& symbol, bool working, bool dimmed, bool emphasized, bool withMenu)
{
    ZelmorSplitButton::Fields fields;
    fields.title = title;
    fields.symbol = symbol;
    fields.working = working;
    fields.dimmed = dimmed;
    fields.emphasized = emphasized;
    fields.height = 28;
    // The flag and the list built below go together: without a menu the list stays empty and the
    // button is told to show its empty menu; with one, the list gets a single entry and the flag
    // is false.
    fields.showsEmptyMenu = !withMenu;
    fields.menuLabel = "More PR actions";
    QList<ZelmorMenuEntry> menu;
    if (withMenu)
        menu = { { "Squash and merge", "arrow.triangle.merge", true, [] {} } };
    return new ZelmorSplitButton(
        fields, [] {}, menu);
}

// Plain pointers to widgets inside the sheet, filled in by buildSheet(). They own nothing and are
// valid only while the sheet exists.
struct Probes {
    QWidget* panel = nullptr;
    QWidget* select = nullptr;
    QWidget* strip = nullptr;
    QWidget* tile = nullptr;
    QWidget* toggle = nullptr;
};

// Builds the sheet; the probes are widgets whose pixels the test checks.
QWidget* buildSheet(Probes& probes)
{
    // The sheet is returned without a parent, so the caller owns it. The cells become its children
    // through the grid.
    auto* sheet = new Sheet;
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(8);
    int row = 0;
    // A cell takes two grid rows, the caption in `r` and the widget in `r + 1`, so `row` advances
    // by 2 after each band: the second band has captions in row 2 and widgets in row 3. Aligning
    // to the top left keeps a widget at its preferred size instead of stretching it over the cell.
    auto cell = [&](int r, int column, const QString& title, QWidget* widget, int span = 1) {
        grid->addWidget(caption(title), r, column, 1, span);
        grid->addWidget(widget, r + 1, column, 1, span, Qt::AlignLeft | Qt::AlignTop);
    };

    // Menu panels.
    auto* models = panel(richOptions(), "opus", true);
    probes.panel = models;
    cell(row, 0, "Menu panel: search, sections, providers", models);
    auto* actions = panel(actionOptions(), "copy", false);
    cell(row, 1, "Menu panel: symbols, tile, submenu, danger", actions);
    auto* sub = panel(actionOptions(), "", false);
    // A fresh copy of the list supplies the option to open. The index must stay on the entry that
    // has children.
    sub->openSubmenu(actionOptions().at(2));
    cell(row, 2, "Menu panel: inside a submenu", sub);
    auto* empty = panel(richOptions(), "", true);
    // No title in richOptions() contains this text, so the panel shows its message for no matches.
    empty->setSearch("zzz");
    cell(row, 3, "Menu panel: nothing matches", empty);
    row += 2;

    auto* palette = panel(actionOptions(), "", true, ZelmorMenuPanelMetrics::palette(), 420);
    // The wide panel spans columns 0 and 1, so the next cells in this band start at column 2.
    cell(row, 0, "Unframed panel (command palette metrics)", palette, 2);

    // Selects and menu triggers.
    auto* forms = new QWidget;
    auto* formLayout = new QVBoxLayout(forms);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(8);
    auto* select = new ZelmorSelect;
    select->setPlaceholder("Choose a model");
    select->setOptions(richOptions());
    // The value is an id from richOptions(), not a title. The select below it gets no selection,
    // so its placeholder text shows instead.
    select->setSelection("claude");
    select->setFieldWidth(240);
    probes.select = select;
    auto* placeholder = new ZelmorSelect;
    placeholder->setPlaceholder("Choose a branch");
    placeholder->setOptions({ opt("main", "main").withSymbol("arrow.triangle.branch") });
    placeholder->setFieldWidth(240);
    auto* symbolSelect = new ZelmorSelect;
    symbolSelect->setOptions({ opt("main", "main").withSymbol("arrow.triangle.branch") });
    symbolSelect->setSelection("main");
    symbolSelect->setFieldWidth(240);
    auto* disabled = new ZelmorSelect;
    disabled->setPlaceholder("Disabled");
    disabled->setFieldWidth(240);
    disabled->setEnabled(false);
    formLayout->addWidget(select);
    formLayout->addWidget(placeholder);
    formLayout->addWidget(symbolSelect);
    formLayout->addWidget(disabled);
    cell(row, 2, "Selects: chosen, placeholder, symbol, disabled", forms);

    auto* chips = new QWidget;
    auto* chipLayout = new QVBoxLayout(chips);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(6);
    auto* runtimeMenu = new ZelmorMenu(ZelmorMenuChrome::runtime,
        new ZelmorRuntimeControlLabel(
            { "Claude Sonnet", std::nullopt, ZelmorControlMark::provider("claude"), {}, 120.0, true }));
    // The style's flag draws the look of an open menu on an ordinary button, so the state can be
    // pictured without a popup on the screen.
    auto* openLook = new ZelmorStyledButton(ZelmorMenuTriggerStyle { ZelmorMenuChrome::runtime, true });
    openLook->setContent(
        new ZelmorRuntimeControlLabel({ "Open menu", std::nullopt, ZelmorControlMark::neutral(), {}, {}, true }));
    auto* symbolChip = new ZelmorStyledButton(ZelmorRuntimeControlStyle { false });
    symbolChip->setContent(
        new ZelmorRuntimeControlLabel({ "Plan", QString("checklist"), ZelmorControlMark::none(), {}, {}, false }));
    auto* effort = new ZelmorEffortCycleControl;
    effort->setEfforts({ "low", "medium", "high" });
    // The value is one of the efforts listed in the line before.
    effort->setEffort("medium");
    auto* toggles = new QWidget;
    auto* toggleRow = new QHBoxLayout(toggles);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    auto* on = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { true });
    on->setSymbol("bolt");
    probes.toggle = on;
    auto* off = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false });
    off->setSymbol("paperclip");
    // The name says off, but the style is the active one and the button is then disabled. The
    // sheet thus shows active, inactive, and active but disabled side by side.
    auto* offDisabled = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { true });
    offDisabled->setSymbol("bolt");
    offDisabled->setEnabled(false);
    toggleRow->addWidget(on);
    toggleRow->addWidget(off);
    toggleRow->addWidget(offDisabled);
    toggleRow->addStretch();
    chipLayout->addWidget(runtimeMenu);
    chipLayout->addWidget(openLook);
    chipLayout->addWidget(symbolChip);
    chipLayout->addWidget(effort);
    chipLayout->addWidget(toggles);
    cell(row, 3, "Runtime chips, effort, toggles", chips);
    row += 2;

    // Split buttons.
    auto* splits = new QWidget;
    auto* splitLayout = new QVBoxLayout(splits);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->addWidget(split("Merge", "arrow.triangle.merge", false, false, true, true));
    splitLayout->addWidget(split("Running", "play.fill", true, false, false, true));
    splitLayout->addWidget(split("Dimmed", "arrow.triangle.pull", false, true, false, true));
    splitLayout->addWidget(split("Empty menu", "play.fill", false, false, false, false));
    auto* disabledSplit = split("Disabled", "play.fill", false, false, false, true);
    disabledSplit->setEnabled(false);
    splitLayout->addWidget(disabledSplit);
    cell(row, 0, "Split buttons", splits);

    // Tab strips.
    auto* strips = new QWidget;
    auto* stripLayout = new QVBoxLayout(strips);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    // Both strips share these values. The last is the sheet's own background, the colour that the
    // check on `probes.strip` expects.
    ZelmorPinnedTabStrip::Metrics metrics { 40, 12, 4, 28, 10, ZelmorPalette::windowBackground() };
    auto* fitting = new ZelmorPinnedTabStrip(metrics, new ZelmorTabStripAddButton("New chat", true));
    fitting->setTabs({ new SampleTab("Fix login", true), new SampleTab("Refactor", false) });
    fitting->setFixedWidth(520);
    probes.strip = fitting;
    // Seven tabs of 110 pixels need 770 before any gaps, more than the width of 520 set below, so
    // this strip has to scroll. The one above holds two tabs and fits.
    auto* scrolling = new ZelmorPinnedTabStrip(metrics, new ZelmorTabStripAddButton("New chat", false));
    QList<QWidget*> many;
    // The titles count from 1 while the index counts from 0, so the active tab, at index 1, is
    // "Chat 2".
    for (int i = 0; i < 7; ++i)
        many.append(new SampleTab(QStringLiteral("Chat %1").arg(i + 1), i == 1));
    scrolling->setTabs(many);
    scrolling->setFixedWidth(520);
    auto* closeRow = new QWidget;
    auto* closeLayout = new QHBoxLayout(closeRow);
    closeLayout->setContentsMargins(12, 0, 0, 0);
    closeLayout->addWidget(new SampleTab("Hovered tab", false));
    closeLayout->addWidget(new ZelmorTabCloseButton("Close chat", true, 28));
    closeLayout->addWidget(new ZelmorTabCloseButton("Close chat", false, 28));
    closeLayout->addStretch();
    stripLayout->addWidget(fitting);
    stripLayout->addWidget(scrolling);
    stripLayout->addWidget(closeRow);
    cell(row, 1, "Tab strips: fitting, scrolled with fades, close buttons", strips, 2);
    row += 2;

    // Live indicators.
    auto* live = new QWidget;
    auto* liveLayout = new QHBoxLayout(live);
    liveLayout->setContentsMargins(0, 0, 0, 0);
    auto* beacon = new LiveDot({ LiveMotion::beacon, ZelmorPalette::success(), 8, true });
    // The animation is moved to 500 milliseconds and held there, so the picture does not depend on
    // how long the sheet took to build. The breathing dot next to it is left running; its shade
    // may differ between runs, and no check samples it.
    beacon->animation()->setCurrentTime(500);
    beacon->animation()->pause();
    auto* breath = new LiveDot({ LiveMotion::breath, ZelmorPalette::warning(), 8, true });
    auto* still = new LiveDot({ LiveMotion::beacon, ZelmorPalette::danger(), 8, false });
    // The duration is tied to sheets(), which stops the sweep at 1100 milliseconds, half of 2.2
    // seconds, to catch the band in the middle. Changing one means changing the other.
    auto* sweep = new LiveSweep(ZelmorPalette::accent(), 2.2);
    sweep->setFixedSize(160, 20);
    liveLayout->addWidget(beacon);
    liveLayout->addWidget(breath);
    liveLayout->addWidget(still);
    liveLayout->addWidget(sweep);
    liveLayout->addStretch();
    cell(row, 0, "Live dots (beacon, breath, still) and sweep", live);

    // Identity tiles and brand logo.
    auto* tiles = new QWidget;
    auto* tileLayout = new QHBoxLayout(tiles);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // Its name has no letter text or status set, so the tile works from the name alone. The check
    // samples a point near its lower left corner, clear of the letter.
    auto* letter = new ZelmorIdentityTile({ "acme corp", 40, std::nullopt, std::nullopt, std::nullopt, {}, false });
    probes.tile = letter;
    tileLayout->addWidget(letter);
    tileLayout->addWidget(new ZelmorIdentityTile({ "Ann", 40, std::nullopt,
        ZelmorIdentityStatus { ZelmorPalette::statusSuccess(), "Online", "On" }, std::nullopt, {}, true }));
    tileLayout->addWidget(new ZelmorIdentityTile({ "zed", 20, QString("ZE"), std::nullopt, std::nullopt, {}, false }));
    // The name has no letter or digit in it, which covers the tile's handling of such names at a
    // small size.
    tileLayout->addWidget(new ZelmorIdentityTile({ "!!", 12, std::nullopt,
        ZelmorIdentityStatus { ZelmorPalette::statusDanger(), "Offline", "Offline" }, std::nullopt, {}, false }));
    tileLayout->addWidget(new PictureTile(40, false));
    tileLayout->addWidget(new PictureTile(40, true));
    tileLayout->addStretch();
    cell(row, 1, "Identity tiles: letter, status, letter text, picture fit and fill", tiles);

    auto* logos = new QWidget;
    auto* logoLayout = new QHBoxLayout(logos);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    logoLayout->addWidget(new BrandLogo(24, true));
    logoLayout->addWidget(new BrandLogo(16, true, BrandLogo::FontDesign::monospaced));
    logoLayout->addWidget(new BrandLogo(20, false));
    logoLayout->addStretch();
    cell(row, 2, "Brand logo", logos, 2);

    // The preferred size is known only once the last cell is in the grid, so this has to stay at
    // the end.
    sheet->adjustSize();
    return sheet;
}

// Translates a point of the widget into the sheet and reads the picture there. The widget must lie
// inside the sheet. Coordinates are used as image pixels without scaling, so the picture has to
// have one pixel for each unit of widget size.
QColor pixelAt(const QImage& image, QWidget* sheet, QWidget* widget, QPoint local)
{
    const QPoint p = widget->mapTo(sheet, local);
    return image.pixelColor(p);
}

} // namespace

class TestContactSheet : public QObject {
    Q_OBJECT

private slots:
    void sheets_data()
    {
        // Each row runs sheets() once and names its own file, so the dark picture does not replace
        // the light one.
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << Appearance::light << "contact-light.png";
        QTest::newRow("dark") << Appearance::dark << "contact-dark.png";
    }

    // Builds the sheet in one appearance, holds its sweeps still, saves the picture and then
    // compares sampled pixels with the palette. Saving comes first so that a failed comparison
    // still leaves the picture for inspection.
    void sheets()
    {
        QFETCH(Appearance, appearance);
        QFETCH(QString, file);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        Probes probes;
        // QVERIFY and QCOMPARE return from the function when they fail, so the pointer owns the
        // sheet to have it deleted on those paths too.
        std::unique_ptr<QWidget> sheet(buildSheet(probes));
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        // Handles the layout and paint events still waiting after the window appeared, so widgets
        // have their final places before they are sampled.
        QApplication::processEvents();
        // This comes after the event handling and directly before the grab, so no further time
        // passes in the animation and the band stands still in the picture.
        for (LiveSweep* sweep : sheet->findChildren<LiveSweep*>()) {
            sweep->animation()->setCurrentTime(1100); // the band in the middle
            sweep->animation()->pause();
        }
        const QImage image = sheet->grab().toImage();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(file);
        QVERIFY(image.save(path));

        // The expected colour is worked out from the row's appearance, not from the current
        // setting. If the setting had not taken effect, the painted pixels would differ from it.
        auto resolved = [appearance](const ZelmorColor& color) { return color.resolve(appearance).rgb(); };
        // The sheet itself and the tab strip: the window background.
        QCOMPARE(image.pixelColor(2, 2).rgb(), resolved(ZelmorPalette::windowBackground()));
        // The strip is fixed at 520 pixels, so the point is (517, 2), far to the right of its two
        // tabs. Near the top right corner only the strip's background should show.
        QCOMPARE(pixelAt(image, sheet.get(), probes.strip, QPoint(probes.strip->width() - 3, 2)).rgb(),
            resolved(ZelmorPalette::windowBackground()));
        // A menu panel: the surface, inside its frame and clear of its rows.
        QCOMPARE(pixelAt(image, sheet.get(), probes.panel, QPoint(probes.panel->width() / 2, 2)).rgb(),
            resolved(ZelmorPalette::surface()));
        // A select field: the hover fill.
        QCOMPARE(pixelAt(image, sheet.get(), probes.select, QPoint(probes.select->width() - 4, 3)).rgb(),
            resolved(ZelmorPalette::hoverFill()));
        // An identity tile: the selected fill behind its letter.
        QCOMPARE(pixelAt(image, sheet.get(), probes.tile, QPoint(6, probes.tile->height() - 6)).rgb(),
            resolved(ZelmorPalette::selectedFill()));
        // An active toggle: the selected fill.
        QCOMPARE(
            pixelAt(image, sheet.get(), probes.toggle, QPoint(3, 12)).rgb(), resolved(ZelmorPalette::selectedFill()));

        // Drops the forced appearance so that it does not carry over past this row.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

// Supplies a main() that creates the QApplication the widgets need and runs the test class.
QTEST_MAIN(TestContactSheet)
#include "tst_ContactSheet.moc"
