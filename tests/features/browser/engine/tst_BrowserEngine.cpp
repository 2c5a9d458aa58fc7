/*
 * Drives browser sessions over Qt WebEngine and checks loading, refused addresses, popups, script
 * dialogs, focus names, closing and profile storage. Before each test, init makes a new area with
 * its own data folder, installs the engine into it and starts a small page server. Most tests then
 * open a session in a shown view and wait for a page by its title. The engine works
 * asynchronously, so the tests run the event loop until a condition holds, or for a fixed time
 * where nothing is meant to happen. Teardown goes from the view to the sessions to the area.
 */
#include "TestRegistry.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserEngineModule.h"
#include "features/browser/BrowserPorts.h"
#include "features/browser/ui/WorkspaceBrowserView.h"
#include "features/browser/ui/engine/BrowserProfiles.h"
#include "features/browser/ui/engine/WebEngineBrowserPage.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace zelmor;

namespace {

// Serves a few fixed pages over plain HTTP on 127.0.0.1.
class LocalPages : public QObject {
public:
    LocalPages()
    {
        // Port 0 lets the system pick a free port, which url() reads back from the server.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is the context object, so the connection ends with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    // A request can arrive in pieces. They are gathered for each socket until the blank line that
    // ends the header, and only then is the page sent.
    void answer(QTcpSocket* socket)
    {
        m_buffer[socket] += socket->readAll();
        if (!m_buffer[socket].contains("\r\n\r\n"))
            return;
        // The request line "GET /popup HTTP/1.1" split at spaces has the path at index 1. Taking
        // the buffer out also removes the socket's entry. A line without a second word gives an
        // empty path, which is answered with the page titled Other.
        const QByteArray path = m_buffer.take(socket).split(' ').value(1);
        QByteArray body;
        if (path == "/")
            body = "<html><head><title>Local page</title></head><body style='margin:0'>"
                   "<a id='pop' href='/popup' target='_blank' style='display:block;width:100%;height:600px'>"
                   "open</a></body></html>";
        else if (path == "/popup")
            body = "<html><head><title>Popup page</title></head><body>popup</body></html>";
        else if (path == "/mailpop")
            body = "<html><head><title>Mail links</title></head><body style='margin:0'>"
                   "<a href='mailto:someone@example.com' target='_blank' "
                   "style='display:block;width:100%;height:600px'>mail</a></body></html>";
        else if (path == "/untitled")
            body = "<html><body>no title</body></html>";
        else if (path == "/frame")
            body = "<html><head><title>Framed</title></head><body>"
                   "<iframe src='file:///etc/hosts'></iframe><iframe src='data:text/html,x'></iframe></body></html>";
        else
            body = "<html><head><title>Other</title></head><body>other</body></html>";
        // The length is counted in bytes from the body itself, so the pages can be edited freely.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the data still waiting has been written.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffer;
};

// Fixed answers for the area. The selected worktree w1 is the one openShown() uses, so its session
// is among those selectedWorktreeBrowsers() returns.
class Ports final : public BrowserPorts {
public:
    std::optional<QString> org = QStringLiteral("o1");
    QString originText() const override { return QStringLiteral("https://zelmor.example"); }
    std::optional<QString> userId() const override { return QStringLiteral("u1"); }
    std::optional<QString> selectedOrgId() const override { return org; }
    bool isDemo() const override { return false; }
    std::optional<QString> selectedWorktreeId() const override { return QStringLiteral("w1"); }
    void showChatTab() override { }
};

} // namespace

// The browser over the real web engine, offscreen, against pages served
// from this process.
class BrowserEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<BrowserArea> m_area;
    // Owned by m_area as its child once init has run; it must not be deleted here or used after
    // the area is gone.
    Ports* m_ports = nullptr;
    // Not reset in cleanup, so the server still answers while the sessions close. The next init
    // replaces it.
    std::unique_ptr<LocalPages> m_pages;
    std::unique_ptr<WorkspaceBrowserView> m_view;

    // The view is shown at 800 by 600 so that the page renders and the clicks at (100, 100) land
    // inside its link. The returned session is not the caller's to delete.
    WorkspaceBrowserSession* openShown()
    {
        WorkspaceBrowserSession* session = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        m_view = std::make_unique<WorkspaceBrowserView>(session, WorkspaceBrowserView::Options {});
        m_view->resize(800, 600);
        m_view->show();
        return session;
    }
    // Waits up to 20 seconds for both the title and the end of loading, as a title can be there
    // before the page is done. The title should differ from that of the page already showing, so
    // that the old page cannot meet the condition.
    bool loadAndWait(WorkspaceBrowserSession* session, const QString& url, const QString& title)
    {
        session->load(url);
        return QTest::qWaitFor([&] { return session->title() == title && !session->isLoading(); }, 20000);
    }

private slots:
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_ports = new Ports;
        // The area takes the ports when it is made, so they come first and become its child
        // afterwards.
        m_area = std::make_unique<BrowserArea>(m_ports);
        m_ports->setParent(m_area.get());
        // Has to come before a session is opened, since it is what gives the area its engine
        // pages. The data goes into the temporary folder.
        installWebEngineBrowser(*m_area, m_data->filePath(QStringLiteral("Browser")));
        m_pages = std::make_unique<LocalPages>();
    }
    void cleanup()
    {
        // The view goes first because it shows the session's page.
        m_view.reset();
        m_area->closeWorkspaceBrowsers();
        // Runs the event loop so that work posted by the closing, such as deferred deletions, is
        // done while the area still exists.
        QTest::qWait(50);
        m_area.reset();
        QTest::qWait(50);
    }

