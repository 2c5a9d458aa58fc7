/*
 * Draws the parts of a runtime chip: a five-bar effort gauge, a label made of mark, title and
 * chevron, and a button that steps through a list of efforts. The label measures its parts in
 * sizeHint() and places them in partGeometry(), both through the same width helpers, and
 * paintEvent() draws into those rectangles. The gauge's painting is static, so the label can draw
 * bars without a gauge widget. The cycle button keeps the efforts and the chosen one, and rebuilds
 * its label's fields after each change to either.
 */
#include "design_system/ZelmorRuntimeControls.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelmor {

// ---------------------------------------------------------------------------
// Effort bars

ZelmorEffortBars::ZelmorEffortBars(int level, int total, QWidget* parent)
    : QWidget(parent)
    , m_level(level)
    , m_total(total)
{
    installZelmorControlAccessibility();
    setFixedSize(gaugeSize.toSize());
    setAccessibleName(QString());
}

void ZelmorEffortBars::setLevel(int level, int total)
{
    if (m_level == level && m_total == total)
        return;
    m_level = level;
    m_total = total;
    update();
}

// Scales a zero-based level to five bars. Level 1 of 4 gives (1 + 1) / 4 * 5 = 2.5, which rounds
// to 3. A level past the end counts as the last one, so 9 of 4 fills all five. The lower clamp
// keeps one bar lit for a valid level on a long scale: level 0 of 20 gives 0.25, which rounds to 0
// and becomes 1. Only an empty scale or a negative level returns 0.
int ZelmorEffortBars::filledBarCount(int level, int total)
{
    if (total <= 0 || level < 0)
        return 0;
    const double x = double(std::min(level, total - 1) + 1) / double(total) * 5.0;
    const long nearest = std::lround(x); // halves away from zero
    return int(std::clamp<long>(nearest, 1, 5));
}

QRectF ZelmorEffortBars::barRect(int index, QPointF origin)
{
    const qreal width = 2;
    const qreal spacing = 1.5;
    // Heights run 3, 5, 7, 9, 11 for indexes 0 to 4, and left edges step by 3.5. Subtracting the
    // height from the gauge's bottom makes the bars stand on a common baseline.
    const qreal height = 3 + 2 * index;
    return QRectF(origin.x() + index * (width + spacing), origin.y() + gaugeSize.height() - height, width, height);
}

void ZelmorEffortBars::paintBars(QPainter& painter, QPointF origin, int level, int total)
{
    const int filled = filledBarCount(level, total);
    const QColor on = ZelmorPalette::foreground().color();
    const QColor off = ZelmorPalette::borderStrong().color();
    // The painter may belong to another widget's paint, as in the label, so its pen, brush and
    // hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(i < filled ? on : off);
        painter.drawRoundedRect(barRect(i, origin), 1, 1);
    }
    painter.restore();
}

void ZelmorEffortBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBars(painter, QPointF(0, 0), m_level, m_total);
}

// ---------------------------------------------------------------------------
// Runtime label

namespace {

QFont titleFont()
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
}

constexpr qreal kProviderLogoSize = 12;
constexpr qreal kNeutralDot = 6;
constexpr qreal kSymbolFontSize = 12;
constexpr qreal kChevronFontSize = 8;

} // namespace

ZelmorRuntimeControlLabel::ZelmorRuntimeControlLabel(Fields fields, QWidget* parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
{
    installZelmorControlAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(int(labelHeight));
    // The chip that carries this label is read by its title.
    setAccessibleName(m_fields.title);
    // Colours are looked up while painting, so a repaint is enough to take on the new appearance.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
}

void ZelmorRuntimeControlLabel::setFields(Fields fields)
{
    m_fields = std::move(fields);
    setAccessibleName(m_fields.title);
    updateGeometry();
    update();
}

// A width of 0 means there is no mark; sizeHint() and partGeometry() then leave out the spacing
// after it as well.
qreal ZelmorRuntimeControlLabel::markWidth() const
{
    return std::visit(
        [this](const auto& mark) -> qreal {
            using T = std::decay_t<decltype(mark)>;
            if constexpr (std::is_same_v<T, ZelmorControlMark::Provider>)
                return kProviderLogoSize;
            else if constexpr (std::is_same_v<T, ZelmorControlMark::Effort>)
                return ZelmorEffortBars::gaugeSize.width();
            else if constexpr (std::is_same_v<T, ZelmorControlMark::Neutral>)
                return kNeutralDot;
            else
                return m_fields.symbol ? qreal(ZelmorFonts::symbolPixels(kSymbolFontSize)) : 0.0;
        },
        m_fields.mark.value);
}

qreal ZelmorRuntimeControlLabel::naturalTitleWidth() const
{
    // Rounded up before the cap is applied, so a fractional maxTitleWidth is returned as it is.
    qreal width = std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(m_fields.title));
    if (m_fields.maxTitleWidth)
        width = std::min(width, *m_fields.maxTitleWidth);
    return width;
}

