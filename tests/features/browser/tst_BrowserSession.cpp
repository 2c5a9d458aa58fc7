#include "FakeBrowserPage.h"
#include "TestRegistry.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserPorts.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

class FakeBrowserPorts final : public BrowserPorts {
public:
    QString origin = QStringLiteral("https://zelmor.example");
    std::optional<QString> user = QStringLiteral("u1");
    std::optional<QString> org = QStringLiteral("o1");
    bool demo = false;
    std::optional<QString> worktree = QStringLiteral("w1");
    int chatTabsShown = 0;

    QString originText() const override { return origin; }
    std::optional<QString> userId() const override { return user; }
    std::optional<QString> selectedOrgId() const override { return org; }
    bool isDemo() const override { return demo; }
    std::optional<QString> selectedWorktreeId() const override { return worktree; }
    void showChatTab() override { ++chatTabsShown; }
};

struct Answers {
    QList<std::optional<QString>> received;
    std::function<void(std::optional<QString>)> handler()
    {
        return [this](std::optional<QString> result) { received.append(std::move(result)); };
    }
};

} // namespace

class BrowserSessionTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakePageLog> m_log;
    std::unique_ptr<WorkspaceBrowserSession> tab()
    {
        m_log = std::make_shared<FakePageLog>();
        return std::make_unique<WorkspaceBrowserSession>(
            QStringLiteral("w1"), QUuid::createUuid(), false, nullptr, fakePageFactory(m_log));
    }

