#include "features/terminals/TerminalEmulator.h"

#include "core/GuiThread.h"
#include "features/terminals/TerminalScreenBuffer.h"

#include <algorithm>
#include <vterm.h>

namespace zelmor {

namespace {

TerminalEmulator* emulatorOf(void* user)
{
    return static_cast<TerminalEmulator*>(user);
}

int onVtermGlyph(VTermGlyphInfo* info, VTermPos position, void* user)
{
    TerminalEmulator* emulator = emulatorOf(user);
    emulator->screenBuffer().putGlyph(*info, position);
    emulator->noteChanged();
    return 1;
}

int onVtermMoveCursor(VTermPos position, VTermPos, int visible, void* user)
{
    emulatorOf(user)->noteCursor(position.row, position.col, visible != 0);
    return 1;
}

int onVtermScrollRect(VTermRect rect, int downward, int rightward, void* user)
{
    TerminalEmulator* emulator = emulatorOf(user);
    emulator->screenBuffer().scrollRect(rect, downward, rightward);
    emulator->noteChanged();
    return 1;
}

int onVtermErase(VTermRect rect, int selective, void* user)
{
    TerminalEmulator* emulator = emulatorOf(user);
    emulator->screenBuffer().erase(rect, selective != 0);
    emulator->noteChanged();
    return 1;
}

int onVtermPenAttribute(VTermAttr attribute, VTermValue* value, void* user)
{
    emulatorOf(user)->screenBuffer().setPenAttribute(attribute, *value);
    return 1;
}

int onVtermProperty(VTermProp property, VTermValue* value, void* user)
{
    TerminalEmulator* emulator = emulatorOf(user);
    if (property == VTERM_PROP_ALTSCREEN) {
        emulator->screenBuffer().setAltScreen(value->boolean != 0);
        emulator->noteChanged();
    } else if (property == VTERM_PROP_REVERSE) {
        emulator->screenBuffer().setGlobalReverse(value->boolean != 0);
        emulator->noteChanged();
    }
    emulator->noteProperty(int(property), value);
    return 1;
}

int onVtermBell(void* user)
{
    emulatorOf(user)->noteBell();
    return 1;
}

int onVtermResize(int rows, int columns, VTermPos* delta, void* user)
{
    TerminalEmulator* emulator = emulatorOf(user);
    VTermPos cursor;
    vterm_state_get_cursorpos(emulator->vtermState(), &cursor);
    emulator->screenBuffer().resize(rows, columns, cursor.row, *delta);
    emulator->noteChanged();
    return 1;
}

int onVtermLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* before, void* user)
{
    TerminalEmulator* emulator = emulatorOf(user);
    // libvterm asks this for the cursor's row, which a few of its own moves
    // leave off the grid for a moment: such a row has no line here, and
    // libvterm is told to keep nothing for it.
    if (row < 0 || row >= emulator->screenBuffer().rows())
        return 0;
    const bool changed = now->doublewidth != before->doublewidth || now->doubleheight != before->doubleheight;
    emulator->screenBuffer().setLineInfo(row, changed, now->doublewidth != 0);
    if (changed)
        emulator->noteChanged();
    return 1;
}

void onVtermOutput(const char* bytes, size_t length, void* user)
{
    emulatorOf(user)->sendBytes(bytes, length);
}

// Every scroll is handled whole by the screen buffer, so libvterm never
// falls back to moving rectangles itself.
const VTermStateCallbacks emulatorStateCallbacks = {
    onVtermGlyph,
    onVtermMoveCursor,
    onVtermScrollRect,
    nullptr,
    onVtermErase,
    nullptr,
    onVtermPenAttribute,
    onVtermProperty,
    onVtermBell,
    onVtermResize,
    onVtermLineInfo,
};

VTermColor vtermColorOf(const QColor& color)
{
    VTermColor out;
    vterm_color_rgb(&out, uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
    return out;
}

// Brackets one public call: bytes libvterm wants to send during it leave
// through the relay once, at its end.
class OutgoingScope {
public:
    explicit OutgoingScope(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~OutgoingScope() { --m_depth; }
    OutgoingScope(const OutgoingScope&) = delete;
    OutgoingScope& operator=(const OutgoingScope&) = delete;

private:
    int& m_depth;
};

} // namespace

TerminalEmulator::TerminalEmulator(std::shared_ptr<TerminalSessionRelay> relay, QObject* parent)
    : QObject(parent)
    , m_relay(std::move(relay))
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, onVtermOutput, this);
    m_buffer = std::make_unique<TerminalScreenBuffer>(m_rows, m_columns, scrollbackLimit);
    m_state = vterm_obtain_state(m_vterm);
    vterm_state_set_callbacks(m_state, &emulatorStateCallbacks, this);
    vterm_state_reset(m_state, 1);
    setTheme(TerminalTheme::forLevel(TerminalSurfaceLevel::canvas, false));
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(m_vterm);
}