qreal ZelmorRuntimeControlLabel::chevronWidth() const
{
    return m_fields.showsChevron ? qreal(ZelmorFonts::symbolPixels(kChevronFontSize)) : 0.0;
}

QSize ZelmorRuntimeControlLabel::sizeHint() const
{
    qreal content = 0;
    // A given content width replaces the measured sum altogether; the insets are still added to it
    // below.
    if (m_fields.contentWidth) {
        content = *m_fields.contentWidth;
    } else {
        const qreal mark = markWidth();
        const qreal chevron = chevronWidth();
        content = naturalTitleWidth();
        if (mark > 0)
            content += mark + labelSpacing;
        if (chevron > 0)
            content += labelSpacing + chevron;
    }
    return QSize(int(std::ceil(content + 2 * labelInset)), int(labelHeight));
}

// Lays the parts out from left to right within the widget's actual width, which may be less than
// sizeHint() asked for. The chevron follows the end of the title rather than the right edge. Parts
// that are absent keep an empty rectangle, which paintEvent() takes as the sign to skip them.
ZelmorRuntimeControlLabel::Geometry ZelmorRuntimeControlLabel::partGeometry() const
{
    Geometry geometry;
    const qreal h = labelHeight;
    const qreal contentWidth = std::max<qreal>(0, width() - 2 * labelInset);
    qreal x = labelInset;
    const qreal mark = markWidth();
    const qreal chevron = chevronWidth();
    if (mark > 0) {
        qreal markHeight = mark;
        if (std::holds_alternative<ZelmorControlMark::Effort>(m_fields.mark.value))
            markHeight = ZelmorEffortBars::gaugeSize.height();
        geometry.mark = QRectF(x, (h - markHeight) / 2, mark, markHeight);
        x += mark + labelSpacing;
    }
    // The title keeps its width first; whatever is left after the other parts
    // bounds it.
    qreal room = labelInset + contentWidth - x;
    // The chevron's share comes off before the title is bounded, so in a narrow label the title
    // shrinks and the chevron keeps its size.
    if (chevron > 0)
        room -= labelSpacing + chevron;
    // The room can be negative in a very narrow label. Raising it to 0 keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    const qreal titleWidth = std::clamp<qreal>(naturalTitleWidth(), 0, std::max<qreal>(0, room));
    const qreal titleHeight = QFontMetricsF(titleFont()).height();
    geometry.title = QRectF(x, (h - titleHeight) / 2, titleWidth, titleHeight);
    x += titleWidth;
    if (chevron > 0)
        geometry.chevron = QRectF(x + labelSpacing, (h - chevron) / 2, chevron, chevron);
    return geometry;
}

void ZelmorRuntimeControlLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry geometry = partGeometry();
    if (!geometry.mark.isEmpty()) {
        std::visit(
            [&](const auto& mark) {
                using T = std::decay_t<decltype(mark)>;
                if constexpr (std::is_same_v<T, ZelmorControlMark::Provider>) {
                    paintProviderLogo(painter, geometry.mark, mark.providerId);
                } else if constexpr (std::is_same_v<T, ZelmorControlMark::Effort>) {
                    ZelmorEffortBars::paintBars(painter, geometry.mark.topLeft(), mark.level, mark.total);
                } else if constexpr (std::is_same_v<T, ZelmorControlMark::Neutral>) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(ZelmorPalette::textTertiary().color());
                    painter.drawEllipse(geometry.mark);
                } else if (m_fields.symbol) {
                    paintSymbol(painter, geometry.mark, *m_fields.symbol, ZelmorPalette::textSecondary().color(),
                        int(ZelmorSymbols::Weight::medium));
                }
            },
            m_fields.mark.value);
    }
    painter.setFont(titleFont());
    painter.setPen(ZelmorPalette::foreground().color());
    // The extra half pixel keeps a title that exactly fills its rectangle from being elided
    // through rounding.
    const QString title
        = QFontMetricsF(titleFont()).elidedText(m_fields.title, Qt::ElideRight, geometry.title.width() + 0.5);
    painter.drawText(geometry.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (!geometry.chevron.isEmpty())
        paintSymbol(painter, geometry.chevron, QStringLiteral("chevron.down"), ZelmorPalette::textTertiary().color(),
            int(ZelmorSymbols::Weight::semibold));
}

