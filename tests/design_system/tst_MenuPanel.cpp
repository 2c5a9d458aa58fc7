// The menu panel: search, sections, submenus, keyboard and pointer, heights.

#include "TestRegistry.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zelmor;

namespace {

// An empty title falls back to the id, so opt("x") is a row titled "x". Searches match titles, so
// a test that types a query should pass a title of its own.
ZelmorMenuOption opt(const QString& id, const QString& title = QString())
{
    return ZelmorMenuOption(id, title.isEmpty() ? id : title);
}

// A small tree: a, b (disabled), c (with children c1, c2), d.
QList<ZelmorMenuOption> tree()
{
    // The order matters to the tests. Down from a lands on c because b is disabled, and index 2
    // must stay c because the submenu search test opens tree().at(2). Each call builds a fresh
    // list.
    return {
        opt("a", "Alpha"),
        opt("b", "Bravo").enabled(false),
        opt("c", "Charlie").withChildren({ opt("c1", "Child one"), opt("c2", "Child two") }),
        opt("d", "Delta"),
    };
}

// Collects what a panel reports through its callbacks. The callbacks hold a plain pointer to it,
// so it has to be alive whenever the panel may call them. One recorder can serve two panels, in
// which case their choices add up in one list.
struct Recorder {
    QStringList chosen;
    int dismissed = 0;
};

// Builds a panel without showing it, so that a test can look at the state before the first show as
// well. The options are taken by value and moved on, while the recorder is only pointed to and
// stays with the caller.
std::unique_ptr<ZelmorMenuPanel> makePanel(QList<ZelmorMenuOption> options, const QString& selectedId, bool search,
    Recorder* recorder, qreal maxListHeight = 400,
    const ZelmorMenuPanelMetrics& metrics = ZelmorMenuPanelMetrics::popover())
{
    ZelmorMenuPanel::Inputs inputs;
    inputs.options = std::move(options);
    inputs.selectedId = selectedId;
    // Setting the placeholder is what asks for a search field. When it is left unset, the panel
    // itself receives the keys, as the last row of keyboard_data() checks.
    if (search)
        inputs.searchPlaceholder = QStringLiteral("Search");
    inputs.emptyMessage = QStringLiteral("Nothing here");
    inputs.maxListHeight = maxListHeight;
    inputs.metrics = metrics;
    // Choices are appended rather than overwritten, so a test sees both their order and any
    // repeat: two Returns must leave one entry, two clicks must leave two.
    inputs.onSelect = [recorder](const ZelmorMenuOption& option) { recorder->chosen.append(option.id); };
    inputs.onDismiss = [recorder] { ++recorder->dismissed; };
    auto panel = std::make_unique<ZelmorMenuPanel>(std::move(inputs));
    // A fixed width keeps the row rectangles and the grabbed picture independent of the window or
    // layout the panel ends up in.
    panel->setFixedWidth(280);
    return panel;
}

// Reduces options to their ids in list order, so a comparison checks order and count together and
// a failure prints something short.
QStringList ids(const QList<ZelmorMenuOption>& options)
{
    QStringList result;
    for (const auto& option : options)
        result.append(option.id);
    return result;
}

// Keys as letters: U up, D down, R right, L left, E escape, N return.
void pressKeys(QWidget* target, const QString& keys)
{
    // The events go straight to the target widget, one press and release per letter. "DRDL" on the
    // tree with a highlighted moves to c, opens its submenu on c1, moves to c2 and goes back to c.
    for (const QChar key : keys) {
        switch (key.unicode()) {
        case 'U':
            QTest::keyClick(target, Qt::Key_Up);
            break;
        case 'D':
            QTest::keyClick(target, Qt::Key_Down);
            break;
        case 'R':
            QTest::keyClick(target, Qt::Key_Right);
            break;
        case 'L':
            QTest::keyClick(target, Qt::Key_Left);
            break;
        case 'E':
            QTest::keyClick(target, Qt::Key_Escape);
            break;
        case 'N':
            QTest::keyClick(target, Qt::Key_Return);
            break;
        default:
            // QFAIL marks the running test as failed and returns from this helper only, so the
            // caller still goes on to its own checks.
            QFAIL("unknown key letter");
        }
    }
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A slot whose name ends in _data fills a table, and the slot of the same name
// without the suffix then runs once per row, reading the columns with QFETCH. The column names and
// types must therefore agree in both. Each test builds its own panel, so no highlight, search text
// or submenu path carries over from one test to the next.
class TestMenuPanel : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The appearance is shared by the whole process, so it is
    // pinned to light here, and the one test that changes it puts light back.
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void search_data()
    {
        QTest::addColumn<QList<ZelmorMenuOption>>("options");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("visible");

        // Each text that a row looks for occurs in one place only. "version" is in the detail of g
        // and nowhere in a title, so that row can pass only if details are searched.
        const QList<ZelmorMenuOption> mixed {
            opt("t", "Terminal"),
            opt("g", "Git").withDetail("Version control"),
            opt("m", "Model").withSection("Agents"),
            opt("x", "Codex").withSearchAliases("openai gpt"),
            opt("e", "Café"),
            opt("p", "Parent").withChildren({ opt("hidden", "Needle") }),
        };
        QTest::newRow("empty query shows every option") << mixed << "" << QStringList { "t", "g", "m", "x", "e", "p" };
        // White space alone counts as no query. Without trimming, three spaces would match none of
        // these options and the list would be empty.
        QTest::newRow("a query of spaces shows every option")
            << mixed << "   " << QStringList { "t", "g", "m", "x", "e", "p" };
        QTest::newRow("title, ignoring case") << mixed << "TERM" << QStringList { "t" };
        QTest::newRow("surrounding white space is trimmed") << mixed << "  term \n" << QStringList { "t" };
        QTest::newRow("detail is searched") << mixed << "version" << QStringList { "g" };
        QTest::newRow("section is searched") << mixed << "agents" << QStringList { "m" };
        QTest::newRow("aliases are searched") << mixed << "gpt" << QStringList { "x" };
        // Matching ignores case but not accents: "cafe" does not find "Café", while "CAFÉ" in the
        // next row does, so case folding has to cover letters outside ASCII too.
        QTest::newRow("diacritics are significant") << mixed << "cafe" << QStringList {};
        QTest::newRow("accented query finds accented title") << mixed << "CAFÉ" << QStringList { "e" };
        QTest::newRow("children are never searched from their parent's level") << mixed << "needle" << QStringList {};
        QTest::newRow("detail equal to title still matches")
            << QList<ZelmorMenuOption> { opt("s", "Same").withDetail("Same") } << "same" << QStringList { "s" };
    }

    void search()
    {
        QFETCH(QList<ZelmorMenuOption>, options);
        QFETCH(QString, search);
        QFETCH(QStringList, visible);
        Recorder recorder;
        auto panel = makePanel(options, QString(), true, &recorder);
        panel->show();
        panel->setSearch(search);
        // The field keeps the text exactly as it was set, and trimming affects matching only. For
        // "  term \n" the field still holds the spaces and the line break while the list shows t.
        QCOMPARE(panel->searchField()->text(), search);
        QCOMPARE(ids(panel->visibleOptions()), visible);
    }

    // Typing and erasing one character at a time: each step lists exactly
    // what a search for its text alone lists.
    void searchAsTyped_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("visible");

        // All four options contain "a", and "al" leaves Alpha and Alps, which "alp" keeps. These
        // rows hold whether the panel filters from scratch or narrows its last result, as long as
        // the outcome is the same.
        QTest::newRow("typing on narrows") << QStringList { "a", "al", "alp" } << QStringList { "a1", "a2" };
        // The last step is "a" again, so Delta and Papa, dropped at "al", have to come back.
        // Narrowing the previous matches would lose them.
        QTest::newRow("erasing widens again")
            << QStringList { "a", "al", "alp", "al", "a" } << QStringList { "a1", "a2", "d", "p" };
        // "alp" leaves only Alpha and Alps. "elt" does not contain "alp", so the search must start
        // again from all the options to find Delta.
        QTest::newRow("a query that is not a longer one searches everything")
            << QStringList { "alp", "elt" } << QStringList { "d" };
        // Going from "AL" to "al" changes the text but not what it matches, and "ALP" then narrows
        // it regardless of case.
        QTest::newRow("a change of case keeps the matches")
            << QStringList { "AL", "al", "ALP" } << QStringList { "a1", "a2" };
        QTest::newRow("emptied then typed again") << QStringList { "delta", "", "ps" } << QStringList { "a2" };
        // "alph" contains "lp" without starting with it. Whatever matches "alph" also matches
        // "lp", so both a narrowed and a full search must give Alpha alone.
        QTest::newRow("text around the last query") << QStringList { "lp", "alph" } << QStringList { "a1" };
    }