void TerminalEmulator::write(const QByteArray& bytes)
{
    if (!m_hasSurface || bytes.isEmpty())
        return;
    {
        const OutgoingScope scope(m_writeDepth);
        QByteArray screened;
        screened.reserve(bytes.size());
        m_guard.screen(
            bytes, screened,
            [&](const QByteArray& reply) {
                // The guard's answer comes after what libvterm has yet to parse.
                parse(std::exchange(screened, {}));
                m_outgoing.append(reply);
            },
            [&] {
                // Before anything else runs at the restored place.
                parse(std::exchange(screened, {}));
                keepCursorOnGrid();
            });
        parse(screened);
        followCursor();
    }
    flushOutgoing();
    if (std::exchange(m_changed, false))
        emit contentChanged();
}

namespace {

// Whether `at` falls inside a UTF-8 character of `bytes`: after its lead
// byte and before its last continuation byte.
bool insideCharacter(const QByteArray& bytes, qsizetype at)
{
    for (qsizetype back = 1; back <= 5 && at - back >= 0; ++back) {
        const auto code = static_cast<unsigned char>(bytes.at(at - back));
        if (code >= 0x80 && code < 0xC0)
            continue;
        if (code < 0xC0 || code >= 0xFE)
            return false;
        const int length = code < 0xE0 ? 2 : code < 0xF0 ? 3 : code < 0xF8 ? 4 : code < 0xFC ? 5 : 6;
        return back < length && static_cast<unsigned char>(bytes.at(at)) >= 0x80
            && static_cast<unsigned char>(bytes.at(at)) < 0xC0;
    }
    return false;
}

} // namespace

void TerminalEmulator::parse(const QByteArray& bytes)
{
    // libvterm decodes a run of text into an array on its stack, as long as
    // the run: megabytes in one call overflow the stack. So it is fed in
    // slices. It keeps an escape sequence cut between calls, but not a
    // character: a character cut in two becomes U+FFFD on each side, so a
    // slice ends where a character does.
    constexpr qsizetype slice = 64 * 1024;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = std::min(at + slice, bytes.size());
        if (end < bytes.size()) {
            qsizetype boundary = end;
            while (boundary > at && insideCharacter(bytes, boundary))
                --boundary;
            if (boundary > at)
                end = boundary;
        }
        vterm_input_write(m_vterm, bytes.constData() + at, size_t(end - at));
        at = end;
    }
}

void TerminalEmulator::keepCursorOnGrid()
{
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    if (cursor.row >= 0 && cursor.row < m_rows && cursor.col >= 0 && cursor.col < m_columns)
        return;
    // libvterm restores a saved cursor as it was saved, off a grid that has
    // shrunk since. Every control sequence it runs ends by bounding the
    // cursor to the grid (to the scrolling region in origin mode): a device
    // status report of 0, a reply it ignores, does nothing else.
    parse(QByteArrayLiteral("\x1b[0n"));
}

void TerminalEmulator::followCursor()
{
    // libvterm reports each move of the cursor as it happens, but not the
    // bounding to the grid that ends a control sequence when that brings
    // the cursor back to where the sequence found it: leaving mode 1049
    // reports the saved place, off a grid that shrank since, and then goes
    // back quietly to the last cell where the cursor already was.
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    if (cursor.row == m_cursorRow && cursor.col == m_cursorColumn)
        return;
    m_cursorRow = cursor.row;
    m_cursorColumn = cursor.col;
    noteChanged();
}

