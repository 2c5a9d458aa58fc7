/*
 * Shows a diff as a single column or side by side, with row selection, copying and screen reader
 * text. A load parses on a worker thread, swaps in the new document, lays it out, and later adds
 * syntax colours if they arrive. Painting, hit testing and scrolling share the row edges in
 * `m_tops`, which must be rebuilt when the document, width or layout changes. `m_generation` lets
 * a load notice that it has been superseded. A small separate widget draws the added and removed
 * counts.
 */
#include "rendering/ui/DiffView.h"

#include "core/DefaultsStore.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtConcurrent>

#include <cmath>

namespace zelmor {

namespace {

using Style = ZelmorFonts::TextStyle;

constexpr int rowHeight = 20;
constexpr int hunkHeight = 26;
constexpr int numberWidth = 42; // 40 points of digits and 2 of trailing inset
constexpr int markerWidth = 14;
constexpr int textLeadingInset = 4;
constexpr int textTrailingInset = 9;
// Of these 214 pixels, 42 + 14 + 4 + 9 = 69 go to number, marker and insets, which leaves 145 for
// text.
constexpr int minimumColumnWidth = 214;
const QChar zeroWidthSpace(0x200B);

// Views enter in their constructor and leave in their destructor, so the pointers stay valid.
// There is no lock: use it on the GUI thread, like the widgets themselves.
QSet<DiffView*>& liveViews()
{
    static QSet<DiffView*> views;
    return views;
}

// Kept after first use, so split row heights are measured with the same font that later paints
// them.
const QFont& textFont()
{
    static const QFont font = ZelmorFonts::monospace(Style::callout);
    return font;
}

const QFont& numberFont()
{
    static const QFont font = ZelmorFonts::monospace(Style::subheadline);
    return font;
}

const QFont& markerFont()
{
    static const QFont font = ZelmorFonts::monospace(Style::callout, QFont::DemiBold);
    return font;
}

QColor markerColor(DiffLineKind kind, Appearance appearance)
{
    switch (kind) {
    case DiffLineKind::addition:
        return ZelmorPalette::success().resolve(appearance);
    case DiffLineKind::deletion:
        return ZelmorPalette::danger().resolve(appearance);
    default:
        return ZelmorPalette::textSecondary().resolve(appearance);
    }
}

// No value means no fill, and the window background already painted shows through.
std::optional<QColor> rowBackground(DiffLineKind kind, Appearance appearance)
{
    switch (kind) {
    case DiffLineKind::addition:
        return ZelmorPalette::success().withOpacity(0.1).resolve(appearance);
    case DiffLineKind::deletion:
        return ZelmorPalette::danger().withOpacity(0.1).resolve(appearance);
    default:
        return std::nullopt;
    }
}

// The colour for characters that no highlight span covers, and for the whole line while colours
// are missing.
QColor plainColor(DiffLineKind kind, Appearance appearance)
{
    return kind == DiffLineKind::context ? ZelmorPalette::textSecondary().resolve(appearance)
                                         : ZelmorPalette::textPrimary().resolve(appearance);
}

QString markerText(DiffLineKind kind)
{
    if (kind == DiffLineKind::addition)
        return QStringLiteral("+");
    if (kind == DiffLineKind::deletion)
        return QStringLiteral("\u2212");
    return QString();
}

// What a screen reader says for a line of a kind.
QString spokenLine(DiffLineKind kind, const QString& text)
{
    switch (kind) {
    case DiffLineKind::addition:
        return QStringLiteral("Added: ") + text;
    case DiffLineKind::deletion:
        return QStringLiteral("Deleted: ") + text;
    default:
        return text;
    }
}

// The measure for wrapping and tab stops. It is separate from `characterWidth()`, which estimates
// the unified content width from another font setting.
qreal calloutCharacterWidth()
{
    static const qreal width = QFontMetricsF(textFont()).horizontalAdvance(u'0');
    return width;
}

} // namespace

DiffView::DiffView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_document(std::make_shared<const DiffDocument>())
{
    // Before the name is set: announcing it makes and caches the view's
    // accessible interface, which must come from our factory.
    installDiffViewAccessibility();
    setObjectName(QStringLiteral("diffView"));
    setAccessibleName(QStringLiteral("Diff"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // The whole view shows the keyboard's focus, before any row is current.
    ZelmorFocusRing::attach(this, 0);
    liveViews().insert(this);
    // A hidden view does not reload here; `showEvent` compares appearances and catches up. With
    // `this` as context, the connection ends with the view.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] {
        if (isVisible())
            restart();
        viewport()->update();
    });
}

DiffView::~DiffView()
{
    liveViews().remove(this);
}

void DiffView::setDiff(const QString& diff, const QString& path)
{
    // Setting the same diff again keeps the selection and colours, but only if a load has started
    // and was not dropped by hiding the view.
    if (diff == m_diff && path == m_path && m_loadedAppearance)
        return;
    m_diff = diff;
    m_path = path;
    setAccessibleName(path.isEmpty() ? QStringLiteral("Diff") : QStringLiteral("Diff of ") + path);
    // An empty `m_loadedAppearance` marks the content as needing a load. A hidden view leaves that
    // load to `showEvent`.
    m_loadedAppearance.reset();
    if (isVisible())
        restart();
}

void DiffView::setDefaultsStore(DefaultsStore* store)
{
    m_store = store;
    relayout();
}

void DiffView::setHighlighter(DiffHighlighter* highlighter)
{
    // Read when a load reaches its colouring step, so colours already shown stay. Null selects the
    // shared highlighter. The pointer is not owned here.
    m_highlighter = highlighter;
}

// Call after the stored layout choice changes: `relayout` reads the setting again for each view.
void DiffView::notifyLayoutChanged()
{
    for (DiffView* view : std::as_const(liveViews()))
        view->relayout();
}

DiffLayout DiffView::layout() const
{
    // Without a store there is no setting to read, and the view stays unified.
    if (!m_store)
        return DiffLayout::unified;
    return DiffLayoutSetting::fromRaw(m_store->stringValue(DiffLayoutSetting::key).value_or(QString()));
}

qreal DiffView::characterWidth()
{
    static const qreal width = [] {
        QFont font = ZelmorFonts::monospace(Style::body);
        font.setPixelSize(12);
        return QFontMetricsF(font).horizontalAdvance(u'0');
    }();
    return width;
}

// Joins the rows into one text for the highlighter, with a guard line before and after, so row i
// sits on line i + 1. Hunk headers and empty rows become a zero-width space, which keeps the line
// count and hides headers from the grammar. Rows hunk, "a", "" give five lines: space, space, "a",
// space, space.
QString DiffView::highlightSource(const QList<DiffRow>& rows)
{
    QString source;
    source.reserve(rows.size() * 40 + 4);
    source += zeroWidthSpace;
    for (const DiffRow& row : rows) {
        source += u'\n';
        if (row.kind == DiffLineKind::hunk || row.text.isEmpty())
            source += zeroWidthSpace;
        else
            source += row.text;
    }
    source += u'\n';
    source += zeroWidthSpace;
    return source;
}

// Turns spans over the joined text back into spans per row, with starts counted from the row's own
// beginning. It relies on the line order made by `highlightSource`.
std::optional<QList<DiffView::RowColors>> DiffView::rowsFromHighlight(
    const HighlightedText& result, const QList<DiffRow>& rows)
{
    // Cut at line feeds; a line feed right after a carriage return is part of
    // one character and not a cut.
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    qsizetype start = 0;
    const QString& text = result.text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && !(i > 0 && text.at(i - 1) == u'\r')) {
            lines.emplace_back(start, i);
            start = i + 1;
        }
    }
    lines.emplace_back(start, text.size());
    // The two extra lines are the guards. With any other count, rows and lines cannot be paired,
    // and no colours are better than shifted ones.
    if (qsizetype(lines.size()) != rows.size() + 2)
        return std::nullopt;
    QList<RowColors> colored(rows.size());
    qsizetype span = 0;
    const qsizetype spanCount = result.spans.size();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const auto [lineStart, lineEnd] = lines[size_t(row) + 1];
        if (rows.at(row).kind == DiffLineKind::hunk || rows.at(row).text.isEmpty())
            continue;
        // `span` moves forward across rows and skips what ended before this line, so the spans
        // must come ordered by start.
        while (span < spanCount && result.spans[span].start + result.spans[span].length <= lineStart)
            ++span;
        // A separate index leaves `span` in place, since a span may reach into the next row. With
        // lines [2, 5) and [6, 9), a span from 3 to 7 gives the first row start 1, length 2, and
        // the second row start 0, length 1.
        for (qsizetype s = span; s < spanCount && result.spans[s].start < lineEnd; ++s) {
            const HighlightSpan& piece = result.spans[s];
            const qsizetype from = std::max(piece.start, lineStart);
            const qsizetype to = std::min(piece.start + piece.length, lineEnd);
            if (to > from)
                colored[row].append(HighlightSpan { from - lineStart, to - from, piece.rgb });
        }
    }
    return colored;
}

