#pragma once

#include "design_system/ZelmorPalette.h"
#include "models/SnapshotSummary.h"
#include "rendering/DiffDocument.h"
#include "rendering/SyntaxHighlighter.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <memory>
#include <vector>

namespace zelmor {

class DefaultsStore;

// The side of the split layout that a selection covers.
enum class DiffSide { left, right };

// One file's unified diff drawn as a scrolling grid of rows, unified (old and
// new numbers) or split (old left, new right), following "ZelmorDiffLayout".
// Parses off the main thread, then colours the rows' text with the syntax
// highlighter in the appearance's theme. Rows are laid out by arithmetic and
// only those in view are drawn.
class DiffView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A row's coloured stretches (UTF-16 offsets within the row's text).
    using RowColors = QList<HighlightSpan>;

    static constexpr qint64 highlightByteLimit = 200000;

    explicit DiffView(QWidget* parent = nullptr);
    ~DiffView() override;

    void setDiff(const QString& diff, const QString& path);
    // Where the layout is read; without a store the layout is unified.
    void setDefaultsStore(DefaultsStore* store);
    // The highlighter asked to colour rows; the shared one by default.
    void setHighlighter(DiffHighlighter* highlighter);
    // Re-lays out every diff view after the layout setting changed.
    static void notifyLayoutChanged();

    const DiffDocument& document() const { return *m_document; }
    const std::optional<QList<RowColors>>& highlighted() const { return m_highlighted; }
    DiffLayout layout() const;
    QSize contentSize() const;

    // The text sent to the highlighter: a zero-width space line, one line per
    // row (a zero-width space for hunk rows and empty rows), a last
    // zero-width space line.
    static QString highlightSource(const QList<DiffRow>& rows);
    // The highlighter's answer cut back into rows; nothing when its line count
    // is not rows + 2.
    static std::optional<QList<RowColors>> rowsFromHighlight(const HighlightedText& result, const QList<DiffRow>& rows);
    // Whether the rows of a diff are coloured at all.
    static bool shouldHighlight(const QString& diff, const QList<DiffRow>& rows, const QString& language);
    // The advance of "0" in the monospaced font at 12 points, measured once.
    static qreal characterWidth();

    // Rows of the current layout (unified rows, or side-by-side rows).
    qsizetype rowCount() const;
    // The selected rows of the current layout, first and last; in the split
    // layout they cover one side. Nothing when no row is selected.
    std::optional<std::pair<qsizetype, qsizetype>> selectedRows() const;
    DiffSide selectedSide() const { return m_side; }
    // The row the keyboard moves from, or -1.
    qsizetype currentRow() const { return m_current; }
    // Selects rows from anchor to current (either order) of the current layout.
    void selectRows(qsizetype anchor, qsizetype current, DiffSide side = DiffSide::right);
    void selectAll();
    void clearSelection();
    // The selected rows' text, one line each: the side's text in the split
    // layout (rows without that side are left out), hunk rows as their header.
    QString selectedText() const;
    // Puts the selected text on the clipboard; nothing when no row is selected.
    void copySelection() const;
    // What a screen reader says for a row: its kind and text, and its line
    // numbers.
    QString rowAccessibleName(qsizetype row) const;
    QString rowAccessibleDescription(qsizetype row) const;
    // A row's rectangle in the view's own coordinates.
    QRect rowRect(qsizetype row) const;

signals:
    // A parse finished and its document is shown.
    void documentChanged();
    // The rows' coloured text changed (set or cleared).
    void highlightChanged();
    // The selected rows or the current row changed.
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QCoro::Task<> reload(quint64 generation, QString diff, QString path, HighlightTheme theme);
    void restart();
    void relayout();
    void paintContent(QPaintEvent* event);
    void paintUnified(QPainter& painter, const QRect& visible, Appearance appearance);
    void paintSplit(QPainter& painter, const QRect& visible, Appearance appearance);
    void paintHunk(QPainter& painter, const QRectF& rect, const QString& text, Appearance appearance);
    void paintText(
        QPainter& painter, const QRectF& rect, const QString& text, qint64 rowIndex, const QColor& plain, bool wrap);
    int splitRowHeight(const DiffSplitRow& row) const;
    // The row under a content-area y, clamped to the rows; -1 without rows.
    qsizetype rowAt(int contentY) const;
    bool isSelected(qsizetype row) const;
    void moveCurrent(qsizetype row, bool extend);
    void ensureRowVisible(qsizetype row);
    void announceCurrent();

    QString m_diff;
    QString m_path;
    DefaultsStore* m_store = nullptr;
    DiffHighlighter* m_highlighter = nullptr;
    std::shared_ptr<const DiffDocument> m_document;
    std::optional<QList<RowColors>> m_highlighted;
    quint64 m_generation = 0;
    bool m_running = false;
    std::optional<Appearance> m_loadedAppearance;
    // Row tops in the current layout, one more than rows.
    std::vector<int> m_tops;
    DiffLayout m_laidOut = DiffLayout::unified;
    int m_contentWidth = 0;
    int m_columnWidth = 0;
    // The selection: rows anchor..current of the laid-out layout; no
    // selection while the anchor is -1.
    qsizetype m_anchor = -1;
    qsizetype m_current = -1;
    DiffSide m_side = DiffSide::right;
};

// Makes diff views known to assistive technologies as lists of rows.
void installDiffViewAccessibility();

// The line totals of a changed file: "+n" in green and "−n" in red.
class ChangeTotals : public QWidget {
    Q_OBJECT
public:
    explicit ChangeTotals(QWidget* parent = nullptr);
    void setChange(const SnapshotFileSummary& change);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_additions = 0;
    qint64 m_deletions = 0;
};

} // namespace zelmor