int TerminalEmulator::marginStart(char setting)
{
    // libvterm answers a status request for its margins with
    // "1$r<first>;<last><setting>", counted from 1.
    QByteArray answer;
    m_capture = &answer;
    parse(QByteArrayLiteral("\x1bP$q") + setting + QByteArrayLiteral("\x1b\\"));
    m_capture = nullptr;
    const QByteArray marker = QByteArrayLiteral("1$r");
    const qsizetype at = answer.indexOf(marker);
    const qsizetype separator = answer.indexOf(';', at + marker.size());
    if (at < 0 || separator < 0)
        return 0;
    return answer.mid(at + marker.size(), separator - at - marker.size()).toInt() - 1;
}

void TerminalEmulator::resizeGrid(int rows, int columns)
{
    // libvterm 0.1 clips the bottom and right margins to a smaller grid but
    // keeps the top and left ones: margins that begin past the new edge
    // would leave it a scrolling region of negative size, which it moves
    // memory by. Those margins are reset, as a full-screen program sets
    // its margins again for the size it is told; the cursor stays where
    // the resize put it.
    const int top = marginStart('r');
    const int left = marginStart('s');
    vterm_set_size(m_vterm, rows, columns);
    QByteArray reset;
    if (top >= rows)
        reset += "\x1b[r";
    if (left >= columns)
        reset += "\x1b[s";
    if (reset.isEmpty())
        return;
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    parse(reset);
    // Setting margins homes the cursor: to the top left of the screen, or
    // of the scrolling region in origin mode, where cursor positions count
    // from there.
    VTermPos home;
    vterm_state_get_cursorpos(m_state, &home);
    parse("\x1b[" + QByteArray::number(cursor.row - home.row + 1) + ';' + QByteArray::number(cursor.col - home.col + 1)
        + 'H');
}

void TerminalEmulator::reportProcessEnd(quint32 code, quint64 runtimeMilliseconds)
{
    if (!m_hasSurface)
        return;
    m_processEnd = qMakePair(code, runtimeMilliseconds);
    emit processEnded(code, runtimeMilliseconds);
}

