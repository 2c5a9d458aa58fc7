// The main of an executable that runs several registered test classes.
// "test_name ClassName [QtTest arguments]" runs one class only.

#include "TestRegistry.h"

#include <QApplication>
#include <QTest>

namespace zelmor::test {

std::vector<TestFactory>& registeredTests()
{
    static std::vector<TestFactory> tests;
    return tests;
}

} // namespace zelmor::test

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QByteArray only;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    int failures = 0;
    for (const auto& factory : zelmor::test::registeredTests()) {
        const std::unique_ptr<QObject> test = factory();
        if (!only.isEmpty() && only != test->metaObject()->className())
            continue;
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
