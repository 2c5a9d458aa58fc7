// Renders every shared control, menu, chip, strip, indicator and tile in light
// and in dark to two contact sheets in the build folder (at the device pixel
// ratio the test runs at), and checks pixels that prove the palette of each
// appearance was applied.

#include "ContactSheet.h"
#include "TestRegistry.h"
#include "design_system/BrandLogo.h"
#include "design_system/EmptyStateView.h"
#include "design_system/LiveIndicators.h"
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
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPendingPulse.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorRowCollapse.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSettingsLayout.h"
#include "design_system/ZelmorSkeletonRows.h"
#include "design_system/ZelmorSplitButton.h"
#include "design_system/ZelmorStyledButton.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "design_system/ZelmorWarningBanner.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace zelmor;
using zelmor::testing::ContactSheet;

namespace controls {

// The sheet's backdrop: the pane background of the appearance.
class Sheet : public QWidget {
protected:
    // The colour is fetched at paint time, so the fill follows the appearance in force when the
    // sheet is grabbed. The test reads it at (4, 4), inside the sheet's 20-point margin, where no
    // card can cover it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ZelmorPalette::paneBackground().color());
    }
};

// A card in the surface colour holding one group of controls under a
// section label.
QWidget* card(const QString& title, QWidget* body)
{
    // A local class cannot carry Q_OBJECT, so this one is limited to overriding painting; a card
    // that needs signals would have to move to namespace scope.
    class Card : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(ZelmorPalette::surface().color());
            p.setPen(QPen(ZelmorPalette::border().color(), 1.0));
            // A 1-point pen is centred on its path, so the rectangle is pulled in by half a point
            // on each side. For a card 100 wide the path runs from 0.5 to 99.5 and the border
            // covers 0 to 100; without the inset its outer half would be cut off at the widget's
            // edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
    };
    // Created without a parent. The card becomes a child of the sheet when the caller adds it to a
    // column, and the label and body become children of the card through its layout, so deleting
    // the sheet frees the whole tree.
    auto* c = new Card;
    auto* layout = new QVBoxLayout(c);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(new ZelmorSectionLabel(title));
    layout->addWidget(body);
    return c;
}

// Lays the widgets out from left to right, in list order, and takes them over as children of the
// returned widget. Each is centred vertically at its own height instead of being stretched to the
// tallest one.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 10)
{
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : widgets)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the controls stay packed at the left instead of spreading
    // across the card.
    layout->addStretch(1);
    return w;
}

// Stacks the widgets from top to bottom and takes them over as children. Unlike row(), it passes
// no alignment and adds no stretch, so a child may fill the full width of the card, which the
// fields, dividers and banners rely on.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 8)
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : widgets)
        layout->addWidget(child);
    return w;
}

// Draws the symbols that ZelmorSymbols::names() lists in one widget, 22 to a line. A name added
// there shows up here without a change to this code, as both the height and the cells are worked
// out from the list.
QWidget* symbolStrip()
{
    class Strip : public QWidget {
    public:
        // Rounds the number of lines up: 22 names give 43 / 22 = 1 line, 23 names give 44 / 22 =
        // 2, and an empty list gives a height of 0. The 22 here must match the 22 used in
        // painting, or the last line is cut off or blank space is left.
        QSize sizeHint() const override { return QSize(520, 20 * ((ZelmorSymbols::names().size() + 21) / 22)); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            int i = 0;
            for (const QString& name : ZelmorSymbols::names()) {
                // Cells are 23 points apart across and 20 down, each 16 square. Index 25 lands at
                // column 3 of the second line, so at x = 69, y = 20. The division i / 22 has to
                // stay an integer one; as a fraction it would make each line slope downwards.
                const QRectF cell((i % 22) * 23.0, (i / 22) * 20.0, 16, 16);
                ZelmorSymbols::paint(&p, cell, name, ZelmorPalette::textSecondary().color());
                ++i;
            }
        }
    };
    return new Strip;
}

// Handles to the sheet and to controls on it. They are plain pointers that own nothing: the caller
// has to take over `sheet`, and the others are its descendants, so they dangle once it is deleted.
struct Built {
    Sheet* sheet = nullptr;
    ZelmorPrimaryButton* primary = nullptr;
    ZelmorSwitch* switchOn = nullptr;
    ZelmorCompactButton* quiet = nullptr;
};