private slots:
    void newTabStartsEmptyAndMakesNoPage()
    {
        auto session = tab();
        QCOMPARE(session->title(), QStringLiteral("Browser"));
        QVERIFY(!session->url());
        QVERIFY(!session->isLoading());
        QCOMPARE(session->downloadCount(), 0);
        // The engine starts only when the page is first needed.
        QCOMPARE(m_log->pagesMade, 0);
        QCOMPARE(session->tabID(), QStringLiteral("browser:") + session->id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(session->tabID().contains(QLatin1Char('-')));
        QVERIFY(session->temporaryDirectory.contains(QStringLiteral("ZelmorBrowser-")));
    }

    void loadNormalisesOrTellsWhy()
    {
        auto session = tab();
        session->load(QStringLiteral("   "));
        QCOMPARE(session->errorMessage(),
            QStringLiteral("Enter an HTTP or HTTPS address, such as localhost:3000 or example.com."));
        QVERIFY(m_log->loads.isEmpty());

        session->load(QStringLiteral("localhost:3000"));
        QVERIFY(!session->errorMessage());
        QCOMPARE(m_log->loads, QList<QUrl> { QUrl(QStringLiteral("http://localhost:3000")) });

        session->load(QStringLiteral("file:///etc/passwd"));
        QVERIFY(session->errorMessage());
        QCOMPARE(m_log->loads.size(), 1);
    }

    void refusedMainFrameNavigationShowsBannerFrameDoesNot()
    {
        auto session = tab();
        QCOMPARE(session->decideBrowserNavigation(QUrl(QStringLiteral("data:text/html,x")), false, false),
            BrowserNavigationPolicy::cancel);
        QVERIFY(!session->errorMessage());
        QCOMPARE(session->decideBrowserNavigation(QUrl(QStringLiteral("mailto:a@b.example")), true, false),
            BrowserNavigationPolicy::cancel);
        QCOMPARE(session->errorMessage(),
            QStringLiteral("This link uses an address Zelmor cannot open. Try opening the page in your browser."));
        // A new navigation clears the banner when it starts.
        session->didStartNavigation();
        QVERIFY(!session->errorMessage());
    }

    void titleFallsBackToHostThenBrowser_data()
    {
        QTest::addColumn<QString>("pageTitle");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");
        QTest::newRow("page title") << "Docs"
                                    << "https://example.com/d"
                                    << "Docs";
        QTest::newRow("empty title gives host") << ""
                                                << "https://example.com/d"
                                                << "example.com";
        QTest::newRow("no host gives Browser") << ""
                                               << "about:blank"
                                               << "Browser";
        QTest::newRow("no url gives Browser") << ""
                                              << ""
                                              << "Browser";
    }
    void titleFallsBackToHostThenBrowser()
    {
        QFETCH(QString, pageTitle);
        QFETCH(QString, url);
        QFETCH(QString, title);
        auto session = tab();
        session->setPageTitle(QStringLiteral("Earlier"));
        session->setURL(url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(url)));
        session->setPageTitle(pageTitle);
        QCOMPARE(session->title(), title);
    }

    void dialogsAnswerAsTheKindSays_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("answer");
        using Kind = WorkspaceBrowserDialog::Kind;
        // The view answers OK with the typed text for a prompt and empty
        // text otherwise, Cancel with nothing; the page's handler receives
        // what arrives here (a confirm reads any text as true).
        QTest::newRow("alert OK") << int(Kind::alert) << true << "" << std::optional<QString>(QString());
        QTest::newRow("confirm OK is true") << int(Kind::confirm) << true << "" << std::optional<QString>(QString());
        QTest::newRow("confirm Cancel is false") << int(Kind::confirm) << false << "" << std::optional<QString>();
        QTest::newRow("prompt OK gives text")
            << int(Kind::prompt) << true << "typed" << std::optional<QString>(QStringLiteral("typed"));
        QTest::newRow("prompt Cancel gives nothing")
            << int(Kind::prompt) << false << "typed" << std::optional<QString>();
    }
    void dialogsAnswerAsTheKindSays()
    {
        QFETCH(int, kind);
        QFETCH(bool, ok);
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, answer);
        Answers answers;
        auto session = tab();
        if (WorkspaceBrowserDialog::Kind(kind) == WorkspaceBrowserDialog::Kind::prompt)
            session->presentPrompt(
                QStringLiteral("localhost"), QStringLiteral("Name?"), QStringLiteral("dflt"), answers.handler());
        else
            session->presentDialog(
                WorkspaceBrowserDialog::Kind(kind), QString(), QStringLiteral("Sure?"), answers.handler());
        QVERIFY(session->dialog());
        QCOMPARE(int(session->dialog()->kind), kind);
        session->completeDialog(ok ? std::optional<QString>(typed) : std::nullopt);
        QVERIFY(!session->dialog());
        QCOMPARE(answers.received, QList<std::optional<QString>> { answer });
        // Answered once: a second completion finds nothing.
        session->completeDialog(QStringLiteral("again"));
        QCOMPARE(answers.received.size(), 1);
    }

    void dialogTitleAndDefaultText()
    {
        Answers answers; // outlives the tab, which answers a pending dialog as it goes
        auto session = tab();
        session->presentPrompt(
            QStringLiteral("localhost"), QStringLiteral("Name?"), QStringLiteral("dflt"), answers.handler());
        QCOMPARE(session->dialog()->title, QStringLiteral("localhost"));
        QCOMPARE(session->dialog()->message, QStringLiteral("Name?"));
        QCOMPARE(session->dialog()->defaultText, QStringLiteral("dflt"));
        session->presentDialog(WorkspaceBrowserDialog::Kind::alert, QString(), QStringLiteral("Hi"), answers.handler());
        QCOMPARE(session->dialog()->title, QStringLiteral("Web page"));
        QCOMPARE(session->dialog()->defaultText, QString());
    }

    void secondDialogAnswersTheFirstFirst()
    {
        Answers first, second;
        auto session = tab();
        session->presentDialog(WorkspaceBrowserDialog::Kind::confirm, QString(), QStringLiteral("1"), first.handler());
        const QUuid firstId = session->dialog()->id;
        session->presentDialog(WorkspaceBrowserDialog::Kind::alert, QString(), QStringLiteral("2"), second.handler());
        QCOMPARE(first.received, QList<std::optional<QString>> { std::nullopt });
        QVERIFY(second.received.isEmpty());
        QVERIFY(session->dialog()->id != firstId);
    }

    void closeAnswersPendingDialogAndCancelsDownloadsOnce()
    {
        Answers answers;
        auto session = tab();
        QVERIFY(session->page());
        session->presentDialog(
            WorkspaceBrowserDialog::Kind::confirm, QString(), QStringLiteral("?"), answers.handler());
        session->adoptDownload(7);
        session->adoptDownload(8);
        QDir().mkpath(session->temporaryDirectory);
        QSignalSpy closed(session.get(), &WorkspaceBrowserSession::closed);

        session->close();
        session->close();

        QCOMPARE(closed.size(), 1);
        QCOMPARE(answers.received, QList<std::optional<QString>> { std::nullopt });
        QCOMPARE(QSet<quint64>(m_log->cancelledDownloads.begin(), m_log->cancelledDownloads.end()),
            (QSet<quint64> { 7, 8 }));
        QCOMPARE(m_log->calls.count(QStringLiteral("detach")), 1);
        QCOMPARE(m_log->pagesDestroyed, 1);
        QCOMPARE(session->downloadCount(), 0);
        QVERIFY(!QDir(session->temporaryDirectory).exists());
        // After close nothing loads and no page is made again.
        session->load(QStringLiteral("example.com"));
        QVERIFY(m_log->loads.isEmpty());
        QVERIFY(!session->page());
        QCOMPARE(m_log->pagesMade, 1);
    }

    void dialogArrivingAfterCloseIsAnsweredAtOnce()
    {
        auto session = tab();
        session->close();
        Answers answers;
        session->presentDialog(
            WorkspaceBrowserDialog::Kind::alert, QString(), QStringLiteral("late"), answers.handler());
        QVERIFY(!session->dialog());
        QCOMPARE(answers.received.size(), 1);
    }

    void downloadsAreCountedAndTheFinishedOneRemembered()
    {
        auto session = tab();
        session->adoptDownload(1);
        session->adoptDownload(2);
        QCOMPARE(session->downloadCount(), 2);
        QVERIFY(session->acceptDownloadDestination(1, QStringLiteral("/tmp/first.zip")));
        QVERIFY(session->acceptDownloadDestination(2, QStringLiteral("/tmp/second.zip")));
        QVERIFY(!session->acceptDownloadDestination(9, QStringLiteral("/tmp/other")));

        session->downloadDidFinish(1);
        QCOMPARE(session->downloadCount(), 1);
        QCOMPARE(session->downloadedFile(), QStringLiteral("/tmp/first.zip"));

        session->downloadDidFail(2, { QStringLiteral("Network error"), false });
        QCOMPARE(session->downloadCount(), 0);
        QCOMPARE(session->errorMessage(), QStringLiteral("Network error"));
        QCOMPARE(session->downloadedFile(), QStringLiteral("/tmp/first.zip"));
    }

    void declinedDownloadIsSilent()
    {
        auto session = tab();
        session->adoptDownload(3);
        session->downloadDidFail(3, { QStringLiteral("Cancelled"), true });
        QCOMPARE(session->downloadCount(), 0);
        QVERIFY(!session->errorMessage());
    }

    void destinationChosenAfterCloseSavesNothing()
    {
        auto session = tab();
        session->adoptDownload(4);
        session->close();
        QVERIFY(!session->acceptDownloadDestination(4, QStringLiteral("/tmp/late.zip")));
    }

    // A typed address that never finishes loading is stopped and reported
    // once its time is up; one that ends in time keeps its page.
    void typedLoadTimesOut_data()
    {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("never starts") << QStringList {} << true;
        QTest::newRow("starts, never ends") << QStringList { QStringLiteral("start") } << true;
        QTest::newRow("ends in time") << QStringList { QStringLiteral("start"), QStringLiteral("end") } << false;
        // The load the typed one replaced ends before the typed one starts.
        QTest::newRow("an earlier load ends first") << QStringList { QStringLiteral("end") } << true;
    }
    void typedLoadTimesOut()
    {
        QFETCH(QStringList, reports);
        QFETCH(bool, timesOut);
        auto session = tab();
        session->setLoadTimeout(std::chrono::milliseconds(50));
        session->load(QStringLiteral("example.com"));
        for (const QString& report : reports) {
            if (report == QStringLiteral("start")) {
                session->didStartNavigation();
                session->setLoading(true);
            } else {
                session->setLoading(false);
            }
        }
        QTest::qWait(150);
        QCOMPARE(m_log->calls.contains(QStringLiteral("stop")), timesOut);
        QCOMPARE(
            session->errorMessage(), timesOut ? std::optional(QStringLiteral("The request timed out.")) : std::nullopt);
        QVERIFY(!session->isLoading() || !timesOut);
    }

    void cancelledNavigationIsSilent()
    {
        auto session = tab();
        session->showNavigationError({ QStringLiteral("Cancelled"), true });
        QVERIFY(!session->errorMessage());
        session->showNavigationError({ QStringLiteral("Host not found"), false });
        QCOMPARE(session->errorMessage(), QStringLiteral("Host not found"));
        session->webContentProcessDidTerminate();
        QCOMPARE(session->errorMessage(), QStringLiteral("The page stopped responding. Reload it to continue."));
        session->refuseMediaCapture();
        QCOMPARE(session->errorMessage(),
            QStringLiteral(
                "Camera and microphone access are not available here. Open this page in your browser to use them."));
    }
};