bool DiffView::shouldHighlight(const QString& diff, const QList<DiffRow>& rows, const QString& language)
{
    if (rows.isEmpty() || language == QLatin1String("plaintext"))
        return false;
    // UTF-8 needs at least one byte per UTF-16 unit, so the cheap size test rejects huge diffs
    // before the conversion is made.
    return diff.size() <= highlightByteLimit && diff.toUtf8().size() <= highlightByteLimit;
}

void DiffView::restart()
{
    // Raising the generation first makes a load still in flight stale; it stops at its next check
    // instead of overwriting this one.
    ++m_generation;
    // Recorded at the start, not the end, so `showEvent` and `setDiff` do not start the same load
    // twice.
    m_loadedAppearance = ZelmorAppearance::shared().appearance();
    m_running = true;
    const HighlightTheme theme
        = *m_loadedAppearance == Appearance::dark ? HighlightTheme::githubDark : HighlightTheme::githubLight;
    // The task is not kept; the coroutine starts at once and continues on its own after its first
    // suspension.
    reload(m_generation, m_diff, m_path, theme);
}

// Parameters are taken by value because the coroutine outlives the call: `m_diff` and `m_path` may
// change while it is suspended.
QCoro::Task<> DiffView::reload(quint64 generation, QString diff, QString path, HighlightTheme theme)
{
    // The view can be destroyed during a wait. After each `co_await`, `self` must be tested before
    // any member is read, `m_generation` included.
    QPointer<DiffView> self(this);
    try {
        // The worker gets its own copy of the string and touches no widget state. Its result is a
        // shared, constant document that needs no copying back.
        QFuture<std::shared_ptr<const DiffDocument>> parsing
            = QtConcurrent::run([diff] { return std::make_shared<const DiffDocument>(DiffDocument::parse(diff)); });
        std::shared_ptr<const DiffDocument> document = co_await parsing;
        if (!self || generation != m_generation)
            co_return;
        // Old colours are indexed by the old document's rows, so they go before the new document
        // comes in.
        m_highlighted.reset();
        m_document = document;
        // Row numbers of the previous document mean nothing in this one.
        m_anchor = m_current = -1;
        // Laid out before the signals go out, so that receivers asking for sizes or row rectangles
        // get the new ones.
        relayout();
        emit selectionChanged();
        emit documentChanged();
        emit highlightChanged();
        const QString language = highlightLanguage(path);
        // Plain text, empty diffs and diffs over the limit are finished here and keep their plain
        // colours.
        if (!shouldHighlight(diff, document->rows, language)) {
            m_running = false;
            co_return;
        }
        DiffHighlighter* highlighter = m_highlighter ? m_highlighter : &SyntaxHighlighter::shared();
        QCoro::Task<std::optional<HighlightedText>> colouring
            = highlighter->highlight(highlightSource(document->rows), language, theme);
        const std::optional<HighlightedText> result = co_await std::move(colouring);
        if (!self || generation != m_generation)
            co_return;
        // Cleared on failure too: a load that ended without colours is complete, and hiding the
        // view will not cause it to be repeated.
        m_running = false;
        if (!result)
            co_return;
        m_highlighted = rowsFromHighlight(*result, document->rows);
        emit highlightChanged();
        // Colours do not alter row heights, so a repaint is enough and `m_tops` stays as it is.
        viewport()->update();
    } catch (...) {
        // Nothing awaits this task, so an exception ends here. A stale load must not clear the
        // flag of the load that replaced it.
        if (self && generation == m_generation)
            m_running = false;
    }
}

