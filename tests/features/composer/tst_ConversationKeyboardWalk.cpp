// The conversation pane and its composer from the keyboard alone: Tab walks
// every control in order, each stop has a name a screen reader can read and
// shows that it has the focus.

#include "FakeComposerPort.h"
#include "FakeConversationSource.h"
#include "TestRegistry.h"
#include "design_system/ZelmorFocusRing.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatHeader.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationView.h"
#include "models/transcript/ChatBlock.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

ChatBlock userMessage(const QString& id, const QString& text, QList<AttachmentRef> attachments = {})
{
    ChatBlock::User user { id, 0, QStringLiteral("u-1"), text, 0, std::move(attachments), {} };
    user.delivery.turnId = QStringLiteral("turn-") + id;
    user.delivery.delivered = true;
    return user;
}

QString describe(QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
}

} // namespace

class ConversationKeyboardWalkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ChatTranscriptView::setUiTestingForTests(true); }

    void everyStopIsNamedAndShowsFocus()
    {
        FakeComposerPort port;
        port.worktree = worktreeOn(QStringLiteral("wt1"));
        auto claude = providerInfo(QStringLiteral("claude"), QStringLiteral("Claude"),
            { modelInfo(QStringLiteral("opus"), QStringLiteral("Opus")) });
        port.workerList = { workerWith({ claude }) };
        port.chat = chatWith(QStringLiteral("c1"), QStringLiteral("claude"));
        Org org;
        org.id = QStringLiteral("org-1");
        port.org = org;

        FakeConversationSource source;
        source.chat = port.chat;
        Worktree worktree = *port.worktree;
        worktree.name = QStringLiteral("cache-fix");
        source.worktree = worktree;
        AttachmentRef file;
        file.id = QStringLiteral("f1");
        file.mediaType = QStringLiteral("application/pdf");
        file.name = QStringLiteral("design.pdf");
        source.setBlocks(QStringLiteral("c1"),
            { userMessage(QStringLiteral("m1"), QStringLiteral("Read this"), { file }),
                ChatBlock::Thinking { QStringLiteral("t1"), 0, QStringLiteral("Reading the notes"), true },
                ChatBlock::Assistant { QStringLiteral("r1"), 0, QStringLiteral("It is short."), true, std::nullopt,
                    std::nullopt, std::nullopt } });

        ConversationView pane(&source);
        auto* composer = new ComposerView(&port);
        pane.setComposer(composer);
        pane.resize(1000, 760);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        pane.transcript()->flush();
        pane.transcript()->layoutVisible();

        QWidget* first = pane.header()->breadcrumb();
        first->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), first);
        QStringList stops;
        QStringList unnamed;
        QStringList unringed;
        QSet<QString> controls;
        bool reachedEditor = false;
        for (int step = 0; step < 80; ++step) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            if (name.trimmed().isEmpty())
                unnamed << describe(focused);
            if (auto* transcript = qobject_cast<ChatTranscriptView*>(focused)) {
                // The transcript's stops are its rows' controls, ringed where they are.
                QVERIFY(transcript->focusedControl());
                QVERIFY(!transcript->focusedControlRect().isEmpty());
                controls.insert(transcript->focusedControlLabel());
            } else if (!qobject_cast<ComposerEditor*>(focused) && !focused->inherits("QLineEdit")) {
                // Text fields show their caret; every other stop wears the focus ring.
                const ZelmorFocusRing* ring = ZelmorFocusRing::of(focused);
                if (!ring || !ring->isShowing())
                    unringed << describe(focused);
            }
            reachedEditor |= qobject_cast<ComposerEditor*>(focused) != nullptr;
            stops << describe(focused) + QStringLiteral(": ") + name;
            QTest::keyClick(focused, Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
        }
        qInfo().noquote() << QStringLiteral("Tab stops:\n") + stops.join(QLatin1Char('\n'));
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("no name: ") + unnamed.join(QStringLiteral(", "))));
        QVERIFY2(
            unringed.isEmpty(), qPrintable(QStringLiteral("no focus ring: ") + unringed.join(QStringLiteral(", "))));
        QVERIFY2(QApplication::focusWidget() == first, qPrintable(stops.join(QLatin1Char('\n'))));
        QVERIFY(reachedEditor);
        QVERIFY(controls.contains(QStringLiteral("design.pdf")));
        QCOMPARE(controls.size(), 2); // the file and the reasoning's disclosure
    }
};

ZELMOR_REGISTER_TEST(ConversationKeyboardWalkTest)
#include "tst_ConversationKeyboardWalk.moc"
