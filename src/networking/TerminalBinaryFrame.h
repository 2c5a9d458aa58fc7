#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelmor {

// What a binary terminal message carries, by the opcode byte of its header.
enum class TerminalBinaryOpcode { output = 1, input = 2, snapshot = 3, resize = 4 };

// One binary terminal message of the organisation websocket. Its header, all
// integers big-endian:
//
//   0      magic 0x54 ("T")
//   1      version, 1
//   2      opcode, 1 to 4
//   3      length L of the terminal id, 1 to 255
//   4..7   incarnation, unsigned 32-bit
//   8..15  sequence, 64-bit with the top bit clear
//   16..   terminal id (L bytes of UTF-8 beginning with "term_"), then the payload
struct TerminalBinaryFrame {
    TerminalBinaryOpcode opcode = TerminalBinaryOpcode::output;
    QString terminalId;
    qint64 incarnation = 0; // the unsigned 32-bit value
    qint64 sequence = 0; // never negative
    QByteArray payload; // its own copy, independent of the message

    bool operator==(const TerminalBinaryFrame&) const = default;

    // The frame, or nothing when any rule of the layout is broken; such a
    // message is then read as text.
    static std::optional<TerminalBinaryFrame> decode(const QByteArray& bytes);
};

} // namespace zelmor
