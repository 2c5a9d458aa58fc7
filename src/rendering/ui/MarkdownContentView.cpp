/*
 * Turns parsed Markdown blocks into a rich-text document and shows it in a read-only browser that
 * is as tall as its text. DocumentBuilder walks the blocks recursively and writes text, frames and
 * tables through a cursor, passing along a flag that says whether the current text block is still
 * unused. Quote bars and rules are only marked with custom format properties while building; they
 * are painted later from the layout's rectangles. New content, a new highlight or a changed
 * appearance goes through rebuild, which refills the same document and measures it again.
 * buildDocument and paintDocument do the same for a document the caller supplies.
 */
#include "rendering/ui/MarkdownContentView.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

namespace zelmor {

namespace {

// Properties that mark what paintEvent draws over the document.
constexpr int quoteBarProperty = QTextFormat::UserProperty + 1;
constexpr int ruleProperty = QTextFormat::UserProperty + 2;

// Writes Markdown blocks into a document through a cursor.
class DocumentBuilder {
public:
    // Colours are resolved once here and written into the formats, so a finished document keeps
    // them until it is built again. The style is held by reference and must outlive the builder;
    // both users create the builder as a temporary within one statement.
    DocumentBuilder(QTextDocument* document, const MarkdownStyle& style, const std::optional<QString>& highlight)
        : m_document(document)
        , m_style(style)
        , m_highlight(highlight)
        , m_appearance(ZelmorAppearance::shared().appearance())
        , m_color(style.color.resolve(m_appearance))
        , m_findHighlight(ZelmorPalette::findHighlight().resolve(m_appearance))
    { }

    // Replaces whatever the document held. Without blocks the document keeps the one empty block
    // that clearing leaves, which is why the view treats an empty block list as height 0 itself.
    void build(const MarkdownBlockList& blocks)
    {
        m_document->clear();
        m_document->setDocumentMargin(0);
        QTextCursor cursor(m_document);
        // True while the cursor's block has nothing in it yet. A cleared document has one such
        // block, so the first text goes into it instead of leaving a blank line above.
        bool reusable = true;
        insertBlocks(cursor, blocks, 0, reusable);
        // Still true when the last thing written was a frame or table, since leave sets it, or
        // when nothing was written, as for a lone list without items.
        if (reusable && !blocks.isEmpty()) {
            // The empty block that follows a trailing frame or table takes no room.
            QTextBlockFormat format;
            format.setLineHeight(0, QTextBlockFormat::FixedHeight);
            cursor.setBlockFormat(format);
            QTextCharFormat tiny;
            tiny.setFontPointSize(1);
            cursor.setBlockCharFormat(tiny);
        }
    }

private:
    // All font properties are set, not only those the font specifies, so text does not pick up the
    // document's default font.
    QTextCharFormat baseFormat(const QFont& font) const
    {
        QTextCharFormat format;
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(m_color);
        return format;
    }

    // Starts a block for text: the current one when it is still unused.
    void startBlock(QTextCursor& cursor, QTextBlockFormat format, const QTextCharFormat& charFormat, bool& reusable,
        bool first, qreal extraTop = 0)
    {
        // The first block of a container gets no spacing above but keeps extraTop. With a spacing
        // of 8, a later level 2 heading gets 8 + 4 = 12, a first one gets 4.
        format.setTopMargin((first ? 0 : m_style.blockSpacing) + extraTop);
        format.setLineHeight(m_style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        // Inserting a block while the current one is unused would leave an empty line, for example
        // between a code frame and the paragraph after it.
        if (reusable) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(charFormat);
        } else {
            cursor.insertBlock(format, charFormat);
        }
        reusable = false;
    }

    // Splits the text further where the highlight matches, then lays each run's format over the
    // base, so a run's own properties win and the rest comes from the base.
    void insertText(QTextCursor& cursor, const AttributedText& text, const QTextCharFormat& base)
    {
        for (const AttributedText::Run& run : highlightMatches(text, m_highlight, m_findHighlight).runs) {
            QTextCharFormat format = base;
            format.merge(run.format);
            QString shown = run.text;
            // A newline given to insertText would start a new block with block spacing. The line
            // separator breaks the line and stays in the same paragraph.
            shown.replace(u'\n', QChar::LineSeparator);
            cursor.insertText(shown, format);
        }
    }