class BrowserAreaTest : public QObject {
    Q_OBJECT

    FakeBrowserPorts* m_ports = nullptr;
    std::unique_ptr<BrowserArea> m_area;
    std::shared_ptr<FakePageLog> m_log;

private slots:
    void init()
    {
        m_ports = new FakeBrowserPorts;
        m_area = std::make_unique<BrowserArea>(m_ports);
        m_ports->setParent(m_area.get());
        m_log = std::make_shared<FakePageLog>();
        m_area->setPageFactory(fakePageFactory(m_log));
    }
    void cleanup()
    {
        m_area.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void openingInTheSelectedWorktreeSelectsTheTab()
    {
        WorkspaceBrowserSession* first = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QCOMPARE(m_area->selectedWorkspaceBrowser(), first);
        QCOMPARE(m_ports->chatTabsShown, 1);
        WorkspaceBrowserSession* elsewhere = m_area->openWorkspaceBrowser(QStringLiteral("w2"));
        QCOMPARE(m_area->selectedWorkspaceBrowser(), first);
        QCOMPARE(m_area->selectedWorktreeBrowsers().size(), 1);
        QCOMPARE(m_area->browsersByWorktree().value(QStringLiteral("w2")).first().get(), elsewhere);
    }

    void sameScopeSharesTheDataStoreAnotherOrganisationDoesNot()
    {
        WorkspaceBrowserSession* a = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        WorkspaceBrowserSession* b = m_area->openWorkspaceBrowser(QStringLiteral("w2"));
        QCOMPARE(a->dataStoreIdentifier, b->dataStoreIdentifier);
        QCOMPARE(a->dataStoreIdentifier, browserDataStoreIdentifier(QStringLiteral("https://zelmor.example|u1|o1")));
        QVERIFY(!a->nonPersistent);
        m_ports->org = QStringLiteral("o2");
        WorkspaceBrowserSession* c = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QVERIFY(c->dataStoreIdentifier != a->dataStoreIdentifier);
        m_ports->demo = true;
        QVERIFY(m_area->openWorkspaceBrowser(QStringLiteral("w1"))->nonPersistent);
    }

    void popupBecomesTabOfTheSameWorktreeOnlyForAllowedAddresses()
    {
        WorkspaceBrowserSession* opener = m_area->openWorkspaceBrowser(QStringLiteral("w2"));
        auto pendingLog = std::make_shared<FakePageLog>();

        QVERIFY(!opener->openNewWindow(
            std::make_unique<FakeBrowserPage>(pendingLog), QUrl(QStringLiteral("mailto:a@b.example"))));
        QCOMPARE(pendingLog->pagesDestroyed, 1); // the refused window's page is dropped
        QVERIFY(!opener->errorMessage()); // without a message
        QCOMPARE(m_area->browsersByWorktree().value(QStringLiteral("w2")).size(), 1);

        WorkspaceBrowserSession* popup = opener->openNewWindow(
            std::make_unique<FakeBrowserPage>(pendingLog), QUrl(QStringLiteral("https://example.com/new")));
        QVERIFY(popup);
        QCOMPARE(popup->worktreeId, QStringLiteral("w2"));
        QVERIFY(popup->hasPage()); // the window's own page, not a new one
        QCOMPARE(m_log->pagesMade, 0);
        QCOMPARE(m_area->browsersByWorktree().value(QStringLiteral("w2")).size(), 2);
    }

    void pageClosingItsWindowClosesItsTab()
    {
        WorkspaceBrowserSession* tab = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QPointer<WorkspaceBrowserSession> watched(tab);
        tab->webViewDidClose();
        QVERIFY(tab->isClosed());
        QVERIFY(m_area->selectedWorktreeBrowsers().isEmpty());
        QVERIFY(!m_area->selectedWorkspaceBrowserID());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watched);
    }