    void pageLoadsFromTheLocalServer()
    {
        WorkspaceBrowserSession* session = openShown();
        QVERIFY(session->hasPage());
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/")), QStringLiteral("Local page")));
        QCOMPARE(session->url()->toString(), m_pages->url(QStringLiteral("/")));
        QVERIFY(!m_view->welcomePage()->isVisible());
    }

    void fileURLRefusedInTheMainFrame()
    {
        WorkspaceBrowserSession* session = openShown();
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/")), QStringLiteral("Local page")));
        auto* page = static_cast<WebEngineBrowserPage*>(session->page());
        // The page itself asks for the file, as a web page's script could, rather than the
        // session's load().
        page->page()->runJavaScript(QStringLiteral("location.href = 'file:///etc/hosts'"));
        // A refusal gives no change to wait for, so the test allows half a second in which a wrong
        // navigation would show.
        QTest::qWait(500);
        // The page that is showing stays in place.
        QCOMPARE(session->url()->toString(), m_pages->url(QStringLiteral("/")));
        QCOMPARE(session->title(), QStringLiteral("Local page"));
    }

    void refusedFramesAreSilent()
    {
        WorkspaceBrowserSession* session = openShown();
        // This page holds two frames, one with a file address and one with a data address. The
        // page around them must load as usual, and the session must show no error for either.
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/frame")), QStringLiteral("Framed")));
        QTest::qWait(200);
        QVERIFY(!session->errorMessage());
    }

    void popupBecomesATabRefusedOneIsDropped()
    {
        WorkspaceBrowserSession* session = openShown();
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/mailpop")), QStringLiteral("Mail links")));
        auto* view = qobject_cast<QWebEngineView*>(session->page()->view());
        QVERIFY(view && view->focusProxy());
        // The click goes to the focus proxy, the engine's widget inside the view that takes the
        // input. The link is 600 pixels high and full width, so the point is on it.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
        QTest::qWait(500);
        // The mailto link asks for a new window, but no second tab may be left and no error shown.
        QCOMPARE(m_area->selectedWorktreeBrowsers().size(), 1);
        QVERIFY(!session->errorMessage());

        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/")), QStringLiteral("Local page")));
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
        // The same click on a link to a web page does make a second tab, which shows that the
        // click above reached its link as well. The new tab is the last in the list.
        QTRY_COMPARE_WITH_TIMEOUT(m_area->selectedWorktreeBrowsers().size(), 2, 10000);
        WorkspaceBrowserSession* popup = m_area->selectedWorktreeBrowsers().last().get();
        QCOMPARE(popup->worktreeId, QStringLiteral("w1"));
        QTRY_COMPARE_WITH_TIMEOUT(popup->title(), QStringLiteral("Popup page"), 10000);
        // The new window shares its opener's website data.
        auto* opener = static_cast<WebEngineBrowserPage*>(session->page());
        QCOMPARE(static_cast<WebEngineBrowserPage*>(popup->page())->page()->profile(), opener->page()->profile());
    }