    // Numbers count up from the list's start: a list starting at 3 shows "5." for row 2.
    static QString markerText(const MarkdownBlock& list, int row)
    {
        return list.ordered() ? QString::number(list.start() + row) + u'.' : QStringLiteral("\u2022");
    }

    // An unused empty block before a frame or table takes no room.
    void collapseIfUnused(QTextCursor& cursor, bool& reusable)
    {
        // A used block holds real text, and the frame simply follows it. Otherwise the flag is
        // cleared, because the zero-height block must not be taken over for text later.
        if (!reusable)
            return;
        QTextBlockFormat format;
        format.setLineHeight(0, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(format);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        cursor.setBlockCharFormat(tiny);
        reusable = false;
    }

    // Leaves a frame or table: the cursor goes to the block after it.
    void leave(QTextCursor& cursor, QTextFrame* frame, bool& reusable)
    {
        // The last position inside the frame is one step before the block that follows it. That
        // block is empty, so the flag becomes true and the next text or frame can use it.
        cursor = frame->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextCharacter);
        reusable = true;
    }

    // Each call starts with first set again, so the top block of a quote or list item sits flush
    // with its container, whatever came before the container.
    void insertBlocks(QTextCursor& cursor, const MarkdownBlockList& blocks, int depth, bool& reusable)
    {
        bool first = true;
        for (const MarkdownBlock& block : blocks) {
            insertBlock(cursor, block, depth, reusable, first);
            first = false;
        }
    }

