#include "features/terminals/TerminalOutputGuard.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zelmor {

namespace {

constexpr char escape = '\x1b';

bool isIntermediate(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x2F;
}

// The settings libvterm 0.1 reports to a status request; it answers
// anything else with a format that reads a stray pointer.
bool libvtermReportsSetting(const QByteArray& setting)
{
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q";
}

} // namespace

void TerminalOutputGuard::begin(State state)
{
    m_state = state;
}

void TerminalOutputGuard::hold(char byte)
{
    if (m_sequence.size() >= maximumSequenceBytes)
        m_overlong = true;
    else
        m_sequence.append(byte);
}

void TerminalOutputGuard::restart()
{
    drop();
    m_sequence = QByteArray(1, escape);
    m_state = State::escape;
}

void TerminalOutputGuard::drop()
{
    m_sequence.clear();
    m_overlong = false;
    m_csiSeparators = 0;
    m_state = State::ground;
}

void TerminalOutputGuard::screen(
    const QByteArray& bytes, QByteArray& toParser, const Reply& reply, const CursorRestore& cursorRestore)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size; ++at) {
        if (m_state == State::ground) {
            // Text and controls go on as they are, up to the next ESC.
            const void* found = std::memchr(data + at, escape, std::size_t(size - at));
            const qsizetype next = found ? static_cast<const char*>(found) - data : size;
            screenText(data + at, next - at, toParser);
            at = next;
            if (at == size)
                break;
            // A character cut short by an escape sequence ends before it,
            // as U+FFFD: its last bytes, after the sequence, are strays.
            abandonCharacter(toParser);
            restart();
            continue;
        }

        const char byte = data[at];
        const auto code = static_cast<unsigned char>(byte);
        if (code == 0x00 || code == 0x7F)
            continue; // libvterm ignores NUL and DEL everywhere
        if (code == 0x18 || code == 0x1A) {
            // CAN and SUB cancel the sequence.
            drop();
            continue;
        }
        if (code == 0x1B) {
            if (m_state == State::string) {
                begin(State::stringEscape);
                hold(byte);
                continue;
            }
            // ESC starts over.
            restart();
            continue;
        }
        if (code == 0x07 && m_state == State::string) {
            finishString(toParser, reply);
            continue;
        }
        if (code < 0x20) {
            // Other C0 controls run where they stand, inside a sequence too.
            toParser.append(byte);
            continue;
        }

        switch (m_state) {
        case State::ground:
            break;
        case State::stringEscape:
            if (byte == '\\') {
                m_sequence.chop(1);
                finishString(toParser, reply);
                break;
            }
            // Not ST: the string is abandoned and this ESC begins a sequence.
            restart();
            [[fallthrough]];
        case State::escape: {
            const bool plain = m_sequence.size() == 1;
            if (plain && byte == '[') {
                hold(byte);
                begin(State::csiLeader);
            } else if (plain && (byte == 'P' || byte == ']')) {
                hold(byte);
                begin(State::string);
            } else if (isIntermediate(code)) {
                hold(byte);
            } else if (code >= 0x30 && code < 0x7F) {
                hold(byte);
                if (finishEscape(toParser) && cursorRestore)
                    cursorRestore();
            }
            // Other bytes are ignored by libvterm and leave it waiting.
            break;
        }
        case State::csiLeader:
            if (code >= 0x3C && code <= 0x3F) {
                hold(byte);
                break;
            }
            begin(State::csiArguments);
            [[fallthrough]];
        case State::csiArguments:
            if ((byte >= '0' && byte <= '9') || byte == ';' || byte == ':') {
                hold(byte);
                if (byte == ';' || byte == ':')
                    ++m_csiSeparators;
                break;
            }
            begin(State::csiIntermediates);
            [[fallthrough]];
        case State::csiIntermediates:
            if (isIntermediate(code)) {
                hold(byte);
            } else if (code >= 0x40 && code <= 0x7E) {
                hold(byte);
                finishCsi(toParser);
            } else {
                // Not a CSI after all: libvterm drops it with this byte.
                drop();
            }
            break;
        case State::string:
            hold(byte);
            break;
        }
    }
}

