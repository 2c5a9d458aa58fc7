#pragma once

#include "features/terminals/TerminalOutputGuard.h"
#include "features/terminals/TerminalSessionRelay.h"
#include "features/terminals/TerminalSurfaceTheme.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct VTerm;
struct VTermState;

namespace zelmor {

class TerminalScreenBuffer;

// One cell of the screen or the scrollback, as the view paints it.
struct TerminalCell {
    QString text; // empty for a blank cell and for the right half of a wide character
    QColor foreground;
    QColor background;
    bool defaultBackground = true;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool reverse = false;
    int width = 1;
};

// The in-memory terminal session behind a surface: a libvterm emulator with
// no local process. The client writes the remote output into it; the bytes
// it wants to send (keystrokes, pastes, replies to queries) and the grid
// sizes its view measures go out through the relay. Lives on the GUI thread.
class TerminalEmulator final : public QObject {
    Q_OBJECT
public:
    // Scrollback lines kept above the screen.
    static constexpr int scrollbackLimit = 10'000;
    // The smallest grid, in cells each way: libvterm 0.1 moves memory by
    // negative sizes on a grid of one row or one column.
    static constexpr quint16 minimumGridSize = 2;

    explicit TerminalEmulator(std::shared_ptr<TerminalSessionRelay> relay, QObject* parent = nullptr);
    ~TerminalEmulator() override;

    // ---- output side ----
    // Writes output bytes; discarded while no view has measured the session.
    void write(const QByteArray& bytes);
    // Reports the end of the remote process; discarded while no view has measured the session.
    void reportProcessEnd(quint32 code, quint64 runtimeMilliseconds);
    // The text on screen, rows joined by "\n" without trailing blanks; none
    // while no view has measured the session.
    std::optional<QString> visibleText() const;
    bool hasSurface() const { return m_hasSurface; }
    std::optional<QPair<quint32, quint64>> processEnd() const { return m_processEnd; }

    // ---- view side ----
    // The view's measured grid: resizes the emulator, at least
    // `minimumGridSize` each way, and reports the size measured through the relay.
    void measure(const TerminalViewport& viewport);
    void setTheme(const TerminalTheme& theme);
    const TerminalTheme& theme() const { return m_theme; }
    // Input, encoded by libvterm for the modes the remote program set.
    void sendKey(int vtermKey, int vtermModifiers);
    void sendCharacter(char32_t character, int vtermModifiers);
    void sendText(const QString& text);
    // Pasted text, bracketed when the program asked for it; escape
    // characters (ESC and the C1 controls) are left out.
    void paste(const QString& text);
    // Mouse reports, when the remote program asked for them; row and column in cells.
    void mouseMove(int row, int column, int vtermModifiers);
    void mouseButton(int button, bool pressed, int vtermModifiers);
    bool mouseReporting() const { return m_mouseMode != 0; }

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    // Row 0 is the top of the screen; negative rows reach into the
    // scrollback (-1 is the newest line above the screen).
    TerminalCell cell(int row, int column) const;
    int scrollbackLines() const;
    // The text of a row span, trailing blanks cut per row.
    QString textOfRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const;
    // Appends the text of a whole row (rows as for `cell`) to `text`: each
    // cell's characters, a space for a blank cell, a wide character once for
    // its two cells. `columns` gets the column of each UTF-16 unit appended.
    // The caller reserves room for all the rows it reads.
    void readRow(int row, QString& text, QList<int>& columns) const;
    // Counts every change of the text on screen, the cursor, the grid and
    // the screen shown: readers of the screen keep what they read while it
    // stands.
    quint64 contentRevision() const { return m_contentRevision; }
    int cursorRow() const { return m_cursorRow; }
    int cursorColumn() const { return m_cursorColumn; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool altScreen() const { return m_altScreen; }
    QString title() const { return m_title; }

    // libvterm's callbacks land here.
    void noteChanged()
    {
        m_changed = true;
        ++m_contentRevision;
    }
    void noteCursor(int row, int column, bool visible);
    void noteProperty(int property, const void* value);
    void noteBell();
    void sendBytes(const char* bytes, size_t length);
    TerminalScreenBuffer& screenBuffer() { return *m_buffer; }
    VTermState* vtermState() const { return m_state; }

signals:
    // The screen changed (output, a resize or a theme); coalesce repaints in the view.
    void contentChanged();
    void titleChanged();
    void bell();
    void processEnded(quint32 code, quint64 runtimeMilliseconds);

private:
    void flushOutgoing();
    void parse(const QByteArray& bytes);
    // Brings a cursor that libvterm restored off the grid back onto it.
    void keepCursorOnGrid();
    // Takes the cursor's place from libvterm, after a write or a resize.
    void followCursor();
    // Where the top ('r') or left ('s') margin begins, from libvterm.
    int marginStart(char setting);
    void resizeGrid(int rows, int columns);

    std::shared_ptr<TerminalSessionRelay> m_relay;
    VTerm* m_vterm = nullptr;
    // libvterm parses the output and keeps the terminal's state; the cells
    // it draws live in our own screen buffer, with the scrollback.
    VTermState* m_state = nullptr;
    std::unique_ptr<TerminalScreenBuffer> m_buffer;
    TerminalOutputGuard m_guard;
    // Where libvterm's replies go while the emulator asks it something itself.
    QByteArray* m_capture = nullptr;
    TerminalTheme m_theme;
    int m_columns = 100;
    int m_rows = 32;
    bool m_hasSurface = false;
    bool m_changed = false;
    quint64 m_contentRevision = 0;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_cursorVisible = true;
    bool m_altScreen = false;
    int m_mouseMode = 0;
    QString m_title;
    std::optional<QPair<quint32, quint64>> m_processEnd;
    QByteArray m_outgoing;
    int m_writeDepth = 0;
};

} // namespace zelmor
