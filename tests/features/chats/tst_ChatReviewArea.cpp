// Review preparation over fakes of its neighbours: the busy state across the
// end of a session, and the attachment made without the composer's builder.

#include "Gate.h"
#include "TestRegistry.h"
#include "features/chats/ChatReviewArea.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <memory>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Neighbours that record what the area asks of them; each upload waits at a
// gate of its own until the test opens it.
class FakeReviewPorts final : public ChatReviewPorts {
public:
    // Empty until a test world fills it in, and handed out as it stands, so a world without one
    // has nothing selected.
    std::optional<Worktree> worktree;
    // Changes only when a test assigns it, so ending a session here takes two steps: a new number,
    // then the sessionEnded signal.
    quint64 currentEpoch = 1;
    bool demo = false;
    // One gate for each upload that has started, in call order, so at(0) belongs to the first
    // preparation and at(1) to the second.
    QList<std::shared_ptr<Gate>> uploadGates;
    // Filled only once an upload has passed its gate. Its size therefore counts finished uploads,
    // while uploadGates counts started ones.
    QList<QByteArray> uploadedData;
    QStringList uploadedTypes;
    QList<std::optional<QString>> uploadedNames;
    // Keyed by worktree id, so parking twice for one worktree keeps only the later content.
    QMap<QString, ParkedComposer> parked;
    QStringList openDrafts;
    QStringList notices;

    std::optional<Worktree> selectedWorktree() const override { return worktree; }
    quint64 epoch() const override { return currentEpoch; }
    bool isDemo() const override { return demo; }
    // Finishes without suspending, so a preparation runs straight on to its upload. With the
    // worktree below, the template becomes "Review feature against main".
    QCoro::Task<PromptSettingsResponse> fetchPromptSettings(QString, QString) override
    {
        PromptSettingsResponse settings;
        settings.effective.review = EffectivePrompt { QStringLiteral("Review {{branch}} against {{baseBranch}}"),
            QStringLiteral("organization") };
        co_return settings;
    }
    QCoro::Task<AttachmentRef> uploadAttachment(QByteArray data, QString mediaType, std::optional<QString> name,
        std::optional<qint64>, std::optional<qint64>) override
    {
        // The coroutine's own shared pointer keeps the gate alive across the suspension. The gate
        // is listed before the wait begins, so a test can open it as soon as the call returns.
        const std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        uploadGates << gate;
        QCoro::Task<> waiting = gate->wait();
        co_await std::move(waiting);
        uploadedData << data;
        uploadedTypes << mediaType;
        uploadedNames << name;
        AttachmentRef ref;
        // Counted after the append, so ids follow the order in which uploads finish, not the order
        // in which they start: the first to finish is "att-1".
        ref.id = QStringLiteral("att-%1").arg(uploadedData.size());
        ref.mediaType = mediaType;
        ref.name = name;
        ref.size = data.size();
        co_return ref;
    }
    void parkDraftChat(const QString& worktreeId, const ParkedComposer& content, bool) override
    {
        parked.insert(worktreeId, content);
    }
    void addOpenDraftChat(const QString&) override { }
    QCoro::Task<> openDraft(QString worktreeId) override
    {
        openDrafts << worktreeId;
        co_return;
    }
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr, quint64) override { co_return false; }
    void showNotice(const QString& message) override { notices << message; }
};

Worktree worktree()
{
    Worktree value;
    value.id = QStringLiteral("wt1");
    value.orgId = QStringLiteral("o1");
    value.repoId = QStringLiteral("r1");
    value.branch = QStringLiteral("feature");
    value.baseBranch = QStringLiteral("main");
    return value;
}

// The ports come before the area because members are initialised in declaration order and the area
// takes the pointer. The worktree is set after the area exists but before any preparation begins.
struct FakeNeighboursReviewWorld {
    FakeReviewPorts* ports = new FakeReviewPorts;
    ChatReviewArea area { ports };
    FakeNeighboursReviewWorld() { ports->worktree = worktree(); }
};

} // namespace

