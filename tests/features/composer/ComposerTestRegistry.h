#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace zelmor::test {

// The composer test classes, run one after another by one executable.
using ComposerTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<ComposerTestFactory>& composerTests();

template <typename T> struct RegisterComposerTest {
    RegisterComposerTest()
    {
        composerTests().push_back([] { return std::make_unique<T>(); });
    }
};

} // namespace zelmor::test

#define ZELMOR_COMPOSER_TEST(Class) static ::zelmor::test::RegisterComposerTest<Class> registered##Class;