void TerminalOutputGuard::screenText(const char* data, qsizetype size, QByteArray& toParser)
{
    for (qsizetype at = 0; at < size; ++at) {
        const auto code = static_cast<unsigned char>(data[at]);
        if (code < 0x20 || code == 0x7F) {
            // Controls run at once; a character under way waits for its last bytes.
            toParser.append(char(code));
            continue;
        }
        if (code >= 0x80 && code < 0xC0 && m_utf8Remaining > 0) {
            m_character.append(char(code));
            if (--m_utf8Remaining == 0)
                finishCharacter(toParser);
            continue;
        }
        abandonCharacter(toParser);
        if (code < 0x7F) {
            m_lastGlyph = QByteArray(1, char(code));
            toParser.append(char(code));
        } else if (code < 0xC0 || code >= 0xFE) {
            // A continuation byte with no character under way, or a byte
            // UTF-8 never uses: libvterm draws U+FFFD for it.
            m_lastGlyph.clear();
            toParser.append(char(code));
        } else {
            // A lead byte.
            m_utf8Remaining = code < 0xE0 ? 1 : code < 0xF0 ? 2 : code < 0xF8 ? 3 : code < 0xFC ? 4 : 5;
            m_character = QByteArray(1, char(code));
        }
    }
}

void TerminalOutputGuard::finishCharacter(QByteArray& toParser)
{
    const QByteArray bytes = std::exchange(m_character, {});
    const QString decoded = QString::fromUtf8(bytes);
    const char32_t character = decoded.size() > 0 ? decoded.toUcs4().value(0) : 0;
    if (bytes.size() == 2 && character >= 0x80 && character <= 0x9F)
        return; // a C1 control
    toParser.append(bytes);
    const QChar::Category category = QChar::category(character);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
        || category == QChar::Mark_SpacingCombining) {
        if (!m_lastGlyph.isEmpty())
            m_lastGlyph += bytes;
    } else {
        m_lastGlyph = character > 0 && character <= 0x10FFFF && character != 0xFFFD ? bytes : QByteArray();
    }
}

void TerminalOutputGuard::abandonCharacter(QByteArray& toParser)
{
    if (m_utf8Remaining == 0)
        return;
    m_utf8Remaining = 0;
    m_character.clear();
    m_lastGlyph.clear();
    toParser.append("\xEF\xBF\xBD");
}

bool TerminalOutputGuard::finishEscape(QByteArray& toParser)
{
    const bool handedOn = !m_overlong;
    if (handedOn)
        toParser.append(m_sequence);
    const bool restore = handedOn && m_sequence == "\0338"; // DECRC
    drop();
    return restore;
}

void TerminalOutputGuard::finishCsi(QByteArray& toParser)
{
    // libvterm keeps 16 arguments and writes past them when given more.
    if (m_overlong || m_csiSeparators >= maximumCsiArguments) {
        drop();
        return;
    }
    const QByteArray& sequence = m_sequence;
    const char final = sequence.back();
    if (final == 'b' && std::all_of(sequence.begin() + 2, sequence.end() - 1, [](char byte) {
            return (byte >= '0' && byte <= '9') || byte == ';' || byte == ':';
        })) {
        // REP: the last character again, drawn here rather than by libvterm.
        const QByteArray first = sequence.mid(2, sequence.size() - 3).split(';').constFirst().split(':').constFirst();
        const int count = std::clamp(first.left(6).toInt(), 1, maximumRepeat);
        const QByteArray glyph = m_lastGlyph;
        drop();
        for (int index = 0; index < count && !glyph.isEmpty(); ++index)
            toParser.append(glyph);
        return;
    }
    // ESC [ ? Pm h/l: a private mode change. Column mode (3) is left out.

    if (sequence.size() >= 4 && sequence.at(2) == '?' && (final == 'h' || final == 'l')) {
        const QByteArray arguments = sequence.mid(3, sequence.size() - 4);
        const bool plainArguments = std::all_of(arguments.begin(), arguments.end(),
            [](char byte) { return (byte >= '0' && byte <= '9') || byte == ';' || byte == ':'; });
        if (plainArguments) {
            QList<QByteArray> kept;
            for (const QByteArray& argument : arguments.split(';')) {
                if (argument.split(':').constFirst().toInt() != 3)
                    kept.append(argument);
            }
            if (kept.isEmpty()) {
                drop();
                return;
            }
            toParser.append("\x1b[?" + kept.join(';') + final);
            drop();
            return;
        }
    }
    toParser.append(sequence);
    drop();
}

void TerminalOutputGuard::finishString(QByteArray& toParser, const Reply& reply)
{
    if (m_overlong) {
        drop();
        return;
    }
    // m_sequence is ESC, the introducer and the body; the terminator is not kept.
    const QByteArray body = m_sequence.mid(2);
    if (m_sequence.at(1) == 'P' && body.startsWith("$q") && !libvtermReportsSetting(body.mid(2))) {
        // A status request for a setting libvterm does not know: "not recognised".
        reply(QByteArrayLiteral("\x1bP0$r\x1b\\"));
        drop();
        return;
    }
    toParser.append(m_sequence);
    toParser.append("\x1b\\");
    drop();
}

} // namespace zelmor