    // Writes one block and leaves the cursor where the next one continues. On return the flag
    // tells whether the cursor's block may be taken over.
    void insertBlock(QTextCursor& cursor, const MarkdownBlock& block, int depth, bool& reusable, bool first)
    {
        const MarkdownAttributes::InlineState initial;
        // Quotes and lists add one to the depth. At the limit their content is written into the
        // current container at the same depth, so the text stays but the bar, markers and indent
        // are dropped.
        const bool nests = depth < MarkdownDocument::maximumNesting;
        switch (block.kind()) {
        case MarkdownBlock::Kind::paragraph: {
            const QTextCharFormat base = baseFormat(m_style.font);
            startBlock(cursor, QTextBlockFormat(), base, reusable, first);
            insertText(
                cursor, MarkdownAttributes::attributedString(block.children(), initial, m_style, m_appearance), base);
            break;
        }
        case MarkdownBlock::Kind::heading: {
            const QTextCharFormat base = baseFormat(m_style.headingFont(block.level()));
            QTextBlockFormat format;
            // The document's heading level is limited to 1 to 6, so a level of 9 is stored as 6;
            // the font is chosen from the unclamped level.
            format.setHeadingLevel(int(std::clamp<qint64>(block.level(), 1, 6)));
            startBlock(cursor, format, base, reusable, first, block.level() <= 2 ? 4 : 0);
            insertText(
                cursor, MarkdownAttributes::attributedString(block.children(), initial, m_style, m_appearance), base);
            break;
        }
        case MarkdownBlock::Kind::code: {
            QTextFrameFormat frameFormat;
            frameFormat.setBackground(ZelmorPalette::surface().resolve(m_appearance));
            frameFormat.setBorder(1);
            frameFormat.setBorderBrush(ZelmorPalette::border().resolve(m_appearance));
            frameFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            frameFormat.setPadding(7);
            frameFormat.setTopMargin(first ? 0 : m_style.blockSpacing);
            collapseIfUnused(cursor, reusable);
            QTextFrame* frame = cursor.insertFrame(frameFormat);
            const QTextCharFormat base = baseFormat(m_style.codeFont);
            QTextBlockFormat lineFormat;
            lineFormat.setLeftMargin(2);
            lineFormat.setRightMargin(2);
            lineFormat.setNonBreakableLines(true);
            cursor.setBlockFormat(lineFormat);
            cursor.setBlockCharFormat(base);
            // Code goes in as literal text without inline formatting; only the highlight can split
            // it into runs.
            AttributedText value;
            value.append(block.value(), QTextCharFormat());
            for (const AttributedText::Run& run : highlightMatches(value, m_highlight, m_findHighlight).runs) {
                QTextCharFormat format = base;
                format.merge(run.format);
                const QStringList lines = run.text.split(u'\n');
                // A run can begin in the middle of a line, so its first piece continues the
                // current block and only later pieces open a new one. The runs "a\nb" and "c" give
                // the lines "a" and "bc".
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (i > 0)
                        cursor.insertBlock(lineFormat, base);
                    cursor.insertText(lines[i], format);
                }
            }
            leave(cursor, frame, reusable);
            break;
        }
        case MarkdownBlock::Kind::quote: {
            if (!nests) {
                insertBlocks(cursor, block.blocks(), depth, reusable);
                break;
            }
            // The leading padding is the frame's margin; the bar is drawn in it.
            QTextFrameFormat frameFormat;
            frameFormat.setLeftMargin(10);
            frameFormat.setTopMargin(first ? 0 : m_style.blockSpacing);
            frameFormat.setProperty(quoteBarProperty, true);
            collapseIfUnused(cursor, reusable);
            QTextFrame* frame = cursor.insertFrame(frameFormat);
            // The new frame has an empty block of its own, so its content needs a separate flag;
            // the outer flag describes the block around the frame.
            bool inner = true;
            insertBlocks(cursor, block.blocks(), depth + 1, inner);
            leave(cursor, frame, reusable);
            break;
        }
        case MarkdownBlock::Kind::list: {
            // A list without items has to be caught here, because insertTable gives no table for
            // zero rows and leave needs one.
            if (!nests || block.items().isEmpty()) {
                for (const auto& item : block.items())
                    insertBlocks(cursor, item, depth, reusable);
                break;
            }
            QTextTableFormat tableFormat;
            tableFormat.setBorder(0);
            tableFormat.setCellSpacing(0);
            tableFormat.setCellPadding(0);
            tableFormat.setLeftMargin(4);
            tableFormat.setTopMargin(first ? 0 : m_style.blockSpacing);
            // The marker column is as wide as the widest marker and the gap.
            const QFontMetricsF metrics(m_style.font);
            // All markers are measured, since a later number can be wider: "10." needs more room
            // than "9.".
            qreal markerWidth = 0;
            const MarkdownListItems items = block.items();
            for (int row = 0; row < items.size(); ++row)
                markerWidth = std::max(markerWidth, metrics.horizontalAdvance(markerText(block, row)));
            // Rounding up keeps a marker from wrapping in its own column: a widest marker of 15.3
            // gives 16 + 7 = 23. The content column takes the rest of the full width.
            tableFormat.setColumnWidthConstraints({ QTextLength(QTextLength::FixedLength, std::ceil(markerWidth) + 7),
                QTextLength(QTextLength::VariableLength, 0) });
            tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            collapseIfUnused(cursor, reusable);
            QTextTable* table = cursor.insertTable(int(items.size()), 2, tableFormat);
            const QTextCharFormat marker = [&] {
                QTextCharFormat format = baseFormat(m_style.font);
                format.setForeground(ZelmorPalette::textTertiary().resolve(m_appearance));
                return format;
            }();
            for (int row = 0; row < items.size(); ++row) {
                QTextTableCell markerCell = table->cellAt(row, 0);
                QTextTableCellFormat cellFormat;
                // Items are set apart by half the block spacing. The content cell gets the same
                // padding below, otherwise the marker would not line up with the item's first
                // line.
                cellFormat.setTopPadding(row > 0 ? m_style.blockSpacing * 0.5 : 0);
                markerCell.setFormat(cellFormat);
                QTextCursor markerCursor = markerCell.firstCursorPosition();
                QTextBlockFormat markerBlock;
                markerBlock.setLineHeight(m_style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
                markerCursor.setBlockFormat(markerBlock);
                // This text must stay the same as what markerText returns, because the column
                // width was measured from that.
                markerCursor.insertText(
                    block.ordered() ? QString::number(block.start() + row) + u'.' : QStringLiteral("\u2022"), marker);
                QTextTableCell contentCell = table->cellAt(row, 1);
                QTextTableCellFormat contentFormat;
                contentFormat.setTopPadding(row > 0 ? m_style.blockSpacing * 0.5 : 0);
                contentCell.setFormat(contentFormat);
                // The item is written through its own cursor; the outer cursor is placed again by
                // leave once the table is filled.
                QTextCursor content = contentCell.firstCursorPosition();
                bool inner = true;
                insertBlocks(content, items.at(row), depth + 1, inner);
            }
            leave(cursor, table, reusable);
            break;
        }
        case MarkdownBlock::Kind::table:
            insertTable(cursor, block, reusable, first);
            break;
        case MarkdownBlock::Kind::rule: {
            QTextBlockFormat format;
            format.setTopMargin(first ? 0 : m_style.blockSpacing);
            format.setLineHeight(5, QTextBlockFormat::FixedHeight);
            format.setProperty(ruleProperty, true);
            QTextCharFormat tiny;
            tiny.setFontPointSize(1);
            // Same choice as in startBlock, made here because a rule needs a fixed line height
            // instead of the style's line spacing.
            if (reusable) {
                cursor.setBlockFormat(format);
                cursor.setBlockCharFormat(tiny);
            } else {
                cursor.insertBlock(format, tiny);
            }
            reusable = false;
            break;
        }
        }
    }

