// Keyboard focus and assistive technologies across the shared controls: every
// focusable control shows a 2-point accent ring when focus arrives from the
// keyboard, and screen readers see named controls and the rows of painted
// menu lists.

#include "ContactSheet.h"
#include "TestRegistry.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorMenuPanelList.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorRowKeys.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSettingsLayout.h"
#include "design_system/ZelmorSplitButton.h"
#include "design_system/ZelmorStyledButton.h"
#include "design_system/ZelmorSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace zelmor;
using zelmor::testing::sampleAt;

namespace {

// An opaque host in the pane background with room around its controls.
class FocusHost : public QWidget {
public:
    // The 12-point margins keep the host larger than its controls on every side, so a ring drawn
    // outside a control still falls on the host. A control flush with the window edge would lose
    // that part of its ring, and the colour samples taken there would miss it.
    FocusHost()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
    }
    // The cast relies on the constructor having installed a QVBoxLayout. Adding the widget
    // reparents it to the host, which then deletes it, so the builders may return plain pointers
    // from `new`. Left alignment keeps the control at its own width; without it the layout would
    // stretch the control across the host.
    void add(QWidget* w) { static_cast<QVBoxLayout*>(layout())->addWidget(w, 0, Qt::AlignLeft); }

protected:
    // Fills the whole widget on each paint, so the area around a control is one known opaque
    // colour. The tests compare whole grabs of the host pixel by pixel, which needs a background
    // that is the same each time.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ZelmorPalette::paneBackground().color());
    }
};

// Builds one kind of control into the host and returns the widget that takes
// focus; `frame` is where its ring is drawn and `outset` how far outside.
struct FocusCase {
    // Runs in the test body, after the host exists and before it is shown. It must set `frame` as
    // well as return the focus widget, since the two can differ: the text field returns the line
    // edit but frames the chrome around it.
    std::function<QWidget*(FocusHost&, QWidget*& frame)> build;
    // Rows that give only a builder leave this at zero, and their ring is then expected to match
    // the frame's rectangle exactly.
    int outset = 0;
};

ZelmorMenuOption focusOption(const QString& id, const QString& title)
{
    return ZelmorMenuOption(id, title);
}

// The order matters, because the tests address these options by index: 1 is the one selected
// through its id "copy", 2 is the one with children, 3 is disabled and 4 comes after the
// separator. An option inserted in the middle shifts the expected rows and the presses that follow
// them.
QList<ZelmorMenuOption> sampleOptions()
{
    return {
        focusOption("open", "Open in Editor").withSymbol("arrow.up.right.square").withShortcut("Ctrl+O"),
        focusOption("copy", "Copy Path").withDetail("src/main.cpp"),
        focusOption("move", "Move to").withChildren({ focusOption("a", "Archive"), focusOption("b", "Backlog") }),
        focusOption("off", "Unavailable").enabled(false),
        focusOption("delete", "Delete Task").withSeparatorBefore(),
    };
}

// Builds the button with one menu entry and empty callbacks, because the focus cases only look at
// its two parts. The caller takes ownership, which passes to the host once the button is added
// there.
ZelmorSplitButton* splitButton()
{
    ZelmorSplitButton::Fields fields;
    fields.title = "Merge";
    fields.symbol = "arrow.triangle.merge";
    fields.height = 28;
    fields.menuLabel = "More PR actions";
    return new ZelmorSplitButton(fields, [] {}, { { "Squash and merge", "arrow.triangle.merge", true, [] {} } });
}

