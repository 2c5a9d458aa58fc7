/*
 * Drives a ComposerAttachmentTray without any view: sources go in through addAttachments, are read
 * in the background, and come out as items, an error line or uploaded references. A test that
 * needs results waits until runningTasks falls to zero before it looks at them, while checks made
 * straight after a call pin down what the tray decides at once. Uploads are answered by a fake
 * port that records what it was sent and fails the file names it was told to fail. Limits, retry,
 * removal, restore, drops and refusals of large files are covered in turn.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "features/composer/ui/ComposerAttachmentTray.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <Gate.h>

using namespace zelmor;
using zelmor::test::Gate;

namespace {

// File names are the prefix plus a running index, so a count of 2 gives f0.txt and f1.txt. The
// bytes are the same throughout, which leaves the prefix as the way to tell one batch from
// another.
QList<ComposerAttachmentSource> textFiles(int count, const QString& prefix = QStringLiteral("f"))
{
    QList<ComposerAttachmentSource> sources;
    for (int index = 0; index < count; ++index)
        sources.append(ComposerAttachmentSource::data(QByteArray("hello"), prefix + QString::number(index) + ".txt"));
    return sources;
}

// An uploader that answers from the fake port.
void installUploader(ComposerAttachmentTray& tray, test::FakeComposerPort& port)
{
    // The lambda keeps a reference to the port, so the port must outlive the tray. Tests declare
    // the port first, which makes it the later one to be destroyed.
    tray.setUploader([&port](AttachmentPayload payload) { return port.uploadAttachment(std::move(payload)); });
}

// True when no task is running, which is not the same as everything being uploaded: without an
// uploader an item stays in the uploading state while this is already true. It is polled through
// QTRY_VERIFY, which runs the event loop so that pending work can finish.
bool settled(const ComposerAttachmentTray& tray)
{
    return tray.runningTasks() == 0;
}

} // namespace

class ComposerAttachmentTrayTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot of the same name without _data once per row added here, fetching the
    // columns by name.
    void limitsTheTrayToEightItems_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("message");
        QTest::newRow("ten files to an empty tray") << 0 << 10 << 8 << true;
        QTest::newRow("one file to a full tray") << 8 << 1 << 8 << true;
        // 5 + 3 lands exactly on 8, so nothing is refused and no message may appear. The next row,
        // 7 + 2 = 9, is the smallest overflow.
        QTest::newRow("three files to five") << 5 << 3 << 8 << false;
        QTest::newRow("two files to seven") << 7 << 2 << 8 << true;
    }

    void limitsTheTrayToEightItems()
    {
        QFETCH(int, before);
        QFETCH(int, added);
        QFETCH(int, after);
        QFETCH(bool, message);
        ComposerAttachmentTray tray;
        if (before > 0) {
            // The old files are settled first, so the second call meets items already in the tray
            // and not reads still under way.
            tray.addAttachments(textFiles(before, QStringLiteral("old")));
            QTRY_VERIFY(settled(tray));
        }
        tray.addAttachments(textFiles(added));
        // Compared before any waiting, so the refusal has to come from counting inside
        // addAttachments and not from the reads that follow.
        QCOMPARE(tray.errorMessage().has_value(), message);
        QTRY_VERIFY(settled(tray));
        QCOMPARE(tray.items().size(), after);
        if (message)
            QCOMPARE(*tray.errorMessage(), QStringLiteral("Up to 8 files per message."));
    }

    // Files added one at a time (a paste does so) while earlier ones are
    // still being read: the first eight added are the ones kept, whichever
    // is read first.
    void theFirstAddedKeepTheirPlacesWhileBeingRead_data()
    {
        QTest::addColumn<int>("perCall");
        QTest::newRow("two batches of eight") << 8;
        QTest::newRow("one file at a time") << 1;
    }
    void theFirstAddedKeepTheirPlacesWhileBeingRead()
    {
        QFETCH(int, perCall);
        ComposerAttachmentTray tray;
        const QList<ComposerAttachmentSource> first = textFiles(8, QStringLiteral("a"));
        const QList<ComposerAttachmentSource> second = textFiles(8, QStringLiteral("b"));
        for (const QList<ComposerAttachmentSource>& sources : { first, second }) {
            // With perCall 1 this makes eight calls per batch, with 8 just one. No event loop runs
            // between the calls, so places have to be reserved when files are added, not when
            // their reads finish.
            for (qsizetype at = 0; at < sources.size(); at += perCall)
                tray.addAttachments(sources.mid(at, perCall));
        }
        QCOMPARE(tray.errorMessage(), std::optional<QString>(QStringLiteral("Up to 8 files per message.")));
        QTRY_VERIFY(settled(tray));
        QCOMPARE(tray.items().size(), 8);
        // The prefix shows which batch an item came from: a survivor starting with b would mean a
        // later file had taken an earlier one's place.
        for (const ComposerAttachment& item : tray.items())
            QVERIFY2(item.payload.name.value_or(QString()).startsWith(u'a'), qPrintable(*item.payload.name));
    }

    void errorLineFollowsAdditions()
    {
        ComposerAttachmentTray tray;
        // Empty data cannot be turned into an item, so both sources fail and the tray stays empty.
        tray.addAttachments({ ComposerAttachmentSource::data(QByteArray(), QStringLiteral("a.txt")),
            ComposerAttachmentSource::data(QByteArray(), QStringLiteral("b.txt")) });
        QTRY_VERIFY(settled(tray));
        QVERIFY(tray.items().isEmpty());
        // Just the ending is compared, so either of the two files may be the one named.
        QVERIFY(tray.errorMessage()->endsWith(QStringLiteral(" could not be read.")));
        // Adding nothing leaves the old message standing. The real addition below clears it at
        // once, before its file has been read.
        tray.addAttachments({});
        QVERIFY(tray.errorMessage().has_value());
        tray.addAttachments(textFiles(1));
        QVERIFY(!tray.errorMessage());
        QTRY_VERIFY(settled(tray));
        QCOMPARE(tray.items().size(), 1);
    }

    void uploadsAndPublishesReferencesInTrayOrder()
    {
        test::FakeComposerPort port;
        // The failure is keyed by file name: bad.txt is refused with this text while good.txt goes
        // through.
        port.uploadFailures.insert(QStringLiteral("bad.txt"), QStringLiteral("Server said no"));
        ComposerAttachmentTray tray;
        installUploader(tray, port);
        QList<AttachmentRef> hooked;
        tray.setOnUploaded([&](const AttachmentRef& ref, const QImage&, qint64) { hooked.append(ref); });
        // The files are added one after the other, each settled before the next step, so the order
        // of the recorded uploads is fixed and can be checked by index.
        tray.addAttachments({ ComposerAttachmentSource::data("one", QStringLiteral("good.txt")) });
        QTRY_VERIFY(settled(tray));
        tray.addAttachments({ ComposerAttachmentSource::data("two", QStringLiteral("bad.txt")) });
        QTRY_VERIFY(settled(tray));

        QCOMPARE(tray.items().size(), 2);
        QCOMPARE(tray.items().at(0).state.kind, ComposerAttachment::UploadState::Kind::ready);
        QCOMPARE(tray.items().at(1).state, ComposerAttachment::UploadState::failed(QStringLiteral("Server said no")));
        QVERIFY(tray.hasFailedUploads());
        QVERIFY(!tray.isUploading());
        QCOMPARE(tray.uploadedRefs().size(), 1);
        QCOMPARE(tray.uploadedRefs().first().name, std::optional<QString>(QStringLiteral("good.txt")));
        // The hook ran for the successful upload alone and received the same reference the tray
        // publishes.
        QCOMPARE(hooked, tray.uploadedRefs());
        QVERIFY(!tray.errorMessage()); // upload failures stay on the item

        port.uploadFailures.clear();
        tray.retry(tray.items().at(1).id);
        QTRY_VERIFY(settled(tray));
        // Three attempts in all: good.txt, bad.txt and bad.txt again. The last one carries the
        // same bytes, so a failed item must keep its payload for a retry.
        QCOMPARE(port.uploads.size(), 3);
        QCOMPARE(port.uploads.at(2).data, QByteArray("two"));
        QCOMPARE(tray.uploadedRefs().size(), 2);
    }

    void removingAnUploadingItemCancelsIt()
    {
        test::FakeComposerPort port;
        Gate gate;
        // The gate holds the upload open after the port has recorded it, which gives the test time
        // to remove the item in between. The planned failure then arrives for an item that is
        // gone.
        port.uploadGate = &gate;
        port.uploadFailures.insert(QStringLiteral("a.txt"), QStringLiteral("late failure"));
        ComposerAttachmentTray tray;
        installUploader(tray, port);
        tray.addAttachments(textFiles(1, QStringLiteral("a")));
        QTRY_COMPARE(port.uploads.size(), 1);
        QVERIFY(tray.isUploading());
        const QUuid id = tray.items().first().id;
        tray.remove(id);
        QVERIFY(tray.items().isEmpty());
        // Letting the held upload finish must neither bring the item back nor leave a failed state
        // behind.
        gate.open();
        QTRY_VERIFY(settled(tray));
        QVERIFY(tray.items().isEmpty());
        QVERIFY(!tray.hasFailedUploads());
    }

    void restoreRestartsOnlyUnfinishedUploads()
    {
        test::FakeComposerPort port;
        ComposerAttachmentTray tray;
        installUploader(tray, port);
        AttachmentPayload payload = AttachmentPayload::fromData("x", QStringLiteral("x.txt"), std::nullopt);
        AttachmentRef ref;
        ref.id = QStringLiteral("kept");
        // One item for each state. Only the uploading one is sent again: the ready one keeps its
        // reference, and the failed one waits for a retry.
        const QList<ComposerAttachment> items {
            { QUuid::createUuid(), payload, ComposerAttachment::UploadState::ready(ref) },
            { QUuid::createUuid(), payload, ComposerAttachment::UploadState::failed(QStringLiteral("no")) },
            { QUuid::createUuid(), payload, ComposerAttachment::UploadState::uploading() },
        };
        tray.setErrorMessage(QStringLiteral("old"));
        tray.restore(items);
        QVERIFY(!tray.errorMessage());
        QTRY_VERIFY(settled(tray));
        QCOMPARE(port.uploads.size(), 1);
        QCOMPARE(tray.items().at(0).state.ref.id, QStringLiteral("kept"));
        QCOMPARE(tray.items().at(1).state.kind, ComposerAttachment::UploadState::Kind::failed);
        QCOMPARE(tray.items().at(2).state.kind, ComposerAttachment::UploadState::Kind::ready);
    }

    void withoutUploaderItemsStayUploading()
    {
        ComposerAttachmentTray tray;
        tray.addAttachments(textFiles(1));
        // No task was started for the upload, so the tray settles while the item still counts as
        // uploading.
        QTRY_VERIFY(settled(tray));
        QVERIFY(tray.isUploading());
        QVERIFY(tray.uploadedRefs().isEmpty());
    }

    void dropsOnlyWhenEnabled()
    {
        ComposerAttachmentTray tray;
        QVERIFY(!tray.addDroppedFiles({ { QByteArray("x"), QStringLiteral("x.txt") } }, false));
        QCOMPARE(tray.runningTasks(), 0);
        // The PNG bytes come without a name, so containsImages can be true only if the kind is
        // found from the content.
        QVERIFY(tray.addDroppedFiles(
            { { QByteArray("x"), QStringLiteral("x.txt") }, { test::pngBytes(), std::nullopt } }, true));
        QTRY_VERIFY(settled(tray));
        QCOMPARE(tray.items().size(), 2);
        QVERIFY(tray.containsImages());

        // Starting from true shows that a disabled target actively clears the highlight and does
        // not merely leave it alone.
        bool highlight = true;
        ComposerAttachmentTray::setDropTargeted(true, false, highlight);
        QVERIFY(!highlight);
        ComposerAttachmentTray::setDropTargeted(true, true, highlight);
        QVERIFY(highlight);
    }

    void documentOfAnItem()
    {
        ComposerAttachment item { QUuid::createUuid(),
            AttachmentPayload::fromData("abc", QStringLiteral("a.md"), std::nullopt),
            ComposerAttachment::UploadState::uploading() };
        AttachmentDocument document = item.document();
        // Until a reference exists, the document's id is the item's own UUID in capitals: 32 hex
        // digits and 4 hyphens make 36 characters. Once the item is ready, the reference's id
        // takes over.
        QCOMPARE(document.id, item.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(document.id.size(), 36);
        QCOMPARE(document.mediaType, QStringLiteral("text/markdown"));
        QCOMPARE(document.size, qint64(3));
        QCOMPARE(document.source.bytes, QByteArray("abc"));
        AttachmentRef ref;
        ref.id = QStringLiteral("att-9");
        item.state = ComposerAttachment::UploadState::ready(ref);
        QCOMPARE(item.document().id, QStringLiteral("att-9"));
    }

    void filesAreCheckedBeforeTheyAreRead()
    {
        QTemporaryDir dir;
        // Sparse files: their size is known without writing their bytes.
        const QString huge = dir.filePath(QStringLiteral("huge.png"));
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused. The PDF below is sized
        // the same way against sizeLimit.
        QVERIFY(file.resize(AttachmentPayload::readLimit + 1));
        file.close();
        const QString pdf = dir.filePath(QStringLiteral("big.pdf"));
        QFile second(pdf);
        QVERIFY(second.open(QIODevice::WriteOnly));
        QVERIFY(second.resize(AttachmentPayload::sizeLimit + 1));
        second.close();

        for (const QString& path : { huge, pdf }) {
            try {
                ComposerAttachmentTray::prepareFile(path);
                QFAIL("expected a refusal");
            } catch (const AttachmentPayloadError& error) {
                QCOMPARE(error.kind(), AttachmentPayloadError::Kind::tooLarge);
            }
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ComposerAttachmentTray::prepareFile(dir.filePath("gone.txt")));

        ComposerAttachmentTray tray;
        // The same refusal through the tray: the exception becomes the error line, with the file
        // name in curly quotes, and no item is added.
        tray.addAttachments({ ComposerAttachmentSource::fileURL(QUrl::fromLocalFile(huge)) });
        QTRY_VERIFY(settled(tray));
        QVERIFY(tray.items().isEmpty());
        QCOMPARE(*tray.errorMessage(),
            QChar(0x201C) + QStringLiteral("huge.png") + QChar(0x201D)
                + QStringLiteral(" is larger than 10.5 MB even after compression."));
    }

    void chosenFileGetsItsTypeFromTheExtension()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Notes");
        // Closing flushes the text to disk, so prepareFile, which opens the path by itself, finds
        // it there.
        file.close();
        const AttachmentPayload payload = ComposerAttachmentTray::prepareFile(path);
        QCOMPARE(payload.mediaType, QStringLiteral("text/markdown"));
        // The name is the last part of the path, without the temporary directory.
        QCOMPARE(payload.name, std::optional<QString>(QStringLiteral("notes.md")));
    }
};

ZELMOR_REGISTER_TEST(ComposerAttachmentTrayTest)
#include "tst_ComposerAttachmentTray.moc"
