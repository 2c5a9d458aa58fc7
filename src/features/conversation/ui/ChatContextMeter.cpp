/*
 * Draws a small ring for the used share of a chat's context window and shows a card with the
 * figures when the pointer rests on it. ChatContextMeter refreshes when its chat's blocks change
 * and passes a ContextUsageSummary to ContextMeterControl, which hands the same summary to the
 * ring and the card. The ring only repaints, while the card rebuilds its child widgets. A
 * single-shot timer separates the pointer's entry from the card's opening.
 */
#include "features/conversation/ui/ChatContextMeter.h"

#include "design_system/ZelmorFonts.h"
#include "features/conversation/ui/ConversationSource.h"
#include "features/conversation/ui/TranscriptRowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zelmor {

namespace C = ConversationColors;

namespace {

// Plain text format keeps Qt from reading markup in the given text as rich text. The parent owns
// the label.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// The strip whose filled part is the used share, never narrower than 2 points.
class UsageBar : public QWidget {
public:
    // Fraction and colour are fixed for the bar's lifetime; ContextUsageCard::setSummary creates a
    // new bar for new figures.
    UsageBar(double fraction, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_fraction(fraction)
        , m_color(color)
    {
        setFixedHeight(6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(C::border());
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(0, 0, std::max(2.0, width() * m_fraction), height()), 3, 3);
    }

private:
    double m_fraction;
    QColor m_color;
};

} // namespace

ZelmorContextRing::ZelmorContextRing(qreal diameter, qreal lineWidth, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_lineWidth(lineWidth)
{
    // Lets pointer events through to the widget beneath, here the ContextMeterControl that the
    // ring covers entirely.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZelmorContextRing::setSummary(const ContextUsageSummary& summary)
{
    m_summary = summary;
    update();
}

QSize ZelmorContextRing::sizeHint() const
{
    return QSize(int(m_diameter), int(m_diameter));
}

void ZelmorContextRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the circle is inset by half the line width to keep the
    // stroke within the diameter. With diameter 16 and width 2 in a 24 by 24 widget, the rectangle
    // starts at 5 and is 14 wide, and the stroke spans 4 to 20.
    const QRectF circle((width() - m_diameter) / 2 + m_lineWidth / 2, (height() - m_diameter) / 2 + m_lineWidth / 2,
        m_diameter - m_lineWidth, m_diameter - m_lineWidth);
    QPen track(C::border(), m_lineWidth);
    track.setCapStyle(Qt::FlatCap);
    painter.setPen(track);
    painter.drawEllipse(circle);
    // Without a known or positive fraction only the track is drawn. Otherwise the arc is measured
    // in sixteenths of a degree, negative for clockwise: 0.25 gives a span of -1440.
    const auto fraction = m_summary.fraction();
    if (!fraction || *fraction <= 0)
        return;
    QPen arc(m_summary.levelColor().color(), m_lineWidth);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // From twelve o'clock, clockwise.
    painter.drawArc(circle, 90 * 16, -int(std::round(*fraction * 360 * 16)));
}

ContextUsageCard::ContextUsageCard(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Context usage"));
    setFixedWidth(248);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(8);
}

// Rebuilds the whole content on each call. Callers must not keep pointers to the card's inner
// widgets across it.
void ContextUsageCard::setSummary(const ContextUsageSummary& summary)
{
    m_summary = summary;
    // takeAt hands over the layout item but not its widget, so both need releasing. The widgets go
    // through deleteLater and live until the event loop runs, which is why the member pointers are
    // reset at once.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_bar = nullptr;
    m_rule = nullptr;
    m_empty = nullptr;
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(label(
        tr("Context"), ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold), C::textPrimary(), header));
    headerLayout->addStretch(1);
    m_headerValue = label(summary.contextText().value_or(QString()),
        ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Medium), C::textSecondary(), header);
    // headerValue relies on this explicit state to tell a missing figure from a shown one.
    m_headerValue->setVisible(summary.contextText().has_value());
    headerLayout->addWidget(m_headerValue);
    m_layout->addWidget(header);
    // Leaves the card with header and message only; m_bar, m_rule and m_rows keep their reset
    // state, and m_empty is what showsEmptyText tests.
    if (!summary.hasFigures()) {
        m_empty = label(tr("No context usage reported yet"), ZelmorFonts::font(ZelmorFonts::TextStyle::body),
            C::textTertiary(), this);
        m_empty->setWordWrap(true);
        m_layout->addWidget(m_empty);
        adjustSize();
        return;
    }
    // The bar needs a fraction, but the rows below are added without one too.
    if (const auto fraction = summary.fraction()) {
        m_bar = new UsageBar(*fraction, summary.levelColor().color(), this);
        m_layout->addWidget(m_bar);
    }
    const auto addRows = [this](const QList<ContextUsageRow>& rows) {
        for (const ContextUsageRow& row : rows) {
            auto* line = new QWidget(this);
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(8);
            lineLayout->addWidget(
                label(row.label, ZelmorFonts::font(ZelmorFonts::TextStyle::body), C::textSecondary(), line));
            lineLayout->addStretch(1);
            lineLayout->addWidget(label(row.value,
                ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Medium), C::textTertiary(), line));
            // shownRows reads this property back, so its name and "label=value" form must match
            // there.
            line->setProperty("row", row.label + QLatin1Char('=') + row.value);
            m_rows.append(line);
            m_layout->addWidget(line);
        }
    };
    addRows(summary.windowRows());
    const QList<ContextUsageRow> details = summary.detailRows();
    // The divider is created only when detail rows follow it.
    if (!details.isEmpty()) {
        m_rule = new QWidget(this);
        m_rule->setFixedHeight(1);
        m_rule->setAutoFillBackground(true);
        QPalette palette = m_rule->palette();
        palette.setColor(QPalette::Window, C::divider());
        m_rule->setPalette(palette);
        m_layout->addWidget(m_rule);
        addRows(details);
    }
    // The width is fixed at 248, so only the height adapts to the rows.
    adjustSize();
}

