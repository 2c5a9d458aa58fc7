// The workspace's page stack: one page shows at a time, and a page that goes
// while it shows is forgotten, the page that took its place showing instead.

#include "TestRegistry.h"
#include "features/workspace/ui/WorkspacePageStack.h"

#include <QPointer>
#include <QTest>

using namespace zelmor;

// Deletes pages from outside the stack and checks which page takes over, then uses the stack again
// to see that no trace of the deleted page is left.
class WorkspacePageStackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPageThatGoesIsForgotten_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("shown");
        // The page after the deleted one takes over, and the one before it when there is none
        // after: 0 gives 1, 1 gives 2, 2 gives 1. Deleting a hidden page changes nothing in front.
        QTest::newRow("the current page, first of three") << 0 << 0 << 1;
        QTest::newRow("the current page, middle of three") << 1 << 1 << 2;
        QTest::newRow("the current page, last of three") << 2 << 2 << 1;
        QTest::newRow("a hidden page") << 0 << 2 << 0;
    }
    void aPageThatGoesIsForgotten()
    {
        QFETCH(int, current);
        QFETCH(int, deleted);
        QFETCH(int, shown);
        WorkspacePageStack stack;
        // QPointer turns null when its widget is deleted, so a gone page can be recognised below.
        QList<QPointer<QWidget>> pages;
        for (int at = 0; at < 3; ++at) {
            auto* page = new QWidget;
            page->setObjectName(QString::number(at));
            stack.addWidget(page);
            pages << page;
        }
        stack.resize(200, 100);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        stack.setCurrentWidget(pages.at(current));
        QCOMPARE(stack.currentWidget(), pages.at(current).data());

        delete pages.at(deleted).data();
        QWidget* now = stack.currentWidget();
        QVERIFY(now);
        QCOMPARE(now->objectName(), QString::number(shown));
        QVERIFY(now->isVisible());
        // The stack goes on as before: another page can be put in front.
        const int other = shown == 0 ? 1 : 0;
        // Null only in the first row, where page 0 was deleted and is also the other page.
        if (pages.at(other)) {
            stack.setCurrentWidget(pages.at(other));
            QCOMPARE(stack.currentWidget(), pages.at(other).data());
            QVERIFY(pages.at(other)->isVisible());
            QVERIFY(!now->isVisible());
        }
    }

    // An emptied stack has no current page, and the next page added becomes current without being
    // put in front.
    void theLastPageGoingLeavesNone()
    {
        WorkspacePageStack stack;
        auto* page = new QWidget;
        stack.addWidget(page);
        QCOMPARE(stack.currentWidget(), page);
        delete page;
        QCOMPARE(stack.currentWidget(), nullptr);
        auto* next = new QWidget;
        stack.addWidget(next);
        QCOMPARE(stack.currentWidget(), next);
    }
};

ZELMOR_REGISTER_TEST(WorkspacePageStackTest)
#include "tst_WorkspacePageStack.moc"
