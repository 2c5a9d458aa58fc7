// A preview image of a worktree on this computer: read from the worker's
// loopback API while it is there; an image, or an answer that is no image,
// ends the search there; a failed or impossible read goes on to the service.

#include "FakeLocalWorker.h"
#include "LocalMachineFixture.h"
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/localworker/LocalWorkerArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "rendering/FilePreviewImage.h"
#include "wiring/AppModelFilesPort.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

namespace {

// The picture's size is the mark the tests go by: PNG keeps it exactly, so the decoded size tells
// which source an image came from. The buffer writes straight into bytes, which is complete once
// save returns.
QByteArray pngOfSize(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class FilesPreviewSourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row names what the worker holds, the size the loaded image must have and how many reads
    // the service may get. The worker's picture is 3x2 and the service's 5x4, so neither can pass
    // for the other; QSize() stands for no image at all.
    void previewImagesComeFromTheNearestSource_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<int>("serviceReads");
        const QSize fromWorker(3, 2);
        const QSize fromService(5, 4);
        QTest::newRow("the worker's image") << u"image"_s << fromWorker << 0;
        QTest::newRow("a text answer of the worker ends the search") << u"text"_s << QSize() << 0;
        QTest::newRow("bytes that are no image end the search") << u"not an image"_s << QSize() << 0;
        QTest::newRow("a read the worker refuses goes to the service") << u"missing"_s << fromService << 1;
        QTest::newRow("a worker gone goes to the service") << u"gone"_s << fromService << 1;
    }
    void previewImagesComeFromTheNearestSource()
    {
        QFETCH(QString, worker);
        QFETCH(QSize, expected);
        QFETCH(int, serviceReads);

        LocalMachineFixture machine;
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        ModelFixture fixture;
        FakeLocalWorker local;
        // The fake worker reads the fixture's clock instead of the system's, so both sides of the
        // test agree on the time.
        local.setNow([&fixture] { return fixture.clock.nowMilliseconds(); });
        local.grant({ u"wt1"_s });
        // The rows "missing" and "gone" match no branch here, so the worker is granted wt1 but has
        // no logo.png to give.
        if (worker == "image"_L1)
            local.setBinaryFile(u"wt1"_s, u"logo.png"_s, pngOfSize(QSize(3, 2)), u"image/png"_s);
        else if (worker == "text"_L1)
            local.setFile(u"wt1"_s, u"logo.png"_s, u"not binary"_s);
        else if (worker == "not an image"_L1)
            local.setBinaryFile(u"wt1"_s, u"logo.png"_s, QByteArray("\x01\x02\x03 plain bytes"), u"image/png"_s);
        QVERIFY(local.start());
        fixture.service.route("POST", u"/api/direct/local-session"_s,
            [&local](const RecordedRequest&) { return FakeReply::json(local.mintTicket()); });
        // The service can answer in every row, also where no read of it is expected. A search that
        // wrongly went on would therefore show up twice, as a 5x4 image and as a count of 1
        // instead of 0.
        fixture.service.route("GET", u"/api/worktrees/wt1/file"_s,
            FakeReply::json(
                QJsonObject { { "path"_L1, u"logo.png"_s }, { "binary"_L1, true }, { "mediaType"_L1, u"image/png"_s },
                    { "content"_L1, QString::fromLatin1(pngOfSize(QSize(5, 4)).toBase64()) } }));

        std::unique_ptr<AppModel> model = fixture.makeModel();
        model->areaRegistry().add(std::make_unique<LocalWorkerArea>(
            LocalApiTimings { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 60'000 }));
        FilesArea& files = model->areaRegistry().add(makeFilesArea(*model));
        QCoro::waitFor(model->storeSessionToken(u"token-1"_s));
        Org org;
        org.id = u"o1"_s;
        model->area<OrganisationArea>().setSelectedOrg(org);
        // This worker carries the host id that was written to the machine's host id file above,
        // which ties it to this computer; the worktree below points to it through workerId.
        model->area<OrganisationArea>().setWorkers({ local.worker(LocalMachineFixture::hostId()) });
        Worktree worktree;
        worktree.id = u"wt1"_s;
        worktree.orgId = u"o1"_s;
        worktree.repoId = u"r1"_s;
        worktree.workerId = local.workerId();
        worktree.name = u"task"_s;
        worktree.status = WorktreeStatus::ready;
        model->area<WorktreesArea>().replaceWorktrees({ worktree });
        finish(model->area<WorktreesArea>().selectWorktree(worktree));
        // The preview is asked for only after the worker has received the watch for wt1. Without
        // this wait the read could start before the local connection is up and test the wrong
        // path.
        QTRY_COMPARE(local.framesOfType(u"watch.worktree"_s).size(), 1);
        if (worker == "gone"_L1) {
            // Going away is noticed with a delay, so the test waits until the feed no longer lists
            // wt1 as watched locally before it reads.
            local.goAway();
            QTRY_VERIFY(!model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));
        }

        const std::shared_ptr<const FilePreviewImage> image = QCoro::waitFor(files.loadPreviewImage(u"logo.png"_s));
        // A null pointer is mapped to QSize(), so the rows without an image compare in the same
        // way as the others.
        QCOMPARE(image ? image->image().size() : QSize(), expected);
        QCOMPARE(fixture.service.requests("GET", u"/api/worktrees/wt1/file"_s).size(), serviceReads);
        // The refused read of the "missing" row counts as well: the worker is asked once, and not
        // again after the service has answered. The row "gone" is left out, as its worker has left
        // before the read.
        if (worker != "gone"_L1)
            QCOMPARE(local.reads(u"/local/worktrees/wt1/file"_s), 1);
        // Reading a preview changes no file state.
        QVERIFY(model->area<FileViewsArea>().fileStatesByPath().isEmpty());
        // The model is destroyed here, while the fixture and the fake worker it talks to still
        // exist, and the events still queued are then run before those two go as well.
        model.reset();
        QCoreApplication::processEvents();
    }
};

ZELMOR_REGISTER_GUILESS_TEST(FilesPreviewSourcesTest)

} // namespace zelmor::test

#include "tst_FilesPreviewSources.moc"
