/*
 * Runs the registered test classes one after another and exits with 1 when any check failed.
 */
#include "ModelTestRegistry.h"

#include <QCoreApplication>
#include <QTest>

namespace zelmor::test {

// A function-local static exists before the first registration uses it, whichever file initialises
// first.
std::vector<TestFactory>& modelTests()
{
    static std::vector<TestFactory> tests;
    return tests;
}

} // namespace zelmor::test

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const auto& factory : zelmor::test::modelTests()) {
        const std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    // A raw count could wrap in an eight-bit exit status: 256 failures would read as 0.
    return failures == 0 ? 0 : 1;
}
