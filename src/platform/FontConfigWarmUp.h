#pragma once

#include <thread>

namespace zelmor {

// Reads the system's font configuration on a thread of its own while the
// application starts, so that the first text laid out does not wait for it.
// Where the font configuration library is not in the process, it does
// nothing. The destructor waits for the read to end.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();

    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

private:
    std::thread m_thread;
};

} // namespace zelmor