std::optional<QString> TerminalEmulator::visibleText() const
{
    if (!m_hasSurface)
        return std::nullopt;
    QString text = textOfRange(0, 0, m_rows - 1, m_columns - 1);
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

void TerminalEmulator::measure(const TerminalViewport& viewport)
{
    // The grid is never smaller than libvterm can hold; the size measured
    // goes out as it is.
    const int columns = std::max<int>(viewport.columns, minimumGridSize);
    const int rows = std::max<int>(viewport.rows, minimumGridSize);
    if (columns != m_columns || rows != m_rows) {
        m_columns = columns;
        m_rows = rows;
        {
            const OutgoingScope scope(m_writeDepth);
            resizeGrid(m_rows, m_columns);
            followCursor();
        }
        flushOutgoing();
        noteChanged();
    }
    if (!std::exchange(m_hasSurface, true))
        ++m_contentRevision;
    if (std::exchange(m_changed, false))
        emit contentChanged();
    if (m_relay)
        m_relay->forwardResize(viewport);
}

void TerminalEmulator::setTheme(const TerminalTheme& theme)
{
    m_theme = theme;
    VTermState* state = m_state;
    const VTermColor foreground = vtermColorOf(theme.foreground);
    const VTermColor background = vtermColorOf(theme.background);
    vterm_state_set_default_colors(state, &foreground, &background);
    for (int index = 0; index < 16; ++index) {
        const VTermColor color = vtermColorOf(theme.palette[std::size_t(index)]);
        vterm_state_set_palette_color(state, index, &color);
    }
    emit contentChanged();
}

void TerminalEmulator::sendKey(int vtermKey, int vtermModifiers)
{
    {
        const OutgoingScope scope(m_writeDepth);
        vterm_keyboard_key(m_vterm, VTermKey(vtermKey), VTermModifier(vtermModifiers));
    }
    flushOutgoing();
}

void TerminalEmulator::sendCharacter(char32_t character, int vtermModifiers)
{
    {
        const OutgoingScope scope(m_writeDepth);
        vterm_keyboard_unichar(m_vterm, uint32_t(character), VTermModifier(vtermModifiers));
    }
    flushOutgoing();
}

void TerminalEmulator::sendText(const QString& text)
{
    {
        const OutgoingScope scope(m_writeDepth);
        for (const char32_t character : text.toUcs4())
            vterm_keyboard_unichar(m_vterm, uint32_t(character), VTERM_MOD_NONE);
    }
    flushOutgoing();
}

void TerminalEmulator::paste(const QString& text)
{
    {
        const OutgoingScope scope(m_writeDepth);
        vterm_keyboard_start_paste(m_vterm);
        // A paste goes out as its bytes; line breaks become carriage returns.
        // Escape characters (ESC and the C1 controls, CSI among them) are
        // left out: pasted text could otherwise end a bracketed paste early
        // and have the rest run as typed, or send the program any sequence.
        QString normalised = text;
        normalised.removeIf([](QChar character) {
            const char16_t code = character.unicode();
            return code == 0x1B || (code >= 0x80 && code <= 0x9F);
        });
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
        normalised.replace(u'\n', u'\r');
        m_outgoing.append(normalised.toUtf8());
        vterm_keyboard_end_paste(m_vterm);
    }
    flushOutgoing();
}

void TerminalEmulator::mouseMove(int row, int column, int vtermModifiers)
{
    {
        const OutgoingScope scope(m_writeDepth);
        vterm_mouse_move(m_vterm, row, column, VTermModifier(vtermModifiers));
    }
    flushOutgoing();
}

void TerminalEmulator::mouseButton(int button, bool pressed, int vtermModifiers)
{
    {
        const OutgoingScope scope(m_writeDepth);
        vterm_mouse_button(m_vterm, button, pressed, VTermModifier(vtermModifiers));
    }
    flushOutgoing();
}

namespace {

QColor rgbOf(VTermState* state, VTermColor color)
{
    vterm_state_convert_color_to_rgb(state, &color);
    return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

} // namespace

int TerminalEmulator::scrollbackLines() const
{
    return m_buffer->scrollbackCount();
}

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (column < 0 || column >= m_columns || row >= m_rows)
        return {};
    const TerminalScreenBuffer& buffer = *m_buffer;
    bool globalReverse = false;
    const TerminalScreenBuffer::Line* line = nullptr;
    if (row < 0) {
        const int index = -row - 1;
        if (index >= buffer.scrollbackCount())
            return {};
        line = &buffer.scrollbackLine(index);
    } else {
        line = &buffer.screenLine(row);
        globalReverse = buffer.globalReverse();
    }
    const int lineColumns = int(line->cells.size());
    if (column >= lineColumns) {
        TerminalCell blank;
        blank.foreground = m_theme.foreground;
        blank.background = m_theme.background;
        return blank;
    }
    const TerminalScreenBuffer::Cell& raw = line->cells[std::size_t(column)];
    TerminalCell out;
    if (raw.character != 0 && raw.character <= 0x10FFFF) {
        out.text.append(QString::fromUcs4(&raw.character, 1));
        TerminalScreenBuffer::marksOf(*line, raw, [&](char32_t mark) {
            if (mark <= 0x10FFFF)
                out.text.append(QString::fromUcs4(&mark, 1));
        });
    }
    const bool wide = column + 1 < lineColumns
        && line->cells[std::size_t(column + 1)].character == TerminalScreenBuffer::wideContinuation;
    out.width = wide ? 2 : 1;
    const std::uint16_t attributes = raw.attributes;
    out.bold = attributes & TerminalScreenBuffer::bold;
    out.italic = attributes & TerminalScreenBuffer::italic;
    out.underline = (attributes & TerminalScreenBuffer::underlineMask) != 0;
    out.strike = attributes & TerminalScreenBuffer::strike;
    out.reverse = bool(attributes & TerminalScreenBuffer::reverse) != globalReverse;
    out.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&raw.background);
    out.foreground = VTERM_COLOR_IS_DEFAULT_FG(&raw.foreground) ? m_theme.foreground : rgbOf(m_state, raw.foreground);
    out.background = out.defaultBackground ? m_theme.background : rgbOf(m_state, raw.background);
    if (out.reverse) {
        std::swap(out.foreground, out.background);
        out.defaultBackground = false;
    }
    return out;
}

