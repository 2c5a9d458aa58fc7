// The main of every test executable: it runs registered test classes
// (TestRegistry.h). "program A,B [QtTest arguments]" runs classes A and B;
// without a first argument naming classes it runs them all.

#include "TestRegistry.h"

#include <QCoreApplication>
#include <QTest>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#else
#include <QGuiApplication>
#endif

#include <cstdio>
#include <memory>

namespace zelmor::test {

std::vector<RegisteredTest>& registeredTests()
{
    static std::vector<RegisteredTest> tests;
    return tests;
}

} // namespace zelmor::test

int main(int argc, char* argv[])
{
    using zelmor::test::RegisteredTest;
    std::vector<const RegisteredTest*> selected;
    if (argc > 1 && argv[1][0] != '-') {
        const QList<QByteArray> names = QByteArray(argv[1]).split(',');
        for (const QByteArray& name : names) {
            const RegisteredTest* found = nullptr;
            for (const RegisteredTest& test : zelmor::test::registeredTests()) {
                // A class in a namespace answers to its own name as well.
                const QByteArray className(test.className);
                if (className == name || className.endsWith("::" + name))
                    found = &test;
            }
            if (!found) {
                std::fprintf(stderr, "No test class named %s in this program\n", name.constData());
                return 2;
            }
            selected.push_back(found);
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else {
        for (const RegisteredTest& test : zelmor::test::registeredTests())
            selected.push_back(&test);
    }

    bool needsGui = false;
    for (const RegisteredTest* test : selected) {
        test->initMain();
        needsGui = needsGui || test->needsGui;
    }
    std::unique_ptr<QCoreApplication> app;
    if (needsGui) {
#ifdef QT_WIDGETS_LIB
        app = std::make_unique<QApplication>(argc, argv);
#else
        app = std::make_unique<QGuiApplication>(argc, argv);
#endif
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // As QTEST_MAIN does: fonts and metrics as at 96 dots per inch.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);

    int failures = 0;
    for (const RegisteredTest* test : selected) {
        const std::unique_ptr<QObject> object = test->make();
        failures += QTest::qExec(object.get(), argc, argv);
    }
    // What the last test left queued (a task resumed by a reply it cut off,
    // a deferred deletion) ends before the application does, so no network
    // thread of Qt's outlives it.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return failures == 0 ? 0 : 1;
}
