#pragma once

#include <QObject>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace zelmor::test {

// The test classes of one test executable. Every test file registers its
// classes with ZELMOR_REGISTER_TEST (a window system and, when the program
// links Qt Widgets, a QApplication) or ZELMOR_REGISTER_GUILESS_TEST (a
// QCoreApplication); RegisteredTestsMain.cpp runs the classes it is asked for.
struct RegisteredTest {
    const char* className;
    bool needsGui;
    void (*initMain)(); // the class's static initMain(), run before the application exists
    std::function<std::unique_ptr<QObject>()> make;
};
std::vector<RegisteredTest>& registeredTests();

template <typename T> struct RegisterTest {
    explicit RegisterTest(bool needsGui)
    {
        registeredTests().push_back({ T::staticMetaObject.className(), needsGui, &QTest::Internal::callInitMain<T>,
            [] { return std::make_unique<T>(); } });
    }
};

} // namespace zelmor::test

#define ZELMOR_REGISTER_TEST(Class) static ::zelmor::test::RegisterTest<Class> registered##Class { true };
#define ZELMOR_REGISTER_GUILESS_TEST(Class) static ::zelmor::test::RegisterTest<Class> registered##Class { false };
