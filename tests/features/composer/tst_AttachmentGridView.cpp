/*
 * Checks the attachment grid and its thumbnails: the geometry of the cells, their labels, what a
 * click opens and when an image is fetched. The views are built directly on a local image store,
 * without the fake port. A counting loader takes the place of the network, so a test can tell a
 * shared or cached image from a second download. Where loading matters, the grid is shown first
 * and the thumbnail is then asked for its state and picture.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/ui/AttachmentGridView.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace zelmor;

namespace {

// The id and media type drive the tests. The size is a filler, and leaving out the name brings up
// the generic labels.
AttachmentRef attachment(const QString& id, const QString& mediaType, std::optional<QString> name = std::nullopt)
{
    AttachmentRef ref;
    ref.id = id;
    ref.mediaType = mediaType;
    ref.size = 100;
    ref.name = std::move(name);
    return ref;
}

// A loader that gives the same 6 × 4 PNG for any id and counts its calls. The returned function
// captures this object, so it must be alive whenever the store fetches.
struct Counted {
    int calls = 0;
    QByteArray bytes = test::pngBytes(6, 4);

    AttachmentImageStore::Loader loader()
    {
        return [this](QString, QString, CancellationToken) { return answer(this); };
    }
    // A static coroutine with a pointer parameter keeps that pointer in its own frame. A coroutine
    // lambda would reach its captures through the lambda object, which may be gone by the time it
    // resumes.
    static QCoro::Task<QByteArray> answer(Counted* self)
    {
        ++self->calls;
        co_return self->bytes;
    }
};

} // namespace

class AttachmentGridViewTest : public QObject {
    Q_OBJECT

private slots:
    void sevenImagesMakeThreeRows()
    {
        // Three columns and two gaps of 6 fill the width exactly: 3 × 116 + 2 × 6 = 360.
        QCOMPARE(AttachmentGridLayout::forWidth(360).columns, 3);
        QCOMPARE(AttachmentGridLayout::forWidth(360).columnWidth, 116);
        QCOMPARE(AttachmentGridLayout::forWidth(900).columnWidth, 116); // never wider than 360 in all
        // 100 is narrower than one full column, yet the count doesn't drop to zero.
        QCOMPARE(AttachmentGridLayout::forWidth(100).columns, 1);

        AttachmentImageStore store(1 << 26, 64, 512);
        QList<AttachmentRef> refs;
        for (int index = 0; index < 7; ++index)
            refs.append(attachment(QStringLiteral("a%1").arg(index), QStringLiteral("image/jpeg")));
        AttachmentGridView grid({ &store, {} }, refs, QStringLiteral("org"));
        // The height follows from the width, so it has to be asked for with the same 360 the grid
        // is given.
        grid.resize(360, grid.heightForWidth(360));
        grid.show();
        // Seven cells in three columns need three rows: 3 × 96 plus two gaps of 6 makes 300.
        QCOMPARE(grid.height(), 96 * 3 + 6 * 2);
        QCOMPARE(grid.cells().at(0)->geometry(), QRect(0, 0, 116, 96));
        // The third column starts after two columns and two gaps: 2 × (116 + 6) = 244.
        QCOMPARE(grid.cells().at(2)->geometry(), QRect(244, 0, 116, 96));
        // Index 6 is the first cell of the third row: 2 × (96 + 6) = 204 down.
        QCOMPARE(grid.cells().at(6)->geometry(), QRect(0, 204, 116, 96));
    }

    void labelsAndOpening()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        QList<WorkspaceDocumentPreview> opened;
        AttachmentGridView grid({ &store,
                                    [&](const WorkspaceDocumentPreview& preview, bool newTab) {
                                        // A plain click must not ask for a new tab. QVERIFY
                                        // returns only from this lambda, but the failure still
                                        // counts for the test.
                                        QVERIFY(!newTab);
                                        opened.append(preview);
                                    } },
            { attachment(QStringLiteral("p1"), QStringLiteral("application/pdf")),
                attachment(QStringLiteral("i1"), QStringLiteral("image/png")),
                attachment(QStringLiteral("n1"), QStringLiteral("text/plain"), QStringLiteral("notes.txt")) },
            QStringLiteral("org"));
        // Without a name the media type picks the wording: a PDF is a "file" and a PNG an "image".
        QCOMPARE(grid.cells().at(0)->accessibleName(), QStringLiteral("Attached file"));
        QCOMPARE(grid.cells().at(0)->toolTip(), QStringLiteral("Open attachment"));
        QCOMPARE(grid.cells().at(1)->accessibleName(), QStringLiteral("Attached image"));
        // With a name, the tooltip uses it in place of the generic "attachment".
        QCOMPARE(grid.cells().at(2)->toolTip(), QStringLiteral("Open notes.txt"));
        grid.cells().at(2)->click();
        QCOMPARE(opened.size(), 1);
        // The preview's id is the attachment's id behind a prefix, while the source below carries
        // the plain id and the organisation.
        QCOMPARE(opened.first().id(), QStringLiteral("attachment:n1"));
        QCOMPARE(opened.first().document.source.orgId, QStringLiteral("org"));
        QCOMPARE(opened.first().document.source.attachmentId, QStringLiteral("n1"));
    }

    void withoutOrganisationNothingLoadsOrOpens()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        Counted counted;
        store.setLoader(counted.loader());
        // The attachment is an image, so the missing organisation is what keeps it from loading.
        AttachmentGridView grid(
            { &store, {} }, { attachment(QStringLiteral("i1"), QStringLiteral("image/jpeg")) }, std::nullopt);
        grid.show();
        QVERIFY(!grid.cells().first()->isEnabled());
        auto* thumbnail = grid.cells().first()->findChild<AttachmentThumbnail*>();
        QVERIFY(thumbnail);
        // Not loading is checked along with the call count, so the thumbnail may not show a wait
        // that would never end.
        QVERIFY(!thumbnail->isLoading());
        QCOMPARE(counted.calls, 0);
    }

    void placeholderKeepsTheImagesRatio()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        auto wide = attachment(QStringLiteral("i1"), QStringLiteral("image/png"));
        wide.width = 1600;
        wide.height = 900;
        AttachmentThumbnail thumbnail(
            { &store, {} }, wide, QStringLiteral("org"), AttachmentThumbnail::ContentMode::fit);
        // 1600 / 900 equals 16 / 9, so the space can be reserved before any bytes arrive.
        QCOMPARE(*thumbnail.placeholderRatio(), 16.0 / 9.0);
        // A zero width gives no ratio at all, where 0 / 900 would reserve a strip of no width.
        wide.width = 0;
        AttachmentThumbnail none({ &store, {} }, wide, QStringLiteral("org"), AttachmentThumbnail::ContentMode::fit);
        QVERIFY(!none.placeholderRatio());
    }

    void twoGridsShareOneDownloadAndCachedImagesNeedNone()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        Counted counted;
        store.setLoader(counted.loader());
        // Both grids get the same id and organisation, and so the same key in the store.
        const auto image = attachment(QStringLiteral("i1"), QStringLiteral("image/png"));
        AttachmentGridView first({ &store, {} }, { image }, QStringLiteral("org"));
        AttachmentGridView second({ &store, {} }, { image }, QStringLiteral("org"));
        first.show();
        second.show();
        auto* a = first.findChild<AttachmentThumbnail*>();
        auto* b = second.findChild<AttachmentThumbnail*>();
        // The answers may arrive through the event loop, so the test waits until both thumbnails
        // are done before it counts.
        QTRY_VERIFY(!a->isLoading() && !b->isLoading());
        // The second thumbnail joined the first one's fetch or found its result in the cache.
        QCOMPARE(counted.calls, 1);
        QCOMPARE(a->image().size(), QSize(6, 4));
        QCOMPARE(b->image().size(), QSize(6, 4));

        // Stored under the key a thumbnail looks up. The cost of 36 is 3 × 3 pixels at 4 bytes
        // each.
        store.insertCached(
            thumbnailImageKey(QStringLiteral("org"), QStringLiteral("up1")), QImage(3, 3, QImage::Format_ARGB32), 36);
        AttachmentGridView cached(
            { &store, {} }, { attachment(QStringLiteral("up1"), QStringLiteral("image/png")) }, QStringLiteral("org"));
        cached.show();
        auto* thumbnail = cached.findChild<AttachmentThumbnail*>();
        QVERIFY(!thumbnail->isLoading()); // at once, without a request
        // The loader would have given 6 × 4, so 3 × 3 shows that the picture came from the cache.
        QCOMPARE(thumbnail->image().size(), QSize(3, 3));
        QCOMPARE(counted.calls, 1);
    }

    void referencedImages()
    {
        QList<QUrl> opened;
        MessageImagePreviewGrid grid(
            { { QUrl(QStringLiteral("file:///etc/passwd")), std::nullopt, std::nullopt, std::nullopt },
                { QUrl(QStringLiteral("https://example.invalid/a.png")), QStringLiteral("Chart"), std::nullopt,
                    std::nullopt } },
            nullptr, [&](const QUrl& url) { opened.append(url); });
        // The first image has no title and gets the generic wording. The second one's title
        // appears in its tooltip.
        QCOMPARE(grid.cells().at(0)->toolTip(), QStringLiteral("Open image"));
        QCOMPARE(grid.cells().at(0)->accessibleName(), QStringLiteral("Referenced image"));
        QCOMPARE(grid.cells().at(1)->toolTip(), QStringLiteral("Open Chart"));
        grid.cells().at(1)->click();
        // One click gives one entry, holding the address of the clicked cell and not of the one
        // before it.
        QCOMPARE(opened, QList<QUrl> { QUrl(QStringLiteral("https://example.invalid/a.png")) });
    }
};

ZELMOR_REGISTER_TEST(AttachmentGridViewTest)
#include "tst_AttachmentGridView.moc"
