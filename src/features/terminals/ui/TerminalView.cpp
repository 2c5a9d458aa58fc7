/*
 * Shows a terminal emulator's grid in a widget and turns key, mouse and input method events into
 * calls on that emulator. bindSession takes the emulator from the surface and listens for content
 * changes, which lead to a repaint held back by one timer and to screen reader announcements held
 * back by another. The selection is kept in emulator rows, where negative rows lie in the
 * scrollback; painting, hit testing and the readable text convert to screen lines through
 * m_scrollOffset. The accessible interface answers from readableScreen, which is cached until the
 * content or the scroll offset changes.
 */
#include "features/terminals/ui/TerminalView.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "features/terminals/TerminalEmulator.h"
#include "features/terminals/TerminalSurfaceStore.h"
#include "features/terminals/TerminalTextChanges.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>
#include <mutex>
#include <tuple>
#include <vterm_keycodes.h>

namespace zelmor {

namespace {

// Modifiers other than Shift, Alt and Ctrl are dropped, as they have no bit here.
int vtermModifiersOf(Qt::KeyboardModifiers modifiers)
{
    int out = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        out |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        out |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        out |= VTERM_MOD_CTRL;
    return out;
}

// Keys that have a code of their own in libvterm. An empty result sends keyPressEvent on to treat
// the key as a control character or as text.
std::optional<int> vtermKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Return:
        return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
        return VTERM_KEY_KP_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    // Qt numbers the function keys in sequence, so F5 becomes F5 - F1 + 1 = function 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1);
    return std::nullopt;
}

// Where a reader finds the cursor in the readable text: at its end while the
// cursor is scrolled out of view.
int readableCursor(const TerminalView::ReadableScreen& screen)
{
    return screen.cursorOffset >= 0 ? screen.cursorOffset : int(screen.text.size());
}

// The view as a terminal for screen readers: named by its session's title,
// with the lines on screen as its value and as its text, which a reader
// walks by line, word or character and where it finds the cursor.
class TerminalViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalViewAccessible(TerminalView* view)
        : QAccessibleWidget(view, QAccessible::Terminal)
    { }

    // The cast to the text interface is needed before the pointer turns into void*: with two base
    // classes that part of the object has its own address, and the caller casts the result
    // straight back to it.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->screenText();
        return QAccessibleWidget::text(t);
    }

    // ---- text ----
    QString text(int startOffset, int endOffset) const override
    {
        const QString text = view()->readableScreen().text;
        // Offsets come from outside and may lie beyond the text. Start is clamped first, so that
        // the second range is valid: with 10 characters, 8 to 20 reads 8 to 10, and 5 to 2 reads
        // nothing.
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, text.size());
        const qsizetype end = std::clamp<qsizetype>(endOffset, start, text.size());
        return text.mid(start, end - start);
    }
    int characterCount() const override { return int(view()->readableScreen().text.size()); }
    int cursorPosition() const override { return readableCursor(view()->readableScreen()); }
    // The cursor belongs to the program in the terminal.
    void setCursorPosition(int) override { }
    QRect characterRect(int offset) const override
    {
        // Accessibility works in screen coordinates and the view in its own, so the rectangle is
        // mapped out here and offsetAtPoint maps points back in. A null rectangle is passed on
        // unmapped, or it would gain a position.
        const QRect local = view()->readableCharacterRect(view()->readableScreen(), offset);
        return local.isNull() ? QRect() : QRect(view()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return view()->readableOffsetAt(view()->readableScreen(), view()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override { }
    // One run of plain text.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // ---- selection: the view's one selection ----
    int selectionCount() const override { return view()->readableSelection(view()->readableScreen()) ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        // Both outputs are written even when there is no such selection; they are then 0 and 0.
        const auto selected = view()->readableSelection(view()->readableScreen());
        *startOffset = selectionIndex == 0 && selected ? selected->first : 0;
        *endOffset = selectionIndex == 0 && selected ? selected->second : 0;
    }
    // The view holds a single selection, so adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override
    {
        view()->selectReadable(view()->readableScreen(), startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        // An empty range is how selectReadable is told to clear the selection.
        if (selectionIndex == 0)
            view()->selectReadable(view()->readableScreen(), 0, 0);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            view()->selectReadable(view()->readableScreen(), startOffset, endOffset);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

private:
    TerminalView* view() const { return static_cast<TerminalView*>(widget()); }
};

// Qt asks the installed factories for an interface by class name. Returning null leaves the object
// to the others, and the name must match the class with its namespace for the static_cast to hold.
QAccessibleInterface* terminalViewAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::TerminalView") && object && object->isWidgetType())
        return new TerminalViewAccessible(static_cast<TerminalView*>(object));
    return nullptr;
}

} // namespace

TerminalView::TerminalView(TerminalSurfaceStore* surface, QWidget* parent)
    : QWidget(parent)
    , m_surface(surface)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt then does not clear the background first, so paintEvent has to cover the whole rectangle
    // itself, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive just while a button is held, so mouseMoveEvent deals
    // with drags and not with hovering.
    setMouseTracking(false);
    setCursor(Qt::IBeamCursor);
    // The factory list belongs to the process, so one installation serves the views created later
    // too.
    static std::once_flag accessibility;
    std::call_once(accessibility, [] { QAccessible::installFactory(terminalViewAccessibleFactory); });
    setAccessibleName(QStringLiteral("Terminal"));
    setAccessibleDescription(QStringLiteral("Tab goes to the shell; Ctrl+Tab and Ctrl+Shift+Tab leave the terminal"));
    setObjectName(QStringLiteral("terminalSurface"));
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The configured size is in the points of the app's design, which the
    // app draws one to one in pixels (as its own fonts are): a point size
    // would come out a third larger than the text around it at 96 dpi.
    m_font.setPixelSize(std::max(1, int(std::lround(ZelmorFonts::scaled(terminalBaseMetrics().fontSize)))));
    m_font.setStyleHint(QFont::Monospace);
    const QFontMetricsF metrics(m_font);
    // The unit for layout, hit testing and painting. The width keeps its fraction, so that a run
    // of text drawn in one call stays on the grid; the height is rounded up so that lines do not
    // overlap.
    m_cellSize = QSizeF(metrics.horizontalAdvance(QLatin1Char('M')), std::ceil(metrics.lineSpacing()));

    m_frameTimer.setInterval(frameIntervalMs);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // Clearing the flag as it is read lets output that arrives after this start a new frame.
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_dirty, false))
            update();
    });
    m_announceTimer.setInterval(announceIntervalMs);
    m_announceTimer.setSingleShot(true);
    connect(&m_announceTimer, &QTimer::timeout, this, &TerminalView::announceChanges);

    m_dark = ZelmorAppearance::shared().isDark();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this](Appearance appearance) {
        if (m_followsAppearance) {
            m_dark = appearance == Appearance::dark;
            applyTheme();
        }
    });
    // When the surface swaps its emulator the new one has not been given this view's size, so it
    // is measured right after binding.
    if (m_surface)
        connect(m_surface, &TerminalSurfaceStore::sessionReplaced, this, [this] {
            bindSession();
            measure();
        });
    bindSession();
}

