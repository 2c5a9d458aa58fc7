/*
 * Shows the real main window, checks its name and sizes, then closes it from inside a running
 * event loop and expects that loop to end by itself with code 0.
 */
#include "TestRegistry.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensAtItsDefaultSizeAndQuitsWhenClosed()
    {
        QApplication::setQuitOnLastWindowClosed(true);
        zelmor::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.objectName(), QStringLiteral("zelmor-main"));
        QCOMPARE(window.size(), QSize(1440, 900));
        QCOMPARE(window.minimumSize(), QSize(1040, 680));

        // Closing the only window ends the event loop, as the app's main does.
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        // The zero timer fires once exec() is running; closing the window earlier would leave no
        // loop to quit.
        QTimer::singleShot(0, &window, &QWidget::close);
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // safety net
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(lastClosed.count(), 1);
    }
};

ZELMOR_REGISTER_TEST(TestMainWindow)
#include "tst_MainWindow.moc"
