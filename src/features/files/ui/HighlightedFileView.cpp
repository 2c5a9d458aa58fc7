/*
 * Shows a file's text read-only, with a gutter of line numbers, syntax colours and a band over
 * revealed lines. setFile replaces the text and starts a highlight whose result comes back later
 * through applyHighlight; a generation counter, raised by new text and by palette changes, lets a
 * late result be dropped. The colours stay outside the document as spans sorted by start:
 * paintEvent cuts them to each block it draws and paints the glyphs of the existing layout. The
 * band travels as extra selections, which paintEvent gets back from the paint context.
 */
#include "features/files/ui/HighlightedFileView.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "rendering/GraphemeString.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace zelmor {

// Lies over the view's left margin and hands its painting to the view, because the visible blocks
// and the content offset come from protected members of the text edit.
class HighlightedFileView::Gutter final : public QWidget {
public:
    explicit Gutter(HighlightedFileView* view)
        : QWidget(view)
        , m_view(view)
    {
        // Clicks and wheel turns over the numbers go to the view underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override { m_view->paintGutter(event); }

private:
    HighlightedFileView* m_view;
};

namespace {

QColor gutterFaintColour()
{
    return ZelmorAppearance::shared().isDark() ? QColor(0x7D8693) : QColor(0x5F6976);
}

// Applies the colours when they arrive, unless the view shows another text by then.
QCoro::Task<> applyWhenDone(
    QPointer<HighlightedFileView> view, quint64 asked, QCoro::Task<std::optional<HighlightedText>> task)
{
    // The coroutine owns its parameters, so they outlast the caller. The view may be destroyed
    // during the wait, hence the QPointer and its test before any use.
    std::optional<HighlightedText> result;
    // A failed highlight leaves the result empty and the text plain.
    try {
        result = co_await std::move(task);
    } catch (...) { }
    if (view && result && view->generation() == asked)
        view->applyHighlight(*result);
}

HighlightTheme fileViewTheme()
{
    return ZelmorAppearance::shared().isDark() ? HighlightTheme::githubDark : HighlightTheme::githubLight;
}

} // namespace

HighlightedFileView::HighlightedFileView(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_gutter(new Gutter(this))
{
    setObjectName(QStringLiteral("filePreviewText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
    setAccessibleName(QStringLiteral("File contents"));
    // The margin depends on the number of digits in the line count, so it changes with that count.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(gutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero dy is a vertical scroll, so the gutter moves by the same distance to stay
        // beside its lines. Otherwise the strip at the height of the changed area is repainted.
        if (dy)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

HighlightedFileView::~HighlightedFileView() = default;

int HighlightedFileView::gutterWidth() const
{
    const int digits = int(QString::number(std::max(1, blockCount())).size());
    // The digits get at least 30 pixels, then 12 of padding on either side and 1 for the divider.
    // With digits 9 pixels wide, 1200 lines need 36 + 25 = 61, while 99 lines need 18, raised to
    // 30, giving 55.
    return std::max(30, fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits) + 12 + 12 + 1;
}

void HighlightedFileView::setFile(const QString& path, const QString& text)
{
    // Setting the same file again does nothing, which keeps the scroll position, the selection and
    // a highlight still under way.
    if (path == m_path && text == m_text)
        return;
    const bool newPath = path != m_path;
    m_path = path;
    m_text = text;
    ++m_generation;
    // New blocks carry no colours.
    m_colours.clear();
    m_coloured.clear();
    setPlainText(text);
    // A reload of the same path keeps the band and the revealed id, so reveal does not jump again
    // for that id. Another path forgets both.
    if (newPath) {
        m_band.reset();
        m_revealedId.reset();
    }
    // Needed on a reload too: the extra selections hold cursors into text that setPlainText has
    // just replaced. Without a band this removes them.
    applyBand();
    startHighlight();
}

void HighlightedFileView::startHighlight()
{
    // The limit is compared with utf8Length, not with the QString's size. Text above it stays
    // plain; text exactly at it is still highlighted.
    if (m_text.isEmpty() || utf8Length(m_text) > highlightLimit)
        return;
    const QString language = highlightLanguage(m_path);
    if (!SyntaxHighlighter::supports(language))
        return;
    const quint64 generation = m_generation;
    applyWhenDone(QPointer<HighlightedFileView>(this), generation,
        SyntaxHighlighter::shared().highlight(m_text, language, fileViewTheme()));
}

void HighlightedFileView::applyHighlight(const HighlightedText& highlighted)
{
    // Spans are offsets into the text that was highlighted, so they fit only an identical text.
    if (highlighted.text != m_text)
        return;
    clearColours();
    m_colours = highlighted.spans;
    // coloursOfBlock does a binary search and drawColouredBlock walks from left to right, so both
    // need the spans ordered by start. The stable sort keeps spans with equal starts in the order
    // they came.
    const auto byStart = [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; };
    if (!std::is_sorted(m_colours.cbegin(), m_colours.cend(), byStart))
        std::stable_sort(m_colours.begin(), m_colours.end(), byStart);
    // One bit per block, set by paintEvent once the block has been drawn with these colours.
    m_coloured.fill(false, blockCount());
    // Lines take their colours as they are drawn (paintEvent).
    viewport()->update();
}

bool HighlightedFileView::isHighlighted() const
{
    // True as soon as spans are applied, even before a block is painted. A result without spans
    // leaves it false.
    return !m_colours.isEmpty();
}

int HighlightedFileView::colouredBlockCount() const
{
    return int(m_coloured.count(true));
}

void HighlightedFileView::clearColours()
{
    m_colours.clear();
    if (!m_coloured.isEmpty())
        viewport()->update();
    m_coloured.clear();
}

// Turns document-wide spans into ranges relative to the block. For a block at 100 with length 21,
// the text ends at 120, since the length includes the separator. A span at 95 of length 10 becomes
// start 0, length 5; one at 118 of length 6 becomes start 18, length 2.
QList<QTextLayout::FormatRange> HighlightedFileView::coloursOfBlock(const QTextBlock& block) const
{
    QList<QTextLayout::FormatRange> ranges;
    const qsizetype blockStart = block.position();
    const qsizetype blockEnd = blockStart + block.length() - 1;
    // Finds the first span that ends after the block's start, so a span reaching in from an
    // earlier line is included. The search relies on ends rising along with starts, as they do for
    // spans that do not overlap.
    auto it = std::lower_bound(m_colours.cbegin(), m_colours.cend(), blockStart,
        [](const HighlightSpan& span, qsizetype at) { return span.start + span.length <= at; });
    for (; it != m_colours.cend() && it->start < blockEnd; ++it) {
        const qsizetype from = std::max(it->start, blockStart);
        const qsizetype to = std::min(it->start + it->length, blockEnd);
        // Drops empty spans, and spans that run across an empty block.
        if (to <= from)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(from - blockStart);
        range.length = int(to - from);
        range.format.setForeground(QColor::fromRgb(it->rgb));
        ranges.append(range);
    }
    return ranges;
}

namespace {

// Draws the glyphs of characters from..from+length of a laid-out line in one
// colour, from the shapes the line already holds.
void drawGlyphsOf(
    QPainter& painter, const QTextLine& line, const QPointF& origin, int from, int length, const QColor& colour)
{
    if (length <= 0)
        return;
    // A glyph run has a single font, so one range can yield several runs.
    const QList<QGlyphRun> runs = line.glyphRuns(from, length);
    if (runs.isEmpty())
        return;
    painter.setPen(colour);
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(origin, run);
}

bool onlySpaces(const QString& text, int from, int length)
{
    for (int i = from; i < from + length; ++i) {
        if (!text.at(i).isSpace())
            return false;
    }
    return true;
}

} // namespace

// Here "at" is the first character not yet drawn. In a 20-character line with ranges 4 to 7 and 10
// to 12 (ends excluded), it draws 0 to 4 plain, 4 to 7 coloured, 7 to 10 plain, 10 to 12 coloured
// and 12 to 20 plain. The ranges must be in ascending order.
void HighlightedFileView::drawColouredBlock(QPainter& painter, const QTextBlock& block, const QPointF& offset,
    const QList<QTextLayout::FormatRange>& colours, const QColor& plain)
{
    QTextLayout* layout = block.layout();
    const QString text = block.text();
    const QPointF origin = offset + layout->position();
    for (int number = 0; number < layout->lineCount(); ++number) {
        const QTextLine line = layout->lineAt(number);
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        // Brings the line's shapes back if drawing let them go.
        (void)line.cursorToX(lineStart);
        int at = lineStart;
        const auto drawPlainUpTo = [&](int end) {
            if (end > at && !onlySpaces(text, at, end - at))
                drawGlyphsOf(painter, line, origin, at, end - at, plain);
        };
        for (const QTextLayout::FormatRange& range : colours) {
            const int from = std::max(range.start, lineStart);
            const int to = std::min(range.start + range.length, lineEnd);
            // The range belongs to another line of the block.
            if (to <= from)
                continue;
            drawPlainUpTo(from);
            drawGlyphsOf(painter, line, origin, from, to - from, range.format.foreground().color());
            at = to;
        }
        drawPlainUpTo(lineEnd);
    }
}

void HighlightedFileView::paintEvent(QPaintEvent* event)
{
    if (m_colours.isEmpty()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    // The lines keep the shapes they were laid out with: each coloured range
    // is drawn from those glyphs in its colour, so colours arriving cost no
    // new layout. This follows the plain text edit's own drawing, which the
    // uncoloured view uses.
    QPainter painter(viewport());
    QPointF offset(contentOffset());
    QRect exposed = event->rect();
    const QRect viewportRect = viewport()->rect();
    const qreal maximumWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // Keeps full-width marks out of the document's right margin but leaves room for a caret after
    // the longest line.
    const int maxX = int(offset.x() + std::max(qreal(viewportRect.width()), maximumWidth) - document()->documentMargin()
        + cursorWidth());
    exposed.setRight(std::min(exposed.right(), maxX));
    painter.setClipRect(exposed);

    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    const QColor plain = context.palette.text().color();
    painter.setPen(plain);
    QTextBlock block = firstVisibleBlock();
    while (block.isValid()) {
        const QRectF rect = blockBoundingRect(block).translated(offset);
        if (!block.isVisible()) {
            offset.ry() += rect.height();
            block = block.next();
            continue;
        }
        if (rect.bottom() >= exposed.top() && rect.top() <= exposed.bottom()) {
            QTextLayout* layout = block.layout();
            const int blockStart = block.position();
            const int blockLength = block.length();
            QList<QTextLayout::FormatRange> selections;
            bool selectsText = false;
            for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
                // Relative to the block, a selection over several blocks may start below zero or
                // end past the block. With the block at 100, a selection from 90 to 110 gives
                // start -10 and length 20.
                const int selectionStart = range.cursor.selectionStart() - blockStart;
                const int selectionEnd = range.cursor.selectionEnd() - blockStart;
                if (selectionStart < blockLength && selectionEnd > 0 && selectionEnd > selectionStart) {
                    QTextLayout::FormatRange selection;
                    selection.start = selectionStart;
                    selection.length = selectionEnd - selectionStart;
                    selection.format = range.format;
                    selections.append(selection);
                    // Only a format with its own text colour sends the block through the general
                    // drawing. The reveal band sets just a background, so banded lines keep their
                    // syntax colours.
                    selectsText = selectsText || range.format.hasProperty(QTextFormat::ForegroundBrush);
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                    && block.contains(range.cursor.position())) {
                    // A full-width mark needs only a position to name its line.
                    QTextLayout::FormatRange selection;
                    const QTextLine line = layout->lineForTextPosition(range.cursor.position() - blockStart);
                    selection.start = line.textStart();
                    selection.length = line.textLength();
                    // On the block's last line the mark also takes in the separator: 20 characters
                    // in a block of length 21 give a length of 21.
                    if (selection.start + selection.length == blockLength - 1)
                        ++selection.length;
                    selection.format = range.format;
                    selections.append(selection);
                }
            }
            const QList<QTextLayout::FormatRange> colours = coloursOfBlock(block);
            if (selectsText) {
                // Selected text takes the selection's colours over the
                // highlighter's; such a line is drawn the general way.
                layout->draw(&painter, offset, colours + selections, exposed);
            } else {
                if (!selections.isEmpty()) {
                    // The marks' backgrounds only: the text comes next.
                    painter.setPen(Qt::NoPen);
                    layout->draw(&painter, offset, selections, exposed);
                }
                drawColouredBlock(painter, block, offset, colours, plain);
                // The pen may still hold the last range's colour, and both the caret and the next
                // block start from it.
                painter.setPen(plain);
            }
            const int number = block.blockNumber();
            if (number < m_coloured.size())
                m_coloured.setBit(number);
            const bool drawCursor = (textInteractionFlags() & Qt::TextSelectableByKeyboard)
                && context.cursorPosition >= blockStart && context.cursorPosition < blockStart + blockLength;
            if (drawCursor)
                layout->drawCursor(&painter, offset, context.cursorPosition - blockStart, cursorWidth());
        }
        offset.ry() += rect.height();
        // Leaving here keeps the block valid, which tells the fill below that the document goes on
        // past the viewport.
        if (offset.y() > viewportRect.height())
            break;
        block = block.next();
    }
    if (backgroundVisible() && !block.isValid() && offset.y() <= exposed.bottom()
        && (centerOnScroll() || verticalScrollBar()->maximum() == verticalScrollBar()->minimum()))
        painter.fillRect(QRect(QPoint(exposed.left(), int(offset.y())), exposed.bottomRight()), palette().window());
}

// Each id moves the view once: repeating the current id returns early, so the reader can scroll
// away without being pulled back.
void HighlightedFileView::reveal(const QUuid& id, qint64 start, qint64 end)
{
    if (m_revealedId == id)
        return;
    const int lines = std::max(1, blockCount());
    // Lines count from 1 and are clamped before narrowing to int. In a 100-line file, 0 to 250
    // becomes 1 to 100, and 40 to 10 becomes 40 to 40.
    const int first = int(std::min<qint64>(std::max<qint64>(start, 1), lines));
    const int last = int(std::min<qint64>(std::max<qint64>(end, first), lines));
    m_band = std::make_pair(first, last);
    m_revealedId = id;
    applyBand();
    // The first revealed line in the middle of the visible area, where the text allows it.
    const QTextBlock block = document()->findBlockByNumber(first - 1);
    QTextCursor cursor(block);
    // Comes before the scroll bar is set, because moving the cursor may itself scroll to make it
    // visible.
    setTextCursor(cursor);
    const int visibleLines = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
    verticalScrollBar()->setValue(std::max(0, first - 1 - visibleLines / 2));
}

void HighlightedFileView::applyBand()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (m_band) {
        QColor band = ZelmorPalette::accent().color();
        band.setAlphaF(0.16);
        for (int line = m_band->first; line <= m_band->second; ++line) {
            QTextEdit::ExtraSelection selection;
            // The cursor selects nothing: with the full-width property, its position alone marks
            // the line.
            selection.cursor = QTextCursor(document()->findBlockByNumber(line - 1));
            selection.format.setBackground(band);
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
            selections << selection;
        }
    }
    setExtraSelections(selections);
}

void HighlightedFileView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    m_gutter->setGeometry(area.left(), area.top(), gutterWidth(), area.height());
}

void HighlightedFileView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The theme changed: colour again in the other variant.
        ++m_generation;
        // Raising the generation first matters because the text is unchanged: a result in the old
        // theme would pass applyHighlight's text check. The text is plain until the new colours
        // arrive.
        clearColours();
        startHighlight();
    }
}

void HighlightedFileView::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setFont(font());
    painter.setPen(gutterFaintColour());
    const int right = m_gutter->width() - 12 - 1;
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    // The gutter and the viewport share the same top edge, so viewport heights serve here
    // unchanged.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        // Hidden blocks draw no number but are still counted, so later lines keep their true
        // numbers.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(QRectF(0, top, right, fontMetrics().height()), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(number + 1));
        block = block.next();
        top += height;
        ++number;
    }
    painter.fillRect(
        QRect(m_gutter->width() - 1, event->rect().top(), 1, event->rect().height()), ZelmorPalette::divider().color());
}

} // namespace zelmor
