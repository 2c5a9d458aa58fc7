/*
 * Drives a real browser view over a session whose pages are fakes, by clicking and typing in the
 * view's widgets and by calling the session's setters as a page would. The checks then read the
 * widgets, the session, the page log and the recording launcher. Before each test function and
 * each data row, init() makes a new log and session and empties the launcher; the test then builds
 * its view with shownView(). The view is given plain pointers to the session and the launcher, so
 * it is kept as a local of the test and is gone before cleanup() drops the session.
 */
#include "FakeBrowserPage.h"
#include "TestRegistry.h"
#include "design_system/ZelmorPalette.h"
#include "features/browser/WorkspaceBrowserSession.h"
#include "features/browser/ui/WorkspaceBrowserView.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "platform/DesktopLauncher.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Takes the desktop's place, so that no test starts a program or opens a file manager. Requests
// are kept in call order, and opening or starting reports success.
class RecordingLauncher final : public DesktopLauncher {
public:
    QList<QUrl> opened;
    QStringList revealed;
    // Installed programs by name, with their paths. It starts empty, so findProgram() gives a null
    // string until a test inserts an entry.
    QHash<QString, QString> programs;
    // One entry per start: the program first, then its arguments, so a single comparison covers
    // both.
    QList<QStringList> started;
    QString findProgram(const QString& name) const override { return programs.value(name); }
    bool startProgram(const QString& program, const QStringList& arguments, const QString&) override
    {
        started.append(QStringList { program } + arguments);
        return true;
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    void revealInFileManager(const QString& path) override { revealed.append(path); }
};

} // namespace

class BrowserViewTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakePageLog> m_log;
    std::unique_ptr<WorkspaceBrowserSession> m_session;
    RecordingLauncher m_launcher;

    // Needs the session that init() makes. The caller owns the view and keeps it in a local, which
    // ends its life before the session's.
    std::unique_ptr<WorkspaceBrowserView> shownView()
    {
        auto view
            = std::make_unique<WorkspaceBrowserView>(m_session.get(), WorkspaceBrowserView::Options { &m_launcher });
        view->resize(720, 480);
        view->show();
        // A widget has the keyboard focus only while its window is the active one, so the
        // hasFocus() checks depend on this.
        QApplication::setActiveWindow(view.get());
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(view.get());
        return view;
    }

