/*
 * Checks that posting a name calls its observers synchronously, in the order they were added, and
 * that an observer is no longer called once its context object is destroyed or its id is removed.
 * Each test builds its own center, so no observer carries over to another test.
 */
#include "TestRegistry.h"
#include "platform/NotificationCenter.h"

#include <QtTest>

#include <memory>

using namespace zelmor;

class tst_NotificationCenter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void observersRunInOrderBeforePostReturns()
    {
        NotificationCenter center;
        QObject context;
        QStringList calls;
        center.addObserver(QStringLiteral("zelmorapp.command.newChat"), &context,
            [&](const QVariant& object) { calls << QStringLiteral("first:%1").arg(object.isValid()); });
        center.addObserver(QStringLiteral("zelmorapp.command.selectTask7"), &context,
            [&](const QVariant& object) { calls << QStringLiteral("task:%1").arg(object.toInt()); });
        center.addObserver(QStringLiteral("zelmorapp.command.newChat"), &context,
            [&](const QVariant&) { calls << QStringLiteral("second"); });

        // Posting without an object hands observers an invalid QVariant, hence "first:0". The
        // selectTask7 observer, added between the two newChat ones, must not run.
        center.post(QStringLiteral("zelmorapp.command.newChat"));
        QCOMPARE(calls, (QStringList { QStringLiteral("first:0"), QStringLiteral("second") }));
        calls.clear();
        center.post(QStringLiteral("zelmorapp.command.selectTask7"), 7);
        QCOMPARE(calls, QStringList { QStringLiteral("task:7") });
    }

    void observerGoesAwayWithItsContext()
    {
        NotificationCenter center;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        center.addObserver(QStringLiteral("n"), context.get(), [&](const QVariant&) { ++calls; });
        center.post(QStringLiteral("n"));
        // Destroying the context is the only unsubscription here, so the count stays at 1 after
        // the second post.
        context.reset();
        center.post(QStringLiteral("n"));
        QCOMPARE(calls, 1);
    }

    void observerRemovedWhilePostingIsNotCalled()
    {
        NotificationCenter center;
        QObject context;
        int laterCalls = 0;
        quint64 later = 0;
        // The lambda captures the id by reference because it is assigned only when the second
        // observer is added. Removal happens inside the post, before the second observer's turn.
        center.addObserver(QStringLiteral("n"), &context, [&](const QVariant&) { center.removeObserver(later); });
        later = center.addObserver(QStringLiteral("n"), &context, [&](const QVariant&) { ++laterCalls; });
        center.post(QStringLiteral("n"));
        QCOMPARE(laterCalls, 0);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(tst_NotificationCenter)
#include "tst_NotificationCenter.moc"
