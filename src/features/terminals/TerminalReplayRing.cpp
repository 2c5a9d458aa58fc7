/*
 * Keeps the end of a byte stream in a circular array: append() writes behind the newest byte and
 * moves m_start past whatever it overwrote, and bytes() joins the two stretches in order.
 */
#include "features/terminals/TerminalReplayRing.h"

#include <algorithm>
#include <cstring>

namespace zelmor {

// A capacity below one becomes one, so the modulo arithmetic below never divides by zero.
TerminalReplayRing::TerminalReplayRing(qsizetype capacity)
    : m_buffer(std::max<qsizetype>(capacity, 1), '\0')
{ }

void TerminalReplayRing::append(const QByteArray& bytes)
{
    const qsizetype capacity = m_buffer.size();
    const char* data = bytes.constData();
    qsizetype length = bytes.size();
    if (length >= capacity) {
        // Only the last `capacity` bytes can stay.
        std::memcpy(m_buffer.data(), data + (length - capacity), size_t(capacity));
        m_start = 0;
        m_size = capacity;
        return;
    }
    qsizetype end = (m_start + m_size) % capacity;
    char* buffer = m_buffer.data();
    while (length > 0) {
        const qsizetype run = std::min(length, capacity - end);
        std::memcpy(buffer + end, data, size_t(run));
        data += run;
        length -= run;
        end = (end + run) % capacity;
    }
    // With capacity 8, m_start 6 and m_size 5, six new bytes fill indexes 3 to 7 and then 0. The
    // total of 11 is 3 too many, so m_start moves to 1.
    const qsizetype grown = m_size + bytes.size();
    if (grown > capacity) {
        m_start = (m_start + (grown - capacity)) % capacity;
        m_size = capacity;
    } else {
        m_size = grown;
    }
}

void TerminalReplayRing::clear()
{
    m_start = 0;
    m_size = 0;
}

QByteArray TerminalReplayRing::bytes() const
{
    QByteArray out;
    out.reserve(m_size);
    const qsizetype capacity = m_buffer.size();
    const qsizetype first = std::min(m_size, capacity - m_start);
    out.append(m_buffer.constData() + m_start, first);
    out.append(m_buffer.constData(), m_size - first);
    return out;
}

} // namespace zelmor