// Builds the sheet but does not show it, and passes its ownership to the caller. The appearance
// must be set before this call, since a widget built here may read its colours while it is being
// made.
Built buildSheet()
{
    Built built;
    auto* sheet = new Sheet;
    built.sheet = sheet;
    // Despite its name this is a horizontal layout, holding three vertical columns of equal
    // stretch.
    auto* grid = new QHBoxLayout(sheet);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(16);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    // The columns join the sheet's layout before they are filled, so each card added later gets
    // the sheet as its parent at once.
    for (auto* col : { left, middle, right }) {
        col->setSpacing(16);
        grid->addLayout(col, 1);
    }

    // Status indicators.
    left->addWidget(card("Status",
        column({
            row({ new StatusIndicator("online", QString("Online")), new StatusIndicator("queued", QString("Queued")),
                new StatusIndicator("failed", QString("Failed")), new StatusIndicator("offline", QString("Offline")) }),
            row({ new StatusIndicator("running"), new StatusIndicator("Running"),
                new StatusIndicator("x", QString("Tinted"), ZelmorPalette::accent()) }),
        })));

    // Buttons.
    built.quiet = new ZelmorCompactButton("Quiet");
    auto* primaryCompact = new ZelmorCompactButton("Primary", ZelmorCompactButtonStyle::Emphasis::primary);
    auto* borderless = new ZelmorCompactButton("Borderless", ZelmorCompactButtonStyle::Emphasis::borderless);
    auto* disabledQuiet = new ZelmorCompactButton("Disabled");
    // Disabled through the ordinary QWidget state, so the sheet shows what the control itself
    // draws when it is disabled and not a separate style.
    disabledQuiet->setEnabled(false);
    auto* disabledPrimary = new ZelmorCompactButton("Off", ZelmorCompactButtonStyle::Emphasis::primary);
    disabledPrimary->setEnabled(false);
    auto* withSymbol = new ZelmorCompactButton("New task");
    withSymbol->setSymbol(QString("plus"));
    auto* pending = new ZelmorCompactButton("Saving", ZelmorCompactButtonStyle::Emphasis::primary, 24);
    // Pending is a state of its own: the button stays enabled as far as this code is concerned,
    // which sets it apart from the disabled ones in the row above.
    pending->setPending(true);
    auto* iconOnly = new ZelmorCompactButton("", ZelmorCompactButtonStyle::Emphasis::borderless, 22);
    iconOnly->setSymbol(QString("xmark"));
    built.primary = new ZelmorPrimaryButton("Continue");
    // The test reads this button 6 points from its left edge at half its height and expects the
    // plain fill, so the caption must stay clear of that spot.
    built.primary->setMinimumWidth(200);
    auto* primaryDisabled = new ZelmorPrimaryButton("Sign in");
    primaryDisabled->setEnabled(false);
    left->addWidget(card("Buttons",
        column({
            row({ built.quiet, primaryCompact, borderless, disabledQuiet, disabledPrimary }),
            row({ withSymbol, pending, iconOnly, new ZelmorCompactLabel("Label", QString("magnifyingglass")) }),
            row({ built.primary, primaryDisabled }),
        })));

    // Switch and fields.
    built.switchOn = new ZelmorSwitch("Enabled", true);
    // The off counterpart of built.switchOn. The test samples the switch that is on at x = 4 and
    // half its height, a point that has to lie on the track and not on the knob or the label.
    auto* switchOff = new ZelmorSwitch("Disabled look", false);
    auto* switchDisabled = new ZelmorSwitch("Locked", true);
    switchDisabled->setEnabled(false);
    auto* noLabel = new ZelmorSwitch("Hidden label", false);
    noLabel->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
    auto* field = new QLineEdit;
    field->setPlaceholderText("Search repositories");
    // No focus is requested for this line edit. What sets its field apart is the `true` passed in
    // its ZelmorFieldStyle below, so the look does not depend on the test window being active.
    auto* focusedField = new QLineEdit("main");
    left->addWidget(card("Forms",
        column({
            row({ built.switchOn, switchOff, switchDisabled, noLabel }),
            new ZelmorFieldChrome(field),
            new ZelmorFieldChrome(focusedField, ZelmorFieldStyle { true }),
            new ZelmorSettingsRow(
                "Default branch for new worktrees", Qt::AlignVCenter, new ZelmorSwitch("Follow remote", true)),
            new ZelmorSettingsNote("Changes apply to new tasks only. Existing worktrees keep the branch they were "
                                   "created from.",
                ZelmorPalette::textTertiary()),
            new ZelmorSheetField("Name", new ZelmorFieldChrome(new QLineEdit("Zelmor"))),
        })));
    // Absorbs the height left over in the column, so the cards keep their natural heights at the
    // top instead of being pulled apart.
    left->addStretch(1);

    // Segments, labels, dividers.
    auto* segments = new ZelmorSegmentedControl({ { 1, "Files" }, { 2, "Changes" }, { 3, "Terminal" } }, 2);
    auto* lines = new QWidget;
    // The separators stand between texts in a horizontal layout, so the fixed height limits how
    // tall they can be drawn.
    lines->setFixedHeight(20);
    auto* linesLayout = new QHBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->addWidget(new ZelmorText("A"));
    linesLayout->addWidget(new PaneDivider);
    linesLayout->addWidget(new ZelmorText("B"));
    linesLayout->addWidget(new ZelmorControlSeparator);
    linesLayout->addWidget(new ZelmorText("C"));
    linesLayout->addStretch(1);
    auto* caption
        = new StableWeightLabel("Stable weight", true, false, ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // The callback ignores the time it is given and returns a constant, so the picture does not
    // change with the clock.
    auto* ticking = new MinuteTickingText([](const QDateTime&) { return QString("Updated 3 min ago"); });
    ticking->setColor(ZelmorPalette::textTertiary());
    middle->addWidget(card("Segments and lines",
        column({
            segments,
            row({ caption, ticking }),
            new RowDivider,
            lines,
            new ChromeDivider,
        })));

    // Marks.
    auto* linear = new LinearMark(20);
    middle->addWidget(card("Marks",
        column({
            row({ new ProviderMark("claude", 8), new ProviderMark("codex", 8), new ProviderLogo("claude", 20),
                new ProviderLogo("codex", 20), new ProviderLogo("gemini", 20), linear }),
            symbolStrip(),
        })));

    // Empty states and placeholders.
    auto* detail = new ZelmorText("Last seen 2 hours ago");
    detail->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    middle->addWidget(card("Banner and placeholders",
        column({
            new ZelmorWarningBanner(
                "Worker offline", "Tasks will start once the worker reconnects.", ZelmorPalette::warning(), detail),
            new ZelmorWarningBanner("Push failed", "The remote rejected the update.", ZelmorPalette::danger()),
            new ZelmorSkeletonRows(3, 12, 8),
            new InlineEmptyState("No pull requests", 0),
            new ZelmorDelayedSpinner(QString("Loading tasks"), nullptr, 0),
        })));
    middle->addStretch(1);

    // Both callbacks do nothing. They are there so that the view gets its two titled actions and
    // the sheet shows it with both.
    auto* empty = new EmptyStateView(
        "bolt", "No automations",
        "Automations run an agent on a schedule. Create "
        "one to keep a repository tidy.",
        QString("New automation"), [] {}, QString("Learn more"), [] {});
    empty->setMinimumHeight(300);
    right->addWidget(card("Empty state", empty));

    // Scroll fade, collapse, pulse, glass.
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Kept lower than the list so that there is something to scroll and fade: twelve rows in 110
    // points would leave about 9 points for each, less than a line of body text needs.
    area->setFixedHeight(110);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 1; i <= 12; ++i)
        listLayout->addWidget(new ZelmorText(QString("Row %1").arg(i)));
    // The list already has its layout and rows here. QScrollArea needs the layout to be in place
    // before setWidget, otherwise the content may not become visible.
    area->setWidget(list);
    // Lets the list follow the width of the viewport, while its layout's minimum height still
    // makes it overflow vertically.
    area->setWidgetResizable(true);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget, which turns autoFillBackground on for the widget it
    // receives. With the viewport's own fill switched off as well, the card's surface shows
    // through behind the rows.
    list->setAutoFillBackground(false);
    new ZelmorScrollFade(area, Qt::Vertical, 14);

    // Built with a fixed 0.5, so the row is pictured part of the way in; no animation has to be
    // started or timed here.
    auto* collapsing = new ZelmorRowCollapse(new ZelmorText("Half-inserted row"), 36, 0.5);
    auto* pulse = new ZelmorPendingPulse(new ZelmorText("Thinking…"), 0.35);
    auto* glassContent = new QWidget;
    auto* glassLayout = new QVBoxLayout(glassContent);
    glassLayout->setContentsMargins(16, 16, 16, 16);
    glassLayout->addWidget(new ZelmorText("Glass surface"));
    auto* glass = glassSurface(glassContent, 20);
    right->addWidget(card("Motion and glass", column({ area, collapsing, pulse, glass })));
    right->addStretch(1);

    // A fixed size keeps the sheet's proportions steady between runs. After two 20-point margins
    // and two 16-point gaps, 1400 leaves 1328 points, about 442 for each column as long as no card
    // needs more.
    sheet->resize(1400, 960);
    return built;
}

} // namespace controls

