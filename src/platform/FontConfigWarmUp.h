#pragma once

#include <thread>

namespace zelmor {

// Reads the system's font configuration on a thread of its own while the
// application starts, so that the first text laid out does not wait for it.
// Where the font configuration library is not in the process, it does
// nothing. The destructor waits for the read to end.
//
// Call `wait` before the first text is laid out: a second reader that starts
// while the first is still busy does not wait for it but loads the whole
// configuration again, doubling the work on the thread that must paint.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();

    // Blocks until the configuration is loaded; later calls return at once.
    void wait();

    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

private:
    std::thread m_thread;
};

} // namespace zelmor