TerminalView::~TerminalView() = default;

// Null while there is no surface or the surface has no session, so callers test it.
TerminalEmulator* TerminalView::session() const
{
    return m_boundSession.data();
}

// Moves the view to the surface's current emulator. Cached text, selection and scroll offset
// describe rows of the old one and are dropped before the new one is connected.
void TerminalView::bindSession()
{
    // Without this a replaced emulator that lives on would keep triggering repaints and
    // announcements here.
    if (m_boundSession)
        disconnect(m_boundSession, nullptr, this, nullptr);
    m_boundSession = m_surface ? m_surface->session() : nullptr;
    m_readable.reset();
    m_screenText.reset();
    m_selectionAnchor.reset();
    m_selectionEnd.reset();
    m_scrollOffset = 0;
    if (!m_boundSession)
        return;
    connect(m_boundSession, &TerminalEmulator::contentChanged, this, &TerminalView::scheduleRepaint);
    connect(m_boundSession, &TerminalEmulator::contentChanged, this, &TerminalView::scheduleAnnouncement);
    applyTheme();
    // The new screen differs from what was last announced, so the difference is read out even if
    // the emulator stays quiet.
    scheduleAnnouncement();
}

// The emulator needs the theme as well as the view, since paintEvent draws with the colours its
// cells carry. The update covers the parts painted from the theme directly, such as the padding.
void TerminalView::applyTheme()
{
    if (TerminalEmulator* emulator = session())
        emulator->setTheme(m_dark ? m_surface->darkTheme() : m_surface->lightTheme());
    update();
}

// Choosing an appearance here ends the following of the app's: later appearance changes leave
// m_dark as it was set.
void TerminalView::setDark(bool dark)
{
    m_followsAppearance = false;
    m_dark = dark;
    applyTheme();
}

void TerminalView::scheduleRepaint()
{
    // At most one repaint a frame, however much output arrives.
    m_dirty = true;
    // A running timer is left alone rather than restarted; restarting it on each change would put
    // the repaint off for as long as output kept coming. The interval is asked for anew, as the
    // window may have moved to another screen.
    if (!m_frameTimer.isActive())
        m_frameTimer.start(frameInterval());
}

