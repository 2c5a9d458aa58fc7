/*
 * Checks which picture a GitHubRepoIcon shows (stored icon, owner avatar or monogram) and what it
 * fetches to get there. Avatars go through a network class that turns their address into one of
 * the fake service, while stored icons come from an image store whose loader is a lambda that
 * notes each load. Network, avatar loader and store are rebuilt for each test, so no cached
 * picture carries over. A test builds the widget from an option, hands it the avatar loader, then
 * the store with an organisation, and polls the name of the source being shown.
 */
#include "FakeService.h"
#include "TestRegistry.h"
#include "design_system/ZelmorIdentityImageLoader.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/settings/ui/GitHubRepoIcon.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QtTest>

using namespace zelmor;
using zelmor::test::FakeReply;
using zelmor::test::FakeService;

namespace {

// Serves "https://avatars.test/<path>" from the fake service, so the loader
// sees https addresses while the bytes come from the loopback service.
class AvatarNetwork : public QNetworkAccessManager {
public:
    explicit AvatarNetwork(FakeService* service)
        : m_service(service)
    { }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        // The incoming request is const, so a copy is changed. The copy keeps the headers the
        // loader set, which lets source() check them for credentials on the service's side.
        QNetworkRequest local = request;
        if (request.url().host() == QLatin1String("avatars.test"))
            local.setUrl(m_service->url(request.url().path()));
        return QNetworkAccessManager::createRequest(op, local, data);
    }

private:
    // Not owned. The test class holds the service for its whole life, while this object is
    // replaced for each test.
    FakeService* m_service;
};

