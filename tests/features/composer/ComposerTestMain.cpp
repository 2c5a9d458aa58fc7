/*
 * Runs the registered test factories in turn under one QApplication, optionally narrowed to a
 * single class, and folds their failure counts into the exit code.
 */
#include "ComposerTestRegistry.h"

#include <QApplication>
#include <QTest>

namespace zelmor::test {

std::vector<ComposerTestFactory>& composerTests()
{
    // A function-local static is built on first use, so registrations from other translation
    // units' static objects find it ready.
    static std::vector<ComposerTestFactory> tests;
    return tests;
}

} // namespace zelmor::test

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // "test_composer ClassName [QtTest arguments]" runs one class only.
    QByteArray only;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        // Shifts the program name over the class name, because QtTest would read the class name as
        // a test function to run.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    int failures = 0;
    for (const auto& factory : zelmor::test::composerTests()) {
        const std::unique_ptr<QObject> test = factory();
        if (!only.isEmpty() && only != test->metaObject()->className())
            continue;
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