void TerminalView::scheduleAnnouncement()
{
    // Nobody listens: nothing to read back.
    if (!QAccessible::isActive() || !isVisible())
        return;
    // As with repaints, the timer is not restarted, so steady output is announced in batches
    // instead of being held until it pauses.
    if (!m_announceTimer.isActive())
        m_announceTimer.start();
}

// Takes the current screen as already announced, without sending events. The pending timer is
// stopped because its changes are part of this new baseline.
void TerminalView::resetAnnounced()
{
    m_announceTimer.stop();
    if (!QAccessible::isActive())
        return;
    const ReadableScreen screen = readableScreen();
    m_announcedText = screen.text;
    m_announcedCursor = readableCursor(screen);
}

// Compares the screen with the last announced text and sends one event per difference, then one
// for the cursor if it moved. Text that came and went between two runs is not reported.
void TerminalView::announceChanges()
{
    // Checked again because the view may have been hidden, or the reader closed, while the timer
    // ran.
    if (!QAccessible::isActive() || !isVisible())
        return;
    const ReadableScreen screen = readableScreen();
    const int cursor = readableCursor(screen);
    const QList<TerminalTextChange> changes = terminalTextChanges(m_announcedText, screen.text);
    // Stored before the events go out, so that the baseline already matches the text a reader gets
    // if it queries the view in reply.
    m_announcedText = screen.text;
    for (const TerminalTextChange& change : changes) {
        if (change.removed.isEmpty()) {
            QAccessibleTextInsertEvent event(this, change.position, change.inserted);
            QAccessible::updateAccessibility(&event);
        } else if (change.inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, change.position, change.removed);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(this, change.position, change.removed, change.inserted);
            QAccessible::updateAccessibility(&event);
        }
    }
    // The exchange stores the new position and yields the old one for the comparison. It follows
    // the text events, since the offset counts in the new text.
    if (cursor != std::exchange(m_announcedCursor, cursor)) {
        QAccessibleTextCursorEvent event(this, cursor);
        QAccessible::updateAccessibility(&event);
    }
}

// Milliseconds per frame, rounded up so as not to run ahead of the display: 60 Hz gives 17 and 144
// Hz gives 7. With no screen or a rate below 1 the fixed interval stands in.
int TerminalView::frameInterval() const
{
    const QScreen* display = screen();
    const qreal rate = display ? display->refreshRate() : 0;
    if (rate < 1)
        return frameIntervalMs;
    return std::max(1, int(std::ceil(1000.0 / rate)));
}

// Room for 80 columns by 24 rows, plus the padding on both sides.
QSize TerminalView::sizeHint() const
{
    const TerminalBaseMetrics& base = terminalBaseMetrics();
    return QSize(int(m_cellSize.width() * 80) + 2 * base.paddingX, int(m_cellSize.height() * 24) + 2 * base.paddingY);
}

// Tells the emulator how many whole cells fit and how large they are. It runs on resize, on show
// and after a session swap, and does nothing while the view is hidden or has no area.
void TerminalView::measure()
{
    TerminalEmulator* emulator = session();
    // A hidden view's size is not the one it will show at: the grid, and the
    // width the first output is written at, wait for it to be shown.
    if (!emulator || !isVisible() || width() <= 0 || height() <= 0)
        return;
    const TerminalBaseMetrics& base = terminalBaseMetrics();
    // The emulator keeps a grid of its own least size; the size measured goes on as it is.
    const int columns = std::max(0, int((width() - 2 * base.paddingX) / m_cellSize.width()));
    const int rows = std::max(0, int((height() - 2 * base.paddingY) / m_cellSize.height()));
    TerminalViewport viewport;
    // The cap of 500 also keeps the value within 16 bits. With cells 8 wide and a padding of 8, a
    // view 816 wide has (816 - 16) / 8 = 100 columns.
    viewport.columns = quint16(std::min(columns, 500));
    viewport.rows = quint16(std::min(rows, 500));
    // Pixel sizes are reported in device pixels: at a ratio of 1.5 a view 800 wide reports 1200.
    // The column and row counts do not depend on the ratio.
    const qreal ratio = devicePixelRatioF();
    viewport.widthPixels = quint32(width() * ratio);
    viewport.heightPixels = quint32(height() * ratio);
    viewport.cellWidthPixels = quint32(m_cellSize.width() * ratio);
    viewport.cellHeightPixels = quint32(m_cellSize.height() * ratio);
    emulator->measure(viewport);
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    measure();
}

