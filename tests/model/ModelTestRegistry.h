#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace zelmor::test {

// The model's test classes, run one after another by one executable.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& modelTests();

template <typename T> struct RegisterModelTest {
    RegisterModelTest()
    {
        modelTests().push_back([] { return std::make_unique<T>(); });
    }
};

} // namespace zelmor::test

#define ZELMOR_MODEL_TEST(Class) static ::zelmor::test::RegisterModelTest<Class> registered##Class;
