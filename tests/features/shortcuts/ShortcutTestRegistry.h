#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace zelmor::test {

// The shortcut test classes, run one after another by one executable.
using ShortcutTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<ShortcutTestFactory>& shortcutTests();

template <typename T> struct RegisterShortcutTest {
    RegisterShortcutTest()
    {
        shortcutTests().push_back([] { return std::make_unique<T>(); });
    }
};

} // namespace zelmor::test

#define ZELMOR_SHORTCUT_TEST(Class) static ::zelmor::test::RegisterShortcutTest<Class> registered##Class;