void TerminalView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What was on screen while hidden is read as it stands, not as news.
    resetAnnounced();
    // A view just added to a layout is shown before the layout has placed
    // it: its layouts run now, from the window down, so that the first
    // measurement is of the size it shows at.
    QList<QWidget*> ancestors;
    // Prepending puts the window first, because each layout sizes its children and an inner one
    // can place its own just after that. The walk ends at the window, as widgets beyond it do not
    // lay this one out.
    for (QWidget* at = parentWidget(); at; at = at->isWindow() ? nullptr : at->parentWidget())
        ancestors.prepend(at);
    for (QWidget* ancestor : std::as_const(ancestors)) {
        if (QLayout* layout = ancestor->layout())
            layout->activate();
    }
    measure();
    if (m_surface)
        detachTask(m_surface->waitForVisibleText(std::chrono::milliseconds(2000)));
}

// Turns a point in the view into an emulator cell. Points in the padding or outside the view are
// clamped to the nearest edge cell, so a drag may leave the widget. Without an emulator the grid
// counts as one cell.
TerminalView::CellPosition TerminalView::cellAt(const QPointF& point) const
{
    const TerminalBaseMetrics& base = terminalBaseMetrics();
    const TerminalEmulator* emulator = session();
    const int rows = emulator ? emulator->rows() : 1;
    const int columns = emulator ? emulator->columns() : 1;
    const int row = std::clamp(int((point.y() - base.paddingY) / m_cellSize.height()), 0, rows - 1);
    const int column = std::clamp(int((point.x() - base.paddingX) / m_cellSize.width()), 0, columns - 1);
    // Screen row 0 scrolled back by 3 is emulator row -3. Storing that row rather than the screen
    // line keeps a selection on its text while the view scrolls.
    return { row - m_scrollOffset, column };
}

// Tests a cell against a selection that runs in reading order, with both end cells included. Equal
// ends mean that nothing is selected.
bool TerminalView::isSelected(int row, int column) const
{
    if (!m_selectionAnchor || !m_selectionEnd || *m_selectionAnchor == *m_selectionEnd)
        return false;
    CellPosition first = *m_selectionAnchor;
    CellPosition last = *m_selectionEnd;
    // A drag may run backwards. From row 2, column 5 to row 1, column 3 the ends are swapped, and
    // the selection covers row 1 from column 3 on and row 2 up to column 5.
    if (std::tie(last.row, last.column) < std::tie(first.row, first.column))
        std::swap(first, last);
    if (row < first.row || row > last.row)
        return false;
    if (row == first.row && column < first.column)
        return false;
    if (row == last.row && column > last.column)
        return false;
    return true;
}

QString TerminalView::screenText() const
{
    const TerminalEmulator* emulator = session();
    if (!emulator)
        return {};
    // Read again just when the emulator or its content revision has changed, since readers may ask
    // for the value often. A missing text is cached as an empty one.
    if (!m_screenText || m_screenText->session != emulator || m_screenText->revision != emulator->contentRevision())
        m_screenText
            = ScreenTextCache { emulator, emulator->contentRevision(), emulator->visibleText().value_or(QString()) };
    return m_screenText->text;
}

QString TerminalView::selectedText() const
{
    const TerminalEmulator* emulator = session();
    if (!emulator || !m_selectionAnchor || !m_selectionEnd || *m_selectionAnchor == *m_selectionEnd)
        return {};
    CellPosition first = *m_selectionAnchor;
    CellPosition last = *m_selectionEnd;
    if (std::tie(last.row, last.column) < std::tie(first.row, first.column))
        std::swap(first, last);
    // The range may start at a negative row when the selection reaches into the scrollback.
    return emulator->textOfRange(first.row, first.column, last.row, last.column);
}