void DiffView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Covers a first showing, a diff set while hidden, a load dropped by hiding, and an appearance
    // changed while hidden.
    if (!m_loadedAppearance || *m_loadedAppearance != ZelmorAppearance::shared().appearance())
        restart();
}

void DiffView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    // A finished load is kept, so showing the view again under the same appearance costs nothing.
    if (m_running) {
        // Leaving the screen cancels the work under way; showing again redoes it.
        ++m_generation;
        m_running = false;
        m_loadedAppearance.reset();
    }
}

void DiffView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
}

void DiffView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The width decides the split columns and how their text wraps, and the size sets the scroll
    // ranges.
    relayout();
}

// Estimates a row's height from its column count without laying out text. `m_columnWidth` must be
// set before the call. The cell needing more lines decides, which keeps both sides aligned.
int DiffView::splitRowHeight(const DiffSplitRow& row) const
{
    if (row.hunk)
        return hunkHeight;
    const int textWidth = m_columnWidth - numberWidth - markerWidth - textLeadingInset - textTrailingInset;
    // At least one character per line, which also keeps the division below from dividing by zero
    // in a narrow column.
    const qint64 perLine = std::max<qint64>(1, qint64(std::floor(textWidth / calloutCharacterWidth())));
    const int lineHeight = QFontMetrics(textFont()).lineSpacing();
    qint64 lines = 1;
    for (const auto& cell : { row.left, row.right }) {
        // Rounds up: with 20 characters per line, 45 columns need (45 + 19) / 20 = 3 lines.
        if (cell)
            lines = std::max(lines, (DiffDocument::displayColumns(cell->text) + perLine - 1) / perLine);
    }
    // The 4 extra pixels match the 2 above and 2 below that `paintSplit` leaves around the text.
    return std::max<int>(rowHeight, int(lines) * lineHeight + 4);
}

