#include "TestRegistry.h"
#include "features/browser/BrowserAddress.h"

#include <QTest>

using namespace zelmor;

Q_DECLARE_METATYPE(zelmor::BrowserNavigationPolicy)

class BrowserAddressTest : public QObject {
    Q_OBJECT
private slots:
    void normalisesTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // empty: refused

        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only spaces") << "   \n\t"
                                     << "";
        QTest::newRow("localhost with port is http") << "localhost:3000"
                                                     << "http://localhost:3000";
        QTest::newRow("sub-domain of localhost is http") << "api.localhost:5173"
                                                         << "http://api.localhost:5173";
        QTest::newRow(".local host is http") << "printer.local"
                                             << "http://printer.local";
        QTest::newRow("IPv4 literal is http") << "127.0.0.1:8080"
                                              << "http://127.0.0.1:8080";
        QTest::newRow("IPv6 literal is http") << "[::1]:3000"
                                              << "http://[::1]:3000";
        QTest::newRow("other hosts are https") << "example.com"
                                               << "https://example.com";
        QTest::newRow("port and path kept") << "example.com:8443/docs"
                                            << "https://example.com:8443/docs";
        QTest::newRow("trimmed first") << "  example.com \n"
                                       << "https://example.com";
        QTest::newRow("piece above 255 is not IPv4") << "999.1.1.1"
                                                     << "https://999.1.1.1";
        // Three pieces are no IPv4 address, so the scheme is https; the URL
        // parser then writes the short form out in full.
        QTest::newRow("three pieces are not IPv4") << "10.1.2"
                                                   << "https://10.1.0.2";
        QTest::newRow("one word is a host, no search") << "intranet"
                                                       << "https://intranet";
        QTest::newRow("scheme compared without case") << "HTTP://Example.com"
                                                      << "http://example.com";
        QTest::newRow("explicit http kept for remote host") << "http://example.com"
                                                            << "http://example.com";
        QTest::newRow("ftp refused") << "ftp://example.com"
                                     << "";
        QTest::newRow("file refused") << "file:///etc/passwd"
                                      << "";
        QTest::newRow("javascript refused") << "javascript:alert(1)"
                                            << "";
        QTest::newRow("user name refused") << "https://user@example.com"
                                           << "";
        QTest::newRow("password refused") << "https://user:secret@example.com"
                                          << "";
        QTest::newRow("empty user info refused") << "https://@example.com"
                                                 << "";
        QTest::newRow("user name without scheme refused") << "admin@example.com"
                                                          << "";
        QTest::newRow("port 0 refused") << "http://localhost:0"
                                        << "";
        QTest::newRow("port 65535 accepted") << "http://localhost:65535"
                                             << "http://localhost:65535";
        QTest::newRow("port 65536 refused") << "http://localhost:65536"
                                            << "";
        QTest::newRow("space in host refused") << "exa mple.com"
                                               << "";
        QTest::newRow("no host refused") << "https://"
                                         << "";
    }
    void normalisesTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = normaliseBrowserAddress(typed);
        if (expected.isEmpty()) {
            QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
            return;
        }
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
    }

    void allowsOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");

        QTest::newRow("https") << "https://example.com/a" << true;
        QTest::newRow("http") << "http://localhost:3000" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("blob") << "blob:https://example.com/0f1e" << true;
        QTest::newRow("about:blank") << "about:blank" << true;
        QTest::newRow("about:blank with a fragment") << "about:blank#x" << false;
        QTest::newRow("about:srcdoc") << "about:srcdoc" << false;
        QTest::newRow("mailto") << "mailto:someone@example.com" << false;
        QTest::newRow("data") << "data:text/html,<b>hi</b>" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("chrome internals") << "chrome://settings" << false;
        QTest::newRow("view-source") << "view-source:https://example.com" << false;
    }
    void allowsOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedBrowserURL(QUrl(url)), allowed);
    }

    void absentURLIsRefused() { QVERIFY(!isAllowedBrowserURL(std::nullopt)); }

    void decidesNavigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("download");
        QTest::addColumn<BrowserNavigationPolicy>("policy");
        QTest::addColumn<bool>("message");

        QTest::newRow("page loads") << "https://example.com" << true << false << BrowserNavigationPolicy::allow
                                    << false;
        QTest::newRow("download attribute")
            << "https://example.com/f.zip" << true << true << BrowserNavigationPolicy::download << false;
        QTest::newRow("frame loads") << "http://localhost:1/f" << false << false << BrowserNavigationPolicy::allow
                                     << false;
        QTest::newRow("mailto in main frame tells why")
            << "mailto:a@example.com" << true << false << BrowserNavigationPolicy::cancel << true;
        QTest::newRow("data in main frame tells why")
            << "data:text/html,x" << true << false << BrowserNavigationPolicy::cancel << true;
        QTest::newRow("file in main frame tells why")
            << "file:///etc/hosts" << true << false << BrowserNavigationPolicy::cancel << true;
        QTest::newRow("refused download tells why")
            << "file:///etc/hosts" << true << true << BrowserNavigationPolicy::cancel << true;
        QTest::newRow("mailto in a frame is silent")
            << "mailto:a@example.com" << false << false << BrowserNavigationPolicy::cancel << false;
        QTest::newRow("file in a frame is silent")
            << "file:///etc/hosts" << false << false << BrowserNavigationPolicy::cancel << false;
    }
    void decidesNavigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, download);
        QFETCH(BrowserNavigationPolicy, policy);
        QFETCH(bool, message);
        const BrowserNavigationDecision decision = browserNavigationDecision(QUrl(url), mainFrame, download);
        QCOMPARE(decision.policy, policy);
        QCOMPARE(decision.errorMessage,
            message ? std::optional<QString>(
                QStringLiteral("This link uses an address Zelmor cannot open. Try opening the page in your browser."))
                    : std::nullopt);
    }

    void responsesTheEngineCannotShowDownload()
    {
        QCOMPARE(browserResponsePolicy(true), BrowserNavigationPolicy::allow);
        QCOMPARE(browserResponsePolicy(false), BrowserNavigationPolicy::download);
    }

    void dataStoreIdentifierIsTheDigestsFirstBytes()
    {
        // SHA-256("zelmor-browser|https://zelmor.example|u1|o1"), first sixteen bytes.
        const QString scope = QStringLiteral("https://zelmor.example|u1|o1");
        const QByteArray digest = QCryptographicHash::hash(
            QByteArrayLiteral("zelmor-browser|https://zelmor.example|u1|o1"), QCryptographicHash::Sha256);
        QCOMPARE(browserDataStoreIdentifier(scope).toRfc4122(), digest.left(16));
        QCOMPARE(browserDataStoreIdentifier(scope), browserDataStoreIdentifier(scope));
        QVERIFY(browserDataStoreIdentifier(scope)
            != browserDataStoreIdentifier(QStringLiteral("https://zelmor.example|u1|o2")));
    }

    void scopeNamesDemoForMissingParts()
    {
        QCOMPARE(browserDataStoreScope(QStringLiteral("https://z.example"), QStringLiteral("u"), QStringLiteral("o")),
            QStringLiteral("https://z.example|u|o"));
        QCOMPARE(browserDataStoreScope(QStringLiteral("https://z.example"), std::nullopt, std::nullopt),
            QStringLiteral("https://z.example|demo|demo"));
    }

    void downloadNameIsTheLastComponent_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "report.pdf"
                               << "report.pdf";
        QTest::newRow("path keeps last component") << "../../.ssh/authorized_keys"
                                                   << "authorized_keys";
        QTest::newRow("absolute path") << "/etc/passwd"
                                       << "passwd";
        QTest::newRow("dot-dot") << ".."
                                 << "Download";
        QTest::newRow("dot") << "."
                             << "Download";
        QTest::newRow("empty") << ""
                               << "Download";
        QTest::newRow("trailing slash") << "folder/"
                                        << "folder";
    }
    void downloadNameIsTheLastComponent()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, name);
        QCOMPARE(browserDownloadName(suggested), name);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(BrowserAddressTest)
#include "tst_BrowserAddress.moc"