QStringList ContextUsageCard::shownRows() const
{
    QStringList rows;
    for (const QWidget* row : m_rows)
        rows << row->property("row").toString();
    return rows;
}

QString ContextUsageCard::headerValue() const
{
    // isHidden reports the label's own state. isVisible would be false whenever the card itself is
    // closed, and the value would then seem missing.
    return m_headerValue && !m_headerValue->isHidden() ? m_headerValue->text() : QString();
}

bool ContextUsageCard::showsEmptyText() const
{
    return m_empty != nullptr;
}

void ContextUsageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(C::border(), 1));
    painter.setBrush(C::surface());
    // The half-point inset keeps the one-point border inside the widget instead of cutting it at
    // the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

ContextMeterControl::ContextMeterControl(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(24, 24);
    setAccessibleName(tr("Context usage"));
    m_ring = new ZelmorContextRing(16, 2, this);
    m_ring->setGeometry(0, 0, 24, 24);
    m_card = new ContextUsageCard(nullptr);
    // The window flags make the card a separate top-level window, so it can extend beyond the 24
    // by 24 control, while the parent still owns and destroys it.
    m_card->setParent(this, Qt::ToolTip | Qt::FramelessWindowHint);
    m_card->setAttribute(Qt::WA_TranslucentBackground);
    m_card->hide();
    m_hover.setSingleShot(true);
    m_hover.setInterval(hoverDelayMs);
    connect(&m_hover, &QTimer::timeout, this, &ContextMeterControl::present);
    setSummary({});
}

void ContextMeterControl::setSummary(const ContextUsageSummary& summary)
{
    // The ring's copy is the reference for what is shown, so ring and card must be updated
    // together. The layout check lets the constructor's first call through: its empty summary
    // equals the ring's default, yet the card has no content.
    if (summary == m_ring->summary() && m_card->layout()->count() > 0)
        return;
    m_ring->setSummary(summary);
    m_card->setSummary(summary);
    setAccessibleDescription(summary.statusText());
}

bool ContextMeterControl::isCardPresented() const
{
    return m_card->isVisible();
}

void ContextMeterControl::enterEvent(QEnterEvent* event)
{
    m_hover.start();
    QWidget::enterEvent(event);
}

void ContextMeterControl::leaveEvent(QEvent* event)
{
    // Stopping the timer cancels an opening that is still pending, so a pointer passing quickly
    // over the ring shows no card.
    m_hover.stop();
    m_card->hide();
    QWidget::leaveEvent(event);
}

void ContextMeterControl::present()
{
    // The size must be settled first, as the position derives from it: the card is centred above
    // the control with a gap of 6. For a card of 248 by 100 and a top centre at (500, 400), it
    // moves to (376, 294).
    m_card->adjustSize();
    const QPoint top = mapToGlobal(QPoint(width() / 2, 0));
    m_card->move(top.x() - m_card->width() / 2, top.y() - m_card->height() - 6);
    m_card->show();
}

ChatContextMeter::ChatContextMeter(ConversationSource* source, QString chatId, QString modelName, QWidget* parent)
    : ContextMeterControl(parent)
    , m_source(source)
    , m_chatId(std::move(chatId))
    , m_modelName(std::move(modelName))
{
    if (m_source) {
        // Only its chat's blocks move the meter.
        auto* followed = new ChatTranscriptFollower(this);
        // The follower is a child of the meter, so it and its connection end with the meter.
        followed->follow(m_source->transcriptBlocks(), m_chatId);
        connect(followed, &ChatTranscriptFollower::blocksChanged, this, &ChatContextMeter::refresh);
    }
    // Runs without a source as well, so the model name is passed on from the start.
    refresh();
}

void ChatContextMeter::refresh()
{
    // m_source is a QPointer and turns null when the source is destroyed; the meter then falls
    // back to a summary without usage. An unchanged summary is dropped in setSummary, so frequent
    // block changes do not rebuild the card.
    setSummary({ m_source ? m_source->latestTokenUsage(m_chatId) : std::nullopt, m_modelName });
}

} // namespace zelmor
