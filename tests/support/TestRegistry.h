#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace zelmor::test {

// Test classes run one after another by one executable (with
// RegisteredTestsMain.cpp as its main): each registers itself with
// ZELMOR_REGISTER_TEST.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& registeredTests();

template <typename T> struct RegisterTest {
    RegisterTest()
    {
        registeredTests().push_back([] { return std::make_unique<T>(); });
    }
};

} // namespace zelmor::test

#define ZELMOR_REGISTER_TEST(Class) static ::zelmor::test::RegisterTest<Class> registered##Class;