// Builds the text a screen reader walks, along with two maps: where each line starts in it, and
// for each character of a line the column of its cell. Offsets and cells are converted through
// these maps, so text and maps must be trimmed together.
TerminalView::ReadableScreen TerminalView::readableScreen() const
{
    const TerminalEmulator* emulator = session();
    if (!emulator)
        return {};
    // Read once per change of the screen: announcements and every query of
    // a reader in between answer from the same reading.
    if (m_readable && m_readable->session == emulator && m_readable->revision == emulator->contentRevision()
        && m_readable->scrollOffset == m_scrollOffset)
        return m_readable->screen;
    ReadableScreen out;
    const int rows = emulator->rows();
    const int cursorLine = emulator->cursorRow() + m_scrollOffset;
    int lastLine = cursorLine < rows ? cursorLine : -1;
    out.lineStarts.reserve(rows);
    out.columns.reserve(rows);
    // Once for the whole screen: a reserve per row would grow the text to
    // the exact size each time and copy it once per row.
    out.text.reserve(qsizetype(rows) * (emulator->columns() + 1));
    for (int line = 0; line < rows; ++line) {
        const qsizetype start = out.text.size();
        QList<int> at;
        // Appends the row's characters to the text and one column per character to the list.
        // Subtracting the scroll offset reads the line on screen, which may be in the scrollback.
        emulator->readRow(line - m_scrollOffset, out.text, at);
        qsizetype kept = out.text.size() - start;
        // Blank cells that pad the row to its full width are cut, or a reader would speak or step
        // through them.
        while (kept > 0 && out.text.at(start + kept - 1) == u' ')
            --kept;
        if (kept > 0)
            lastLine = line;
        // On the cursor's line the blanks before the cursor are kept. For a prompt "$ " with the
        // cursor in column 2, trimming leaves one character, and column 1 < 2 brings the space
        // back, so the cursor lands at offset 2 of that line.
        if (line == cursorLine) {
            while (kept < at.size() && at.at(kept) < emulator->cursorColumn())
                ++kept;
        }
        out.text.truncate(start + kept);
        at.resize(kept);
        out.lineStarts.append(int(start));
        out.columns.append(std::move(at));
        // The line break has no entry in the columns, so the next line starts one past this line's
        // character count.
        out.text.append(u'\n');
    }
    // Down to the last line with text or the cursor.
    const qsizetype end = lastLine >= 0 ? out.lineStarts.at(lastLine) + out.columns.at(lastLine).size() : 0;
    out.text.truncate(end);
    out.lineStarts.resize(lastLine + 1);
    out.columns.resize(lastLine + 1);
    if (cursorLine < rows && cursorLine <= lastLine)
        out.cursorOffset = readableOffsetOf(out, CellPosition { emulator->cursorRow(), emulator->cursorColumn() });
    // The scroll offset is part of the key because scrolling changes the lines shown while the
    // content revision stays the same.
    m_readable = ReadableCache { emulator, emulator->contentRevision(), m_scrollOffset, out };
    return out;
}

// Finds the first character at or after the cell's column, which relies on the columns being in
// ascending order. A cell right of the text gives the end of its line; rows above or below the
// text give its start or its end.
int TerminalView::readableOffsetOf(const ReadableScreen& screen, CellPosition cell) const
{
    const int line = cell.row + m_scrollOffset;
    if (line < 0)
        return 0;
    if (line >= screen.lineStarts.size())
        return int(screen.text.size());
    const QList<int>& at = screen.columns.at(line);
    const auto before = std::lower_bound(at.begin(), at.end(), cell.column);
    return screen.lineStarts.at(line) + int(before - at.begin());
}

TerminalView::CellPosition TerminalView::readableCell(const ReadableScreen& screen, int offset) const
{
    if (screen.lineStarts.isEmpty())
        return { -m_scrollOffset, 0 };
    const auto next = std::upper_bound(screen.lineStarts.begin(), screen.lineStarts.end(), offset);
    const int line = std::max(0, int(next - screen.lineStarts.begin()) - 1);
    const QList<int>& at = screen.columns.at(line);
    const int index = std::max(0, offset - screen.lineStarts.at(line));
    // An offset on the line break has no column of its own and counts as the cell after the last
    // character: offset 3 in that text gives column 3. An empty line gives column 0.
    const int column = index < at.size() ? at.at(index) : (at.isEmpty() ? 0 : at.back() + 1);
    return { line - m_scrollOffset, column };
}

QRect TerminalView::readableCharacterRect(const ReadableScreen& screen, int offset) const
{
    // The end of the text is a valid cursor position but has no character, so it has no rectangle
    // either.
    if (offset < 0 || offset >= screen.text.size())
        return {};
    const CellPosition cell = readableCell(screen, offset);
    const TerminalBaseMetrics& base = terminalBaseMetrics();
    // The scroll offset is added back to turn the emulator row into a line on screen.
    return QRectF(base.paddingX + cell.column * m_cellSize.width(),
        base.paddingY + (cell.row + m_scrollOffset) * m_cellSize.height(), m_cellSize.width(), m_cellSize.height())
        .toRect();
}

int TerminalView::readableOffsetAt(const ReadableScreen& screen, const QPoint& point) const
{
    return readableOffsetOf(screen, cellAt(point));
}

// The selection includes its last cell while a text range ends before its end offset, hence the
// column + 1: cells 2 to 4 of the first line "abcdef" become offsets 2 and 5.
std::optional<std::pair<int, int>> TerminalView::readableSelection(const ReadableScreen& screen) const
{
    if (!m_selectionAnchor || !m_selectionEnd || *m_selectionAnchor == *m_selectionEnd)
        return std::nullopt;
    CellPosition first = *m_selectionAnchor;
    CellPosition last = *m_selectionEnd;
    if (std::tie(last.row, last.column) < std::tie(first.row, first.column))
        std::swap(first, last);
    return std::pair { readableOffsetOf(screen, first),
        readableOffsetOf(screen, CellPosition { last.row, last.column + 1 }) };
}

