#include "features/terminals/TerminalEmulator.h"

#include "core/GuiThread.h"

#include <algorithm>
#include <cstring>
#include <vterm.h>

namespace zelmor {

namespace {

TerminalEmulator* emulatorOf(void* user)
{
    return static_cast<TerminalEmulator*>(user);
}

int onVtermDamage(VTermRect rect, void* user)
{
    emulatorOf(user)->noteDamage(rect.start_row, rect.end_row);
    return 1;
}

int onVtermMoveCursor(VTermPos pos, VTermPos, int visible, void* user)
{
    emulatorOf(user)->noteCursor(pos.row, pos.col, visible != 0);
    return 1;
}

int onVtermProperty(VTermProp prop, VTermValue* value, void* user)
{
    emulatorOf(user)->noteProperty(int(prop), value);
    return 1;
}

int onVtermBell(void* user)
{
    emulatorOf(user)->noteBell();
    return 1;
}

int onVtermPushLine(int cols, const VTermScreenCell* cells, void* user)
{
    emulatorOf(user)->pushScrollback(cols, cells);
    return 1;
}

int onVtermPopLine(int cols, VTermScreenCell* cells, void* user)
{
    return emulatorOf(user)->popScrollback(cols, cells) ? 1 : 0;
}

// The cell a line is filled with where it held nothing: no text, default
// colours, no attributes.
VTermScreenCell vtermDefaultBlank()
{
    VTermScreenCell blank {};
    blank.width = 1;
    vterm_color_rgb(&blank.fg, 0, 0, 0);
    blank.fg.type = VTERM_COLOR_DEFAULT_FG;
    blank.bg.type = VTERM_COLOR_DEFAULT_BG;
    return blank;
}

bool isVtermDefaultBlank(const VTermScreenCell& cell)
{
    const VTermScreenCellAttrs& attrs = cell.attrs;
    const bool plain = !attrs.bold && !attrs.underline && !attrs.italic && !attrs.blink && !attrs.reverse
        && !attrs.strike && !attrs.font && !attrs.dwl && !attrs.dhl;
    return cell.chars[0] == 0 && cell.width == 1 && plain && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)
        && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

void onVtermOutput(const char* bytes, size_t length, void* user)
{
    emulatorOf(user)->sendBytes(bytes, length);
}

const VTermScreenCallbacks emulatorScreenCallbacks = {
    onVtermDamage,
    nullptr,
    onVtermMoveCursor,
    onVtermProperty,
    onVtermBell,
    nullptr,
    onVtermPushLine,
    onVtermPopLine,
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
    m_screen = vterm_obtain_screen(m_vterm);
    vterm_screen_set_callbacks(m_screen, &emulatorScreenCallbacks, this);
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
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
        vterm_input_write(m_vterm, bytes.constData(), size_t(bytes.size()));
        vterm_screen_flush_damage(m_screen);
    }
    flushOutgoing();
    if (std::exchange(m_changed, false))
        emit contentChanged();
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
    const int columns = std::max<int>(viewport.columns, 1);
    const int rows = std::max<int>(viewport.rows, 1);
    if (columns != m_columns || rows != m_rows) {
        m_columns = columns;
        m_rows = rows;
        vterm_set_size(m_vterm, rows, columns);
        vterm_screen_flush_damage(m_screen);
        m_changed = true;
    }
    m_hasSurface = true;
    if (std::exchange(m_changed, false))
        emit contentChanged();
    if (m_relay)
        m_relay->forwardResize(viewport);
}

void TerminalEmulator::setTheme(const TerminalTheme& theme)
{
    m_theme = theme;
    VTermState* state = vterm_obtain_state(m_vterm);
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
        QString normalised = text;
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

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (column < 0 || column >= m_columns || row >= m_rows)
        return {};
    if (row < 0) {
        const int index = -row - 1;
        if (index >= m_scrollbackCount)
            return {};
        const std::vector<char>& line = scrollbackLine(index);
        const int lineColumns = int(line.size() / sizeof(VTermScreenCell));
        if (column >= lineColumns) {
            TerminalCell blank;
            blank.foreground = m_theme.foreground;
            blank.background = m_theme.background;
            return blank;
        }
        return convertCell(line.data() + std::size_t(column) * sizeof(VTermScreenCell));
    }
    VTermScreenCell raw;
    if (!vterm_screen_get_cell(m_screen, VTermPos { row, column }, &raw))
        return {};
    return convertCell(&raw);
}

TerminalCell TerminalEmulator::convertCell(const void* vtermCell) const
{
    VTermScreenCell raw;
    std::memcpy(&raw, vtermCell, sizeof raw);
    TerminalCell out;
    for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && raw.chars[index] != 0; ++index) {
        if (raw.chars[index] == uint32_t(-1) || raw.chars[index] > 0x10FFFF)
            break;
        const char32_t character = raw.chars[index];
        out.text.append(QString::fromUcs4(&character, 1));
    }
    out.width = raw.width;
    out.bold = raw.attrs.bold;
    out.italic = raw.attrs.italic;
    out.underline = raw.attrs.underline != 0;
    out.strike = raw.attrs.strike;
    out.reverse = raw.attrs.reverse;
    out.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
    if (VTERM_COLOR_IS_DEFAULT_FG(&raw.fg)) {
        out.foreground = m_theme.foreground;
    } else {
        VTermColor fg = raw.fg;
        vterm_screen_convert_color_to_rgb(m_screen, &fg);
        out.foreground = QColor(fg.rgb.red, fg.rgb.green, fg.rgb.blue);
    }
    if (out.defaultBackground) {
        out.background = m_theme.background;
    } else {
        VTermColor bg = raw.bg;
        vterm_screen_convert_color_to_rgb(m_screen, &bg);
        out.background = QColor(bg.rgb.red, bg.rgb.green, bg.rgb.blue);
    }
    if (out.reverse) {
        std::swap(out.foreground, out.background);
        out.defaultBackground = false;
    }
    return out;
}

