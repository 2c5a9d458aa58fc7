#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <mutex>

namespace zelmor {

// A grid size as the terminal view measures it: columns and rows of cells,
// and the pixel sizes of the surface and of one cell.
struct TerminalViewport {
    quint16 columns = 0;
    quint16 rows = 0;
    quint32 widthPixels = 0;
    quint32 heightPixels = 0;
    quint32 cellWidthPixels = 0;
    quint32 cellHeightPixels = 0;
};

// Sits between a terminal session and its surface store, so that the store
// can connect its handlers after the session exists and cut them when it
// rebuilds the session. The session may call the forwarders from any thread;
// a handler is called after the lock is released.
class TerminalSessionRelay {
public:
    using WriteHandler = std::function<void(const QByteArray&)>;
    using ResizeHandler = std::function<void(const TerminalViewport&)>;

    void install(WriteHandler write, ResizeHandler resize);
    void forwardWrite(const QByteArray& bytes);
    void forwardResize(const TerminalViewport& viewport);

private:
    std::mutex m_lock;
    WriteHandler m_writeHandler;
    ResizeHandler m_resizeHandler;
};

} // namespace zelmor
