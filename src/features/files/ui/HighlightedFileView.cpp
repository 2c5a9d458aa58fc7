#include "features/files/ui/HighlightedFileView.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "rendering/GraphemeString.h"

#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace zelmor {

class HighlightedFileView::Gutter final : public QWidget {
public:
    explicit Gutter(HighlightedFileView* view)
        : QWidget(view)
        , m_view(view)
    {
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
    std::optional<HighlightedText> result;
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
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(gutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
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
    return std::max(30, fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits) + 12 + 12 + 1;
}

void HighlightedFileView::setFile(const QString& path, const QString& text)
{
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
    if (newPath) {
        m_band.reset();
        m_revealedId.reset();
    }
    applyBand();
    startHighlight();
}

void HighlightedFileView::startHighlight()
{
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
    if (highlighted.text != m_text)
        return;
    clearColours();
    m_colours = highlighted.spans;
    const auto byStart = [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; };
    if (!std::is_sorted(m_colours.cbegin(), m_colours.cend(), byStart))
        std::stable_sort(m_colours.begin(), m_colours.end(), byStart);
    m_coloured.fill(false, blockCount());
    // Lines are coloured as they are drawn (paintEvent).
    viewport()->update();
}

bool HighlightedFileView::isHighlighted() const
{
    return !m_colours.isEmpty();
}

int HighlightedFileView::colouredBlockCount() const
{
    return int(m_coloured.count(true));
}

void HighlightedFileView::clearColours()
{
    m_colours.clear();
    for (qsizetype number = 0; number < m_coloured.size(); ++number) {
        if (!m_coloured.testBit(number))
            continue;
        const QTextBlock block = document()->findBlockByNumber(int(number));
        if (!block.isValid())
            continue;
        block.layout()->clearFormats();
        document()->markContentsDirty(block.position(), block.length());
    }
    m_coloured.clear();
}

void HighlightedFileView::colourBlock(const QTextBlock& block)
{
    const int number = block.blockNumber();
    if (number < 0 || number >= m_coloured.size() || m_coloured.testBit(number))
        return;
    m_coloured.setBit(number);
    const qsizetype blockStart = block.position();
    const qsizetype blockEnd = blockStart + block.length() - 1;
    auto it = std::lower_bound(m_colours.cbegin(), m_colours.cend(), blockStart,
        [](const HighlightSpan& span, qsizetype at) { return span.start + span.length <= at; });
    QList<QTextLayout::FormatRange> ranges;
    for (; it != m_colours.cend() && it->start < blockEnd; ++it) {
        const qsizetype from = std::max(it->start, blockStart);
        const qsizetype to = std::min(it->start + it->length, blockEnd);
        if (to <= from)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(from - blockStart);
        range.length = int(to - from);
        range.format.setForeground(QColor::fromRgb(it->rgb));
        ranges.append(range);
    }
    if (ranges.isEmpty())
        return;
    block.layout()->setFormats(ranges);
}

void HighlightedFileView::colourVisibleBlocks()
{
    if (m_colours.isEmpty())
        return;
    // The lines drawn are laid out again with their colours before they are
    // drawn; their heights stay, so nothing else needs to know.
    const QSignalBlocker quiet(document()->documentLayout());
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const qreal bottom = viewport()->height();
    while (block.isValid() && top <= bottom) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible())
            colourBlock(block);
        top += height;
        block = block.next();
    }
}

void HighlightedFileView::paintEvent(QPaintEvent* event)
{
    colourVisibleBlocks();
    QPlainTextEdit::paintEvent(event);
}

void HighlightedFileView::reveal(const QUuid& id, qint64 start, qint64 end)
{
    if (m_revealedId == id)
        return;
    const int lines = std::max(1, blockCount());
    const int first = int(std::min<qint64>(std::max<qint64>(start, 1), lines));
    const int last = int(std::min<qint64>(std::max<qint64>(end, first), lines));
    m_band = std::make_pair(first, last);
    m_revealedId = id;
    applyBand();
    // The first revealed line in the middle of the visible area, where the text allows it.
    const QTextBlock block = document()->findBlockByNumber(first - 1);
    QTextCursor cursor(block);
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
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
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
