/*
 * Provides a button that opens a floating panel of options, and a select field built on top of it.
 * `setPresented` leads to `open`, which builds a new popover and panel from the current settings,
 * or to `close`, which only hides the popover. Whatever hides it, its `hideEvent` sends `closed`,
 * and the handler connected in `open` clears `m_popover` and `m_panel` and schedules the deletion.
 * `ZelmorSelect` turns `selected` into a stored id, and its label reads the matching option back
 * whenever it measures or paints.
 */
#include "design_system/ZelmorMenu.h"

#include "design_system/ZelmorCompositing.h"
#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace zelmor {

// ---------------------------------------------------------------------------
// Popover

ZelmorMenuPopover::ZelmorMenuPopover(QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
{
    // Lets the strip around the panel stay see-through, so the shadow blends with what lies behind
    // the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // The click that closes the popover from outside is not passed on, so a
    // click on the trigger closes the menu instead of reopening it.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    // The layout leaves the shadow strip free, so a widget added to it fills just the panel.
    layout->setContentsMargins(shadowMargins());
    layout->setSpacing(0);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
}

QMargins ZelmorMenuPopover::shadowMargins()
{
    // Without a compositor the shadow's transparent pixels would show black.
    if (!ZelmorCompositing::isActive())
        return {};
    // The shadow is shifted down by the offset, so it needs less room above and more below. A blur
    // of 20 with an offset of 8, for instance, would take 12 above and 28 below.
    return QMargins(shadowBlur, shadowBlur - shadowOffset, shadowBlur, shadowBlur + shadowOffset);
}

void ZelmorMenuPopover::resizeEvent(QResizeEvent* event)
{
    // The mask depends on the window's size, so it is made anew on every resize. With a compositor
    // none is wanted, and an earlier one is removed.
    QWidget::resizeEvent(event);
    if (ZelmorCompositing::isActive()) {
        clearMask();
        return;
    }
    // Only the rounded panel is drawn; its corners are cut away.
    QPainterPath shape;
    // The radius matches the one used for the shadow in `paintEvent`.
    shape.addRoundedRect(QRectF(panelRect()), 10, 10);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

QRect ZelmorMenuPopover::panelRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

void ZelmorMenuPopover::paintEvent(QPaintEvent*)
{
    // Without a compositor the margins are zero, which leaves no room for a shadow. The panel
    // itself is a child widget and paints on its own.
    if (!ZelmorCompositing::isActive())
        return;
    QPainter painter(this);
    paintSoftShadow(painter, QRectF(panelRect()), 10, ZelmorPalette::shadow().color(), shadowBlur, shadowOffset);
}

// Sizes the popover to its content and puts it beside the anchor, on the wished edge if it fits.
// It can be called again at any time; `open` does so around showing and whenever the list changes.
void ZelmorMenuPopover::place(ZelmorArrowEdge edge)
{
    if (!m_anchor)
        return;
    // Must come first, since every position below depends on the final size.
    adjustSize();
    // Placement is about the panel; the shadow around it hangs over.
    const QMargins margins = shadowMargins();
    const QSize size = this->size().shrunkBy(margins);
    // Global coordinates, because a popup is a window of its own and is moved on the screen.
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    // In right-to-left layouts the two side edges are swapped here, once, so that the code below
    // can take leading as left and trailing as right.
    const bool rightToLeft = m_anchor->layoutDirection() == Qt::RightToLeft;
    if (rightToLeft && edge == ZelmorArrowEdge::leading)
        edge = ZelmorArrowEdge::trailing;
    else if (rightToLeft && edge == ZelmorArrowEdge::trailing)
        edge = ZelmorArrowEdge::leading;

    auto positionFor = [&](ZelmorArrowEdge e) {
        switch (e) {
        case ZelmorArrowEdge::top:
            return QPoint(anchor.center().x() - size.width() / 2, anchor.top() - gap - size.height());
        case ZelmorArrowEdge::bottom:
            // `QRect::bottom()` is the last row inside the rectangle, hence the 1. An anchor at y
            // 100 with height 30 has its bottom at 129, and the panel starts at 130 plus the gap.
            // The trailing edge does the same with `right()`.
            return QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1 + gap);
        case ZelmorArrowEdge::leading:
            return QPoint(anchor.left() - gap - size.width(), anchor.center().y() - size.height() / 2);
        case ZelmorArrowEdge::trailing:
            return QPoint(anchor.right() + 1 + gap, anchor.center().y() - size.height() / 2);
        }
        return anchor.bottomLeft();
    };
    auto opposite = [](ZelmorArrowEdge e) {
        switch (e) {
        case ZelmorArrowEdge::top:
            return ZelmorArrowEdge::bottom;
        case ZelmorArrowEdge::bottom:
            return ZelmorArrowEdge::top;
        case ZelmorArrowEdge::leading:
            return ZelmorArrowEdge::trailing;
        case ZelmorArrowEdge::trailing:
            return ZelmorArrowEdge::leading;
        }
        return e;
    };

    QScreen* screen = m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
    // Without a screen the rectangle is invalid, and both the flip and the clamping below are
    // skipped.
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QPoint position = positionFor(edge);
    if (available.isValid() && !available.contains(QRect(position, size))) {
        // The opposite edge is taken only if the panel fits there completely. If neither side
        // fits, the wished edge stays and the position is clamped.
        const QPoint flipped = positionFor(opposite(edge));
        if (available.contains(QRect(flipped, size)))
            position = flipped;
    }
    if (available.isValid()) {
        // On a screen from 0 to 1919 a panel 280 wide may start at 1640 at most. The inner maximum
        // keeps the upper bound from falling below the lower one, which `std::clamp` does not
        // allow; a panel wider than the screen then starts at its left edge.
        position.setX(std::clamp(
            position.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
        position.setY(std::clamp(
            position.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    // `move` places the window, shadow included, so the margins are taken off to bring the panel
    // itself to the computed position.
    move(position - QPoint(margins.left(), margins.top()));
}

void ZelmorMenuPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Sent for every hide, whether from a click outside or from `ZelmorMenu::close`, so the
    // cleanup has a single path.
    emit closed();
}

// ---------------------------------------------------------------------------
// Menu

ZelmorMenu::ZelmorMenu(ZelmorMenuChrome chrome, QWidget* label, QWidget* parent)
    : ZelmorStyledButton(ZelmorMenuTriggerStyle { chrome, false }, parent)
    , m_chrome(chrome)
{
    setContent(label);
    // A click only ever asks to open; if the menu is open already, `setPresented` does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] { setPresented(true); });
}

ZelmorMenu::~ZelmorMenu()
{
    // The popover is a child of this button and would otherwise be deleted by the base class,
    // after the members used by the closed handler are gone. Disconnecting first keeps that
    // handler from running during destruction.
    if (m_popover) {
        m_popover->disconnect(this);
        delete m_popover;
    }
}

void ZelmorMenu::setOptions(QList<ZelmorMenuOption> options)
{
    m_options = std::move(options);
    menuContentChanged();
}

void ZelmorMenu::setSelectedId(const QString& id)
{
    m_selectedId = id;
    menuContentChanged();
}

void ZelmorMenu::setPresented(bool presented)
{
    // Asking for the state already held does nothing, so no second popover is built and
    // `presentedChanged` is not repeated.
    if (presented == isPresented())
        return;
    if (presented)
        open();
    else
        close();
}

void ZelmorMenu::refreshStyle()
{
    // The style carries the presented state by value, so it has to be set again after each change
    // of `m_popover`.
    setButtonStyle(ZelmorMenuTriggerStyle { m_chrome, isPresented() });
}

void ZelmorMenu::open()
{
    auto* popover = new ZelmorMenuPopover(this);
    // The panel receives the settings as they are at this moment, together with the callbacks
    // through which it reports back.
    ZelmorMenuPanel::Inputs inputs;
    inputs.options = m_options;
    inputs.selectedId = m_selectedId;
    inputs.searchPlaceholder = m_searchPlaceholder;
    inputs.emptyMessage = m_emptyMessage;
    inputs.maxListHeight = m_maxListHeight;
    inputs.metrics = ZelmorMenuPanelMetrics::popover();
    // The callbacks are kept by the panel, so they hold the menu weakly and check it before use.
    QPointer<ZelmorMenu> self(this);
    inputs.onSelect = [self](const ZelmorMenuOption& option) {
        if (!self)
            return;
        // Copied because the reference may point into the panel, which is closed before the option
        // is passed on.
        const ZelmorMenuOption chosen = option;
        // The window gives the focus back, as the popover closes, to the
        // control that last had it there: none, when it is not to go back.
        if (!self->givesFocusBackAfter(chosen)) {
            // Clears the focus that the trigger's window remembers, not that of the popover.
            if (QWidget* last = self->window()->focusWidget())
                last->clearFocus();
        }
        // Closing comes before the signal, so receivers of `selected` find the menu closed and may
        // open something else.
        self->setPresented(false);
        emit self->selected(chosen);
    };
    inputs.onDismiss = [self] {
        if (self)
            self->setPresented(false);
    };
    auto* panel = new ZelmorMenuPanel(std::move(inputs), popover);
    // Named as the trigger reads, so the menu and its list are too.
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this))
        popover->setAccessibleName(face->text(QAccessible::Name));
    // With a fixed width only the height follows the list.
    panel->setFixedWidth(int(std::lround(m_panelWidth)));
    popover->layout()->addWidget(panel);
    // A change of the list can change the panel's height, so it is placed anew to stay at its
    // anchor. While hidden this is skipped, as `open` places it anyway.
    connect(panel, &ZelmorMenuPanel::listChanged, popover, [popover, this] {
        if (popover->isVisible())
            popover->place(m_arrowEdge);
    });
    // Finishes every closing. The comparison lets only the current popover reset the menu: a
    // repeated signal, or one from an earlier popover, is ignored.
    connect(popover, &ZelmorMenuPopover::closed, this, [this, popover] {
        if (m_popover != popover)
            return;
        m_popover = nullptr;
        m_panel = nullptr;
        // Deleted later because this runs inside the popover's own `hideEvent`. The members are
        // cleared before, so the style and the receivers of `presentedChanged` see a closed menu.
        popover->deleteLater();
        refreshStyle();
        emit presentedChanged(false);
    });
    // Set before `refreshStyle`, which asks whether the menu is presented.
    m_popover = popover;
    m_panel = panel;
    refreshStyle();
    // Placed before showing so that it does not appear elsewhere first, and again afterwards
    // because the first showing can change the size of the content.
    popover->place(m_arrowEdge);
    popover->show();
    popover->place(m_arrowEdge);
    emit presentedChanged(true);
}

void ZelmorMenu::close()
{
    if (m_popover)
        m_popover->hide(); // the closed signal finishes the job
}

// ---------------------------------------------------------------------------
// Select

namespace {

constexpr qreal kSelectIcon = 12;
constexpr qreal kSelectSpacing = 6;

// The face of a select: an optional icon, the title or placeholder, and a chevron. It stores no
// text of its own but asks the select each time, so a change needs only the refresh done by
// `refreshLabel`.
class SelectLabel : public QWidget {
public:
    explicit SelectLabel(ZelmorSelect* select)
        : m_select(select)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    static QFont titleFont() { return ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium); }
    static qreal chevronSide() { return ZelmorFonts::symbolPixels(9); }

    QSize sizeHint() const override
    {
        const auto option = m_select->selectedOption();
        const QString title = option ? option->title : m_select->placeholder();
        qreal width = std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(title));
        if (option && (option->providerId || option->symbol))
            width += kSelectIcon + kSelectSpacing;
        // The same widths that `paintEvent` reserves to the right of the title. With a title of 70
        // and a chevron of 9 this gives 99; painting at 99 puts the chevron at 90 and ends the
        // title at 70, so nothing is elided.
        width += kSelectSpacing + 8 + kSelectSpacing + chevronSide();
        return QSize(int(std::ceil(width)), int(std::ceil(QFontMetricsF(titleFont()).height())));
    }
    // Much narrower than the hint, so a layout may squeeze the field; the title is then elided.
    QSize minimumSizeHint() const override { return QSize(int(chevronSide() + 8), sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        const auto option = m_select->selectedOption();
        qreal left = 0;
        const qreal chevron = chevronSide();
        const QRectF chevronRect(bounds.right() - chevron, bounds.center().y() - chevron / 2, chevron, chevron);
        // An option with both a provider and a symbol shows the provider's logo only.
        if (option && option->providerId) {
            paintProviderLogo(painter, QRectF(left, bounds.center().y() - kSelectIcon / 2, kSelectIcon, kSelectIcon),
                *option->providerId);
            left += kSelectIcon + kSelectSpacing;
        } else if (option && option->symbol) {
            paintSymbolCentred(painter, QRectF(left, bounds.top(), kSelectIcon, bounds.height()), *option->symbol, 12,
                ZelmorPalette::textSecondary().color(), int(ZelmorSymbols::Weight::medium));
            left += kSelectIcon + kSelectSpacing;
        }
        const QString title = option ? option->title : m_select->placeholder();
        const QColor color = option ? ZelmorPalette::foreground().color() : ZelmorPalette::textTertiary().color();
        const qreal titleRight = chevronRect.left() - kSelectSpacing - 8 - kSelectSpacing;
        // The width stops at zero when the field is too narrow for the icon and chevron together.
        paintElidedText(painter, QRectF(left, bounds.top(), std::max<qreal>(0, titleRight - left), bounds.height()),
            title, titleFont(), color, Qt::ElideRight);
        paintSymbol(painter, chevronRect, QStringLiteral("chevron.down"), ZelmorPalette::textTertiary().color(),
            int(ZelmorSymbols::Weight::semibold));
    }

private:
    ZelmorSelect* m_select;
};

} // namespace

ZelmorSelect::ZelmorSelect(QWidget* parent)
    : ZelmorMenu(ZelmorMenuChrome::field, nullptr, parent)
{
    installZelmorControlAccessibility();
    // Created here and not passed to the base constructor, because the label needs the select it
    // reads from.
    setContent(new SelectLabel(this));
    setEmptyMessage(QStringLiteral("No matches"));
    setMaxListHeight(288);
    setArrowEdge(ZelmorArrowEdge::top);
    setPanelWidth(280);
    // Connected in the constructor, ahead of receivers added later, so with direct connections
    // those already see the new selection when `selected` reaches them.
    connect(this, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) { setSelection(option.id); });
    refreshLabel();
}

void ZelmorSelect::setSelection(const QString& id)
{
    // Choosing the current option again sends no `selectionChanged`. Changes made from code do
    // send it, just like those made in the menu.
    if (id == selectedId())
        return;
    setSelectedId(id);
    refreshLabel();
    emit selectionChanged(id);
}

void ZelmorSelect::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    refreshLabel();
}

void ZelmorSelect::setFieldWidth(std::optional<qreal> width)
{
    m_width = width;
    // The panel is never narrower than 280: a field of 200 opens a panel of 280, a field of 400
    // one of 400.
    setPanelWidth(std::max<qreal>(280, width.value_or(280)));
    if (width) {
        setFixedWidth(int(std::lround(*width)));
    } else {
        // Undoes an earlier `setFixedWidth`, which had set both limits; the layout decides the
        // width again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

std::optional<ZelmorMenuOption> ZelmorSelect::selectedOption() const
{
    // The first match wins if ids repeat. An id that no option has gives nothing, and the label
    // then shows the placeholder.
    for (const ZelmorMenuOption& option : options()) {
        if (option.id == selectedId())
            return option;
    }
    return std::nullopt;
}

void ZelmorSelect::refreshLabel()
{
    if (content()) {
        // A new title changes the label's size hint as well as its look, so both label and button
        // report new geometry to their layouts.
        content()->updateGeometry();
        content()->update();
    }
    updateGeometry();
}

} // namespace zelmor