// Recomputes content width, row edges and scroll ranges from the document, the viewport and the
// stored layout choice. It is the one place that sets `m_laidOut`, so the code that reads `m_tops`
// must go by that field and not by `layout()`.
void DiffView::relayout()
{
    const DiffLayout chosen = layout();
    if (chosen != m_laidOut && (m_anchor >= 0 || m_current >= 0)) {
        // Rows of one layout are not rows of the other.
        m_anchor = m_current = -1;
        emit selectionChanged();
    }
    m_laidOut = chosen;
    const int available = viewport()->width();
    m_tops.clear();
    int top = 0;
    if (m_laidOut == DiffLayout::unified) {
        const qreal textWidth = qreal(m_document->maxColumns + 2) * characterWidth();
        // At least the viewport's width, so that row backgrounds reach its right edge when lines
        // are short.
        m_contentWidth = std::max(available, int(std::ceil(94 + textWidth + 18)));
        m_tops.reserve(size_t(m_document->rows.size()) + 1);
        for (const DiffRow& row : m_document->rows) {
            m_tops.push_back(top);
            top += row.kind == DiffLineKind::hunk ? hunkHeight : rowHeight;
        }
    } else {
        // A viewport of 1000 gives columns of 500. One of 300 gives 214 each, so the content is
        // 428 wide and scrolls sideways by 128.
        m_columnWidth = std::max(available / 2, minimumColumnWidth);
        m_contentWidth = 2 * m_columnWidth;
        m_tops.reserve(size_t(m_document->splitRows.size()) + 1);
        for (const DiffSplitRow& row : m_document->splitRows) {
            m_tops.push_back(top);
            top += splitRowHeight(row);
        }
    }
    // The closing entry is the bottom of the last row, so row i spans `m_tops[i]` to `m_tops[i +
    // 1]`. A hunk and two lines in unified layout give 0, 26, 46, 66.
    m_tops.push_back(top);
    horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - available));
    horizontalScrollBar()->setPageStep(available);
    verticalScrollBar()->setRange(0, std::max(0, top - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight);
    viewport()->update();
}

QSize DiffView::contentSize() const
{
    return { m_contentWidth, m_tops.empty() ? 0 : m_tops.back() };
}

void DiffView::paintEvent(QPaintEvent* event)
{
    // Its painter is gone when it returns; two painters must not be active on the viewport at
    // once.
    paintContent(event);
    // The keyboard's row is outlined while the view has focus.
    if (hasFocus() && m_current >= 0 && m_current < rowCount()) {
        QPainter painter(viewport());
        QColor ring = ZelmorPalette::accent().resolve(ZelmorAppearance::shared().appearance());
        painter.setPen(QPen(ring, 1));
        // `rowRect` answers in the view's coordinates while this painter uses the viewport's,
        // hence the shift.
        const QRect rect = rowRect(m_current).translated(-viewport()->pos());
        if (m_laidOut == DiffLayout::split) {
            // Around the side the selection covers.
            const int left = rect.left() + (m_side == DiffSide::left ? 0 : m_columnWidth + 1);
            painter.drawRect(QRect(left, rect.top(), m_columnWidth - 2, rect.height() - 1));
        } else {
            // Uses the viewport's width, not the content's, so the outline stays in sight when
            // scrolled sideways.
            painter.drawRect(QRect(0, rect.top(), viewport()->width() - 1, rect.height() - 1));
        }
    }
}

void DiffView::paintContent(QPaintEvent* event)
{
    // The stored choice may have changed without a notification. Painting one layout's rows with
    // the other's edges would index `m_tops` wrongly.
    if (layout() != m_laidOut)
        relayout();
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ZelmorPalette::windowBackground().resolve(appearance));
    // The painter moves into content coordinates, so the paint methods can use `m_tops` directly.
    // The exposed area moves the other way: scrolled by 100, a viewport top of 20 becomes 120.
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    const QRect visible = event->rect().translated(offset);
    if (m_laidOut == DiffLayout::unified)
        paintUnified(painter, visible, appearance);
    else
        paintSplit(painter, visible, appearance);
}

