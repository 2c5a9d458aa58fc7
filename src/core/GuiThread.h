#pragma once

// Objects of the window's thread check, in builds with assertions, that they
// are created and entered there: their state is read and written without
// locks, and their signals drive widgets.

#include <QCoreApplication>
#include <QThread>

namespace zelmor {

// Whether the caller runs on the application object's thread (true before
// there is an application object, as in a test's set-up).
inline bool isGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace zelmor

#define ZELMOR_ASSERT_GUI_THREAD() Q_ASSERT_X(::zelmor::isGuiThread(), Q_FUNC_INFO, "called off the window's thread")
