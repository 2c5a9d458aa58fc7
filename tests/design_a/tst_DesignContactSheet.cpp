// Renders every shared control in light and in dark into a contact sheet
// (contact-light.png, contact-dark.png beside the test executable) and checks
// pixels that prove the palette of the appearance was applied.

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
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "design_system/ZelmorWarningBanner.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace zelmor;

namespace {

// The sheet's backdrop: the pane background of the appearance.
class Sheet : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The fill covers the whole widget, so the 20-pixel margin that buildSheet() leaves around
        // the columns is plain backdrop. render() relies on this when it samples the point (4, 4).
        p.fillRect(rect(), ZelmorPalette::paneBackground().color());
    }
};

// A card in the surface colour holding one group of controls under a
// section label.
QWidget* card(const QString& title, QWidget* body)
{
    // A class local to a function cannot carry Q_OBJECT, because moc does not handle it. None is
    // needed here, since the class only overrides a virtual function and has no signals or slots.
    class Card : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(ZelmorPalette::surface().color());
            p.setPen(QPen(ZelmorPalette::border().color(), 1.0));
            // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts
            // the border on whole pixels and keeps its outer half from being cut off at the
            // widget's edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
    };
    // The card starts without a parent. Its layout makes the section label and the body its
    // children, and the card itself gets a parent when buildSheet() adds it to a column.
    auto* c = new Card;
    auto* layout = new QVBoxLayout(c);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(new ZelmorSectionLabel(title));
    layout->addWidget(body);
    return c;
}

// Lays the widgets out from left to right in a new container, which becomes their parent. The
// caller owns the container until it is placed in a layout in turn, as card() and column() do.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 10)
{
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Centring gives a widget its own preferred height instead of stretching it to the tallest one
    // in the row, so a small mark keeps its size beside a large button.
    for (QWidget* child : widgets)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width, which keeps the widgets packed at the left.
    layout->addStretch(1);
    return w;
}

// Stacks the widgets in a new container that becomes their parent. No alignment is passed, unlike
// in row(), so a child may fill the full width; dividers and fields need that.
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

QWidget* symbolStrip()
{
    class Strip : public QWidget {
    public:
        // Adding 21 before dividing by 22 rounds the number of rows up. With 45 names, (45 + 21) /
        // 22 gives 3 rows and a height of 60; with 44 names it gives 2. The 22 must match the
        // column count used in paintEvent().
        QSize sizeHint() const override { return QSize(520, 20 * ((ZelmorSymbols::names().size() + 21) / 22)); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            int i = 0;
            for (const QString& name : ZelmorSymbols::names()) {
                // Cells are 16 pixels square on a grid of 23 by 20. The row comes from an integer
                // division, so index 23 falls in column 1 of row 1, at (23, 20). The last column
                // starts at 21 * 23 = 483 and ends at 499, inside the hinted width of 520.
                const QRectF cell((i % 22) * 23.0, (i / 22) * 20.0, 16, 16);
                ZelmorSymbols::paint(&p, cell, name, ZelmorPalette::textSecondary().color());
                ++i;
            }
        }
    };
    return new Strip;
}

// Carries the sheet together with controls inside it, so that render() can find their positions in
// the picture. The controls belong to the sheet, and their pointers must not be used once it is
// deleted.
struct Built {
    Sheet* sheet = nullptr;
    ZelmorPrimaryButton* primary = nullptr;
    ZelmorSwitch* switchOn = nullptr;
    ZelmorCompactButton* quiet = nullptr;
};

