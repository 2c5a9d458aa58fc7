#include "platform/FontConfigWarmUp.h"

#include <dlfcn.h>

namespace zelmor {

FontConfigWarmUp::FontConfigWarmUp()
{
    // Qt's font database on Linux starts with FcInit, which loads the
    // configuration once per process; loaded here first, Qt finds it ready.
    // The library comes with Qt's own libraries, so it is looked up rather
    // than linked.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    m_thread = std::thread([init] { init(); });
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    wait();
}

void FontConfigWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace zelmor