private slots:
    // Qt Test calls this before every test function and every data row, so rows do not see each
    // other's loads, calls or downloads.
    void init()
    {
        m_log = std::make_shared<FakePageLog>();
        m_session = std::make_unique<WorkspaceBrowserSession>(
            QStringLiteral("w1"), QUuid::createUuid(), false, nullptr, fakePageFactory(m_log));
        // The launcher is a member that lives across tests. Without the reset, an address opened
        // by one row would be counted in the next one.
        m_launcher = {};
    }
    // Runs after the test function has returned, also when a failed check returned early, so the
    // test's local view is already destroyed here.
    void cleanup() { m_session.reset(); }

    void newTabShowsWelcomeWithTheAddressFocused()
    {
        auto view = shownView();
        QVERIFY(view->welcomePage()->isVisible());
        QVERIFY(view->addressField()->hasFocus());
        QVERIFY(!view->reloadButton()->isEnabled());
        QVERIFY(!view->goButton()->isEnabled());
        QVERIFY(!view->backButton()->isEnabled());
        QVERIFY(!view->errorBanner()->isVisible());
        QVERIFY(!view->progressBar()->isVisible());
        // Showing the tab is what asks for its page.
        QCOMPARE(m_log->pagesMade, 1);
    }

    // The Return key reaches the view without going through the disabled button, so blank input
    // has to be refused on that path too: an explanation appears, the focus stays for another try
    // and no load reaches the page.
    void spacesKeepGoDisabledAndReturnExplains()
    {
        auto view = shownView();
        QTest::keyClicks(view->addressField(), QStringLiteral("   "));
        QVERIFY(!view->goButton()->isEnabled());
        QTest::keyClick(view->addressField(), Qt::Key_Return);
        QVERIFY(view->errorBanner()->isVisible());
        QCOMPARE(view->errorText(),
            QStringLiteral("Enter an HTTP or HTTPS address, such as localhost:3000 or example.com."));
        QVERIFY(view->addressField()->hasFocus());
        QVERIFY(m_log->loads.isEmpty());
    }

    void submittingLoadsAndLeavesTheField()
    {
        auto view = shownView();
        QTest::keyClicks(view->addressField(), QStringLiteral("localhost:3000"));
        QVERIFY(view->goButton()->isEnabled());
        QTest::mouseClick(view->goButton(), Qt::LeftButton);
        QCOMPARE(m_log->loads, QList<QUrl> { QUrl(QStringLiteral("http://localhost:3000")) });
        QVERIFY(!view->addressField()->hasFocus());
        m_session->setLoading(true);
        QVERIFY(view->progressBar()->isVisible());
        QVERIFY(!view->welcomePage()->isVisible()); // hidden as soon as loading starts
        QCOMPARE(view->reloadButton()->toolTip(), QStringLiteral("Stop loading"));
        QCOMPARE(view->reloadButton()->accessibleName(), QStringLiteral("Stop loading browser"));
        // While loading, the same button stops instead of reloading, so the click must log "stop".
        QTest::mouseClick(view->reloadButton(), Qt::LeftButton);
        QVERIFY(m_log->calls.contains(QStringLiteral("stop")));
    }

    // The field follows the session's address only while it lacks the focus: "exam" survives the
    // first change, and the second one replaces it once the focus has moved away.
    void redirectDoesNotOverwriteTyping()
    {
        auto view = shownView();
        view->addressField()->setFocus();
        QTest::keyClicks(view->addressField(), QStringLiteral("exam"));
        m_session->setURL(QUrl(QStringLiteral("https://redirected.example/")));
        QCOMPARE(view->addressField()->text(), QStringLiteral("exam"));
        // A disabled widget cannot take the focus, and this button is disabled in a new tab, so
        // the step relies on the address set above.
        view->reloadButton()->setFocus();
        m_session->setURL(QUrl(QStringLiteral("https://next.example/")));
        QCOMPARE(view->addressField()->text(), QStringLiteral("https://next.example/"));
    }

    void focusComposerCommandFocusesTheAddress()
    {
        auto view = shownView();
        view->addressField()->clearFocus();
        m_session->setURL(QUrl(QStringLiteral("https://example.com/")));
        QVERIFY(!view->addressField()->hasFocus());
        // The command names no view. The visible one answers by focusing its field and selecting
        // the whole address, so that typing replaces it.
        ZelmorAppCommand(ZelmorAppCommand::Kind::focusPromptComposer).post();
        QVERIFY(view->addressField()->hasFocus());
        QCOMPARE(view->addressField()->selectedText(), QStringLiteral("https://example.com/"));
        // A hidden tab's view leaves the focus where it is.
        view->hide();
        // A field in another window takes the focus, so the second command would show up as a
        // wrong move if the hidden view reacted to it.
        auto other = std::make_unique<QLineEdit>();
        other->show();
        other->setFocus();
        QApplication::setActiveWindow(other.get());
        ZelmorAppCommand(ZelmorAppCommand::Kind::focusPromptComposer).post();
        QVERIFY(!view->addressField()->hasFocus());
    }

    void reloadAfterAnErrorClearsTheBanner()
    {
        auto view = shownView();
        m_session->setURL(QUrl(QStringLiteral("https://example.com/")));
        m_session->showNavigationError({ QStringLiteral("Host not found"), false });
        QVERIFY(view->errorBanner()->isVisible());
        QTest::mouseClick(view->reloadButton(), Qt::LeftButton);
        QVERIFY(!m_session->errorMessage());
        QVERIFY(m_log->calls.contains(QStringLiteral("reload")));
    }

    // The blob row has an http address inside it, so the decision has to come from the scheme of
    // the URL and not from a search in its text.
    void openInDefaultBrowserHandsOverOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handed");
        QTest::newRow("https") << "https://example.com/a" << true;
        QTest::newRow("http") << "http://localhost:3000/" << true;
        QTest::newRow("blob") << "blob:http://localhost:3000/1d2e" << false;
        QTest::newRow("about:blank") << "about:blank" << false;
    }
    void openInDefaultBrowserHandsOverOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, handed);
        auto view = shownView();
        m_session->setURL(QUrl(url));
        QMenu* menu = view->buildActionsMenu(view.get());
        QAction* open = menu->actions().value(0);
        QCOMPARE(open->text(), QStringLiteral("Open in default browser"));
        QCOMPARE(open->isEnabled(), handed);
        // Called directly, past the menu entry that is disabled for the last two rows, so the
        // method itself has to refuse those addresses.
        view->openInDefaultBrowser();
        QCOMPARE(m_launcher.opened.size(), handed ? 1 : 0);
    }

    // Walks the entry through three states: absent without the program, present but disabled
    // without an address, enabled with both.
    void openInChromeOnlyWhereChromeIs()
    {
        auto view = shownView();
        // Builds a new menu on each call, because a menu made earlier need not reflect a program
        // or address set since. Gives null when the entry is absent.
        const auto chromeAction = [&]() -> QAction* {
            for (QAction* action : view->buildActionsMenu(view.get())->actions()) {
                if (action->text() == QStringLiteral("Open in Chrome"))
                    return action;
            }
            return nullptr;
        };
        QVERIFY(!chromeAction());
        m_launcher.programs.insert(QStringLiteral("google-chrome-stable"), QStringLiteral("/opt/chrome/chrome"));
        QAction* open = chromeAction();
        QVERIFY(open);
        QVERIFY(!open->isEnabled());
        m_session->setURL(QUrl(QStringLiteral("https://example.com/a?b=c d")));
        open = chromeAction();
        QVERIFY(open->isEnabled());
        open->trigger();
        // The address goes over as one argument in encoded form: the space in "c d" becomes %20.
        const QStringList expected { QStringLiteral("/opt/chrome/chrome"),
            QStringLiteral("https://example.com/a?b=c%20d") };
        QCOMPARE(m_launcher.started, QList<QStringList> { expected });
    }

    // Follows download 1 through adoption, choice of destination and finish. The menu has one
    // entry while it runs and two afterwards, and the line about downloads goes away.
    void showDownloadOnlyAfterOneFinished()
    {
        auto view = shownView();
        m_session->adoptDownload(1);
        QVERIFY(view->downloadsLine()->isVisible());
        QCOMPARE(view->buildActionsMenu(view.get())->actions().size(), 1);
        QVERIFY(m_session->acceptDownloadDestination(1, QStringLiteral("/tmp/report.pdf")));
        m_session->downloadDidFinish(1);
        QVERIFY(!view->downloadsLine()->isVisible());
        QMenu* menu = view->buildActionsMenu(view.get());
        QCOMPARE(menu->actions().size(), 2);
        menu->actions().at(1)->trigger();
        QCOMPARE(m_launcher.revealed, QStringList { QStringLiteral("/tmp/report.pdf") });
    }

    void promptOpensWithDefaultTextAndAnswers_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::optional<QString>>("answer");
        // "dflt!" is the default text plus the one typed character. The Cancel row expects an
        // empty optional, which differs from an empty text.
        QTest::newRow("OK gives the typed text") << true << std::optional<QString>(QStringLiteral("dflt!"));
        QTest::newRow("Cancel gives nothing") << false << std::optional<QString>();
    }
    void promptOpensWithDefaultTextAndAnswers()
    {
        QFETCH(bool, ok);
        QFETCH(std::optional<QString>, answer);
        auto view = shownView();
        // A list rather than a single value, so that a second answer to the same prompt would fail
        // the comparison.
        QList<std::optional<QString>> received;
        m_session->presentPrompt(QStringLiteral("localhost"), QStringLiteral("Name?"), QStringLiteral("dflt"),
            [&](std::optional<QString> result) { received.append(result); });
        QMessageBox* box = view->dialogBox();
        QVERIFY(box);
        auto* field = box->findChild<QLineEdit*>(QStringLiteral("browserPromptField"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("dflt"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Name?"));
        // Moves the cursor to the end and drops any selection. Typing over selected text would
        // give "!" instead of "dflt!".
        field->end(false);
        QTest::keyClicks(field, QStringLiteral("!"));
        QAbstractButton* button = box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel);
        QVERIFY(button);
        // The result is compared right after the click with no waiting, so the answer has to
        // arrive before click() returns.
        button->click();
        QCOMPARE(received, QList<std::optional<QString>> { answer });
        QVERIFY(!m_session->dialog());
    }

    // An alert can only be acknowledged: there is no Cancel button, and OK must call the handler
    // exactly once. The box's main text is "Web page", not the message.
    void alertHasOnlyOK()
    {
        auto view = shownView();
        int answered = 0;
        m_session->presentDialog(WorkspaceBrowserDialog::Kind::alert, QString(), QStringLiteral("Saved"),
            [&](std::optional<QString>) { ++answered; });
        QVERIFY(view->dialogBox());
        QVERIFY(!view->dialogBox()->button(QMessageBox::Cancel));
        QCOMPARE(view->dialogBox()->text(), QStringLiteral("Web page"));
        view->dialogBox()->button(QMessageBox::Ok)->click();
        QCOMPARE(answered, 1);
    }

    void controlsHaveAccessibleNames()
    {
        auto view = shownView();
        // Searches all tool buttons at any depth, so one added later without a name fails here.
        // The object name tells which one it was.
        for (QToolButton* button : view->findChildren<QToolButton*>())
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
        QCOMPARE(view->forwardButton()->accessibleName(), QStringLiteral("Browser forward"));
        QCOMPARE(view->goButton()->accessibleName(), QStringLiteral("Navigate browser"));
        QCOMPARE(view->actionsButton()->accessibleName(), QStringLiteral("Browser actions"));
        QCOMPARE(view->addressField()->placeholderText(), QStringLiteral("Enter a URL"));
    }

    // The page is a focus stop named after its title, "Web page" while it
    // has none. The engine's view gives its focus to a widget it makes once
    // the page renders, and to a new one when its renderer is replaced.
    void pageIsNamedAfterItsTitle()
    {
        QWidget page;
        // Must be set before the view is shown, since showing the tab is what asks for the page.
        m_log->view = &page;
        auto view = shownView();
        // Asks the accessibility interface, as a screen reader would, so the name is checked where
        // it is used.
        const auto nameOf
            = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
        // Imitates a render: a new focusable child becomes the page's focus proxy. The name has to
        // reach this child too, because it is the widget that gets the focus.
        const auto renderWidget = [&page] {
            auto* surface = new QWidget(&page);
            surface->setFocusPolicy(Qt::StrongFocus);
            page.setFocusProxy(surface);
            surface->show();
            return surface;
        };
        QCOMPARE(nameOf(&page), QStringLiteral("Web page"));
        QWidget* surface = renderWidget();
        QCOMPARE(nameOf(surface), QStringLiteral("Web page"));

        m_session->setURL(QUrl(QStringLiteral("https://docs.example/")));
        m_session->setPageTitle(QStringLiteral("Docs"));
        QCOMPARE(nameOf(surface), QStringLiteral("Docs"));
        QCOMPARE(nameOf(&page), QStringLiteral("Docs"));
        // A title equal to the host leaves the tab's title as it was, and still names the page.
        m_session->setPageTitle(QString());
        QCOMPARE(nameOf(surface), QStringLiteral("Web page"));
        m_session->setPageTitle(QStringLiteral("docs.example"));
        QCOMPARE(nameOf(surface), QStringLiteral("docs.example"));

        // The new surface is in place before the old one is deleted, and no title is set in
        // between, so the current title has to carry over by itself.
        QWidget* replaced = renderWidget();
        delete surface;
        QCOMPARE(nameOf(replaced), QStringLiteral("docs.example"));
    }

    // Makes four rows, from welcome-light to error-dark.
    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QString>("state");
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            for (const char* state : { "welcome", "error" }) {
                const QString name = QStringLiteral("%1-%2").arg(QString::fromLatin1(state),
                    appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                QTest::newRow(qPrintable(name)) << appearance << QString::fromLatin1(state);
            }
        }
    }
    void screenshots()
    {
        QFETCH(Appearance, appearance);
        QFETCH(QString, state);
        // Set before the view is built, so that it is created in the wanted appearance.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        auto view = shownView();
        if (state == QLatin1String("error")) {
            // Puts an address that is not a web address, a running download and a load at 40
            // percent into one picture.
            m_session->load(QStringLiteral("ftp://files.example"));
            m_session->adoptDownload(1);
            m_session->setLoading(true);
            m_session->setProgress(0.4);
        }
        // Runs the event loop for a moment so that pending layout and painting are done before the
        // grab.
        QTest::qWait(50);
        const QImage image = view->grab().toImage();
        const QString name = QStringLiteral("%1/browser-%2-%3@%4x.png")
                                 .arg(QCoreApplication::applicationDirPath(), state,
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));
        // The image is measured in device pixels, so its own size is used and not the view's 720
        // by 480. The pixel near the bottom right corner shows the background of the appearance.
        const QColor corner = image.pixelColor(image.width() - 2, image.height() - 2);
        QCOMPARE(corner.rgb(),
            appearance == Appearance::dark ? QColor(0x12, 0x14, 0x13).rgb() : QColor(0xFF, 0xFF, 0xFF).rgb());
        // The shared appearance outlives this test, and a forced one would carry over into tests
        // that run later.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

ZELMOR_REGISTER_TEST(BrowserViewTest)
#include "tst_BrowserView.moc"