QString TerminalEmulator::textOfRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    QStringList lines;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int from = row == firstRow ? firstColumn : 0;
        const int to = row == lastRow ? lastColumn : m_columns - 1;
        QString line;
        for (int column = std::max(from, 0); column <= std::min(to, m_columns - 1); ++column) {
            const TerminalCell read = cell(row, column);
            if (read.text.isEmpty()) {
                if (read.width != 0 || column == 0)
                    line.append(u' ');
                continue;
            }
            line.append(read.text);
        }
        while (line.endsWith(u' '))
            line.chop(1);
        lines.append(line);
    }
    return lines.join(u'\n');
}

void TerminalEmulator::noteDamage(int, int)
{
    m_changed = true;
}

void TerminalEmulator::noteCursor(int row, int column, bool visible)
{
    m_cursorRow = row;
    m_cursorColumn = column;
    m_cursorVisible = visible;
    m_changed = true;
}

void TerminalEmulator::noteProperty(int property, const void* value)
{
    const VTermValue* read = static_cast<const VTermValue*>(value);
    switch (VTermProp(property)) {
    case VTERM_PROP_CURSORVISIBLE:
        m_cursorVisible = read->boolean != 0;
        m_changed = true;
        break;
    case VTERM_PROP_ALTSCREEN:
        m_altScreen = read->boolean != 0;
        m_changed = true;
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

const std::vector<char>& TerminalEmulator::scrollbackLine(int index) const
{
    const int slotCount = int(m_scrollback.size());
    return m_scrollback[std::size_t((m_scrollbackNewest - index + slotCount) % slotCount)];
}

void TerminalEmulator::pushScrollback(int columns, const void* cells)
{
    const auto* line = static_cast<const VTermScreenCell*>(cells);
    // Trailing cells that hold nothing a blank would not are left out: they
    // read back as blanks in the theme's colours, and popping the line back
    // fills them with default blanks.
    int kept = columns;
    while (kept > 0 && isVtermDefaultBlank(line[kept - 1]))
        --kept;
    if (m_scrollback.empty())
        m_scrollback.resize(std::size_t(scrollbackLimit));
    m_scrollbackNewest = (m_scrollbackNewest + 1) % scrollbackLimit;
    // When the ring is full this slot holds the oldest line, which falls off.
    std::vector<char>& slot = m_scrollback[std::size_t(m_scrollbackNewest)];
    const auto* bytes = static_cast<const char*>(cells);
    slot.assign(bytes, bytes + std::size_t(kept) * sizeof(VTermScreenCell));
    m_scrollbackCount = std::min(m_scrollbackCount + 1, scrollbackLimit);
}

bool TerminalEmulator::popScrollback(int columns, void* cells)
{
    if (m_scrollbackCount == 0)
        return false;
    std::vector<char>& line = m_scrollback[std::size_t(m_scrollbackNewest)];
    const std::size_t wanted = std::size_t(columns) * sizeof(VTermScreenCell);
    const std::size_t held = std::min(wanted, line.size());
    std::memcpy(cells, line.data(), held);
    line.clear();
    m_scrollbackNewest = (m_scrollbackNewest - 1 + scrollbackLimit) % scrollbackLimit;
    --m_scrollbackCount;
    const VTermScreenCell blank = vtermDefaultBlank();
    for (std::size_t offset = held; offset + sizeof blank <= wanted; offset += sizeof blank)
        std::memcpy(static_cast<char*>(cells) + offset, &blank, sizeof blank);
    return true;
}

void TerminalEmulator::sendBytes(const char* bytes, size_t length)
{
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