class TestChatReviewArea : public QObject {
    Q_OBJECT

private slots:
    void aPreparationOfAnEndedSessionLeavesTheNextOneBusy()
    {
        FakeNeighboursReviewWorld world;
        QSignalSpy busy(&world.area, &ChatReviewArea::isPreparingReviewChanged);
        // A QCoro task starts running when it is called, so the preparation is already waiting at
        // its gate here and the busy state can be checked without an event loop.
        QCoro::Task<bool> first = world.area.prepareReview();
        QVERIFY(world.area.isPreparingReview());

        // The session ends while the first upload is under way.
        world.ports->currentEpoch = 2;
        // The epoch must already have moved when this is emitted, so that whatever reacts to the
        // signal reads the new number.
        Q_EMIT world.ports->sessionEnded();
        QVERIFY(!world.area.isPreparingReview());
        // One change to busy and one back; the end of the session resets the state while the first
        // upload still waits.
        QCOMPARE(busy.size(), 2);

        QCoro::Task<bool> second = world.area.prepareReview();
        QVERIFY(world.area.isPreparingReview());
        QCOMPARE(world.ports->uploadGates.size(), 2);

        world.ports->uploadGates.at(0)->open();
        // The late upload succeeds, yet its preparation belongs to epoch 1 and reports false. The
        // checks after it show that it neither clears the newer preparation's busy state, nor
        // parks a draft, nor shows a notice.
        QVERIFY(!QCoro::waitFor(std::move(first)));
        QVERIFY(world.area.isPreparingReview()); // still the second one's
        QVERIFY(world.ports->parked.isEmpty());
        QVERIFY(world.ports->notices.isEmpty());

        world.ports->uploadGates.at(1)->open();
        QVERIFY(QCoro::waitFor(std::move(second)));
        QVERIFY(!world.area.isPreparingReview());
        // Exactly one entry: only the second preparation got as far as opening the draft.
        QCOMPARE(world.ports->openDrafts, QStringList { QStringLiteral("wt1") });
    }

    void withoutTheComposersBuilderTheGuidelinesGoUpAsTheyAre()
    {
        FakeNeighboursReviewWorld world;
        QCoro::Task<bool> preparing = world.area.prepareReview();
        QCOMPARE(world.ports->uploadGates.size(), 1);
        world.ports->uploadGates.first()->open();
        QVERIFY(QCoro::waitFor(std::move(preparing)));

        // Both placeholders are filled from the worktree's branch and base branch, and nothing
        // else is added to the text.
        QCOMPARE(world.ports->uploadedData, QList<QByteArray> { "Review feature against main" });
        QCOMPARE(world.ports->uploadedTypes, QStringList { QStringLiteral("text/markdown") });
        QCOMPARE(world.ports->uploadedNames.first(), std::optional<QString>(QStringLiteral("review-guidelines.md")));
        const ParkedComposer content = world.ports->parked.value(QStringLiteral("wt1"));
        QCOMPARE(content.text, QStringLiteral("Review the changes in this workspace"));
        QCOMPARE(content.attachments.size(), 1);
        const QVariantMap item = content.attachments.first().toMap();
        QCOMPARE(item.value(QStringLiteral("id")).toString(), QStringLiteral("att-1"));
        QCOMPARE(item.value(QStringLiteral("mediaType")).toString(), QStringLiteral("text/markdown"));
        QCOMPARE(item.value(QStringLiteral("name")).toString(), QStringLiteral("review-guidelines.md"));
        // The fake reports the byte count of what it received: "Review feature against main" is 27
        // bytes long.
        QCOMPARE(item.value(QStringLiteral("size")).toLongLong(), qint64(27));
    }
};

ZELMOR_REGISTER_TEST(TestChatReviewArea)
#include "tst_ChatReviewArea.moc"