// Searches the accessibility tree under `root` for an element.
QAccessibleInterface* findInTree(
    QAccessibleInterface* root, const std::function<bool(QAccessibleInterface*)>& matches, int depth = 0)
{
    // A null child ends its branch here, so the loop below need not test what child() returns. The
    // root counts as depth 0, so elements down to depth 40 are still examined and the walk stops
    // at 41, which bounds it even if the tree leads back into itself.
    if (!root || depth > 40)
        return nullptr;
    // The element is tested before its children and the children in order, so the first match in
    // reading order wins and nothing after it is visited.
    if (matches(root))
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (auto* found = findInTree(root->child(i), matches, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

using ControlFactory = std::function<QWidget*(QWidget*)>;

// The data tables store these types in a QVariant, which needs both declared as metatypes. The
// macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace closes above and opens again below.
Q_DECLARE_METATYPE(FocusCase)
Q_DECLARE_METATYPE(ControlFactory)

namespace {

// A row of a list whose rows are their own Tab stops.
class ArrowRow : public QWidget {
public:
    ArrowRow() { setFocusPolicy(Qt::StrongFocus); }
    QSize sizeHint() const override { return { 200, 40 }; }

protected:
    // moveAmongRows() reports whether it took the key; any other key goes to the base class, which
    // ignores it so that it can travel on to the parent. The handler can also run while the row
    // itself has no focus: a line edit inside the row passes on keys it does not use, such as Up.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!moveAmongRows(this, event))
            QWidget::keyPressEvent(event);
    }
};

// Six rows in a scroll area that shows three: the third hidden, the fourth
// disabled, a button of another kind between the second and the third, and a
// text field inside the fifth.
struct RowList {
    // The scroll area owns the column, the column owns the rows and the fifth row owns the field.
    // `rows` and `field` are therefore borrowed pointers, good for as long as this object lives.
    RowList()
    {
        scroll.resize(220, 120);
        scroll.setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setSpacing(0);
        for (int i = 0; i < 6; ++i) {
            auto* row = new ArrowRow;
            rows.append(row);
            layout->addWidget(row);
            // The button comes after row 1 in the layout but is not added to `rows`, so the
            // indices in the test table count rows alone. Moving down from row 1 has to pass over
            // this button too.
            if (i == 1)
                layout->addWidget(new QPushButton(QStringLiteral("Other")));
        }
        // Hidden explicitly before the scroll area is shown. Showing a parent also shows its
        // children, except those hidden by hand, so this row stays hidden.
        rows.at(2)->hide();
        rows.at(3)->setEnabled(false);
        field = new QLineEdit(rows.at(4));
        // The column is handed over with its layout and rows in place. Qt expects that order: a
        // layout added to the widget after setWidget() can leave the content unseen.
        scroll.setWidget(column);
        scroll.show();
    }
    QScrollArea scroll;
    QList<QWidget*> rows;
    QLineEdit* field = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in `_data` fills the table
// for the slot of the same name without it, which then runs once per row. Each test keeps its
// top-level widget or panel on the stack, so its controls go away with it and the appearance
// setting is the state they share.
class TestFocusAndAccess : public QObject {
    Q_OBJECT

private slots:
    // Pins the appearance for the whole class, so that the palette colours read by the tests and
    // those painted by the controls do not depend on the system's setting.
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark); }
    // The appearance object is shared by the whole process, so the override is cleared here;
    // otherwise code that runs later would still see dark.
    void cleanupTestCase() { ZelmorAppearance::shared().setAppearanceSetting(std::nullopt); }

    // Keyboard focus ------------------------------------------------------

    void keyboardFocusShowsAnAccentRing_data()
    {
        // The column holds builders instead of finished widgets, because the host a control
        // belongs to is made anew in the test body for each row.
        QTest::addColumn<FocusCase>("kind");
        QTest::newRow("compact button") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorCompactButton("Quiet");
            host.add(w);
            // The assignment sets the `frame` reference and yields it as the return value, so one
            // statement names the widget that takes focus and the one the ring surrounds. The
            // other rows use the same form when both are one widget.
            return frame = w;
        } };
        // On the primary fill the accent would not show in dark: outside it.
        QTest::newRow("primary button") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
                                                          auto* w = new ZelmorPrimaryButton("Continue");
                                                          host.add(w);
                                                          return frame = w;
                                                      },
            ZelmorPrimaryButtonStyle::focusOutset };
        QTest::newRow("compact primary button") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
                                                                  auto* w = new ZelmorCompactButton("New task",
                                                                      ZelmorCompactButtonStyle::Emphasis::primary);
                                                                  host.add(w);
                                                                  return frame = w;
                                                              },
            ZelmorCompactButtonStyle::primaryFocusOutset };
        // A row laid out to the switch's own size has no room for the ring:
        // it is drawn over an ancestor that has.
        QTest::newRow("switch in a row of its own size")
            << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
                              auto* row = new QWidget;
                              auto* layout = new QHBoxLayout(row);
                              layout->setContentsMargins(0, 0, 0, 0);
                              auto* w = new ZelmorSwitch("Auto-archive merged workspaces", true);
                              layout->addWidget(w);
                              host.add(row);
                              return frame = w;
                          },
                   ZelmorSwitchToggleStyle::focusOutset };
        QTest::newRow("segment tab") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorSegmentedControl({ { 1, "Files" }, { 2, "Changes" } }, 2);
            host.add(w);
            // The control is built with 2 as its chosen id, which belongs to the second segment,
            // so index 1 is the active tab.
            return frame = w->tabs().at(1); // the active one, on the selected fill
        } };
        QTest::newRow("switch that is on") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
                                                             auto* w = new ZelmorSwitch("Notify", true);
                                                             host.add(w);
                                                             return frame = w;
                                                         },
            ZelmorSwitchToggleStyle::focusOutset };
        QTest::newRow("switch without its label")
            << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
                              auto* w = new ZelmorSwitch("Notify", true);
                              w->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
                              host.add(w);
                              return frame = w;
                          },
                   ZelmorSwitchToggleStyle::focusOutset };
        QTest::newRow("runtime chip") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorMenu(ZelmorMenuChrome::runtime,
                new ZelmorRuntimeControlLabel(
                    { "Claude Sonnet", std::nullopt, ZelmorControlMark::provider("claude"), {}, {}, true }));
            host.add(w);
            return frame = w;
        } };
        QTest::newRow("select") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorSelect;
            w->setPlaceholder("Choose a model");
            w->setFieldWidth(240);
            host.add(w);
            return frame = w;
        } };
        QTest::newRow("active runtime toggle") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { true });
            w->setSymbol("bolt");
            host.add(w);
            return frame = w;
        } };
        QTest::newRow("effort chip") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorEffortCycleControl;
            w->setEfforts({ "low", "high" });
            host.add(w);
            return frame = w;
        } };
        QTest::newRow("split button, primary part") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = splitButton();
            host.add(w);
            // Each part of the split button takes focus by itself, so the ring is expected around
            // this part and not around the whole control. The chevron has its own row below.
            return frame = w->primaryButton();
        } };
        QTest::newRow("split button, chevron") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = splitButton();
            host.add(w);
            return frame = w->menuButton();
        } };
        QTest::newRow("tab strip add button") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorTabStripAddButton("New chat", true);
            host.add(w);
            return frame = w;
        } };
        QTest::newRow("tab close button") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* w = new ZelmorTabCloseButton("Close chat", true, 28);
            host.add(w);
            return frame = w;
        } };
        QTest::newRow("text field") << FocusCase { [](FocusHost& host, QWidget*& frame) -> QWidget* {
            auto* edit = new QLineEdit;
            edit->setPlaceholderText("Search repositories");
            auto* chrome = new ZelmorFieldChrome(edit);
            chrome->setFixedWidth(240);
            host.add(chrome);
            // Focus goes to the line edit but the ring belongs around the chrome, which is wider
            // than the edit. ZelmorFocusRing::of() is still asked about the edit, so it has to
            // find the ring from the focus widget.
            frame = chrome;
            return edit;
        } };
    }

    // Takes a picture of the host without focus on the control, gives the control focus first as
    // from the mouse and then as from the keyboard, and takes a second picture. The ring's
    // rectangle is checked against the frame and its colour is sampled in the second picture.
    // Focus then leaves, and the host must look exactly as it did at the start.
    void keyboardFocusShowsAnAccentRing()
    {
        QFETCH(FocusCase, kind);
        FocusHost host;
        // Something else holds focus first: a plain widget that draws nothing,
        // so that its own focus changes no pixel.
        auto* before = new QWidget;
        before->setFocusPolicy(Qt::StrongFocus);
        before->setFixedSize(10, 10);
        host.add(before);
        QWidget* frame = nullptr;
        QWidget* control = kind.build(host, frame);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        // A widget has focus only while its window is active; in an inactive window setFocus() is
        // merely remembered for later. Without this wait the focus checks below would depend on
        // timing.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // An opening window may give its first focus to some widget of its own choice. Placing it
        // here makes sure the first picture is taken without focus on the control.
        before->setFocus(Qt::OtherFocusReason);

        ZelmorFocusRing* ring = ZelmorFocusRing::of(control);
        // The ring has to exist before the control has had keyboard focus through this test. A
        // failed check leaves the function, so the uses of `ring` below never meet a null pointer.
        QVERIFY2(ring, "the control has a focus ring");
        const QImage unfocused = host.grab().toImage();

        // Focus from the mouse shows no ring; from the keyboard it does.
        control->setFocus(Qt::MouseFocusReason);
        // Proves that the focus really arrived. Without it the next check would also pass when the
        // control had refused the focus, since no ring would show then either.
        QVERIFY(control->hasFocus());
        QVERIFY(!ring->isShowing());
        // Focus has to leave first. setFocus() on a widget that already has it does nothing, so
        // the control would never receive the keyboard reason and the ring would stay hidden.
        before->setFocus(Qt::OtherFocusReason);
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(ring->isShowing());
        const QImage focused = host.grab().toImage();
        QVERIFY(focused != unfocused);
        // Kept beside the test executable for a look at the rings.
        QString name = QString::fromLatin1(QTest::currentDataTag()).toLower();
        // Each run of other characters becomes one hyphen, so "split button, primary part" gives
        // focus-split-button-primary-part.png. The tag is put in lower case first because the
        // pattern would turn capitals into hyphens too.
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        // A picture that cannot be written fails the test, so the directory of the executable has
        // to be writable.
        QVERIFY(focused.save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("focus-%1.png").arg(name))));

        // The ring lies around the frame (or `outset` outside it), 2 points
        // wide, in the accent colour on all four sides: nothing covers or
        // clips it.
        const QRect around = QRect(frame->mapTo(&host, QPoint(0, 0)), frame->size())
                                 .adjusted(-kind.outset, -kind.outset, kind.outset, kind.outset);
        // Both positions are mapped to the host, so it does not matter under which ancestor the
        // ring hangs. With an outset of 3, for example, a frame of 100 by 28 at (12, 34) asks for
        // a ring of 106 by 34 at (9, 31).
        QCOMPARE(ring->mapTo(&host, QPoint(0, 0)), around.topLeft());
        QCOMPARE(ring->size(), around.size());
        const QRgb accent = ZelmorPalette::accent().color().rgb();
        // QRect::right() is left + width - 1. A ring at x = 9 and 106 wide thus has right() = 114
        // and is sampled at 10 and 113, the second point in from each edge, which a 2-point line
        // still covers. The middles of the sides are used to stay away from the corners.
        const QPointF middleLeft(around.left() + 1, around.center().y());
        const QPointF middleRight(around.right() - 1, around.center().y());
        const QPointF middleTop(around.center().x(), around.top() + 1);
        const QPointF middleBottom(around.center().x(), around.bottom() - 1);
        for (const QPointF& at : { middleLeft, middleRight, middleTop, middleBottom }) {
            const QColor seen = sampleAt(focused, &host, &host, at);
            QVERIFY2(seen.rgb() == accent,
                qPrintable(QStringLiteral("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(seen.name())));
        }
        // Every point of the ring differed from the unfocused look somewhere.
        QVERIFY(sampleAt(unfocused, &host, &host, middleLeft).rgb() != accent
            || sampleAt(unfocused, &host, &host, middleTop).rgb() != accent);

        // Leaving takes the ring away.
        before->setFocus(Qt::TabFocusReason);
        QVERIFY(!ring->isShowing());
        // The plain widget that has focus now draws nothing for it, so the picture can be compared
        // as a whole. Even one pixel left over from the ring would fail here.
        QCOMPARE(host.grab().toImage(), unfocused);
    }

    // A ring outside its control follows it wherever the rows around it move
    // it, and stays whole: the row that holds the control has no room for it.
    void aRingOutsideItsControlFollowsItWhole()
    {
        FocusHost host;
        // Leaves free space to the right and below, so that the ring is still inside the window
        // after the row has moved by (40, 30).
        host.resize(320, 160);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* toggle = new ZelmorSwitch("Notify", true);
        layout->addWidget(toggle);
        host.add(row);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The window may have given the switch its focus as it opened.
        toggle->clearFocus();
        // The focus was cleared just before so that this counts as a new arrival, with Tab as its
        // reason.
        toggle->setFocus(Qt::TabFocusReason);
        ZelmorFocusRing* ring = ZelmorFocusRing::of(toggle);
        QVERIFY(ring && ring->isShowing());

        // The row moves (a layout change above it) without the switch
        // moving inside it.
        row->move(row->pos() + QPoint(40, 30));
        const int outset = ZelmorSwitchToggleStyle::focusOutset;
        // Worked out from where the switch is after the move, with no event loop run in between,
        // so the ring has to follow at once.
        const QRect around
            = QRect(toggle->mapTo(&host, QPoint(0, 0)), toggle->size()).adjusted(-outset, -outset, outset, outset);
        QCOMPARE(QRect(ring->mapTo(&host, QPoint(0, 0)), ring->size()), around);
        // The rectangle alone does not prove that the ring is whole: a widget can have the right
        // geometry and still be cut off by its parent. The samples on the four sides show that it
        // is really painted.
        const QImage picture = host.grab().toImage();
        const QRgb accent = ZelmorPalette::accent().color().rgb();
        for (const QPointF& at :
            { QPointF(around.left() + 1, around.center().y()), QPointF(around.right() - 1, around.center().y()),
                QPointF(around.center().x(), around.top() + 1), QPointF(around.center().x(), around.bottom() - 1) }) {
            const QColor seen = sampleAt(picture, &host, &host, at);
            QVERIFY2(seen.rgb() == accent,
                qPrintable(QStringLiteral("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(seen.name())));
        }
    }

    // Screen readers ------------------------------------------------------

    void menuRowsAreAccessibleChildren()
    {
        // The callback holds this list by reference, so it is declared before the panel and
        // outlives it.
        QStringList chosen;
        ZelmorMenuPanel::Inputs inputs;
        inputs.options = sampleOptions();
        inputs.selectedId = "copy";
        inputs.emptyMessage = "No matches";
        inputs.onSelect = [&chosen](const ZelmorMenuOption& option) { chosen.append(option.id); };
        ZelmorMenuPanel panel(std::move(inputs));
        panel.setFixedWidth(280);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* list = panel.findChild<ZelmorMenuPanelList*>();
        QVERIFY(list);

        // Qt's accessibility cache owns the interface, so the test does not delete it. The same
        // pointer is used until the end of the test, while the panel goes into a submenu and back.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::List);
        // One child per row; the separator is not a row.
        QCOMPARE(face->childCount(), 5);
        struct Row {
            QString name;
            QString hint;
            QString value;
            bool disabled;
            bool checked;
        };
        // What each option carries decides where it is read: a shortcut or a list of children
        // becomes the description, the detail text becomes the value, and the selected id "copy"
        // makes its row checked. The disabled row keeps its place and is marked as such.
        const QList<Row> expected {
            { "Open in Editor", "Shortcut Ctrl+O", "", false, false },
            { "Copy Path", "", "src/main.cpp", false, true },
            { "Move to", "Opens a list", "", false, false },
            { "Unavailable", "", "", true, false },
            { "Delete Task", "", "", false, false },
        };
        for (int i = 0; i < expected.size(); ++i) {
            QAccessibleInterface* row = face->child(i);
            QVERIFY(row && row->isValid());
            QCOMPARE(row->role(), QAccessible::ListItem);
            QCOMPARE(row->text(QAccessible::Name), expected[i].name);
            QCOMPARE(row->text(QAccessible::Description), expected[i].hint);
            QCOMPARE(row->text(QAccessible::Value), expected[i].value);
            QCOMPARE(bool(row->state().disabled), expected[i].disabled);
            QCOMPARE(bool(row->state().checked), expected[i].checked);
            QVERIFY(row->state().checkable); // the level shows a checkmark column
            // Checks the way back from row to list and from row to index. Assistive technology
            // walks the tree in both directions, and an index that disagrees with child() would
            // lead it to another row.
            QCOMPARE(row->parent(), face);
            QCOMPARE(face->indexOfChild(row), i);
            // An accessible rectangle is in screen coordinates, so its corner is mapped back into
            // the panel while the size stays as it is. Overlap is enough here; the row need not
            // lie wholly inside.
            QVERIFY(panel.rect().intersects(QRect(panel.mapFromGlobal(row->rect().topLeft()), row->rect().size())));
        }
        QCOMPARE(face->child(0)->text(QAccessible::Accelerator), QStringLiteral("Ctrl+O"));
        QVERIFY(face->child(2)->state().hasPopup);

        // The highlight is the focused row, and follows the arrow keys.
        QCOMPARE(face->focusChild(), face->child(1)); // the selected option
        QVERIFY(face->child(1)->state().focused);
        panel.moveHighlight(+1);
        // The comparison is between pointers, so the list has to hand out the same interface each
        // time a row is asked for, whether through child() or focusChild().
        QCOMPARE(face->focusChild(), face->child(2));
        QVERIFY(!face->child(1)->state().focused);

        // Pressing a disabled row does nothing; pressing a leaf chooses it.
        QVERIFY(face->child(3)->actionInterface()->actionNames().isEmpty());
        // A client can call an action that is not offered, so a disabled row has to ignore the
        // press as well as list no actions.
        face->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(chosen.isEmpty());
        face->child(4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Exactly one entry also shows that the press on the disabled row chose nothing belatedly.
        QCOMPARE(chosen, QStringList { "delete" });

        // Pressing a row with children opens its list; the first row then takes
        // the user back, by name.
        face->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The path holds one entry for each level opened. The submenu has 3 rows: the way back,
        // then Archive and Backlog. Its options therefore sit one index further on than in the
        // option list, and Archive is child 1.
        QCOMPARE(panel.path().size(), 1);
        QCOMPARE(face->childCount(), 3);
        QAccessibleInterface* back = face->child(0);
        QCOMPARE(back->role(), QAccessible::Button);
        QCOMPARE(back->text(QAccessible::Name), QStringLiteral("Back to Move to"));
        QCOMPARE(face->child(1)->text(QAccessible::Name), QStringLiteral("Archive"));
        back->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(panel.path().isEmpty());
        QCOMPARE(face->childCount(), 5);
        // A row past the end of a shorter level is no longer valid.
        QAccessibleInterface* last = face->child(4);
        // The top level has 5 rows, so index 4 exists. The pointer is kept on purpose while the
        // submenu cuts the list to 3: the old interface has to remain safe to ask and answer that
        // it is not valid, and asking for index 4 again gives null.
        QVERIFY(last->isValid());
        panel.openSubmenu(sampleOptions().at(2));
        QVERIFY(!last->isValid());
        QVERIFY(!face->child(4));
    }

    void sectionHeadersAndTheEmptyRowAreRead()
    {
        ZelmorMenuPanel::Inputs inputs;
        inputs.options = { focusOption("sonnet", "Claude Sonnet").withSection("Claude").withProvider("claude"),
            focusOption("codex", "GPT-5 Codex").withSection("Codex").withProvider("codex") };
        inputs.searchPlaceholder = "Search models";
        inputs.emptyMessage = "No matches";
        ZelmorMenuPanel panel(std::move(inputs));
        panel.setFixedWidth(280);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel.findChild<ZelmorMenuPanelList*>());
        // Two options in two different sections make 4 rows, since each section puts its heading
        // before its option: Claude, Claude Sonnet, Codex, GPT-5 Codex.
        QCOMPARE(face->childCount(), 4);
        QCOMPARE(face->child(0)->role(), QAccessible::Heading);
        QCOMPARE(face->child(0)->text(QAccessible::Name), QStringLiteral("Claude"));
        QCOMPARE(face->child(1)->text(QAccessible::Name), QStringLiteral("Claude Sonnet"));
        QVERIFY(!face->child(1)->state().checkable); // nothing selected: no checkmark column
        panel.setSearch("zzz");
        // With no option left the headings go too, and the one row that remains is the message. It
        // has the role of plain text, so it is not presented as something to choose. The count is
        // read right after the search is set and must already be up to date.
        QCOMPARE(face->childCount(), 1);
        QCOMPARE(face->child(0)->role(), QAccessible::StaticText);
        QCOMPARE(face->child(0)->text(QAccessible::Name), QStringLiteral("No matches"));
        QCOMPARE(QAccessible::queryAccessibleInterface(panel.searchField())->text(QAccessible::Name),
            QString("Search models"));
    }

    void anOpenMenuShowsItsRowsInTheTree()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* menu = new ZelmorMenu(ZelmorMenuChrome::runtime,
            new ZelmorRuntimeControlLabel(
                { "Claude Sonnet", std::nullopt, ZelmorControlMark::provider("claude"), {}, {}, true }));
        menu->setOptions(sampleOptions());
        layout->addWidget(menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This interface is kept while the menu opens, so the two checks of `expanded` show that
        // the state is read from the menu at each call and not stored when the interface was made.
        QAccessibleInterface* trigger = QAccessible::queryAccessibleInterface(menu);
        QCOMPARE(trigger->text(QAccessible::Name), QStringLiteral("Claude Sonnet"));
        QVERIFY(trigger->state().hasPopup);
        QVERIFY(!trigger->state().expanded);
        QTest::mouseClick(menu, Qt::LeftButton);
        QVERIFY(menu->isPresented());
        // The menu opens in a window of its own, whose rows are looked up only once that window is
        // on screen.
        QVERIFY(QTest::qWaitForWindowExposed(menu->popover()));
        QVERIFY(trigger->state().expanded);
        auto* row = findInTree(QAccessible::queryAccessibleInterface(menu->popover()), [](QAccessibleInterface* i) {
            return i->role() == QAccessible::ListItem && i->text(QAccessible::Name) == QLatin1String("Move to");
        });
        QVERIFY2(row, "the open menu's rows are in the accessibility tree");
        // The popup window hangs under its trigger, so the window's tree reaches it.
        QCOMPARE(trigger->child(trigger->childCount() - 1)->object(), menu->popover());
        // The reverse of the check above: the popup's index has to agree with its place as the
        // last child, or a client that moves between siblings would lose its way.
        QCOMPARE(
            trigger->indexOfChild(QAccessible::queryAccessibleInterface(menu->popover())), trigger->childCount() - 1);
        QCOMPARE(row->text(QAccessible::Description), QStringLiteral("Opens a list"));
        // Closes the popup while its trigger and window still exist, before both are destroyed at
        // the end of the function.
        menu->setPresented(false);
    }

    void controlsHaveAccessibleNames_data()
    {
        // A builder gets the parent and returns the widget whose name is read. For fields that is
        // the inner line edit, though the chrome, sheet field or settings row around it may be
        // what provides the name.
        QTest::addColumn<ControlFactory>("build");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The lambda is wrapped explicitly because the table stores the exact type it is given,
        // and only ControlFactory is the column's registered type.
        QTest::newRow("runtime chip, by its title") << ControlFactory([](QWidget* parent) {
            auto* chip = new ZelmorStyledButton(ZelmorRuntimeControlStyle { false }, parent);
            chip->setContent(new ZelmorRuntimeControlLabel(
                { "Plan", QString("checklist"), ZelmorControlMark::none(), {}, {}, false }));
            return chip;
        }) << "Plan"
                                                    << "";
        QTest::newRow("select, by its placeholder, valued by its choice") << ControlFactory([](QWidget* parent) {
            auto* select = new ZelmorSelect(parent);
            select->setPlaceholder("Choose a model");
            select->setOptions({ focusOption("sonnet", "Claude Sonnet") });
            // With a choice made, the placeholder is no longer what a user needs to see, yet it
            // must remain the name while the choice is read as the value.
            select->setSelection("sonnet");
            return select;
        }) << "Choose a model"
                                                                          << "Claude Sonnet";
        QTest::newRow("symbol-only toggle, by its symbol") << ControlFactory([](QWidget* parent) {
            auto* toggle = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false }, parent);
            toggle->setSymbol("paperclip");
            return toggle;
        }) << "Paperclip"
                                                           << "";
        QTest::newRow("symbol-only toggle, by its tooltip") << ControlFactory([](QWidget* parent) {
            auto* toggle = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false }, parent);
            toggle->setSymbol("arrow.up.right.square");
            // The symbol is set as well, so this row shows that a tooltip comes before a name made
            // from the symbol.
            toggle->setToolTip("Open in browser");
            return toggle;
        }) << "Open in browser"
                                                            << "";
        QTest::newRow("text field, by its placeholder") << ControlFactory([](QWidget* parent) {
            auto* edit = new QLineEdit;
            edit->setPlaceholderText("Search repositories");
            new ZelmorFieldChrome(edit, {}, parent);
            return edit;
        }) << "Search repositories"
                                                        << "";
        QTest::newRow("sheet field, by its label") << ControlFactory([](QWidget* parent) {
            auto* edit = new QLineEdit;
            // The placeholder is there to lose: the label "Name" has to be read in its place.
            edit->setPlaceholderText("my-task");
            new ZelmorSheetField("Name", new ZelmorFieldChrome(edit), parent);
            return edit;
        }) << "Name"
                                                   << "";
        QTest::newRow("settings row, by its label") << ControlFactory([](QWidget* parent) {
            auto* edit = new QLineEdit;
            new ZelmorSettingsRow("Default branch", Qt::AlignVCenter, new ZelmorFieldChrome(edit), parent);
            return edit;
        }) << "Default branch"
                                                    << "";
        QTest::newRow("a name the caller gave wins") << ControlFactory([](QWidget* parent) {
            auto* edit = new QLineEdit;
            // Set before the field is wrapped in a labelled one, so the wrapper finds a name
            // already present and must not replace it with "Name".
            edit->setAccessibleName("Branch name");
            new ZelmorSheetField("Name", new ZelmorFieldChrome(edit), parent);
            return edit;
        }) << "Branch name"
                                                     << "";
    }

    void controlsHaveAccessibleNames()
    {
        QFETCH(ControlFactory, build);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QWidget parent;
        QWidget* control = build(&parent);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), name);
        // An empty value in the table means that the row makes no claim about it, so such a
        // control may report any value.
        if (!value.isEmpty())
            QCOMPARE(face->text(QAccessible::Value), value);
    }

    void arrowKeysMoveAmongTheRows_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        QTest::newRow("down to the next row") << 0 << int(Qt::Key_Down) << 0 << 1;
        // Row 1 is followed by the other button, the hidden row 2 and the disabled row 3, so the
        // next row that can take focus is 4. The row below makes the same trip upward.
        QTest::newRow("down past a hidden and a disabled row") << 1 << int(Qt::Key_Down) << 0 << 4;
        QTest::newRow("up past them") << 4 << int(Qt::Key_Up) << 0 << 1;
        // Moving past either end leaves the focus where it is and does not wrap round to the other
        // end.
        QTest::newRow("up at the first row stays") << 0 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("down at the last row stays") << 5 << int(Qt::Key_Down) << 0 << 5;
        QTest::newRow("end to the last row") << 0 << int(Qt::Key_End) << 0 << 5;
        QTest::newRow("home to the first row") << 5 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("shift and down is no move") << 0 << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 0;
    }
    void arrowKeysMoveAmongTheRows()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        // The list is built anew for each row of the table, so no focus or scroll position carries
        // over from the previous one.
        RowList list;
        QApplication::setActiveWindow(&list.scroll);
        QVERIFY(QTest::qWaitForWindowActive(&list.scroll));
        list.rows.at(from)->setFocus(Qt::TabFocusReason);
        // Waits until the starting row has focus, since the key would otherwise be judged against
        // a different starting point. After the key no wait is made: the focus has to move while
        // the key is handled.
        QTRY_VERIFY(list.rows.at(from)->hasFocus());
        QTest::keyClick(list.rows.at(from), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QApplication::focusWidget(), list.rows.at(to));
        // The row that took the focus is scrolled into view.
        const QRect shown = list.scroll.viewport()->rect();
        // Mapped to the viewport, a row above the visible part has a negative y and one below it
        // ends past the viewport's height. contains() asks for the whole row, so one that is
        // partly cut off fails.
        const QRect row(list.rows.at(to)->mapTo(list.scroll.viewport(), QPoint(0, 0)), list.rows.at(to)->size());
        QVERIFY2(shown.contains(row), qPrintable(QStringLiteral("row at %1").arg(row.y())));
    }

    void arrowKeysInAFieldOfARowStayInTheField()
    {
        RowList list;
        QApplication::setActiveWindow(&list.scroll);
        QVERIFY(QTest::qWaitForWindowActive(&list.scroll));
        list.field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list.field->hasFocus());
        // The two keys take different ways. A single-line edit has no use for Up and passes it on
        // to the row, which must not act on it; Home is used by the edit itself to move the
        // cursor. In both cases the focus has to stay in the field.
        QTest::keyClick(list.field, Qt::Key_Up);
        QTest::keyClick(list.field, Qt::Key_Home);
        QCOMPARE(QApplication::focusWidget(), list.field);
    }

    // A role given after the widget's name was announced (which makes and
    // keeps an interface) is the role assistive technology reads, and so is
    // a role given again.
    void aRoleGivenAfterTheNameIsTheOneRead()
    {
        QScrollArea list;
        list.setAccessibleName(QStringLiteral("Tasks"));
        QVERIFY(QAccessible::queryAccessibleInterface(&list));
        setZelmorAccessibleRole(&list, QAccessible::List);
        // The interface is asked for again after the role was given, because the one made earlier
        // may have been replaced. The name set before must survive the change.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::List);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Tasks"));
        setZelmorAccessibleRole(&list, QAccessible::Tree);
        QCOMPARE(QAccessible::queryAccessibleInterface(&list)->role(), QAccessible::Tree);
    }

    // A checkable button given the role of a tab, a list item or a radio
    // button reads its checked state the way that role does, and is pressed
    // as one.
    void aCheckableButtonReadsItsStateByItsRole_data()
    {
        QTest::addColumn<int>("role");
        // Tells which pair of state flags the role uses: `selectable` and `selected` for a tab or
        // list item, `checkable` and `checked` for a radio button.
        QTest::addColumn<bool>("selects");
        QTest::newRow("tab") << int(QAccessible::PageTab) << true;
        QTest::newRow("list item") << int(QAccessible::ListItem) << true;
        QTest::newRow("radio button") << int(QAccessible::RadioButton) << false;
    }
    void aCheckableButtonReadsItsStateByItsRole()
    {
        QFETCH(int, role);
        QFETCH(bool, selects);
        QPushButton button(QStringLiteral("Changes"));
        button.setCheckable(true);
        setZelmorAccessibleRole(&button, QAccessible::Role(role));
        button.setAccessibleName(QStringLiteral("Changes"));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
        QCOMPARE(int(face->role()), role);
        // Asks the interface for its state at each call, so the same helper serves before and
        // after the button is checked.
        const auto on = [&] { return selects ? face->state().selected : face->state().checked; };
        QCOMPARE(selects ? face->state().selectable : face->state().checkable, true);
        QVERIFY(!on());
        button.setChecked(true);
        QVERIFY(on());
        QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press has to arrive as one real click, so that code connected to clicked() also runs
        // for users of assistive technology. The earlier setChecked() plays no part, as it does
        // not emit clicked().
        QCOMPARE(clicked.size(), 1);
    }

    void togglesReportWhetherTheyAreOn()
    {
        QWidget parent;
        auto* on = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { true }, &parent);
        on->setSymbol("bolt");
        auto* off = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false }, &parent);
        off->setSymbol("bolt");
        // The flag passed to the style is the only difference between the two buttons, so it alone
        // has to decide what is read as checked.
        QVERIFY(QAccessible::queryAccessibleInterface(on)->state().checkable);
        QVERIFY(QAccessible::queryAccessibleInterface(on)->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(off)->state().checked);
        // The chip's painted label is not announced a second time.
        auto* chip = new ZelmorStyledButton(ZelmorRuntimeControlStyle { false }, &parent);
        auto* label
            = new ZelmorRuntimeControlLabel({ "Plan", std::nullopt, ZelmorControlMark::neutral(), {}, {}, false });
        chip->setContent(label);
        QVERIFY(QAccessible::queryAccessibleInterface(label)->state().invisible);
    }
};

ZELMOR_REGISTER_TEST(TestFocusAndAccess)
#include "tst_FocusAndAccess.moc"