    // Builds a header row followed by the body rows, with as many columns as the alignments or the
    // longest body row require. With 2 alignments and a row of 3 cells there are 3 columns.
    void insertTable(QTextCursor& cursor, const MarkdownBlock& block, bool& reusable, bool first)
    {
        const QList<MarkdownTableAlignment> alignments = block.alignments();
        const MarkdownTableRow header = block.header();
        const MarkdownTableRows body = block.rows();
        qsizetype columns = alignments.size();
        for (const auto& row : body)
            columns = std::max(columns, row.size());
        // Returns before the cursor or the flag is touched, so the next block can still use the
        // current one.
        if (columns == 0)
            return;
        const int rows = int(body.size()) + 1;
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(ZelmorPalette::border().resolve(m_appearance));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(0);
        format.setTopMargin(first ? 0 : m_style.blockSpacing);
        format.setMargin(1);
        format.setAlignment(Qt::AlignLeft);
        collapseIfUnused(cursor, reusable);
        QTextTable* table = cursor.insertTable(rows, int(columns), format);
        const QColor stroke = ZelmorPalette::border().resolve(m_appearance);
        const QColor strongStroke = ZelmorPalette::borderStrong().resolve(m_appearance);
        QFont headerFont = m_style.font;
        headerFont.setWeight(QFont::DemiBold);
        for (int row = 0; row < rows; ++row) {
            // Table row 0 is the header, so body rows are shifted by one: table row 1 shows body
            // row 0.
            const MarkdownTableRow cells = row == 0 ? header : body.at(row - 1);
            for (int column = 0; column < int(columns); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextTableCellFormat cellFormat;
                cellFormat.setLeftPadding(9);
                cellFormat.setRightPadding(9);
                cellFormat.setTopPadding(5);
                cellFormat.setBottomPadding(5);
                cellFormat.setLeftBorder(0);
                cellFormat.setRightBorder(0);
                // The line under the header is the header's own stronger bottom border, so row 1
                // draws none on top. Thin lines start at row 2, between the body rows.
                cellFormat.setTopBorder(row >= 2 ? 1 : 0);
                cellFormat.setTopBorderBrush(stroke);
                cellFormat.setBottomBorder(row == 0 ? 1 : 0);
                cellFormat.setBottomBorderBrush(strongStroke);
                cell.setFormat(cellFormat);
                QTextCursor cellCursor = cell.firstCursorPosition();
                QTextBlockFormat blockFormat;
                // Columns beyond the given alignments are left-aligned.
                const MarkdownTableAlignment alignment
                    = column < alignments.size() ? alignments.at(column) : MarkdownTableAlignment::left;
                blockFormat.setAlignment(alignment == MarkdownTableAlignment::center ? Qt::AlignHCenter
                        : alignment == MarkdownTableAlignment::right                 ? Qt::AlignRight
                                                                                     : Qt::AlignLeft);
                blockFormat.setLineHeight(m_style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
                cellCursor.setBlockFormat(blockFormat);
                // A short row leaves its remaining cells empty. The check comes after the cell
                // format so that these cells keep their padding and borders.
                if (column >= cells.size())
                    continue;
                const QTextCharFormat base = baseFormat(row == 0 ? headerFont : m_style.font);
                cellCursor.mergeBlockCharFormat(base);
                insertText(cellCursor,
                    MarkdownAttributes::attributedString(
                        cells.at(column), MarkdownAttributes::InlineState(), m_style, m_appearance),
                    base);
            }
        }
        leave(cursor, table, reusable);
    }

    QTextDocument* m_document;
    const MarkdownStyle& m_style;
    std::optional<QString> m_highlight;
    Appearance m_appearance;
    QColor m_color;
    QColor m_findHighlight;
};

// Gathers nested frames, parents before children, without the root. Tables are frames too, so a
// quote inside a list item is found through the list's table.
void collectFrames(QTextFrame* frame, QList<QTextFrame*>& frames)
{
    for (QTextFrame* child : frame->childFrames()) {
        frames.append(child);
        collectFrames(child, frames);
    }
}

} // namespace

MarkdownContentView::MarkdownContentView(QWidget* parent)
    : QTextBrowser(parent)
    , m_style(MarkdownStyle::transcript())
{
    // With both off the browser does not navigate by itself, yet still emits anchorClicked, which
    // leads to openLink.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    // The document is refilled by code on every rebuild, and no undo history should pile up from
    // that.
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    // The widget takes the height of its content, so scrolling is left to whatever contains it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QString());
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setAccessibleName(tr("Message text"));
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownContentView::openLink);
    // The connection is to the layout the document has now; it survives a rebuild, which clears
    // and refills the same document, but not a replacement of the document.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &MarkdownContentView::updateHeight);
    // Text colours are stored in the formats, so a new appearance needs a full rebuild rather than
    // a repaint.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, &MarkdownContentView::rebuild);
}

// Rebuilds even when nothing differs. The style is stored first because the builder refers to the
// member.
void MarkdownContentView::setContent(
    const MarkdownBlockList& blocks, const MarkdownStyle& style, const std::optional<QString>& highlight)
{
    m_blocks = blocks;
    m_style = style;
    m_highlight = highlight;
    rebuild();
}

// An unchanged highlight is skipped, as a rebuild recreates the whole document.
void MarkdownContentView::setHighlight(const std::optional<QString>& highlight)
{
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    rebuild();
}

// The repaint is requested explicitly because the content can change while the height stays the
// same.
void MarkdownContentView::rebuild()
{
    DocumentBuilder(document(), m_style, m_highlight).build(m_blocks);
    updateHeight();
    viewport()->update();
}

int MarkdownContentView::heightForWidth(int width) const
{
    if (m_blocks.isEmpty())
        return 0;
    // Measuring happens on a copy: setting a width on the shown document would lay it out again
    // and could resize the widget. The copy has no parent, so the pointer owns it.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    return int(std::ceil(copy->size().height()));
}

// The height comes from the document at its current text width, not from a width the caller has in
// mind; heightForWidth answers that.
QSize MarkdownContentView::sizeHint() const
{
    const int height = m_blocks.isEmpty() ? 0 : int(std::ceil(document()->size().height()));
    return { QTextBrowser::sizeHint().width(), height };
}

QSize MarkdownContentView::minimumSizeHint() const
{
    // Width 0 lets a layout narrow the view freely, since text wraps, while the height may not
    // drop below the content.
    return { 0, sizeHint().height() };
}

// Wraps the text to the viewport and fixes the widget's height to the result. It runs after a
// rebuild, after a resize and when the layout reports a new size.
void MarkdownContentView::updateHeight()
{
    document()->setTextWidth(viewport()->width());
    // An empty document still measures one line, hence the explicit 0. Rounding up keeps the last
    // line whole: 40.2 becomes 41.
    const int height = m_blocks.isEmpty() ? 0 : int(std::ceil(document()->size().height()));
    // The minimum is compared as well, because a widget can happen to have the right height
    // without being fixed to it. The check avoids setting the height again when a resize leads
    // back here.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void MarkdownContentView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    updateHeight();
}

// Sets no text width; the caller does that on its document before measuring or painting.
void MarkdownContentView::buildDocument(QTextDocument* document, const MarkdownBlockList& blocks,
    const MarkdownStyle& style, const std::optional<QString>& highlight)
{
    DocumentBuilder(document, style, highlight).build(blocks);
}

// Draws the document as it is laid out; the width given here only decides how far rules reach, so
// it should match the document's text width.
void MarkdownContentView::paintDocument(QPainter* painter, QTextDocument* document, qreal width, const QRectF& clip)
{
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    // Used only for text without a colour of its own; the builder gives its text one.
    context.palette.setColor(QPalette::Text, MarkdownStyle::transcript().color.color());
    document->documentLayout()->draw(painter, context);
    paintDecorations(painter, document, width);
}

// Colours are resolved at painting time, unlike the text's, so they follow the current appearance
// even in a document built earlier.
void MarkdownContentView::paintDecorations(QPainter* painter, QTextDocument* document, qreal width)
{
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QList<QTextFrame*> frames;
    collectFrames(document->rootFrame(), frames);
    const QColor bar = ZelmorPalette::borderStrong().resolve(appearance);
    for (QTextFrame* frame : std::as_const(frames)) {
        if (!frame->frameFormat().boolProperty(quoteBarProperty))
            continue;
        const QRectF rect = layout->frameBoundingRect(frame);
        painter->fillRect(QRectF(rect.left(), rect.top(), 2, rect.height()), bar);
    }
    const QColor rule = ZelmorPalette::border().resolve(appearance);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().boolProperty(ruleProperty))
            continue;
        const QRectF rect = layout->blockBoundingRect(block);
        // For a block from 100 to 105 the line covers 102 to 103, the middle of the fixed height.
        const qreal top = rect.bottom() - 3;
        // The block is an empty line and may be narrow, so the rule is stretched to the right
        // edge: with left 14 and width 300 it is at least 286 long.
        painter->fillRect(QRectF(rect.left(), top, std::max<qreal>(rect.width(), width - rect.left()), 1), rule);
    }
}

