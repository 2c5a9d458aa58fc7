#pragma once

#include <QByteArray>

#include <functional>

namespace zelmor {

// Stands between a terminal's output and libvterm 0.1, which trusts what
// it parses: a few sequences make it read or write out of bounds. The guard
// follows libvterm's own parser byte by byte and hands on only whole escape
// sequences and strings, so an escape sequence split across writes reaches
// libvterm in one piece and libvterm is never inside one between two
// writes; text and C0 controls pass at once, as libvterm runs them.
//
// What it changes:
// - a status request (DECRQSS) for a setting libvterm cannot report is
//   answered here with "not recognised" and never reaches libvterm, whose
//   reply to it reads a stray pointer;
// - the column mode switch (DEC private mode 3) is left out of a mode
//   change: the grid's size is the view's, never the program's;
// - text reaches libvterm in whole UTF-8 characters: a character split
//   across writes is held until it is complete, one cut short by another
//   byte (an ESC among them) becomes U+FFFD where it stood, and a C1 control written as UTF-8 text (U+0080 to
//   U+009F), which libvterm draws as a glyph of width -1 that moves the
//   cursor left, is left out. libvterm's own decoder keeps a character's
//   first bytes across plain text it reads another way, and would join
//   them with later bytes into such a control;
// - a repeat of the preceding character (REP), which libvterm loops on
//   forever after a character of no width, is written out as the
//   character itself, at most `maximumRepeat` times;
// - a control sequence with more than `maximumCsiArguments` arguments,
//   which libvterm stores past the end of its argument array, is dropped;
// - a sequence or string longer than `maximumSequenceBytes` is dropped
//   whole.
//
// What it reports: the place right after each DECRC (ESC 8), which has
// libvterm put the cursor back where the program saved it, even off a grid
// that shrank since. (libvterm bounds the cursor to the grid at the end of
// every control sequence, so the restores of modes 1048 and 1049 need no
// such care.)
class TerminalOutputGuard {
public:
    static constexpr int maximumSequenceBytes = 4096;
    static constexpr int maximumCsiArguments = 16;
    static constexpr int maximumRepeat = 2048;

    // An answer of the guard's own, due after what `toParser` holds so far.
    using Reply = std::function<void(const QByteArray&)>;
    // Called when `toParser` ends with a DECRC.
    using CursorRestore = std::function<void()>;

    // Appends to `toParser` what libvterm may see of `bytes`, hands `reply`
    // the guard's own answers as they fall due and calls `cursorRestore`
    // after each DECRC. Keeps what is left of an unfinished sequence or
    // character for the next call.
    void screen(
        const QByteArray& bytes, QByteArray& toParser, const Reply& reply, const CursorRestore& cursorRestore = {});
    // Nothing is held back.
    bool idle() const { return m_state == State::ground && m_utf8Remaining == 0; }

private:
    enum class State {
        ground,
        escape, // after ESC (and any intermediates)
        csiLeader,
        csiArguments,
        csiIntermediates,
        string, // the body of a DCS or OSC string
        stringEscape, // ESC inside a string: ST when "\" follows
    };

    void begin(State state);
    void hold(char byte);
    // Whether the escape handed on restores the cursor (DECRC).
    bool finishEscape(QByteArray& toParser);
    void finishCsi(QByteArray& toParser);
    void finishString(QByteArray& toParser, const Reply& reply);
    void drop();
    void restart();
    // Text in the ground state, handed on in whole characters.
    void screenText(const char* data, qsizetype size, QByteArray& toParser);
    // The character under way is complete: on to libvterm unless it is a C1 control.
    void finishCharacter(QByteArray& toParser);
    // The character under way ends before its last byte: U+FFFD in its place.
    void abandonCharacter(QByteArray& toParser);

    State m_state = State::ground;
    // The sequence held so far, from its ESC; C0 controls inside it have
    // already gone on, as libvterm runs them where they stand.
    QByteArray m_sequence;
    bool m_overlong = false;
    int m_csiSeparators = 0;
    // UTF-8 decoding across writes: continuation bytes still due for the
    // character under way, whose bytes libvterm has not seen yet.
    int m_utf8Remaining = 0;
    QByteArray m_character;
    // The last character drawn, with its combining marks; empty when unknown.
    QByteArray m_lastGlyph;
};

} // namespace zelmor