namespace {

// The line of a row as `cell` reads it; none past the grid or the scrollback.
const TerminalScreenBuffer::Line* lineOfRow(const TerminalScreenBuffer& buffer, int rows, int row)
{
    if (row >= rows)
        return nullptr;
    if (row < 0)
        return -row - 1 < buffer.scrollbackCount() ? &buffer.scrollbackLine(-row - 1) : nullptr;
    return &buffer.screenLine(row);
}

// Appends the characters of a cell (the same as its `TerminalCell::text`),
// or a space for a cell with none; answers how many UTF-16 units it added.
qsizetype appendCellText(const TerminalScreenBuffer::Line* line, std::size_t column, QString& text)
{
    if (!line || column >= line->cells.size()) {
        text.append(u' ');
        return 1;
    }
    const TerminalScreenBuffer::Cell& raw = line->cells[column];
    if (raw.character == 0 || raw.character > 0x10FFFF) {
        text.append(u' ');
        return 1;
    }
    const qsizetype before = text.size();
    const auto appendCharacter = [&text](char32_t character) {
        if (QChar::requiresSurrogates(character)) {
            text.append(QChar(QChar::highSurrogate(character)));
            text.append(QChar(QChar::lowSurrogate(character)));
        } else {
            text.append(QChar(char16_t(character)));
        }
    };
    appendCharacter(raw.character);
    TerminalScreenBuffer::marksOf(*line, raw, [&](char32_t mark) {
        if (mark <= 0x10FFFF)
            appendCharacter(mark);
    });
    return text.size() - before;
}

} // namespace

QString TerminalEmulator::textOfRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    QString text;
    for (int row = firstRow; row <= lastRow; ++row) {
        if (row > firstRow)
            text.append(u'\n');
        const TerminalScreenBuffer::Line* line = lineOfRow(*m_buffer, m_rows, row);
        const int from = row == firstRow ? firstColumn : 0;
        const int to = row == lastRow ? lastColumn : m_columns - 1;
        const qsizetype start = text.size();
        for (int column = std::max(from, 0); column <= std::min(to, m_columns - 1); ++column) {
            // The right half of a wide character is part of the character.
            if (line && std::size_t(column) < line->cells.size()
                && line->cells[std::size_t(column)].character == TerminalScreenBuffer::wideContinuation)
                continue;
            appendCellText(line, std::size_t(column), text);
        }
        qsizetype kept = text.size();
        while (kept > start && text.at(kept - 1) == u' ')
            --kept;
        text.truncate(kept);
    }
    return text;
}

void TerminalEmulator::readRow(int row, QString& text, QList<int>& columns) const
{
    const TerminalScreenBuffer::Line* line = lineOfRow(*m_buffer, m_rows, row);
    const std::size_t lineColumns = line ? line->cells.size() : 0;
    columns.reserve(columns.size() + m_columns);
    bool rightHalf = false;
    for (int column = 0; column < m_columns; ++column) {
        if (std::exchange(rightHalf, false))
            continue;
        const auto at = std::size_t(column);
        rightHalf = at + 1 < lineColumns && line->cells[at + 1].character == TerminalScreenBuffer::wideContinuation;
        for (qsizetype added = appendCellText(line, at, text); added > 0; --added)
            columns.append(column);
    }
}

void TerminalEmulator::noteCursor(int row, int column, bool visible)
{
    m_cursorRow = row;
    m_cursorColumn = column;
    m_cursorVisible = visible;
    noteChanged();
}

void TerminalEmulator::noteProperty(int property, const void* value)
{
    const VTermValue* read = static_cast<const VTermValue*>(value);
    switch (VTermProp(property)) {
    case VTERM_PROP_CURSORVISIBLE:
        m_cursorVisible = read->boolean != 0;
        noteChanged();
        break;
    case VTERM_PROP_ALTSCREEN:
        m_altScreen = read->boolean != 0;
        noteChanged();
        break;
    case VTERM_PROP_MOUSE:
        m_mouseMode = read->number;
        break;
    case VTERM_PROP_TITLE:
        m_title = QString::fromUtf8(read->string ? read->string : "");
        emit titleChanged();
        break;
    default:
        break;
    }
}

void TerminalEmulator::noteBell()
{
    emit bell();
}

void TerminalEmulator::sendBytes(const char* bytes, size_t length)
{
    if (m_capture) {
        m_capture->append(bytes, qsizetype(length));
        return;
    }
    m_outgoing.append(bytes, qsizetype(length));
    if (m_writeDepth == 0)
        flushOutgoing();
}

void TerminalEmulator::flushOutgoing()
{
    if (m_writeDepth > 0 || m_outgoing.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_outgoing, {});
    if (m_relay)
        m_relay->forwardWrite(bytes);
}

} // namespace zelmor