// PNG keeps colours exactly, so a test can compare a drawn pixel with the colour passed in here.
QByteArray png(QColor color, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An already decoded picture, for putting straight into the store's cache without its loader.
QImage solid(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// A missing argument leaves the matching field unset, which is how a test picks the case it wants.
// The name is the same each time, so the monogram for these options would be "W".
GitHubRepoOption option(std::optional<QString> iconId, std::optional<QString> avatar)
{
    GitHubRepoOption value;
    value.githubRepoId = 7;
    value.fullName = QStringLiteral("acme/widgets");
    if (iconId)
        value.icon = RepoIcon { *iconId, QStringLiteral("image/png") };
    value.ownerAvatarUrl = std::move(avatar);
    return value;
}

} // namespace

class TestGitHubRepoIcon : public QObject {
    Q_OBJECT

    FakeService m_service;
    // The avatar loader is given a raw pointer to this, so it has to be destroyed after the
    // loader.
    std::unique_ptr<AvatarNetwork> m_network;
    ZelmorIdentityImageLoader* m_avatars = nullptr;
    std::unique_ptr<AttachmentImageStore> m_store;
    // One "organisation/icon" entry for each call of the store's loader, in call order; a picture
    // served from the cache adds nothing.
    QStringList m_storeLoads;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.start()); }

    void init()
    {
        // Qt Test runs init() before each data row too, so the request counts in source() start
        // from zero for every row.
        m_service.clearRoutes();
        m_service.clearRequests();
        m_network = std::make_unique<AvatarNetwork>(&m_service);
        m_avatars = new ZelmorIdentityImageLoader(this);
        m_avatars->setNetworkAccessManager(m_network.get());
        // The same constant sizes the huge avatar in source(), so the limit and the body that
        // exceeds it move together.
        m_avatars->setMaxBytes(GitHubRepoIcon::avatarMaxBytes);
        m_storeLoads.clear();
        m_store = std::make_unique<AttachmentImageStore>(8 * 1024 * 1024, 400, 512);
        m_store->setLoader(
            AttachmentImageStore::SimpleLoader([this](QString orgId, QString iconId) -> QCoro::Task<QByteArray> {
                m_storeLoads << orgId + u'/' + iconId;
                // The id "broken" loads without an error but yields bytes that do not decode.
                // Other ids give a blue picture, while the avatars compared by colour are red, so
                // one pixel tells which source was drawn.
                co_return iconId == QStringLiteral("broken") ? QByteArray("not a picture") : png(Qt::blue);
            }));
    }

    void cleanup()
    {
        // The loader goes first because it still points at the network object. It also has the
        // test object as its parent, so without this delete one loader per test would pile up
        // until the end.
        delete m_avatars;
        m_avatars = nullptr;
        m_network.reset();
        m_store.reset();
        // The appearance is shared by the whole process; without the reset a dark row would colour
        // the tests that follow.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    // The letter is the first letter or digit of the part after the slash, in upper case. If that
    // part has none the owner supplies it, so "acme/--" gives "A", and "#" stands in when neither
    // does.
    void geometryAndMonogram_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("letter");
        QTest::newRow("last part") << "acme/widgets"
                                   << "W";
        QTest::newRow("last part starts with a digit") << "acme/7zip"
                                                       << "7";
        QTest::newRow("no letter in the last part") << "acme/--"
                                                    << "A";
        QTest::newRow("no letter anywhere") << "--/__"
                                            << "#";
    }
    void geometryAndMonogram()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, letter);
        QCOMPARE(GitHubRepoIcon::monogram(fullName), letter);
        QCOMPARE(GitHubRepoIcon::cornerRadius(16), 4.0);
        QCOMPARE(GitHubRepoIcon::monogramPointSize(16), 8.0);
        // The radius is not a fixed share of the size: 4 is a quarter of 16, but a quarter of 40
        // would be 10.
        QCOMPARE(GitHubRepoIcon::cornerRadius(40), 8.0);
    }

    // Which picture shows, and what was fetched for it.
    void source_data()
    {
        // An empty iconId, orgId or avatar means the value is absent; source() turns it into
        // nullopt. The last two columns are the loads expected from the store and the number of
        // requests expected at the service.
        QTest::addColumn<QString>("iconId");
        QTest::addColumn<QString>("orgId");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("storeLoads");
        QTest::addColumn<int>("avatarRequests");
        const QString avatar = QStringLiteral("https://avatars.test/acme.png");
        // The avatar is requested once even though the stored icon ends up being shown.
        QTest::newRow("stored icon") << "i1"
                                     << "o1" << avatar << "icon" << QStringList { "o1/i1" } << 1;
        QTest::newRow("icon but no organisation: the avatar")
            << "i1" << QString() << avatar << "avatar" << QStringList {} << 1;
        // The load is still recorded, since the failure comes only when the bytes are decoded.
        QTest::newRow("icon the store cannot decode: the avatar")
            << "broken"
            << "o1" << avatar << "avatar" << QStringList { "o1/broken" } << 1;
        QTest::newRow("neither icon nor avatar: the monogram, nothing fetched")
            << QString() << "o1" << QString() << "monogram" << QStringList {} << 0;
        QTest::newRow("avatar that is not an address: no remote load") << QString() << "o1"
                                                                       << "::not a url"
                                                                       << "monogram" << QStringList {} << 0;
        QTest::newRow("plain http avatar: never requested") << QString() << "o1"
                                                            << "http://avatars.test/acme.png"
                                                            << "monogram" << QStringList {} << 0;
        // One request is expected here, unlike the plain http row: the address is acceptable and
        // only the size of the answer rules it out.
        QTest::newRow("avatar over 2 MB: refused") << QString() << "o1"
                                                   << "https://avatars.test/huge.png"
                                                   << "monogram" << QStringList {} << 1;
    }
    void source()
    {
        QFETCH(QString, iconId);
        QFETCH(QString, orgId);
        QFETCH(QString, avatar);
        QFETCH(QString, shown);
        QFETCH(QStringList, storeLoads);
        QFETCH(int, avatarRequests);
        m_service.route("GET", "/acme.png", FakeReply::text(png(Qt::red), 200, "image/png"));
        // A real PNG followed by avatarMaxBytes of filler, so the body is over the limit by
        // exactly the length of the PNG.
        m_service.route("GET", "/huge.png",
            FakeReply::text(png(Qt::red) + QByteArray(int(GitHubRepoIcon::avatarMaxBytes), 'x'), 200, "image/png"));
        GitHubRepoIcon icon(option(iconId.isEmpty() ? std::nullopt : std::optional(iconId),
                                avatar.isEmpty() ? std::nullopt : std::optional(avatar)),
            16);
        icon.setAvatarLoader(m_avatars);
        icon.setSource(m_store.get(), orgId.isEmpty() ? std::nullopt : std::optional(orgId));
        icon.show();
        // The key is "organisation/icon" with a placeholder for a missing half: "o1/i1", "-/i1"
        // without an organisation, "o1/none" without an icon.
        QCOMPARE(icon.loadKey(),
            (orgId.isEmpty() ? QStringLiteral("-") : orgId) + u'/'
                + (iconId.isEmpty() ? QStringLiteral("none") : iconId));
        QTRY_COMPARE(icon.shownSource(), shown);
        // A monogram row can match on the first poll, before any load could have finished. The
        // pause gives a late picture or an unwanted request time to appear, and the source is then
        // compared again.
        QTest::qWait(100);
        QCOMPARE(icon.shownSource(), shown);
        QCOMPARE(m_storeLoads, storeLoads);
        const QList<test::RecordedRequest> requests = m_service.requests();
        QCOMPARE(requests.size(), avatarRequests);
        // An avatar goes out without the user's credentials.
        for (const test::RecordedRequest& request : requests) {
            QVERIFY(!request.hasHeader("authorization"));
            QVERIFY(!request.hasHeader("cookie"));
        }
    }

    // An icon the store holds shows at once, without a load.
    void cachedIconShowsAtOnce()
    {
        // The entry must be stored under the store's own key for this organisation and icon, or
        // the widget would not find it and would start a load.
        m_store->insertCached(
            AttachmentImageStore::key(QStringLiteral("o1"), QStringLiteral("i1")), solid(Qt::blue), 256);
        GitHubRepoIcon icon(option(QStringLiteral("i1"), std::nullopt), 16);
        icon.setAvatarLoader(m_avatars);
        icon.setSource(m_store.get(), QStringLiteral("o1"));
        icon.show();
        // A plain comparison rather than a polling one: a picture that arrived only after a wait
        // would fail here.
        QCOMPARE(icon.shownSource(), QStringLiteral("icon"));
        QVERIFY(m_storeLoads.isEmpty());
    }

    // The stored icon replaces the avatar through a fade; in dark appearance
    // it is toned down while the avatar keeps its own colours.
    void iconFadesInAndIsTonedInDark()
    {
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        m_service.route("GET", "/acme.png", FakeReply::text(png(Qt::red), 200, "image/png"));
        GitHubRepoIcon icon(option(std::nullopt, QStringLiteral("https://avatars.test/acme.png")), 16);
        icon.setAvatarLoader(m_avatars);
        icon.setSource(m_store.get(), QStringLiteral("o1"));
        icon.show();
        QTRY_COMPARE(icon.shownSource(), QStringLiteral("avatar"));
        // Pixel (8, 8) is the middle of the 16-pixel icon, away from its rounded corners.
        QCOMPARE(icon.grab().toImage().pixelColor(8, 8), QColor(Qt::red));

        icon.setOption(option(QStringLiteral("i1"), QStringLiteral("https://avatars.test/acme.png")));
        QTRY_COMPARE(icon.shownSource(), QStringLiteral("icon"));
        // The source changes to "icon" when the fade begins, not when it ends, so the fraction
        // must still be below 1 here. The colour is sampled only after it reaches 1, when no
        // avatar red is mixed in.
        QVERIFY(icon.imageFraction() < 1.0);
        QTRY_COMPARE(icon.imageFraction(), 1.0);
        const QColor drawn = icon.grab().toImage().pixelColor(8, 8);
        QVERIFY(drawn != QColor(Qt::blue));
        QVERIFY(drawn.blue() > drawn.red());
        // The same widget is drawn again without a new load and gives pure blue, so the toning
        // follows the current appearance and not the one in force when the icon was loaded.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        QCOMPARE(icon.grab().toImage().pixelColor(8, 8), QColor(Qt::blue));
    }

    // The three cases side by side at the sheet's size and larger, light and
    // dark, 1x and 2x.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("light") << false << 1.0;
        QTest::newRow("dark") << true << 1.0;
        QTest::newRow("light 2x") << false << 2.0;
        QTest::newRow("dark 2x") << true << 2.0;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        m_service.route("GET", "/acme.png", FakeReply::text(png(QColor(0xE3, 0x6B, 0x2C)), 200, "image/png"));
        QWidget strip;
        ZelmorAppearance::shared().applyTo(&strip);
        strip.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&strip);
        QList<GitHubRepoIcon*> icons;
        // Each size adds a monogram, an avatar and a stored icon in that order, so indexes 0 to 2
        // are the small ones and 3 to 5 the large ones. The layout later makes them children of
        // the strip, which deletes them.
        for (const qreal size : { 16.0, 32.0 }) {
            icons << new GitHubRepoIcon(option(std::nullopt, std::nullopt), size)
                  << new GitHubRepoIcon(option(std::nullopt, QStringLiteral("https://avatars.test/acme.png")), size)
                  << new GitHubRepoIcon(option(QStringLiteral("i1"), std::nullopt), size);
        }
        for (GitHubRepoIcon* icon : icons) {
            icon->setAvatarLoader(m_avatars);
            icon->setSource(m_store.get(), QStringLiteral("o1"));
            layout->addWidget(icon);
        }
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QTRY_COMPARE(icons.at(1)->shownSource(), QStringLiteral("avatar"));
        QTRY_COMPARE(icons.at(2)->imageFraction(), 1.0);
        // The image gets scale times the pixels, and the ratio set before rendering keeps the
        // logical size: a 100 by 40 strip at 2x fills 200 by 80 pixels.
        QImage image(strip.size() * scale, QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        strip.render(&image);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/settings");
        QDir().mkpath(folder);
        QVERIFY(image.save(
            QStringLiteral("%1/github-repo-icons-%2@%3x.png").arg(folder, dark ? "dark" : "light").arg(scale)));
    }
};

ZELMOR_REGISTER_TEST(TestGitHubRepoIcon)
#include "tst_GitHubRepoIcon.moc"