namespace menus {

// Returns the option by value, so callers can chain the with… calls and put the result straight
// into a list.
ZelmorMenuOption opt(const QString& id, const QString& title)
{
    return ZelmorMenuOption(id, title);
}

// The page the controls sit on, in the window background colour.
class Sheet : public QWidget {
protected:
    // Fills with the window background, where the other sheet uses the pane background. The test
    // reads it at (2, 2), inside the 20-point margin and so clear of the cells.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
    }
};

// A caption above each cell.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    // Stops QLabel from guessing the format, so a caption that contains markup characters would be
    // shown as written.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // The colour is resolved once, when the label is built, and stored in its palette. A later
    // switch of appearance would not reach it, which is one reason the test sets the appearance
    // before it calls buildSheet.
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
        // The fixed width decides which strips overflow: two tabs take 220 points and seven take
        // 770, before any gaps, against a strip width of 520.
        setFixedSize(110, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            // Removes the outline from the filled shape. The pen for the title is set further down
            // and has to stay there, because text drawn with NoPen would be invisible.
            painter.setPen(Qt::NoPen);
            painter.setBrush(ZelmorPalette::selectedFill().color());
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        painter.setPen(m_active ? ZelmorPalette::foreground().color() : ZelmorPalette::textSecondary().color());
        painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    }