void TerminalView::selectReadable(const ReadableScreen& screen, int start, int end)
{
    if (end <= start) {
        m_selectionAnchor.reset();
        m_selectionEnd.reset();
    } else {
        m_selectionAnchor = readableCell(screen, start);
        // The last selected character is the one before the end offset, so offsets 2 and 5 select
        // cells 2 to 4 and match what readableSelection returns.
        m_selectionEnd = readableCell(screen, end - 1);
    }
    update();
}

// The clipboard keeps its content when nothing is selected.
void TerminalView::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TerminalView::pasteClipboard()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (TerminalEmulator* emulator = session(); emulator && !text.isEmpty())
        emulator->paste(text);
}

// The offset counts lines back from the live screen, with 0 at the bottom and the length of the
// scrollback as its limit. On the alternate screen the limit is 0, so the view returns to the live
// screen.
void TerminalView::setScrollOffset(int lines)
{
    const TerminalEmulator* emulator = session();
    const int limit = emulator && !emulator->altScreen() ? emulator->scrollbackLines() : 0;
    const int clamped = std::clamp(lines, 0, limit);
    if (clamped == m_scrollOffset)
        return;
    m_scrollOffset = clamped;
    update();
    // Scrolling changes the visible text without a content signal from the emulator, so the
    // announcement is requested here.
    scheduleAnnouncement();
}

