/*
 * Passes a terminal's typed bytes and measured sizes to the handlers installed at that moment, and
 * drops them while none are set.
 */
#include "features/terminals/TerminalSessionRelay.h"

namespace zelmor {

void TerminalSessionRelay::install(WriteHandler write, ResizeHandler resize)
{
    // The old handlers are destroyed outside the lock.
    WriteHandler oldWrite;
    ResizeHandler oldResize;
    {
        const std::lock_guard guard(m_lock);
        oldWrite = std::exchange(m_writeHandler, std::move(write));
        oldResize = std::exchange(m_resizeHandler, std::move(resize));
    }
}

void TerminalSessionRelay::forwardWrite(const QByteArray& bytes)
{
    WriteHandler handler;
    {
        const std::lock_guard guard(m_lock);
        // The copy keeps the callable alive for the call below, so a handler may still run once
        // after install has replaced it.
        handler = m_writeHandler;
    }
    if (handler)
        handler(bytes);
}

void TerminalSessionRelay::forwardResize(const TerminalViewport& viewport)
{
    ResizeHandler handler;
    {
        const std::lock_guard guard(m_lock);
        handler = m_resizeHandler;
    }
    if (handler)
        handler(viewport);
}

} // namespace zelmor