    void searchAsTyped()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, visible);
        const QList<ZelmorMenuOption> options {
            opt("a1", "Alpha"),
            opt("a2", "Alps"),
            opt("d", "Delta"),
            opt("p", "Papa").withDetail("Radio"),
        };
        Recorder recorder;
        auto panel = makePanel(options, QString(), true, &recorder);
        panel->show();
        // Only the list after the last step is compared, but each earlier step may leave state
        // behind in the panel, and that is what the rows try out.
        for (const QString& step : steps)
            panel->setSearch(step);
        QCOMPARE(ids(panel->visibleOptions()), visible);
    }

    // Follows one search text across two levels. At the root "ch" finds Charlie alone, since its
    // children are not searched from there.
    void searchInASubmenuSearchesItsOwnOptions()
    {
        Recorder recorder;
        auto panel = makePanel(tree(), QString(), true, &recorder);
        panel->show();
        panel->setSearch("ch");
        QCOMPARE(ids(panel->visibleOptions()), QStringList { "c" });
        // The option comes from a new call of tree(), not from the panel's own list, so opening a
        // submenu must not depend on the address of the option.
        panel->openSubmenu(tree().at(2));
        // "chi" extends the root's query "ch", but "Charlie" does not contain it. Narrowing the
        // root's matches would show nothing, so what was found at one level must not be reused at
        // another.
        panel->setSearch("chi");
        QCOMPARE(ids(panel->visibleOptions()), (QStringList { "c1", "c2" }));
        panel->setSearch("child t");
        QCOMPARE(ids(panel->visibleOptions()), QStringList { "c2" });
        // goBack() reports whether it left a level. The search for "charl" that follows must cover
        // the root's options again and not the two children.
        QVERIFY(panel->goBack());
        panel->setSearch("charl");
        QCOMPARE(ids(panel->visibleOptions()), QStringList { "c" });
    }

    void childBecomesVisibleAfterOpeningItsSubmenu()
    {
        Recorder recorder;
        auto panel = makePanel({ opt("p", "Parent").withChildren({ opt("n", "Needle") }) }, QString(), true, &recorder);
        panel->show();
        panel->setSearch(QStringLiteral("needle"));
        QVERIFY(panel->visibleOptions().isEmpty());
        // The query is cleared before the submenu is opened, so the child shows up because its
        // level is now the current one and not because the query found it.
        panel->setSearch(QString());
        panel->openSubmenu(panel->currentLevelOptions().first());
        QCOMPARE(ids(panel->visibleOptions()), QStringList { "n" });
        QCOMPARE(panel->searchField()->text(), QString());
    }

    // In each row "typed" is entered first and "keys" is pressed after it. The columns from
    // "highlight" on give the expected state at the end, where depth is the number of submenus
    // entered and 0 is the root.
    void keyboard_data()
    {
        QTest::addColumn<QString>("selectedId");
        QTest::addColumn<bool>("withSearch");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<int>("dismissed");
        QTest::addColumn<QString>("search");

        QTest::newRow("opens on the selected option") << "d" << true << ""
                                                      << ""
                                                      << "d" << 0 << QStringList {} << 0 << "";
        // An id that no option has is not an error. The highlight falls to the first option that
        // can be chosen, here a.
        QTest::newRow("selected id unknown: first enabled option") << "zz" << true << ""
                                                                   << ""
                                                                   << "a" << 0 << QStringList {} << 0 << "";
        QTest::newRow("down skips a disabled option") << "a" << true << ""
                                                      << "D"
                                                      << "c" << 0 << QStringList {} << 0 << "";
        QTest::newRow("up on the first stays") << "a" << true << ""
                                               << "U"
                                               << "a" << 0 << QStringList {} << 0 << "";
        QTest::newRow("down on the last stays") << "d" << true << ""
                                                << "DD"
                                                << "d" << 0 << QStringList {} << 0 << "";
        // From a, the first Down passes over the disabled b to c, the second reaches d, and Return
        // chooses it.
        QTest::newRow("return chooses the highlight") << "a" << true << ""
                                                      << "DDN"
                                                      << "d" << 0 << QStringList { "d" } << 0 << "";
        // The first Return commits the panel. A key that repeats while the menu is still on screen
        // must not run the choice a second time.
        QTest::newRow("a second return chooses nothing more") << "a" << true << ""
                                                              << "NN"
                                                              << "a" << 0 << QStringList { "a" } << 0 << "";
        QTest::newRow("right opens the highlighted submenu") << "c" << true << ""
                                                             << "R"
                                                             << "c1" << 1 << QStringList {} << 0 << "";
        QTest::newRow("return opens a submenu instead of choosing") << "c" << true << ""
                                                                    << "N"
                                                                    << "c1" << 1 << QStringList {} << 0 << "";
        QTest::newRow("right on a leaf does nothing") << "a" << true << ""
                                                      << "R"
                                                      << "a" << 0 << QStringList {} << 0 << "";
        // The highlight goes from a to c, into the submenu at c1, on to c2, and then back. It
        // returns to c, the option whose submenu was left, and not to the first row.
        QTest::newRow("left leaves the submenu and highlights its parent") << "a" << true << ""
                                                                           << "DRDL"
                                                                           << "c" << 0 << QStringList {} << 0 << "";
        QTest::newRow("escape in a submenu only goes back") << "c" << true << ""
                                                            << "RE"
                                                            << "c" << 0 << QStringList {} << 0 << "";
        QTest::newRow("escape at the root dismisses once") << "a" << true << ""
                                                           << "E"
                                                           << "a" << 0 << QStringList {} << 1 << "";
        // The first Escape only leaves the submenu, and the second, now at the root, dismisses.
        // The count of 1 shows that no key did both.
        QTest::newRow("escape twice from a submenu dismisses once") << "c" << true << ""
                                                                    << "REE"
                                                                    << "c" << 0 << QStringList {} << 1 << "";
        // The depth stays 1 after the choice: the panel reports the option and keeps its state,
        // and closing the menu is left to whoever receives the callback.
        QTest::newRow("a child is chosen from its submenu") << "c" << true << ""
                                                            << "RDN"
                                                            << "c2" << 1 << QStringList { "c2" } << 0 << "";
        // "Delta" contains an "a", so d stays in the list and keeps the highlight, although Alpha
        // is now an earlier match.
        QTest::newRow("typing keeps a still visible highlight") << "d" << true << "a"
                                                                << ""
                                                                << "d" << 0 << QStringList {} << 0 << "a";
        // Only Delta contains "ta". The highlighted Alpha drops out of the list, so the highlight
        // moves to the first option still shown.
        QTest::newRow("typing moves a filtered-out highlight to the first match")
            << "a" << true << "ta"
            << ""
            << "d" << 0 << QStringList {} << 0 << "ta";
        QTest::newRow("return with a search chooses the first match") << "a" << true << "del"
                                                                      << "N"
                                                                      << "d" << 0 << QStringList { "d" } << 0 << "del";
        // Down moves from a to c, and Return opens its submenu, which starts on c1. Nothing is
        // chosen, since c has children.
        QTest::newRow("without a search field the panel takes the keys") << "a" << false << ""
                                                                         << "DN"
                                                                         << "c1" << 1 << QStringList {} << 0 << "";
    }

    void keyboard()
    {
        QFETCH(QString, selectedId);
        QFETCH(bool, withSearch);
        QFETCH(QString, typed);
        QFETCH(QString, keys);
        QFETCH(QString, highlight);
        QFETCH(int, depth);
        QFETCH(QStringList, chosen);
        QFETCH(int, dismissed);
        QFETCH(QString, search);

        Recorder recorder;
        auto panel = makePanel(tree(), selectedId, withSearch, &recorder);
        panel->show();
        // With a search field the keys go to the field and have to take effect on the menu from
        // there. Without one they go to the panel.
        QWidget* target = withSearch ? static_cast<QWidget*>(panel->searchField()) : panel.get();
        // The text is typed key by key, so the list is filtered after each character, as it is for
        // a user, and not once with the whole text.
        if (!typed.isEmpty())
            QTest::keyClicks(target, typed);
        pressKeys(target, keys);
        // A missing highlight is compared as an empty string, so an expected "" in the table would
        // mean that no row is highlighted.
        QCOMPARE(panel->highlightedId().value_or(QString()), highlight);
        QCOMPARE(panel->path().size(), depth);
        QCOMPARE(recorder.chosen, chosen);
        QCOMPARE(recorder.dismissed, dismissed);
        QCOMPARE(panel->search(), search);
    }

    // Left has two meanings inside a submenu. While the field holds text it belongs to the caret,
    // and only with an empty field does it go back a level.
    void leftArrowWithSearchTextMovesTheCaret()
    {
        Recorder recorder;
        auto panel = makePanel(tree(), "c", true, &recorder);
        panel->show();
        pressKeys(panel->searchField(), "R");
        QTest::keyClicks(panel->searchField(), "ch");
        // Two typed characters put the caret at 2. After Left it must be at 1 with the path still
        // one level deep, which shows that the key was spent on the text.
        QCOMPARE(panel->searchField()->cursorPosition(), 2);
        pressKeys(panel->searchField(), "L");
        QCOMPARE(panel->path().size(), 1);
        QCOMPARE(panel->searchField()->cursorPosition(), 1);
        // With the text gone, Left leaves the submenu.
        panel->setSearch(QString());
        pressKeys(panel->searchField(), "L");
        QCOMPARE(panel->path().size(), 0);
    }

    void nothingHighlightedBeforeShowing()
    {
        // Without the on-screen reaction there is no highlight: Down takes the
        // first enabled option and Return chooses the first enabled option.
        Recorder recorder;
        // The panel is deliberately not shown, since showing is what sets the first highlight. x
        // is disabled, so the fallback has to skip it and choose y.
        auto panel = makePanel({ opt("x").enabled(false), opt("y"), opt("z") }, QString(), false, &recorder);
        QVERIFY(!panel->highlightedId());
        panel->activateHighlighted();
        QCOMPARE(recorder.chosen, QStringList { "y" });
        // A second panel is needed because the first has already made its choice through
        // activateHighlighted(). handleKey() returning true means that the panel used the key.
        auto other = makePanel({ opt("x").enabled(false), opt("y"), opt("z") }, QString(), false, &recorder);
        QVERIFY(other->handleKey(Qt::Key_Down));
        QCOMPARE(other->highlightedId().value_or(QString()), QString("y"));
    }

    // The selected id names a disabled option here, which must not be highlighted either. Down,
    // Up, Return and Right then find nothing to act on and leave the panel as it is.
    void everythingDisabledIgnoresKeys()
    {
        Recorder recorder;
        auto panel = makePanel({ opt("x").enabled(false), opt("y").enabled(false) }, "x", true, &recorder);
        panel->show();
        pressKeys(panel->searchField(), "DUNR");
        QVERIFY(!panel->highlightedId());
        QVERIFY(recorder.chosen.isEmpty());
    }

    void pointer()
    {
        Recorder recorder;
        auto panel = makePanel(tree(), "a", false, &recorder);
        panel->show();
        // Row positions depend on a finished layout, so the pointer events wait until the window
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QWidget* list = panel->scrollArea()->widget();
        // rowRect() is in the panel's coordinates, while the mouse events are sent to the list
        // inside the scroll area, so the centre has to be converted. It is worked out anew on each
        // call and so follows scrolling and changes of level.
        auto centreOf = [&](const QString& id) { return list->mapFrom(panel.get(), panel->rowRect(id).center()); };

        // Hovering a disabled row does not highlight it; an enabled one does.
        QTest::mouseMove(list, centreOf("b"));
        // Still the option highlighted at the start: passing over the disabled b neither takes the
        // highlight nor clears it.
        QCOMPARE(panel->highlightedId().value_or(QString()), QString("a"));
        QTest::mouseMove(list, centreOf("d"));
        QCOMPARE(panel->highlightedId().value_or(QString()), QString("d"));
        // A disabled row takes no clicks.
        QTest::mouseClick(list, Qt::LeftButton, {}, centreOf("b"));
        QVERIFY(recorder.chosen.isEmpty());
        // An option with children opens its submenu rather than being chosen.
        QTest::mouseClick(list, Qt::LeftButton, {}, centreOf("c"));
        QCOMPARE(panel->path().size(), 1);
        QVERIFY(recorder.chosen.isEmpty());
        // The back row returns.
        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(panel.get(), panel->backRowRect().center()));
        QCOMPARE(panel->path().size(), 0);
        // Clicks are not guarded by the committed flag.
        QTest::mouseClick(list, Qt::LeftButton, {}, centreOf("a"));
        QTest::mouseClick(list, Qt::LeftButton, {}, centreOf("d"));
        // Both clicks count, in order. The keyboard differs here, where a second Return adds
        // nothing.
        QCOMPARE(recorder.chosen, (QStringList { "a", "d" }));
    }

    void exactListHeight_data()
    {
        QTest::addColumn<QList<ZelmorMenuOption>>("options");
        QTest::addColumn<bool>("inSubmenu");
        QTest::addColumn<qreal>("maxListHeight");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<qreal>("expected"); // -1: no exact height

        // The separator belongs to the option below it. The same three options give 104 at the
        // root and 143 in a submenu, so being in a submenu adds 39 to the list.
        const QList<ZelmorMenuOption> three { opt("x"), opt("y").withSeparatorBefore(), opt("z") };
        QTest::newRow("three options, one separator, in a submenu") << three << true << 400.0 << true << 143.0;
        QTest::newRow("three options, one separator, at the root") << three << false << 400.0 << true << 104.0;
        // The content would need 143, but the height never passes maxListHeight, so 100 is
        // expected.
        QTest::newRow("capped by the maximum") << three << true << 100.0 << true << 100.0;
        QTest::newRow("no options: the empty row") << QList<ZelmorMenuOption> {} << false << 400.0 << true << 36.0;
        QTest::newRow("sections have no exact height")
            << QList<ZelmorMenuOption> { opt("x").withSection("S") } << false << 400.0 << true << -1.0;
        QTest::newRow("an unframed panel has no exact height") << three << false << 400.0 << false << -1.0;
    }

    void exactListHeight()
    {
        QFETCH(QList<ZelmorMenuOption>, options);
        QFETCH(bool, inSubmenu);
        QFETCH(qreal, maxListHeight);
        QFETCH(bool, framed);
        QFETCH(qreal, expected);
        Recorder recorder;
        QList<ZelmorMenuOption> root = options;
        // The options under test become the children of one parent, which is then opened, so the
        // list measured is that of the submenu.
        if (inSubmenu)
            root = { opt("parent").withChildren(options) };
        ZelmorMenuPanelMetrics metrics = ZelmorMenuPanelMetrics::popover();
        // Only the frame flag is changed on the popover's metrics, so a different result can come
        // only from the frame.
        metrics.framed = framed;
        auto panel = makePanel(root, QString(), false, &recorder, maxListHeight, metrics);
        if (inSubmenu)
            panel->openSubmenu(root.first());
        const auto height = panel->exactListHeight();
        if (expected < 0) {
            QVERIFY(!height);
        } else {
            // This check has to come before the next line, because QVERIFY leaves the test when
            // there is no height and so keeps the empty optional from being read.
            QVERIFY(height);
            QCOMPARE(*height, expected);
            // Widget heights are whole pixels, hence the rounding. The panel is never shown in
            // this test, so the scroll area must have its height before that.
            QCOMPARE(panel->scrollArea()->height(), qRound(expected));
        }
    }

    void leadingColumn_data()
    {
        QTest::addColumn<QList<ZelmorMenuOption>>("options");
        QTest::addColumn<qreal>("width"); // 0: no column

        // A tile of 16 beside a plain symbol gives 16, while a symbol alone gives 12. One width
        // serves all the rows, so titles line up even on rows without a mark.
        QTest::newRow("an identity tile makes 16") << QList<ZelmorMenuOption> {
            opt("x").withLeading(ZelmorMenuLeading::identity("Ann", 16)), opt("y").withSymbol("plus")
        } << 16.0;
        QTest::newRow("a provider makes 12")
            << QList<ZelmorMenuOption> { opt("x").withProvider("claude"), opt("y") } << 12.0;
        QTest::newRow("a symbol makes 12") << QList<ZelmorMenuOption> { opt("x"), opt("y").withSymbol("plus") } << 12.0;
        QTest::newRow("no marks, no column") << QList<ZelmorMenuOption> { opt("x"), opt("y") } << 0.0;
    }

    void leadingColumn()
    {
        QFETCH(QList<ZelmorMenuOption>, options);
        QFETCH(qreal, width);
        Recorder recorder;
        auto panel = makePanel(options, QString(), true, &recorder);
        QCOMPARE(panel->leadingColumnWidth().value_or(0), width);
        // The column is computed over the unfiltered level: it stays while typing.
        panel->setSearch(QStringLiteral("zzz"));
        // "zzz" matches none of the options. A width taken from the visible rows would drop to 0
        // here, and the titles would jump sideways while the user types.
        QCOMPARE(panel->leadingColumnWidth().value_or(0), width);
    }

    // Options of one section are gathered even when they are not neighbours: 4 joins 1 under B. An
    // empty section name counts as none, so 5 joins 2, and the sections come out as B, untitled,
    // A.
    void sectionsKeepFirstOccurrenceOrder()
    {
        Recorder recorder;
        auto panel = makePanel({ opt("1").withSection("B"), opt("2"), opt("3").withSection("A"),
                                   opt("4").withSection("B"), opt("5").withSection("") },
            QString(), false, &recorder);
        const QList<ZelmorMenuSection> sections = panel->optionSections();
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[0].title.value_or("-"), QString("B"));
        QCOMPARE(ids(sections[0].options), (QStringList { "1", "4" }));
        QVERIFY(!sections[1].title);
        QCOMPARE(ids(sections[1].options), (QStringList { "2", "5" }));
        QCOMPARE(ids(sections[2].options), QStringList { "3" });
    }

    void selectedRowIsScrolledIntoViewAndFollowsTheHighlight()
    {
        QList<ZelmorMenuOption> many;
        for (int i = 0; i < 100; ++i)
            many.append(opt(QString::number(i), QStringLiteral("Option %1").arg(i)));
        Recorder recorder;
        // With 100 rows in a list at most 200 high, row 60 can be visible only if the panel
        // scrolled to it, and row 0 must then be out of view.
        auto panel = makePanel(many, "60", true, &recorder, 200);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QVERIFY(panel->isRowVisible("60"));
        QVERIFY(!panel->isRowVisible("0"));
        // Twenty steps down from 60 reach 80, since no option is disabled. That is far enough for
        // the list to have to scroll along with the highlight.
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(panel->searchField(), Qt::Key_Down);
        QCOMPARE(panel->highlightedId().value_or(QString()), QString("80"));
        QVERIFY(panel->isRowVisible("80"));
    }

    // A menu reached from the keyboard marks where the keys act once: the
    // highlighted row's accent outline, with no second ring round the list.
    // A line down the middle of the panel crosses that outline twice (its
    // top and bottom edges); a ring round the list would add two crossings.
    void theKeyboardsPlaceIsMarkedOnce_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("popover, light") << true << Appearance::light;
        QTest::newRow("popover, dark") << true << Appearance::dark;
        QTest::newRow("palette, light") << false << Appearance::light;
        QTest::newRow("palette, dark") << false << Appearance::dark;
    }
    void theKeyboardsPlaceIsMarkedOnce()
    {
        QFETCH(bool, framed);
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        // A failed check returns from the test at once, so the shared appearance is put back by a
        // scope guard and not by a last statement.
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        QWidget host;
        host.setPalette(ZelmorPalette::widgetPalette(appearance));
        host.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&host);
        // Gives the keyboard focus a place to start from, so that the panel is entered with Tab as
        // a user would do it.
        auto* before = new QPushButton(QStringLiteral("Before"), &host);
        column->addWidget(before);
        Recorder recorder;
        auto made = makePanel(tree(), "a", false, &recorder, 400,
            framed ? ZelmorMenuPanelMetrics::popover() : ZelmorMenuPanelMetrics::palette());
        // Ownership passes from the unique_ptr to the host, which deletes its child widgets.
        // Keeping both owners would delete the panel twice.
        ZelmorMenuPanel* panel = made.release();
        panel->setParent(&host);
        column->addWidget(panel);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(panel->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(panel->highlightedId().value_or(QString()), QStringLiteral("a"));

        const QColor accent = ZelmorPalette::accent().color();
        // Each colour channel may be up to 40 away from the accent, so pixels that antialiasing
        // has blended a little with the background still count.
        const auto isAccent = [&accent](QRgb pixel) {
            return std::abs(qRed(pixel) - accent.red()) <= 40 && std::abs(qGreen(pixel) - accent.green()) <= 40
                && std::abs(qBlue(pixel) - accent.blue()) <= 40;
        };
        // Counts runs of accent pixels down the middle column, not the pixels themselves, so the
        // thickness of the line does not matter. A column that reads plain, accent, accent, plain,
        // accent has two crossings.
        const auto crossings = [&] {
            const QImage picture = panel->grab().toImage();
            const int x = picture.width() / 2;
            int count = 0;
            bool inside = false;
            for (int y = 0; y < picture.height(); ++y) {
                const bool now = isAccent(picture.pixel(x, y));
                if (now && !inside)
                    ++count;
                inside = now;
            }
            return count;
        };
        // Once the panel has laid out and drawn the row the keys reached.
        QTRY_COMPARE(crossings(), 2);
    }

    void optionEquality_data()
    {
        QTest::addColumn<ZelmorMenuOption>("left");
        QTest::addColumn<ZelmorMenuOption>("right");
        QTest::addColumn<bool>("equal");

        const ZelmorMenuOption base = opt("p").withChildren({ opt("c") });
        QTest::newRow("same fields") << base << ZelmorMenuOption(base) << true;
        // Only a field of the child differs, so equality has to compare children by their contents
        // and not just by id or number.
        QTest::newRow("a child's enabled flag differs")
            << base << opt("p").withChildren({ opt("c").enabled(false) }) << false;
        // Kind and name are the same and only the size differs, which still has to make the
        // options unequal because the size affects the leading column.
        QTest::newRow("leading tiles of different sizes")
            << opt("x").withLeading(ZelmorMenuLeading::identity("A", 16))
            << opt("x").withLeading(ZelmorMenuLeading::identity("A", 20)) << false;
        QTest::newRow("tone differs") << opt("x") << opt("x").withTone(ZelmorMenuTone::danger) << false;
    }

    void optionEquality()
    {
        QFETCH(ZelmorMenuOption, left);
        QFETCH(ZelmorMenuOption, right);
        QFETCH(bool, equal);
        QCOMPARE(left == right, equal);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// below it, where the full class definition is already known.
ZELMOR_REGISTER_TEST(TestMenuPanel)
#include "tst_MenuPanel.moc"
