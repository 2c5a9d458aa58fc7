/*
 * Decodes one binary terminal message, checking each part of the header before relying on it. The
 * order matters: the fixed offsets are read only once the total length is known to cover them, and
 * the id is sliced only once its own length fits. The first broken rule ends decoding, so a caller
 * gets a complete frame or none.
 */
#include "networking/TerminalBinaryFrame.h"

#include <QStringDecoder>

namespace zelmor {

namespace {

constexpr qsizetype headerLength = 16;

quint64 readBigEndian(const QByteArray& bytes, qsizetype offset, int width)
{
    quint64 value = 0;
    // Bytes 0x01 0x02 give (1 << 8) | 2 = 258. Without the quint8 cast, a byte of 0x80 or more
    // could sign-extend over the bits already gathered.
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

} // namespace

std::optional<TerminalBinaryFrame> TerminalBinaryFrame::decode(const QByteArray& bytes)
{
    if (bytes.size() < headerLength + 1)
        return std::nullopt;
    if (quint8(bytes.at(0)) != 0x54 || quint8(bytes.at(1)) != 1)
        return std::nullopt;
    const quint8 opcode = quint8(bytes.at(2));
    if (opcode < 1 || opcode > 4)
        return std::nullopt;
    const qsizetype idLength = quint8(bytes.at(3));
    if (idLength == 0 || bytes.size() < headerLength + idLength)
        return std::nullopt;

    const quint64 incarnation = readBigEndian(bytes, 4, 4);
    const quint64 sequence = readBigEndian(bytes, 8, 8);
    // With the top bit set, the value would turn negative in the qint64 field.
    if (sequence >> 63)
        return std::nullopt;

    // Stateless makes a character cut off at the end of the id count as an error instead of being
    // held for a later call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString terminalId = utf8.decode(QByteArrayView(bytes).sliced(headerLength, idLength));
    if (utf8.hasError() || !terminalId.startsWith(QLatin1String("term_")))
        return std::nullopt;

    TerminalBinaryFrame frame;
    frame.opcode = TerminalBinaryOpcode(opcode);
    frame.terminalId = terminalId;
    frame.incarnation = qint64(incarnation);
    frame.sequence = qint64(sequence);
    // May be empty. For a 30-byte message with a 7-byte id, the payload starts at byte 23 and is 7
    // bytes long.
    frame.payload = QByteArray(bytes.constData() + headerLength + idLength, bytes.size() - headerLength - idLength);
    return frame;
}

} // namespace zelmor
