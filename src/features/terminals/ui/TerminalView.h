#pragma once

#include "features/terminals/TerminalEmulator.h"
#include "features/terminals/TerminalSurfaceStore.h"

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPainter;

namespace zelmor {

// Draws a terminal surface's screen and scrollback and carries the user's
// keys, mouse, input-method text and pastes into it. Changes of the screen
// are coalesced to at most one repaint a display frame, and are told to
// screen readers as text and caret events at most once an announcement
// interval, each the sum of what changed in it. Text is selected
// with the mouse and copied with Ctrl+Shift+C (pasted with Ctrl+Shift+V).
// Tab and Shift+Tab belong to the shell (completion needs them); Ctrl+Tab and
// Ctrl+Shift+Tab move the keyboard focus out of the terminal, forward and back.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    // One display frame of a 60 Hz screen, rounded up: the pace when the
    // screen does not tell its own.
    static constexpr int frameIntervalMs = 17;
    // The least time between two announcements of changes to screen readers:
    // output that floods the screen is told as one change this often.
    static constexpr int announceIntervalMs = 100;

    explicit TerminalView(TerminalSurfaceStore* surface, QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalSurfaceStore* surface() const { return m_surface; }
    // Light or dark; follows the app's appearance unless set here.
    void setDark(bool dark);
    bool isDark() const { return m_dark; }

    // The lines on screen, joined by "\n" (what screen readers read).
    QString screenText() const;

    // The rows shown, as assistive technology reads them: each row's text
    // without its trailing blanks (on the cursor's row, only those past the
    // cursor), joined by "\n", down to the last row with text or the cursor.
    struct ReadableScreen {
        QString text;
        // Where the cursor is in `text`; -1 while it is scrolled out of view.
        int cursorOffset = -1;
        // Per line: where it starts in `text`, and the column of each of its characters.
        QList<int> lineStarts;
        QList<QList<int>> columns;
    };
    ReadableScreen readableScreen() const;
    // The cell at `offset` of the readable text, in the view's coordinates.
    QRect readableCharacterRect(const ReadableScreen& screen, int offset) const;
    // The offset of the readable text nearest the view's `point`.
    int readableOffsetAt(const ReadableScreen& screen, const QPoint& point) const;
    // The selection as offsets of the readable text, end excluded.
    std::optional<std::pair<int, int>> readableSelection(const ReadableScreen& screen) const;
    // Selects the readable text from `start` up to `end` (excluded); clears the selection when empty.
    void selectReadable(const ReadableScreen& screen, int start, int end);
    // The selected text, rows joined by "\n"; empty without a selection.
    QString selectedText() const;
    void copySelection();
    void pasteClipboard();
    // Lines scrolled back above the screen (0: the live screen).
    int scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int lines);
    // Repaints done since construction (for measuring the frame pacing).
    int paintCount() const { return m_paintCount; }
    // Whether changes wait to be told to assistive technology.
    bool announcementPending() const { return m_announceTimer.isActive(); }
    // The least time between two repaints: one frame of the screen the view
    // is on, rounded up to whole milliseconds so repaints never outrun it.
    int frameInterval() const;
    QSizeF cellSize() const { return m_cellSize; }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct CellPosition {
        int row = 0; // screen row; negative in the scrollback
        int column = 0;
        bool operator==(const CellPosition&) const = default;
    };

    void bindSession();
    // The accent edge shown while the view holds the focus.
    void paintFocusEdge(QPainter& painter) const;
    void scheduleRepaint();
    void scheduleAnnouncement();
    // Tells assistive technology what changed in the readable text and where
    // the cursor went since the last announcement.
    void announceChanges();
    // Takes the readable text as told, without telling it.
    void resetAnnounced();
    void measure();
    CellPosition cellAt(const QPointF& point) const;
    // A cell of the readable text's line and column; the offset of a cell.
    CellPosition readableCell(const ReadableScreen& screen, int offset) const;
    int readableOffsetOf(const ReadableScreen& screen, CellPosition cell) const;
    bool isSelected(int row, int column) const;
    TerminalEmulator* session() const;
    void applyTheme();

    QPointer<TerminalSurfaceStore> m_surface;
    QPointer<TerminalEmulator> m_boundSession;
    QFont m_font;
    QSizeF m_cellSize;
    bool m_dark = false;
    bool m_followsAppearance = true;
    bool m_dirty = false;
    QTimer m_frameTimer;
    QTimer m_announceTimer;
    // The screen as last read for readers, and of which emulator, content
    // revision and scroll position: read again only when one of them moves.
    struct ReadableCache {
        const TerminalEmulator* session = nullptr;
        quint64 revision = 0;
        int scrollOffset = 0;
        ReadableScreen screen;
    };
    mutable std::optional<ReadableCache> m_readable;
    struct ScreenTextCache {
        const TerminalEmulator* session = nullptr;
        quint64 revision = 0;
        QString text;
    };
    mutable std::optional<ScreenTextCache> m_screenText;
    // The readable text and cursor offset assistive technology was last told.
    QString m_announcedText;
    int m_announcedCursor = 0;
    int m_paintCount = 0;
    int m_scrollOffset = 0;
    std::optional<CellPosition> m_selectionAnchor;
    std::optional<CellPosition> m_selectionEnd;
    bool m_selecting = false;
    QString m_preedit;
};

} // namespace zelmor