// Paints in layers: the background over the whole widget, the cells row by row, the cursor, text
// being composed, and the focus edge last so that nothing covers it.
void TerminalView::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    TerminalEmulator* emulator = session();
    // Without a surface a default theme is used; the reference keeps that temporary alive until
    // the end of the function.
    const TerminalTheme& theme
        = m_surface ? (m_dark ? m_surface->darkTheme() : m_surface->lightTheme()) : TerminalTheme {};
    painter.fillRect(rect(), theme.background);
    if (!emulator) {
        paintFocusEdge(painter);
        return;
    }
    const TerminalBaseMetrics& base = terminalBaseMetrics();
    const qreal cellWidth = m_cellSize.width();
    const qreal cellHeight = m_cellSize.height();
    const QFontMetricsF metrics(m_font);
    // The baseline within a cell. Half of what rounding added to the height goes above the text: a
    // line spacing of 17.4 in a cell of 18 moves it down by 0.3.
    const qreal ascent = metrics.ascent() + (cellHeight - metrics.lineSpacing()) / 2;
    QFont bold = m_font;
    bold.setBold(true);
    QFont italic = m_font;
    italic.setItalic(true);
    QFont boldItalic = bold;
    boldItalic.setItalic(true);

    const int rows = emulator->rows();
    const int columns = emulator->columns();
    for (int screenRow = 0; screenRow < rows; ++screenRow) {
        const int row = screenRow - m_scrollOffset;
        const qreal top = base.paddingY + screenRow * cellHeight;
        int column = 0;
        while (column < columns) {
            const TerminalCell first = emulator->cell(row, column);
            const bool selected = isSelected(row, column);
            // One run: cells of one look, drawn with one call.
            QString text = first.text.isEmpty() ? QStringLiteral(" ") : first.text;
            // A width below 1 counts as 1, which keeps the loop moving forward.
            int end = column + std::max(first.width, 1);
            while (end < columns) {
                const TerminalCell next = emulator->cell(row, end);
                // Besides a change of look, a wide cell ends a run and is drawn by itself: its
                // glyph need not be exactly two cells wide, and text after it in the same call
                // would slip off the grid.
                if (next.foreground != first.foreground || next.background != first.background
                    || next.bold != first.bold || next.italic != first.italic || next.underline != first.underline
                    || next.strike != first.strike || isSelected(row, end) != selected || next.width > 1
                    || first.width > 1)
                    break;
                text += next.text.isEmpty() ? QStringLiteral(" ") : next.text;
                end += std::max(next.width, 1);
            }
            const QRectF cells(base.paddingX + column * cellWidth, top, (end - column) * cellWidth, cellHeight);
            QColor background = first.background;
            QColor foreground = first.foreground;
            // Selected cells give up their own colours for the theme's pair, so text stays apart
            // from the selection background whatever colours the program chose.
            if (selected) {
                background = theme.selectionBackground;
                foreground = theme.foreground;
            }
            // Cells with the default background already have it from the first fill.
            if (selected || !first.defaultBackground)
                painter.fillRect(cells, background);
            if (!text.trimmed().isEmpty()) {
                painter.setFont(first.bold ? (first.italic ? boldItalic : bold) : (first.italic ? italic : m_font));
                painter.setPen(foreground);
                painter.drawText(QPointF(cells.left(), top + ascent), text);
                if (first.underline)
                    painter.drawLine(QPointF(cells.left(), top + ascent + 2), QPointF(cells.right(), top + ascent + 2));
                if (first.strike)
                    painter.drawLine(
                        QPointF(cells.left(), top + cellHeight / 2), QPointF(cells.right(), top + cellHeight / 2));
            }
            column = end;
        }
    }
    // The cursor belongs to the live screen, so it is left out while the view is scrolled back. It
    // is a bar 2 wide with the focus and the outline of a cell without it.
    if (emulator->cursorVisible() && m_scrollOffset == 0) {
        const QRectF cursor(base.paddingX + emulator->cursorColumn() * cellWidth,
            base.paddingY + emulator->cursorRow() * cellHeight, hasFocus() ? 2.0 : cellWidth, cellHeight);
        if (hasFocus()) {
            painter.fillRect(cursor, theme.foreground);
        } else {
            painter.setPen(theme.foreground);
            painter.drawRect(cursor.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    // Text still being composed has not reached the emulator; it is drawn over the cells from the
    // cursor on, underlined, and goes away when the input method commits or clears it.
    if (!m_preedit.isEmpty()) {
        const QPointF at(base.paddingX + emulator->cursorColumn() * cellWidth,
            base.paddingY + emulator->cursorRow() * cellHeight + ascent);
        painter.setFont(m_font);
        painter.setPen(theme.foreground);
        painter.drawText(at, m_preedit);
        painter.drawLine(at + QPointF(0, 2), at + QPointF(metrics.horizontalAdvance(m_preedit), 2));
    }
    paintFocusEdge(painter);
}

void TerminalView::paintFocusEdge(QPainter& painter) const
{
    if (!hasFocus())
        return;
    // Keys typed here run in a shell, so the terminal shows that it holds
    // them however the focus came: the accent edge the focus ring draws, 2
    // points wide and inside its bounds, plain against the terminal's
    // background in either appearance.
    const QColor ring = ZelmorPalette::accent().resolve(m_dark ? Appearance::dark : Appearance::light);
    // A pen is centred on its path, so insetting by half its width keeps the whole edge inside the
    // widget.
    const qreal half = ZelmorFocusRing::ringWidth / 2;
    QPen pen(ring, ZelmorFocusRing::ringWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

// Tries the view's own shortcuts first, then keys with a libvterm code, then control characters,
// then plain text. What none of them takes goes to the base class.
void TerminalView::keyPressEvent(QKeyEvent* event)
{
    TerminalEmulator* emulator = session();
    if (!emulator) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Keys on the number pad carry an extra modifier that would make the exact comparisons below
    // fail.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_C) {
            copySelection();
            return;
        }
        if (event->key() == Qt::Key_V) {
            pasteClipboard();
            return;
        }
    }
    if (modifiers == Qt::ShiftModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // A page is one row less than the screen, so one line stays in sight: 24 rows scroll by
        // 23.
        const int page = std::max(1, emulator->rows() - 1);
        setScrollOffset(m_scrollOffset + (event->key() == Qt::Key_PageUp ? page : -page));
        return;
    }
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        // Ctrl+Tab leaves the terminal; a plain Tab belongs to the shell.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return;
    }
    // Input goes to the live screen, so the view returns there first. Paging has to return before
    // this line, or it would undo its own scrolling.
    setScrollOffset(0);
    int vtermModifiers = vtermModifiersOf(modifiers);
    // Shift+Tab can arrive as a key of its own, which vtermKeyOf maps to plain Tab, so the Shift
    // is put back for the program to tell them apart.
    if (event->key() == Qt::Key_Backtab)
        vtermModifiers |= VTERM_MOD_SHIFT;
    if (const std::optional<int> key = vtermKeyOf(event->key())) {
        emulator->sendKey(*key, vtermModifiers);
        return;
    }
    // With Ctrl held the event's text is a control character or empty and would fail the printable
    // test below, so the character is taken from the key code.
    if (modifiers & Qt::ControlModifier) {
        // Ctrl with a letter or one of @[\]^_: the control character.
        const int key = event->key();
        if ((key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_BracketLeft || key == Qt::Key_Backslash
            || key == Qt::Key_BracketRight || key == Qt::Key_Space) {
            // Qt's letter key codes are the capitals. Ctrl+C arrives as C and is sent as c with
            // the Ctrl modifier; a held Shift travels in the modifiers.
            const char32_t base = key == Qt::Key_Space ? U' ' : char32_t(QChar(key).toLower().unicode());
            emulator->sendCharacter(base, vtermModifiers);
            return;
        }
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        // Shift has already shaped the text, as in A for Shift+a, so sending it too would apply it
        // twice. Alt stays, since programs read it as a separate modifier.
        const int textModifiers = vtermModifiers & ~VTERM_MOD_SHIFT;
        for (const char32_t character : text.toUcs4())
            emulator->sendCharacter(character, textModifiers);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    // Tab belongs to the shell; Ctrl+Tab still leaves (handled by the window).
    return false;
}

// Committed text goes to the emulator, while the preedit is just kept for painting. One event can
// carry both, and an empty preedit clears the old one.
void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        if (TerminalEmulator* emulator = session())
            emulator->sendText(event->commitString());
    }
    m_preedit = event->preeditString();
    update();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods place their candidate window by this rectangle, so it has to follow the
    // terminal's cursor cell.
    if (query == Qt::ImCursorRectangle) {
        const TerminalEmulator* emulator = session();
        const TerminalBaseMetrics& base = terminalBaseMetrics();
        if (emulator)
            return QRectF(base.paddingX + emulator->cursorColumn() * m_cellSize.width(),
                base.paddingY + emulator->cursorRow() * m_cellSize.height(), m_cellSize.width(), m_cellSize.height())
                .toRect();
    }
    if (query == Qt::ImFont)
        return m_font;
    return QWidget::inputMethodQuery(query);
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    TerminalEmulator* emulator = session();
    // A program that asked for mouse events gets the click; holding Shift keeps it for selecting
    // text in the view.
    if (emulator && emulator->mouseReporting() && !(event->modifiers() & Qt::ShiftModifier)) {
        const CellPosition cell = cellAt(event->position());
        emulator->mouseMove(cell.row, cell.column, vtermModifiersOf(event->modifiers()));
        // Left is 1, middle is 2 and other buttons count as 3; mouseReleaseEvent uses the same
        // numbers so that press and release match.
        const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
        emulator->mouseButton(button, true, vtermModifiersOf(event->modifiers()));
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_selectionAnchor = cellAt(event->position());
        // Equal ends count as no selection, so a plain click clears the previous one until the
        // pointer moves to another cell.
        m_selectionEnd = m_selectionAnchor;
        m_selecting = true;
        update();
    } else if (event->button() == Qt::MiddleButton) {
        pasteClipboard();
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    TerminalEmulator* emulator = session();
    // A selection in progress comes first, so a drag begun with Shift goes on selecting even if
    // Shift is let go before the button.
    if (emulator && emulator->mouseReporting() && !m_selecting) {
        const CellPosition cell = cellAt(event->position());
        emulator->mouseMove(cell.row + m_scrollOffset, cell.column, vtermModifiersOf(event->modifiers()));
        return;
    }
    if (m_selecting) {
        m_selectionEnd = cellAt(event->position());
        update();
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    TerminalEmulator* emulator = session();
    if (emulator && emulator->mouseReporting() && !m_selecting) {
        const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
        emulator->mouseButton(button, false, vtermModifiersOf(event->modifiers()));
        return;
    }
    if (m_selecting) {
        m_selectionEnd = cellAt(event->position());
        m_selecting = false;
        const QString text = selectedText();
        // On platforms with a separate selection clipboard, finished drags are copied there,
        // leaving the ordinary clipboard alone. An empty selection does not overwrite it.
        if (!text.isEmpty() && QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
        update();
    }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    TerminalEmulator* emulator = session();
    if (!emulator || event->button() != Qt::LeftButton)
        return;
    // A word: the run of non-blank cells around the click.
    const CellPosition at = cellAt(event->position());
    // Blank means whitespace or an empty cell, so punctuation belongs to the word: in "ls foo.txt"
    // a double click on column 5 selects columns 3 to 9.
    auto blank = [&](int column) { return emulator->cell(at.row, column).text.trimmed().isEmpty(); };
    if (blank(at.column))
        return;
    int first = at.column;
    int last = at.column;
    while (first > 0 && !blank(first - 1))
        --first;
    while (last + 1 < emulator->columns() && !blank(last + 1))
        ++last;
    m_selectionAnchor = CellPosition { at.row, first };
    m_selectionEnd = CellPosition { at.row, last };
    // While this is false, the release that ends the double click does not pull the selection's
    // end back to the clicked cell.
    m_selecting = false;
    update();
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    // One notch of a common mouse wheel reports 120, which gives 3 lines. Turning it away from the
    // user is positive, which scrolls back or sends Up.
    const int lines = event->angleDelta().y() / 40;
    TerminalEmulator* emulator = session();
    if (emulator && emulator->altScreen()) {
        // Full-screen programs get arrow keys.
        for (int step = 0; step < std::abs(lines); ++step)
            emulator->sendKey(lines > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        return;
    }
    setScrollOffset(m_scrollOffset + lines);
    event->accept();
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The cursor's shape and the focus edge depend on the focus, so gaining it needs a repaint,
    // and so does losing it below.
    update();
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace zelmor
