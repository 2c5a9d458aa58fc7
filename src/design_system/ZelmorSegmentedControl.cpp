/*
 * Draws a row of text tabs and highlights the one that matches the selection. rebuild() makes a
 * tab for each segment, and refreshActive() compares the segment values with m_selection, so the
 * control holds the selection and the tabs only show it. A click writes the value, refreshes the
 * tabs and then emits; setSelection() does the same without signals. m_tabs and m_segments are
 * matched by index, so they must change together.
 */
#include "design_system/ZelmorSegmentedControl.h"

#include "design_system/StableWeightLabel.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

ZelmorSegmentTab::ZelmorSegmentTab(const QString& title, bool active, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(
          new StableWeightLabel(title, active, false, ZelmorFonts::font(ZelmorFonts::TextStyle::callout), false, this))
    , m_active(active)
    , m_hover(new ZelmorAnimatedValue(this))
{
    installZelmorAccessibility();
    setText(title);
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // m_active already equals active here, so this call sets up the label and its colour without
    // sending an accessibility event.
    setActive(active);
    setFixedHeight(tabHeight);
    ZelmorFocusRing::attach(this, cornerRadius);
}

void ZelmorSegmentTab::setActive(bool active)
{
    const bool changed = m_active != active;
    m_active = active;
    if (changed && QAccessible::isActive()) {
        // The state passed on tells which flag changed, not its new value, so checked is true both
        // when the tab turns active and when it turns inactive.
        QAccessible::State state;
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
    m_label->setActive(active);
    m_label->setColor(active ? ZelmorPalette::foreground() : ZelmorPalette::textSecondary());
    update();
}

QColor ZelmorSegmentTab::currentFill() const
{
    if (m_active)
        return ZelmorPalette::selectedFill().color();
    // The hover colour's own alpha is scaled by the animated value: an alpha of 0.08 at 0.5 gives
    // 0.04, and at 0 the fill is fully transparent.
    QColor hover = ZelmorPalette::hoverFill().color();
    hover.setAlphaF(float(hover.alphaF() * m_hover->value()));
    return hover;
}

QSize ZelmorSegmentTab::sizeHint() const
{
    return QSize(m_label->sizeHint().width() + 2 * horizontalPadding, tabHeight);
}

void ZelmorSegmentTab::paintEvent(QPaintEvent*)
{
    // The label is in no layout, so it is placed here from the tab's current size.
    m_label->setGeometry(horizontalPadding, 0, width() - 2 * horizontalPadding, height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = currentFill();
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        p.fillPath(path, fill);
    }
}

void ZelmorSegmentTab::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_hover->animateTo(hovering ? 1.0 : 0.0, ZelmorMotion::hover());
}

void ZelmorSegmentTab::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void ZelmorSegmentTab::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------

ZelmorSegmentedControl::ZelmorSegmentedControl(QList<ZelmorSegment> segments, QVariant selection, QWidget* parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
    , m_selection(std::move(selection))
{
    installZelmorAccessibility();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    setFixedHeight(ZelmorSegmentTab::tabHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

void ZelmorSegmentedControl::setSegments(QList<ZelmorSegment> segments)
{
    // The selection is kept: if it matches no new segment, it stays stored and no tab is active.
    m_segments = std::move(segments);
    rebuild();
}

void ZelmorSegmentedControl::setSelection(const QVariant& value)
{
    m_selection = value;
    refreshActive();
}

void ZelmorSegmentedControl::rebuild()
{
    qDeleteAll(m_tabs);
    m_tabs.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (const ZelmorSegment& segment : std::as_const(m_segments)) {
        auto* tab = new ZelmorSegmentTab(segment.title, false, this);
        // Clicks are handled here; the tab's own checked state only mirrors
        // whether it is active.
        const QVariant value = segment.value;
        connect(tab, &QAbstractButton::clicked, this, [this, value] {
            // Compared before m_selection is overwritten. With 1 selected, a click on 1 emits only
            // selectionWritten, while a click on 2 emits both signals, after the tabs are
            // refreshed.
            const bool changed = !(m_selection == value);
            m_selection = value;
            refreshActive();
            emit selectionWritten(value);
            if (changed)
                emit selectionChanged(value);
        });
        row->addWidget(tab);
        m_tabs.append(tab);
    }
    refreshActive();
}

void ZelmorSegmentedControl::refreshActive()
{
    // An invalid selection activates no tab, even if a segment's value is invalid too. Segments
    // with equal values become active together.
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setActive(m_selection.isValid() && m_selection == m_segments[i].value);
}

} // namespace zelmor
