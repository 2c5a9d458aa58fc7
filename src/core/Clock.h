#pragma once

#include <QtGlobal>

namespace zelmor {

// Wall-clock time, injectable so that tests control it.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 nowMilliseconds() const = 0;
};

// The machine's own clock.
class SystemClock final : public Clock {
public:
    qint64 nowMilliseconds() const override;
    static SystemClock& shared();
};

} // namespace zelmor