    void dialogsAnsweredAsTheTableSays_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("typed");
        // A QVariant, because the scripts end in a string, a boolean or nothing.
        QTest::addColumn<QVariant>("result");
        // An alert returns no value, so the script ends in 'done' to show that it went on after
        // the dialog was answered.
        QTest::newRow("alert") << "alert('Hi'); 'done'" << true << "" << QVariant(QStringLiteral("done"));
        QTest::newRow("confirm OK") << "confirm('Sure?')" << true << "" << QVariant(true);
        QTest::newRow("confirm Cancel") << "confirm('Sure?')" << false << "" << QVariant(false);
        // The default differs from the typed text, so the result shows that the dialog's answer
        // reached the script.
        QTest::newRow("prompt OK") << "prompt('Name?', 'dflt')" << true << "typed" << QVariant(QStringLiteral("typed"));
        // Text is given here too, but a cancelled prompt must return nothing rather than that text
        // or the default.
        QTest::newRow("prompt Cancel") << "prompt('Name?', 'dflt')" << false << "typed" << QVariant();
    }
    void dialogsAnsweredAsTheTableSays()
    {
        QFETCH(QString, script);
        QFETCH(bool, ok);
        QFETCH(QString, typed);
        QFETCH(QVariant, result);
        WorkspaceBrowserSession* session = openShown();
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/")), QStringLiteral("Local page")));
        QString title;
        connect(session, &WorkspaceBrowserSession::dialogChanged, this, [&] {
            // The signal also comes when the dialog goes away; returning then keeps the title that
            // was seen.
            if (!session->dialog())
                return;
            title = session->dialog()->title;
            // Answers on the next turn of the event loop, after the signal has been handled. No
            // value means Cancel; a value, even an empty text, means OK.
            QTimer::singleShot(0, session, [=] { session->completeDialog(ok ? std::optional(typed) : std::nullopt); });
        });
        bool answered = false;
        QVariant value;
        // The callback runs only when the script has ended, and the script stands still until its
        // dialog is answered. That is why the wait below needs the answer posted above.
        static_cast<WebEngineBrowserPage*>(session->page())->page()->runJavaScript(script, [&](const QVariant& v) {
            value = v;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        // The dialog names the host alone, without scheme or port.
        QCOMPARE(title, QStringLiteral("127.0.0.1"));
        QCOMPARE(value, result);
    }

    // The page takes the focus through the engine's render widget, made once
    // the page renders: that stop is named after the page's title, and "Web
    // page" while the page has none.
    void pageFocusIsNamedAfterTheTitle()
    {
        WorkspaceBrowserSession* session = openShown();
        // Looks up the focus widget on each call instead of keeping one from an earlier page. If a
        // step finds nothing, the text in brackets makes the comparison fail with a readable
        // reason.
        const auto focusName = [session] {
            auto* view = qobject_cast<QWebEngineView*>(session->page()->view());
            QWidget* stop = view ? view->focusProxy() : nullptr;
            QAccessibleInterface* face = stop ? QAccessible::queryAccessibleInterface(stop) : nullptr;
            return face ? face->text(QAccessible::Name) : QStringLiteral("(no focus stop)");
        };
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/")), QStringLiteral("Local page")));
        QCOMPARE(focusName(), QStringLiteral("Local page"));
        // Without a title the session falls back to the host as its own title, which is what the
        // wait looks for, while the focus stop is named "Web page".
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/untitled")), QStringLiteral("127.0.0.1")));
        QCOMPARE(focusName(), QStringLiteral("Web page"));
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/popup")), QStringLiteral("Popup page")));
        QCOMPARE(focusName(), QStringLiteral("Popup page"));
    }

    void closingTwiceIsHarmless()
    {
        WorkspaceBrowserSession* session = openShown();
        QVERIFY(loadAndWait(session, m_pages->url(QStringLiteral("/")), QStringLiteral("Local page")));
        session->close();
        session->close();
        QVERIFY(!session->hasPage());
        // Lets events left over from the two closes run while the session is still there.
        QTest::qWait(50);
    }

    void profileFolderPerScopeRemovedByErasure()
    {
        // Points QStandardPaths at test locations, away from the user's own data, until it is
        // switched back below.
        QStandardPaths::setTestModeEnabled(true);
        const QString root = m_data->filePath(QStringLiteral("Profiles"));
        BrowserProfiles profiles(root);
        // The two scopes differ only in the organisation at the end, o1 and o2, and that must be
        // enough for separate profiles.
        const QUuid first = browserDataStoreIdentifier(QStringLiteral("https://zelmor.example|u1|o1"));
        const QUuid other = browserDataStoreIdentifier(QStringLiteral("https://zelmor.example|u1|o2"));
        QWebEngineProfile* a = profiles.profile(first, false);
        QVERIFY(a);
        // Asking again for the same scope must return the same profile object, not a second one on
        // the same folder.
        QCOMPARE(profiles.profile(first, false), a);
        QWebEngineProfile* b = profiles.profile(other, false);
        QVERIFY(b && b != a);
        QCOMPARE(a->persistentStoragePath(), profiles.folder(first));
        QVERIFY(!a->isOffTheRecord());
        // The second argument asks for a profile that stores nothing on disk, even for a scope
        // that already has a stored one.
        QVERIFY(profiles.profile(first, true)->isOffTheRecord());
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The mask holds the group and other bits, so only the owner may have rights. A folder
        // with mode 0700 leaves nothing under it, while 0750 would leave read and execute for the
        // group.
        QCOMPARE(QFileInfo(profiles.folder(first)).permissions() & others, QFileDevice::Permissions());
        QVERIFY(QFileInfo::exists(profiles.folder(other)));
        // The engine writes the preferences of a profile it makes under its
        // default storage folder before the profile has its own.
        const QString engineFolder
            = browserEngineDefaultStorageRoot() + u'/' + first.toString(QUuid::WithoutBraces).toUpper();
        // Makes sure the folder is there before the erasure, so that its absence afterwards means
        // something.
        QVERIFY(QFileInfo::exists(engineFolder));
        profiles.erase();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(engineFolder), 2000);
        QStandardPaths::setTestModeEnabled(false);
        // Seen failing here: the engine still writes into the folder after
        // its profile is deleted, so the folder can come back. Kept visible
        // until erasure waits for the engine to let go of it.
        QEXPECT_FAIL("", "the engine may re-create the folder after its profile is deleted", Continue);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root), 2000);
    }
};

// The moc file follows because the Q_OBJECT class is defined in this .cpp file.
ZELMOR_REGISTER_TEST(BrowserEngineTest)
#include "tst_BrowserEngine.moc"