// The base class paints the text first. What follows repeats paintDecorations with the viewport's
// width, so a change to bars or rules belongs in both places.
void MarkdownContentView::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    QPainter painter(viewport());
    // Layout rectangles are in document coordinates, so the painter is shifted by the scroll
    // position to match the text.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    QList<QTextFrame*> frames;
    collectFrames(document()->rootFrame(), frames);
    const QColor bar = ZelmorPalette::borderStrong().resolve(appearance);
    for (QTextFrame* frame : std::as_const(frames)) {
        if (!frame->frameFormat().boolProperty(quoteBarProperty))
            continue;
        const QRectF rect = layout->frameBoundingRect(frame);
        painter.fillRect(QRectF(rect.left(), rect.top(), 2, rect.height()), bar);
    }
    const QColor rule = ZelmorPalette::border().resolve(appearance);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().boolProperty(ruleProperty))
            continue;
        const QRectF rect = layout->blockBoundingRect(block);
        const qreal top = rect.bottom() - 3;
        painter.fillRect(
            QRectF(rect.left(), top, std::max<qreal>(rect.width(), viewport()->width() - rect.left()), 1), rule);
    }
}

// File links go to the opener; the rest are passed to openExternally, whose refusal is ignored, so
// such a click does nothing.
void MarkdownContentView::openLink(const QUrl& url)
{
    if (handleOpenURL(url, m_opener, QGuiApplication::keyboardModifiers()) == LinkAnswer::systemAction)
        openExternally(url);
}

MarkdownContentView::LinkAnswer MarkdownContentView::handleOpenURL(
    const QUrl& url, const FileLinkOpener& opener, Qt::KeyboardModifiers modifiers)
{
    // The link as written, escapes and all: the parser decodes the path once itself.
    const auto target = parseFileLink(url.toString(QUrl::FullyEncoded));
    // Not a file link, so the decision goes back to the caller; nothing has been opened yet.
    if (!target)
        return LinkAnswer::systemAction;
    // Without an opener a file link still counts as handled and is not passed on to the desktop.
    // The opener's second argument is true while Control is held.
    if (opener)
        opener(*target, modifiers.testFlag(Qt::ControlModifier));
    return LinkAnswer::handled;
}

bool MarkdownContentView::openExternally(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Only web and mail links reach the desktop. Anything else, such as a file link or a relative
    // link with no scheme, returns false without opening.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace zelmor