private:
    QString m_title;
    bool m_active;
};

// A tile showing a picture, as when one of its addresses has loaded.
class PictureTile : public QWidget {
public:
    // Makes a two-colour picture in memory and paints it through ZelmorIdentityTile's static
    // paintTile, so the look of a loaded picture is shown without loading anything.
    PictureTile(qreal size, bool circular)
        : m_size(size)
        , m_circular(circular)
    {
        setFixedSize(int(size), int(size));
        // Twice as wide as it is high, so fitting and filling give different results. In a
        // 40-point tile the whole picture would fit as 40 by 20, while covering the tile takes 80
        // by 40 with the sides cut off. A square picture would hide that difference.
        m_picture = QImage(60, 30, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled in full first; the second colour
        // then covers the left half, x from 0 to 29.
        m_picture.fill(QColor("#4A7DE8"));
        // This painter ends with the constructor. It must not outlive it, because the image may
        // not be painted on while paintEvent draws from it.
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
        ZelmorIdentityTile::paintTile(painter, QPointF(0, 0), fields, &m_picture);
    }

private:
    qreal m_size;
    bool m_circular;
    QImage m_picture;
};

// Options in two sections, with the members of each section next to each other. The ids "opus" and
// "claude" are used as selections in buildSheet, so renaming one here would leave that control
// without its chosen option.
QList<ZelmorMenuOption> richOptions()
{
    return {
        opt("claude", "Claude Sonnet").withProvider("claude").withSection("Claude").withShortcut("Ctrl+1"),
        opt("opus", "Claude Opus").withProvider("claude").withSection("Claude").withDetail("Most capable"),
        opt("codex", "GPT-5 Codex").withProvider("codex").withSection("Codex"),
        opt("other", "Local model").withProvider("local").withSection("Codex").enabled(false),
    };
}

// The order matters: buildSheet opens the submenu of the option at index 2, which has to remain
// "move", the one with children. The id "copy" is the selection of one of the panels.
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

// Makes a panel from sample options, unparented until the caller puts it in a layout. The list is
// taken by value and moved into the inputs, so the caller's list is untouched. The defaults suit a
// popover; the command palette example passes its own metrics and a width of 420.
ZelmorMenuPanel* panel(QList<ZelmorMenuOption> options, const QString& selectedId, bool search,
    const ZelmorMenuPanelMetrics& metrics = ZelmorMenuPanelMetrics::popover(), int width = 280)
{
    ZelmorMenuPanel::Inputs inputs;
    inputs.options = std::move(options);
    inputs.selectedId = selectedId;
    // Without search the placeholder is left as Inputs creates it, so the panel is never given a
    // search prompt.
    if (search)
        inputs.searchPlaceholder = QStringLiteral("Search models");
    inputs.emptyMessage = QStringLiteral("No matches");
    inputs.maxListHeight = 260;
    inputs.metrics = metrics;
    auto* result = new ZelmorMenuPanel(std::move(inputs));
    result->setFixedWidth(width);
    return result;
}

// The four flags are easy to mix up at the call site; their order is working, dimmed, emphasized,
// withMenu. The button's own action is an empty callback.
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
    // The opposite of withMenu: with a menu the flag is false and one entry is supplied; without
    // one it is true and the list stays empty, which gives the "Empty menu" example.
    fields.showsEmptyMenu = !withMenu;
    fields.menuLabel = "More PR actions";
    QList<ZelmorMenuEntry> menu;
    if (withMenu)
        menu = { { "Squash and merge", "arrow.triangle.merge", true, [] {} } };
    return new ZelmorSplitButton(
        fields, [] {}, menu);
}