void DiffView::paintHunk(QPainter& painter, const QRectF& rect, const QString& text, Appearance appearance)
{
    painter.fillRect(rect, ZelmorPalette::surface().resolve(appearance));
    const QColor stroke = ZelmorPalette::border().resolve(appearance);
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), stroke);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), stroke);
    painter.setFont(textFont());
    painter.setPen(ZelmorPalette::textTertiary().resolve(appearance));
    painter.drawText(rect.adjusted(9, 0, -9, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void DiffView::paintText(
    QPainter& painter, const QRectF& rect, const QString& text, qint64 rowIndex, const QColor& plain, bool wrap)
{
    QTextLayout layout(text, textFont());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(8 * calloutCharacterWidth());
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // An index outside the colours leaves the text in `plain`; this is also the path before any
    // colours have arrived.
    if (m_highlighted && rowIndex >= 0 && rowIndex < m_highlighted->size()) {
        for (const HighlightSpan& span : m_highlighted->at(rowIndex)) {
            QTextLayout::FormatRange range;
            // Span starts count UTF-16 units from the row's start, which is what the layout
            // expects.
            range.start = int(span.start);
            range.length = int(span.length);
            range.format.setForeground(QColor::fromRgb(span.rgb));
            formats.append(range);
        }
    }
    layout.setFormats(formats);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The huge width leaves an unwrapped line room to run on; the clip below cuts what does
        // not fit.
        line.setLineWidth(wrap ? rect.width() : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter.setPen(plain);
    // Wrapped text starts at the top because the row was sized for it. A single line is centred:
    // 16 pixels high in a row of 20, it starts 2 down.
    const qreal top = wrap ? rect.top() : rect.top() + (rect.height() - y) / 2;
    painter.save();
    // Keeps long text out of the neighbouring column and rows.
    painter.setClipRect(rect);
    layout.draw(&painter, QPointF(rect.left(), top));
    painter.restore();
}

void DiffView::paintUnified(QPainter& painter, const QRect& visible, Appearance appearance)
{
    const QList<DiffRow>& rows = m_document->rows;
    if (rows.isEmpty())
        return;
    // Finds the last row starting at or above the visible top; the closing entry is left out of
    // the search. With edges 0, 26, 46, 66 and a top of 30, the first greater edge is at index 2,
    // so painting starts at row 1.
    const auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, visible.top()) - m_tops.begin() - 1;
    const QColor numberColor = ZelmorPalette::textTertiary().withOpacity(0.8).resolve(appearance);
    const qreal textWidth = qreal(m_document->maxColumns + 2) * characterWidth() + 9;
    const QColor selection = ZelmorPalette::selectedFill().resolve(appearance);
    for (qsizetype i = std::max<qsizetype>(0, first); i < rows.size(); ++i) {
        const int top = m_tops[size_t(i)];
        // Edges ascend, so nothing after this row can be visible.
        if (top > visible.bottom())
            break;
        const DiffRow& row = rows.at(i);
        if (row.kind == DiffLineKind::hunk) {
            paintHunk(painter, QRectF(0, top, m_contentWidth, hunkHeight), row.text, appearance);
            if (isSelected(i))
                painter.fillRect(QRectF(0, top, m_contentWidth, hunkHeight), selection);
            continue;
        }
        const QRectF rect(0, top, m_contentWidth, rowHeight);
        if (const auto background = rowBackground(row.kind, appearance))
            painter.fillRect(rect, *background);
        // Goes over the addition or deletion tint but under the numbers and text, so they stay
        // readable.
        if (isSelected(i))
            painter.fillRect(rect, selection);
        painter.setFont(numberFont());
        painter.setPen(numberColor);
        if (row.oldNumber)
            painter.drawText(
                QRectF(0, top, 40, rowHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(*row.oldNumber));
        if (row.newNumber)
            painter.drawText(QRectF(numberWidth, top, 40, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(*row.newNumber));
        painter.setFont(markerFont());
        painter.setPen(markerColor(row.kind, appearance));
        painter.drawText(QRectF(2 * numberWidth, top, markerWidth, rowHeight), Qt::AlignCenter, markerText(row.kind));
        const qreal textLeft = 2 * numberWidth + markerWidth + textLeadingInset;
        // `row.id` looks up the colours, which `rowsFromHighlight` stores by position in `rows`;
        // the two must agree.
        paintText(painter, QRectF(textLeft, top, textWidth - textLeadingInset, rowHeight), row.text, row.id,
            plainColor(row.kind, appearance), false);
    }
}

void DiffView::paintSplit(QPainter& painter, const QRect& visible, Appearance appearance)
{
    const QList<DiffSplitRow>& rows = m_document->splitRows;
    if (rows.isEmpty())
        return;
    const auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, visible.top()) - m_tops.begin() - 1;
    const QColor numberColor = ZelmorPalette::textTertiary().withOpacity(0.8).resolve(appearance);
    const QColor stroke = ZelmorPalette::border().resolve(appearance);
    const QColor absent = ZelmorPalette::surface().withOpacity(0.35).resolve(appearance);
    const QColor selection = ZelmorPalette::selectedFill().resolve(appearance);
    for (qsizetype i = std::max<qsizetype>(0, first); i < rows.size(); ++i) {
        const int top = m_tops[size_t(i)];
        if (top > visible.bottom())
            break;
        // Taken from the edges because wrapped rows differ in height.
        const int height = m_tops[size_t(i) + 1] - top;
        const DiffSplitRow& row = rows.at(i);
        if (row.hunk) {
            paintHunk(painter, QRectF(0, top, m_contentWidth, hunkHeight), *row.hunk, appearance);
            if (isSelected(i))
                painter.fillRect(QRectF(0, top, m_contentWidth, hunkHeight), selection);
            continue;
        }
        const auto paintCell = [&](const std::optional<DiffCell>& cell, qreal left, qreal width, DiffSide side) {
            const QRectF rect(left, top, width, height);
            // A line with no counterpart on this side gets a faint fill and no text or selection.
            if (!cell) {
                painter.fillRect(rect, absent);
                return;
            }
            if (const auto background = rowBackground(cell->kind, appearance))
                painter.fillRect(rect, *background);
            // A selection covers one side, the one that `selectedText` copies. Hunk rows span both
            // and ignore the side.
            if (side == m_side && isSelected(i))
                painter.fillRect(rect, selection);
            painter.setFont(numberFont());
            painter.setPen(numberColor);
            // The box is one row high at the top, so number and marker stay beside the first line
            // of wrapped text.
            painter.drawText(QRectF(left, top + 2, 40, rowHeight - 4), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(cell->number));
            painter.setFont(markerFont());
            painter.setPen(markerColor(cell->kind, appearance));
            painter.drawText(QRectF(left + numberWidth, top + 2, markerWidth, rowHeight - 4), Qt::AlignCenter,
                markerText(cell->kind));
            const qreal textLeft = left + numberWidth + markerWidth + textLeadingInset;
            const qreal textWidth = width - numberWidth - markerWidth - textLeadingInset - textTrailingInset;
            // `rowIndex` refers to the row in the unified list, so one set of colours serves both
            // layouts.
            paintText(painter, QRectF(textLeft, top + 2, textWidth, height - 4), cell->text, cell->rowIndex,
                plainColor(cell->kind, appearance), true);
        };
        paintCell(row.left, 0, m_columnWidth, DiffSide::left);
        painter.fillRect(QRectF(m_columnWidth, top, 1, height), stroke);
        // The divider takes one pixel, so this cell starts one later and is one narrower; both
        // halves still total `m_contentWidth`.
        paintCell(row.right, m_columnWidth + 1, m_columnWidth - 1, DiffSide::right);
    }
}

qsizetype DiffView::rowCount() const
{
    // Counts by the layout last laid out, so the result agrees with `m_tops` even if the setting
    // has just changed.
    return m_laidOut == DiffLayout::unified ? m_document->rows.size() : m_document->splitRows.size();
}

// The anchor is where the selection began and `m_current` the end that moves. Either may be the
// upper one, so they are sorted; both returned rows are included.
std::optional<std::pair<qsizetype, qsizetype>> DiffView::selectedRows() const
{
    if (m_anchor < 0 || m_current < 0)
        return std::nullopt;
    return std::pair { std::min(m_anchor, m_current), std::max(m_anchor, m_current) };
}

bool DiffView::isSelected(qsizetype row) const
{
    const auto range = selectedRows();
    return range && row >= range->first && row <= range->second;
}

void DiffView::selectRows(qsizetype anchor, qsizetype current, DiffSide side)
{
    // Callers may pass rows out of range; they are clamped. An empty document has no valid row, so
    // the selection is cleared instead.
    const qsizetype count = rowCount();
    if (count == 0) {
        clearSelection();
        return;
    }
    m_anchor = std::clamp<qsizetype>(anchor, 0, count - 1);
    m_current = std::clamp<qsizetype>(current, 0, count - 1);
    m_side = side;
    viewport()->update();
    emit selectionChanged();
}

void DiffView::selectAll()
{
    selectRows(0, rowCount() - 1, m_side);
}

void DiffView::clearSelection()
{
    if (m_anchor < 0)
        return;
    // `m_current` is kept, so arrow keys continue from the same row after Escape.
    m_anchor = -1;
    viewport()->update();
    emit selectionChanged();
}

// Joins the chosen rows with line feeds, without markers or line numbers. In split layout it takes
// one side and skips rows that have no cell there, instead of adding blank lines.
QString DiffView::selectedText() const
{
    const auto range = selectedRows();
    if (!range)
        return QString();
    QStringList lines;
    for (qsizetype i = range->first; i <= range->second; ++i) {
        if (m_laidOut == DiffLayout::unified) {
            lines.append(m_document->rows.at(i).text);
            continue;
        }
        const DiffSplitRow& row = m_document->splitRows.at(i);
        if (row.hunk) {
            lines.append(*row.hunk);
            continue;
        }
        const std::optional<DiffCell>& cell = m_side == DiffSide::left ? row.left : row.right;
        if (cell)
            lines.append(cell->text);
    }
    return lines.join(u'\n');
}

void DiffView::copySelection() const
{
    // Leaves the clipboard alone when nothing is selected.
    if (!selectedRows())
        return;
    QGuiApplication::clipboard()->setText(selectedText());
}

QString DiffView::rowAccessibleName(qsizetype row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    if (m_laidOut == DiffLayout::unified) {
        const DiffRow& line = m_document->rows.at(row);
        return spokenLine(line.kind, line.text);
    }
    const DiffSplitRow& split = m_document->splitRows.at(row);
    if (split.hunk)
        return *split.hunk;
    QStringList parts;
    for (const auto& cell : { split.left, split.right }) {
        if (cell)
            parts.append(spokenLine(cell->kind, cell->text));
    }
    // One unchanged line shows on both sides; it is said once.
    if (parts.size() == 2 && parts.first() == parts.last())
        parts.removeLast();
    return parts.join(QStringLiteral("; "));
}

QString DiffView::rowAccessibleDescription(qsizetype row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    std::optional<qint64> oldNumber;
    std::optional<qint64> newNumber;
    if (m_laidOut == DiffLayout::unified) {
        oldNumber = m_document->rows.at(row).oldNumber;
        newNumber = m_document->rows.at(row).newNumber;
    } else {
        const DiffSplitRow& split = m_document->splitRows.at(row);
        if (split.left)
            oldNumber = split.left->number;
        if (split.right)
            newNumber = split.right->number;
    }
    QStringList parts;
    if (oldNumber)
        parts.append(QStringLiteral("old line %1").arg(*oldNumber));
    if (newNumber)
        parts.append(QStringLiteral("new line %1").arg(*newNumber));
    return parts.join(QStringLiteral(", "));
}

// Gives the row's place in the view's coordinates, scrolling included, so it may lie outside the
// viewport. A row with edges 26 and 46, scrolled by 10 with the viewport at y 0, is at y 16 and 20
// high.
QRect DiffView::rowRect(qsizetype row) const
{
    if (row < 0 || row >= rowCount() || size_t(row) + 1 >= m_tops.size())
        return QRect();
    const QPoint origin = viewport()->pos();
    const int top = m_tops[size_t(row)] - verticalScrollBar()->value();
    return QRect(origin.x() - horizontalScrollBar()->value(), origin.y() + top, m_contentWidth,
        m_tops[size_t(row) + 1] - m_tops[size_t(row)]);
}

qsizetype DiffView::rowAt(int contentY) const
{
    const qsizetype count = rowCount();
    if (count == 0 || m_tops.size() < 2)
        return -1;
    const auto found = std::upper_bound(m_tops.begin(), m_tops.end() - 1, contentY) - m_tops.begin() - 1;
    // Positions above or below the rows give the first or last row. Dragging relies on this; a
    // caller that must tell empty space apart has to check the height itself.
    return std::clamp<qsizetype>(found, 0, count - 1);
}

void DiffView::moveCurrent(qsizetype row, bool extend)
{
    const qsizetype count = rowCount();
    if (count == 0)
        return;
    // Keys pass the neighbouring row unchecked; the clamp makes Down on the last row stay there.
    row = std::clamp<qsizetype>(row, 0, count - 1);
    // Extending keeps the anchor and moves the other end. Without a selection the row becomes both
    // ends.
    if (extend && m_anchor >= 0)
        selectRows(m_anchor, row, m_side);
    else
        selectRows(row, row, m_side);
    ensureRowVisible(row);
    announceCurrent();
}

void DiffView::ensureRowVisible(qsizetype row)
{
    if (row < 0 || size_t(row) + 1 >= m_tops.size())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int top = m_tops[size_t(row)];
    const int bottom = m_tops[size_t(row) + 1];
    // Scrolls by the least that shows the row. In a viewport 200 high, a row ending at 246 needs a
    // scroll value of 46.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

void DiffView::announceCurrent()
{
    // Skips the event when no assistive tool is listening.
    if (!QAccessible::isActive() || m_current < 0)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    // The child index is the row number in the current layout.
    focus.setChild(int(m_current));
    QAccessible::updateAccessibility(&focus);
}

void DiffView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint content
        = event->position().toPoint() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const qsizetype row = rowAt(content.y());
    // The space under the last row counts as no row, although `rowAt` would clamp to the last one.
    if (row < 0 || content.y() >= contentSize().height()) {
        clearSelection();
        // The next arrow key then starts at the first row.
        m_current = -1;
        return;
    }
    if (event->modifiers().testFlag(Qt::ShiftModifier) && m_anchor >= 0) {
        selectRows(m_anchor, row, m_side);
    } else {
        // In unified layout the side is set to right, but painting and copying there do not look
        // at it.
        const DiffSide side
            = m_laidOut == DiffLayout::split && content.x() < m_columnWidth ? DiffSide::left : DiffSide::right;
        selectRows(row, row, side);
    }
    announceCurrent();
}

void DiffView::mouseMoveEvent(QMouseEvent* event)
{
    // With no anchor the press hit empty space, so the drag has nothing to extend.
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragging past an edge scrolls that way.
    const int y = int(event->position().y());
    QScrollBar* bar = verticalScrollBar();
    if (y < 0)
        bar->setValue(bar->value() - rowHeight);
    else if (y > viewport()->height())
        bar->setValue(bar->value() + rowHeight);
    // Reads the bar again, since it may just have scrolled; the old value would pick the wrong
    // row.
    const qsizetype row = rowAt(y + bar->value());
    // Moves within one row are dropped, so listeners hear of a change of row and not of every
    // pixel.
    if (row >= 0 && row != m_current)
        selectRows(m_anchor, row, m_side);
}

void DiffView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    // Counted in plain rows: a height of 410 gives 20. At least 1, so the page keys still move in
    // a tiny view.
    const qsizetype page = std::max<qsizetype>(1, viewport()->height() / rowHeight);
    switch (event->key()) {
    case Qt::Key_Down:
        moveCurrent(m_current < 0 ? 0 : m_current + 1, extend);
        break;
    case Qt::Key_Up:
        moveCurrent(m_current < 0 ? 0 : m_current - 1, extend);
        break;
    case Qt::Key_PageDown:
        moveCurrent(m_current < 0 ? 0 : m_current + page, extend);
        break;
    case Qt::Key_PageUp:
        moveCurrent(m_current < 0 ? 0 : m_current - page, extend);
        break;
    case Qt::Key_Home:
        moveCurrent(0, extend);
        break;
    case Qt::Key_End:
        moveCurrent(rowCount() - 1, extend);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // With Shift, or in unified layout, the key goes to the base class instead.
        if (m_laidOut == DiffLayout::split && !extend) {
            // Chooses the side the selection covers.
            m_side = event->key() == Qt::Key_Left ? DiffSide::left : DiffSide::right;
            viewport()->update();
            emit selectionChanged();
            break;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    case Qt::Key_Escape:
        // With nothing to clear, the key is left for a parent widget to handle.
        if (m_anchor < 0) {
            event->ignore();
            return;
        }
        clearSelection();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DiffView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The row outline in `paintEvent` depends on focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void DiffView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

ChangeTotals::ChangeTotals(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // An empty summary gives the widget a valid name and size before the first real change is set.
    setChange(SnapshotFileSummary());
}

void ChangeTotals::setChange(const SnapshotFileSummary& change)
{
    m_additions = change.additions;
    m_deletions = change.deletions;
    setAccessibleName(QString::asprintf(
        "%lld added, %lld removed", static_cast<long long>(m_additions), static_cast<long long>(m_deletions)));
    // The size hint depends on the counts, so the surrounding layout must ask for it again;
    // `update` alone would just repaint.
    updateGeometry();
    update();
}

QSize ChangeTotals::sizeHint() const
{
    const QFontMetrics metrics(ZelmorFonts::monospace(Style::callout));
    int width = 0;
    if (m_additions > 0)
        width += metrics.horizontalAdvance(QStringLiteral("+%1").arg(m_additions));
    // The gap of 5 is added only when both counts show. A count of zero takes no room, and the
    // minimum of 46 still holds.
    if (m_deletions > 0)
        width += metrics.horizontalAdvance(QStringLiteral("\u2212%1").arg(m_deletions)) + (m_additions > 0 ? 5 : 0);
    return { std::max(46, width), metrics.height() };
}

void ChangeTotals::paintEvent(QPaintEvent*)
{
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    QPainter painter(this);
    painter.setFont(ZelmorFonts::monospace(Style::callout));
    const QFontMetrics metrics(painter.font());
    // Works leftwards from the right edge, so the counts stay right-aligned. At width 46 with both
    // texts 16 wide, the deletions take 30 to 46, `right` becomes 25, and the additions take 9 to
    // 25.
    int right = width();
    if (m_deletions > 0) {
        const QString text = QStringLiteral("\u2212%1").arg(m_deletions);
        const int width = metrics.horizontalAdvance(text);
        painter.setPen(ZelmorPalette::danger().resolve(appearance));
        painter.drawText(QRect(right - width, 0, width, height()), Qt::AlignVCenter, text);
        right -= width + 5;
    }
    if (m_additions > 0) {
        const QString text = QStringLiteral("+%1").arg(m_additions);
        const int width = metrics.horizontalAdvance(text);
        painter.setPen(ZelmorPalette::success().resolve(appearance));
        painter.drawText(QRect(right - width, 0, width, height()), Qt::AlignVCenter, text);
    }
}

} // namespace zelmor