// Fills three columns with cards and returns the sheet hidden and without a parent, so the caller
// has to show it and delete it. The cards become children of the sheet through the column layouts
// and are deleted with it.
Built buildSheet()
{
    Built built;
    auto* sheet = new Sheet;
    built.sheet = sheet;
    auto* grid = new QHBoxLayout(sheet);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(16);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    // The columns join the sheet's layout while still empty, so a card added later gets the sheet
    // as its parent at once. The equal stretch factors share the spare width evenly among the
    // three.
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
    disabledQuiet->setEnabled(false);
    auto* disabledPrimary = new ZelmorCompactButton("Off", ZelmorCompactButtonStyle::Emphasis::primary);
    disabledPrimary->setEnabled(false);
    auto* withSymbol = new ZelmorCompactButton("New task");
    withSymbol->setSymbol(QString("plus"));
    auto* pending = new ZelmorCompactButton("Saving", ZelmorCompactButtonStyle::Emphasis::primary, 24);
    pending->setPending(true);
    // The title is empty and only a symbol is set, which covers the button without text.
    auto* iconOnly = new ZelmorCompactButton("", ZelmorCompactButtonStyle::Emphasis::borderless, 22);
    iconOnly->setSymbol(QString("xmark"));
    built.primary = new ZelmorPrimaryButton("Continue");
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
    // Despite its title, this switch is enabled and merely off. The one that is really disabled is
    // `switchDisabled`, which is on, so the sheet shows both states.
    auto* switchOff = new ZelmorSwitch("Disabled look", false);
    auto* switchDisabled = new ZelmorSwitch("Locked", true);
    switchDisabled->setEnabled(false);
    auto* noLabel = new ZelmorSwitch("Hidden label", false);
    noLabel->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
    auto* field = new QLineEdit;
    field->setPlaceholderText("Search repositories");
    // The focused look comes from the style handed to the field's chrome below, not from keyboard
    // focus, which this function does not set. The picture therefore does not depend on which
    // window is active.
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
    // Spare height collects below the last card instead of spreading between the cards.
    left->addStretch(1);

    // Segments, labels, dividers.
    auto* segments = new ZelmorSegmentedControl({ { 1, "Files" }, { 2, "Changes" }, { 3, "Terminal" } }, 2);
    auto* lines = new QWidget;
    // The fixed height gives the dividers between the letters a definite length to span. They are
    // added without an alignment, unlike in row(), which would hold them to their preferred
    // height.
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
    // The callback ignores the time it is given and returns a fixed text, so the picture does not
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

    // Both actions get callbacks that do nothing: the test draws the buttons but does not press
    // them.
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
    // Twelve rows in 110 pixels would leave about 9 pixels for each, less than a usual line of
    // text needs. The list therefore overflows, and the fade has something to act on.
    area->setFixedHeight(110);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 1; i <= 12; ++i)
        listLayout->addWidget(new ZelmorText(QString("Row %1").arg(i)));
    // The list has its layout and rows before it is handed over, as QScrollArea expects. The call
    // also turns on the list's automatic background, so switching that off has to come afterwards.
    area->setWidget(list);
    area->setWidgetResizable(true);
    // The area, its viewport and the list each could paint a background of their own. With all
    // three switched off, the card's surface shows through behind the rows.
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    new ZelmorScrollFade(area, Qt::Vertical, 14);

    // The progress is given as a constant, so the still picture catches the row half-way through
    // its change.
    auto* collapsing = new ZelmorRowCollapse(new ZelmorText("Half-inserted row"), 36, 0.5);
    auto* pulse = new ZelmorPendingPulse(new ZelmorText("Thinking…"), 0.35);
    auto* glassContent = new QWidget;
    auto* glassLayout = new QVBoxLayout(glassContent);
    glassLayout->setContentsMargins(16, 16, 16, 16);
    glassLayout->addWidget(new ZelmorText("Glass surface"));
    auto* glass = glassSurface(glassContent, 20);
    right->addWidget(card("Motion and glass", column({ area, collapsing, pulse, glass })));
    right->addStretch(1);

    // A set size, rather than one worked out from the contents, gives both appearances the same
    // canvas. The layout can still enforce a larger minimum.
    sheet->resize(1400, 960);
    return built;
}

// Translates a point of the widget into the sheet and reads the picture there. A widget at (34,
// 300) with the local point (6, 14) reads pixel (40, 314). The sheet must be an ancestor of the
// widget, and one unit of widget coordinates is taken as one image pixel.
QColor pixelAt(const QImage& image, QWidget* sheet, QWidget* widget, QPoint local)
{
    const QPoint p = widget->mapTo(sheet, local);
    return image.pixelColor(p);
}

} // namespace

class TestDesignContactSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void render_data()
    {
        // render() runs once for each row below. The rows name different files, so the second
        // picture does not overwrite the first.
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << Appearance::light << "contact-light.png";
        QTest::newRow("dark") << Appearance::dark << "contact-dark.png";
    }

    // Sets the appearance, builds and shows the sheet, takes the picture and only then compares
    // colours. The picture is saved before the comparisons, so a mismatch still leaves a sheet to
    // look at.
    void render()
    {
        QFETCH(Appearance, appearance);
        QFETCH(QString, file);
        // This has to happen before the picture is taken, because the paint functions ask the
        // palette for its current colour. The comparison after it confirms that the setting took
        // effect.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        QCOMPARE(ZelmorAppearance::shared().appearance(), appearance);

        Built built = buildSheet();
        built.sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(built.sheet));
        QTest::qWait(50); // delayed spinner (no delay here) and layouts settle
        // The button and the switch are sampled near their left edge at half height, away from the
        // rounded corners, where smoothing would blend the fill with the colour behind it. The
        // comparisons use rgb(), which leaves transparency out.
        const QImage image = built.sheet->grab().toImage();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(file);
        QVERIFY(image.save(path));

        // The backdrop is the pane background of this appearance.
        QCOMPARE(image.pixelColor(4, 4).rgb(), ZelmorPalette::paneBackground().resolve(appearance).rgb());
        // The primary button is filled with primaryFill.
        QCOMPARE(pixelAt(image, built.sheet, built.primary, QPoint(6, built.primary->height() / 2)).rgb(),
            ZelmorPalette::primaryFill().resolve(appearance).rgb());
        // The switch that is on has an accent track.
        QCOMPARE(pixelAt(image, built.sheet, built.switchOn, QPoint(4, built.switchOn->height() / 2)).rgb(),
            ZelmorPalette::accent().resolve(appearance).rgb());

        // The sheet has no parent, so it is deleted by hand. This takes the sampled controls with
        // it and leaves the pointers in `built` dangling.
        delete built.sheet;
        // Clears the forced appearance so that it does not outlast this row.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

// The generated main() creates a QApplication, which must exist before a widget can be made.
QTEST_MAIN(TestDesignContactSheet)
#include "tst_DesignContactSheet.moc"
