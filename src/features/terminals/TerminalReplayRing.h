#pragma once

#include <QByteArray>

namespace zelmor {

// The most recent bytes of a terminal's output, at most `capacity` of them,
// kept in a fixed buffer that never moves what it holds: an append writes
// over the oldest bytes once the buffer is full.
class TerminalReplayRing {
public:
    // The replay a terminal keeps: 65,536 bytes.
    static constexpr qsizetype defaultCapacity = 65536;

    explicit TerminalReplayRing(qsizetype capacity = defaultCapacity);

    void append(const QByteArray& bytes);
    void clear();
    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_buffer.size(); }
    bool isEmpty() const { return m_size == 0; }
    // The held bytes, oldest first.
    QByteArray bytes() const;

private:
    QByteArray m_buffer;
    qsizetype m_start = 0; // index of the oldest byte
    qsizetype m_size = 0;
};

} // namespace zelmor