// ---------------------------------------------------------------------------
// Effort cycle control

ZelmorEffortCycleControl::ZelmorEffortCycleControl(QWidget* parent)
    : ZelmorStyledButton(ZelmorRuntimeControlStyle { false }, parent)
    , m_label(new ZelmorRuntimeControlLabel({}))
{
    installZelmorControlAccessibility();
    setContent(m_label);
    setToolTip(QStringLiteral("Reasoning effort — click to cycle"));
    setAccessibleName(QStringLiteral("Reasoning effort"));
    setAccessibleDescription(QStringLiteral("Cycles to the next reasoning effort"));
    // The new effort is stored and shown before the signal goes out, so a slot that reads
    // currentEffort() gets the new value. With no efforts listed, the signal carries an empty
    // string.
    connect(this, &QAbstractButton::clicked, this, [this] {
        const QString next = nextEffort();
        m_effort = next;
        refreshLabel();
        emit effortChanged(next);
    });
    refreshLabel();
}

// The chosen effort is kept even when the new list lacks it; it still shows as the title, and the
// next click goes to the first entry.
void ZelmorEffortCycleControl::setEfforts(const QStringList& efforts)
{
    m_efforts = efforts;
    refreshLabel();
}

// Emits no effortChanged; only a click does, so a slot of that signal can call this without
// starting a loop.
void ZelmorEffortCycleControl::setEffort(const QString& effort)
{
    m_effort = effort;
    refreshLabel();
}

// Without an explicit choice the first listed effort counts as current, so the result is empty
// only when the list offers nothing either.
QString ZelmorEffortCycleControl::currentEffort() const
{
    if (!m_effort.isEmpty())
        return m_effort;
    return m_efforts.isEmpty() ? QString() : m_efforts.first();
}

// Upper-cases the first letter of each word and lower-cases the rest. Any character other than a
// letter or digit starts a new word, while a digit does not: "x-HIGH2b" becomes "X-High2b".
QString ZelmorEffortCycleControl::capitalized(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool startOfWord = true;
    for (const QChar c : text) {
        if (c.isLetter()) {
            result.append(startOfWord ? c.toUpper() : c.toLower());
            startOfWord = false;
        } else {
            result.append(c);
            startOfWord = !c.isDigit();
        }
    }
    return result;
}

QString ZelmorEffortCycleControl::displayTitle() const
{
    const QString current = currentEffort();
    return current.isEmpty() ? QStringLiteral("Default") : capitalized(current);
}

QString ZelmorEffortCycleControl::nextEffort() const
{
    // Besides giving an empty result, this keeps the modulo below from dividing by zero.
    if (m_efforts.isEmpty())
        return QString();
    // An unlisted effort gives -1, so the step lands on index 0. In a list of three, the last
    // entry gives (2 + 1) % 3 = 0 and wraps to the first. With nothing chosen, the first entry is
    // current and the second comes next.
    const qsizetype position = m_efforts.indexOf(currentEffort());
    return m_efforts.at((position + 1) % m_efforts.size());
}

void ZelmorEffortCycleControl::refreshLabel()
{
    const qsizetype position = m_efforts.indexOf(currentEffort());
    ZelmorRuntimeControlLabel::Fields fields;
    fields.title = displayTitle();
    // An unlisted effort is passed as position 0, like the first entry. The total is at least 1,
    // because filledBarCount() lights no bar for a total of 0.
    fields.mark = ZelmorControlMark::effort(position < 0 ? 0 : int(position), std::max<int>(1, int(m_efforts.size())));
    // A fixed width keeps the label's size hint the same whichever effort is shown; a title too
    // long for it is elided.
    fields.contentWidth = 83;
    fields.showsChevron = false;
    m_label->setFields(std::move(fields));
    setAccessibleDescription(QStringLiteral("Cycles to the next reasoning effort"));
    updateGeometry();
}

} // namespace zelmor