// Filled in by buildSheet and read by the test after rendering. The pointers are null until then,
// own nothing, and are valid for as long as the sheet lives. A widget chosen here must have a spot
// of plain fill at the point the test samples.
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
    auto* sheet = new Sheet;
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Puts the caption in grid row r and the widget in r + 1, so a band of cells uses two rows and
    // `row` advances by 2 after each band: captions in rows 0, 2, 4 and widgets in 1, 3, 5. The
    // left and top alignment lets a widget keep its own size instead of filling the cell.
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
    // Index 2 is "Move to", the option with the children "Archive" and "Backlog". It comes from a
    // freshly built list, so it relies on actionOptions() keeping its order.
    sub->openSubmenu(actionOptions().at(2));
    cell(row, 2, "Menu panel: inside a submenu", sub);
    auto* empty = panel(richOptions(), "", true);
    // "zzz" occurs in none of the ids, titles, sections or details of richOptions(), so the panel
    // has to show its empty message.
    empty->setSearch("zzz");
    cell(row, 3, "Menu panel: nothing matches", empty);
    row += 2;

    auto* palette = panel(actionOptions(), "", true, ZelmorMenuPanelMetrics::palette(), 420);
    // Spans columns 0 and 1, which is why the next cell in this band starts at column 2.
    cell(row, 0, "Unframed panel (command palette metrics)", palette, 2);

    // Selects and menu triggers.
    auto* forms = new QWidget;
    auto* formLayout = new QVBoxLayout(forms);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(8);
    auto* select = new ZelmorSelect;
    select->setPlaceholder("Choose a model");
    select->setOptions(richOptions());
    select->setSelection("claude");
    select->setFieldWidth(240);
    probes.select = select;
    // Has options but no selection, so it shows its placeholder text; symbolSelect has the same
    // option and does select it.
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
    // The `true` in the trigger style gives the look of an open menu; no menu is actually opened
    // for it.
    auto* openLook = new ZelmorStyledButton(ZelmorMenuTriggerStyle { ZelmorMenuChrome::runtime, true });
    openLook->setContent(
        new ZelmorRuntimeControlLabel({ "Open menu", std::nullopt, ZelmorControlMark::neutral(), {}, {}, true }));
    auto* symbolChip = new ZelmorStyledButton(ZelmorRuntimeControlStyle { false });
    symbolChip->setContent(
        new ZelmorRuntimeControlLabel({ "Plan", QString("checklist"), ZelmorControlMark::none(), {}, {}, false }));
    auto* effort = new ZelmorEffortCycleControl;
    effort->setEfforts({ "low", "medium", "high" });
    // Has to be one of the efforts set just before; the middle one of the three is chosen.
    effort->setEffort("medium");
    auto* toggles = new QWidget;
    auto* toggleRow = new QHBoxLayout(toggles);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    auto* on = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { true });
    on->setSymbol("bolt");
    probes.toggle = on;
    auto* off = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false });
    off->setSymbol("paperclip");
    // In spite of its name this toggle is built with `true`, like `on`, and then disabled, so it
    // shows an active toggle that cannot be used.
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
    // Read with the flag order of split(): this one is emphasized, the next is working, the third
    // is dimmed, and the fourth is the one without a menu.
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
    // Shared by both strips, so they use the same measurements. The background matches the sheet's
    // own, and the test expects that colour near the right end of the first strip.
    ZelmorPinnedTabStrip::Metrics metrics { 40, 12, 4, 28, 10, ZelmorPalette::windowBackground() };
    auto* fitting = new ZelmorPinnedTabStrip(metrics, new ZelmorTabStripAddButton("New chat", true));
    fitting->setTabs({ new SampleTab("Fix login", true), new SampleTab("Refactor", false) });
    // Two tabs take 220 of the 520 points, so the right end stays empty. The test samples 3 points
    // in from that end, at (517, 2).
    fitting->setFixedWidth(520);
    probes.strip = fitting;
    auto* scrolling = new ZelmorPinnedTabStrip(metrics, new ZelmorTabStripAddButton("New chat", false));
    QList<QWidget*> many;
    // Seven tabs of 110 points need 770, more than the 520 available, so this strip has to scroll.
    // Index 1 is the active one, titled "Chat 2".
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
    // Moves the beacon to 500 ms into its animation and then pauses it, so that it is not caught
    // at a random phase. The breath dot below is left alone, so its pixels can differ between runs
    // and are no basis for a check.
    beacon->animation()->setCurrentTime(500);
    beacon->animation()->pause();
    auto* breath = new LiveDot({ LiveMotion::breath, ZelmorPalette::warning(), 8, true });
    auto* still = new LiveDot({ LiveMotion::beacon, ZelmorPalette::danger(), 8, false });
    // Not frozen here: the test finds the sweep after rendering and moves it to 1100 ms, half of
    // 2.2 seconds. If this value changes, the time in the test has to change with it.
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
    auto* letter = new ZelmorIdentityTile({ "acme corp", 40, std::nullopt, std::nullopt, std::nullopt, {}, false });
    // The plain letter tile is the one probed, because its optional fields are empty. The test
    // reads 6 points in from the left and 6 up from the bottom, away from the letter in the
    // middle.
    probes.tile = letter;
    tileLayout->addWidget(letter);
    tileLayout->addWidget(new ZelmorIdentityTile({ "Ann", 40, std::nullopt,
        ZelmorIdentityStatus { ZelmorPalette::statusSuccess(), "Online", "On" }, std::nullopt, {}, true }));
    tileLayout->addWidget(new ZelmorIdentityTile({ "zed", 20, QString("ZE"), std::nullopt, std::nullopt, {}, false }));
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

    // Sizes the sheet from its layout instead of a fixed size, so it grows with the cells. For a
    // window Qt limits adjustSize to two thirds of the screen, so a small screen can yield a
    // tighter sheet.
    sheet->adjustSize();
    return sheet;
}

} // namespace menus

