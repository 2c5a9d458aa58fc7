#pragma once

#include "rendering/SyntaxHighlighter.h"

#include <QBitArray>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QUuid>

#include <optional>

class QPainter;
class QTextBlock;

namespace zelmor {

// A file's text, read only, with line numbers in a gutter and the
// highlighter's colours once they arrive; a reveal marks a range of lines
// and scrolls the first one to the middle, once per request. The text shows
// at once; the colours are made off the window's thread and a line takes
// them when it is first drawn, so a large file costs no more than the lines
// on screen.
class HighlightedFileView final : public QPlainTextEdit {
    Q_OBJECT
public:
    // Texts above this many UTF-8 bytes are shown uncoloured.
    static constexpr qsizetype highlightLimit = 200'000;

    explicit HighlightedFileView(QWidget* parent = nullptr);
    ~HighlightedFileView() override;

    void setFile(const QString& path, const QString& text);
    // Applies colours made for exactly this text (for tests and benchmarks).
    void applyHighlight(const HighlightedText& highlighted);
    bool isHighlighted() const;
    // How many lines carry their colours so far.
    int colouredBlockCount() const;
    // Marks lines start..end (1-based, clamped) and scrolls to them unless
    // the request with this id was revealed already.
    void reveal(const QUuid& id, qint64 start, qint64 end);
    std::optional<std::pair<int, int>> revealedLines() const { return m_band; }
    int gutterWidth() const;
    QString path() const { return m_path; }
    // Raised whenever the shown text changes.
    quint64 generation() const { return m_generation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Gutter;
    void paintGutter(QPaintEvent* event);
    void startHighlight();
    void applyBand();
    void clearColours();
    QList<QTextLayout::FormatRange> coloursOfBlock(const QTextBlock& block) const;
    void drawColouredBlock(QPainter& painter, const QTextBlock& block, const QPointF& offset,
        const QList<QTextLayout::FormatRange>& colours, const QColor& plain);

    Gutter* m_gutter;
    QString m_path;
    QString m_text;
    // The highlighter's spans by start, and which lines took theirs.
    QList<HighlightSpan> m_colours;
    QBitArray m_coloured;
    quint64 m_generation = 0;
    std::optional<std::pair<int, int>> m_band;
    std::optional<QUuid> m_revealedId;
};

} // namespace zelmor