    void closingTheSelectedTabSelectsNoOther()
    {
        WorkspaceBrowserSession* a = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        WorkspaceBrowserSession* b = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QCOMPARE(m_area->selectedWorkspaceBrowser(), b);
        m_area->closeBrowser(a);
        QCOMPARE(m_area->selectedWorkspaceBrowser(), b); // another selected tab stays
        m_area->closeBrowser(b);
        QVERIFY(!m_area->selectedWorkspaceBrowser());
        QVERIFY(m_area->browsersByWorktree().contains(QStringLiteral("w1")));
        QVERIFY(m_area->browsersByWorktree().value(QStringLiteral("w1")).isEmpty());
    }

    void selectingAnotherWorktreesTabDoesNothing()
    {
        WorkspaceBrowserSession* other = m_area->openWorkspaceBrowser(QStringLiteral("w2"));
        m_area->selectWorkspaceBrowser(other);
        QVERIFY(!m_area->selectedWorkspaceBrowserID());
        QCOMPARE(m_ports->chatTabsShown, 0);
    }

    void closingAllClosesEveryTabAndTheEndedSessionErasesData()
    {
        int erased = 0;
        m_area->setWebsiteDataEraser([&] { ++erased; });
        WorkspaceBrowserSession* a = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        WorkspaceBrowserSession* b = m_area->openWorkspaceBrowser(QStringLiteral("w2"));
        QVERIFY(a->page());
        QVERIFY(b->page());
        m_area->closeWorkspaceBrowsers();
        QVERIFY(a->isClosed() && b->isClosed());
        QVERIFY(m_area->browsersByWorktree().isEmpty());
        QVERIFY(!m_area->selectedWorkspaceBrowserID());
        QCOMPARE(m_log->pagesDestroyed, 2);
        QCOMPARE(erased, 0); // an organisation switch keeps the website data

        m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        emit m_ports->sessionEnded();
        QVERIFY(m_area->browsersByWorktree().isEmpty());
        QCOMPARE(erased, 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(BrowserSessionTest)
ZELMOR_REGISTER_GUILESS_TEST(BrowserAreaTest)
#include "tst_BrowserSession.moc"