// Two data-driven tests, each run once in light and once in dark. A run sets the shared
// appearance, builds a sheet, renders and saves it, compares sampled pixels with palette tokens
// and clears the setting again. The order is fixed: the appearance comes before building, and
// rendering before saving or sampling, because both work on the grabbed image.
class TestContactSheet : public QObject {
    Q_OBJECT

private:
    // Shared by the two _data slots, which QtTest pairs with their tests by name. The row names
    // show up in the test output, while the file name's "light" or "dark" comes from the
    // appearance value itself.
    static void addAppearanceRows()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }

private slots:
    void controls_data() { addAppearanceRows(); }

    void controls()
    {
        QFETCH(Appearance, appearance);
        // The setting is shared by the whole process and must be in force before the sheet is
        // built, as colours may be resolved during construction. The comparison that follows makes
        // sure it took effect before anything is drawn.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        QCOMPARE(ZelmorAppearance::shared().appearance(), appearance);

        // The test method and the namespace are both called `controls`. This compiles because a
        // name in front of :: is looked up among namespaces and types, so the method is ignored.
        controls::Built built = controls::buildSheet();
        // Declared before the ContactSheet, so it is destroyed after it; the harness holds a bare
        // pointer to this widget. It also frees the sheet when a failed check returns early.
        std::unique_ptr<QWidget> owner(built.sheet);
        ContactSheet sheet(built.sheet, QStringLiteral("contact-controls"), appearance);
        QVERIFY(sheet.render());
        // Sampling scales points by the ratio stored in the image, so that ratio has to be the
        // window's. The backdrop point (4, 4) maps to device pixel (4, 4) at a ratio of 1 and to
        // (9, 9) at 2.
        QCOMPARE(sheet.devicePixelRatio(), built.sheet->devicePixelRatioF());
        // Saved ahead of the colour checks, so that the picture is there to look at when one of
        // them fails.
        QVERIFY(sheet.save());

        // The backdrop is the pane background of this appearance.
        QCOMPARE(sheet.rgb(built.sheet, QPointF(4, 4)), sheet.token(ZelmorPalette::paneBackground()));
        // The primary button is filled with primaryFill.
        QCOMPARE(sheet.rgb(built.primary, QPointF(6, built.primary->height() / 2)),
            sheet.token(ZelmorPalette::primaryFill()));
        // The switch that is on has an accent track.
        QCOMPARE(
            sheet.rgb(built.switchOn, QPointF(4, built.switchOn->height() / 2)), sheet.token(ZelmorPalette::accent()));

        // Clears the forced appearance, so that tests run later in the same process do not inherit
        // it.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    void menus_data() { addAppearanceRows(); }

    void menus()
    {
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        menus::Probes probes;
        // buildSheet fills the probes by reference while it creates the sheet. They point into the
        // tree that `root` owns and must not be used after it is gone.
        std::unique_ptr<QWidget> root(menus::buildSheet(probes));
        ContactSheet sheet(root.get(), QStringLiteral("contact-menus"), appearance);
        QVERIFY(sheet.render());
        // Done after render(), which processes events while it waits, so a sweep positioned
        // earlier could have moved on by the time of the grab.
        for (LiveSweep* sweep : root->findChildren<LiveSweep*>()) {
            sweep->animation()->setCurrentTime(1100); // the band in the middle
            sweep->animation()->pause();
        }
        // The image taken by render() still shows the sweep wherever it happened to be. Without a
        // second grab, the saved file and the samples would come from that older image.
        sheet.regrab();
        QCOMPARE(sheet.devicePixelRatio(), root->devicePixelRatioF());
        QVERIFY(sheet.save());

        // The sheet itself and the tab strip: the window background.
        QCOMPARE(sheet.rgb(root.get(), QPointF(2, 2)), sheet.token(ZelmorPalette::windowBackground()));
        // The point is measured from the strip's right edge, beyond its two tabs, so it shows the
        // strip's own background and not a tab.
        QCOMPARE(sheet.rgb(probes.strip, QPointF(probes.strip->width() - 3, 2)),
            sheet.token(ZelmorPalette::windowBackground()));
        // A menu panel: the surface, inside its frame and clear of its rows.
        QCOMPARE(sheet.rgb(probes.panel, QPointF(probes.panel->width() / 2, 2)), sheet.token(ZelmorPalette::surface()));
        // A select field: the hover fill.
        QCOMPARE(
            sheet.rgb(probes.select, QPointF(probes.select->width() - 4, 3)), sheet.token(ZelmorPalette::hoverFill()));
        // An identity tile: the selected fill behind its letter.
        QCOMPARE(
            sheet.rgb(probes.tile, QPointF(6, probes.tile->height() - 6)), sheet.token(ZelmorPalette::selectedFill()));
        // An active toggle: the selected fill.
        QCOMPARE(sheet.rgb(probes.toggle, QPointF(3, 12)), sheet.token(ZelmorPalette::selectedFill()));

        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

// The test class is defined in a .cpp file, so the moc output for its Q_OBJECT has to be included
// at the end of this same file, after the class is complete.
ZELMOR_REGISTER_TEST(TestContactSheet)
#include "tst_ContactSheet.moc"
