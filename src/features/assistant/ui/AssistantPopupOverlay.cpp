/*
 * Floats the assistant over the host widget as a pill, a panel or a maximised panel, with its
 * shadow, outline and moves in and out. The store's panel state decides the form: the buttons and
 * Escape change it through the store, and its change signal, the app phase and host resizes all
 * lead to refresh(). That works out the placement, pictures the outgoing form, settles the focus,
 * builds or drops the panel and starts the rise. Panels are made anew for each form, while the
 * pill, shadow and outline last as long as the overlay.
 */
#include "features/assistant/ui/AssistantPopupOverlay.h"

#include "app/AppModel.h"
#include "core/DefaultsStore.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantViews.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>

namespace zelmor {

namespace {

using PanelState = AssistantStore::PanelState;

constexpr int inset = 16;
constexpr int panelWidth = 400;
// How far a form rises as it comes and sinks as it goes.
constexpr qreal riseDistance = 8;
// Shared by the panel's mask, its outline and its shadow, which must follow the same curve.
constexpr qreal panelRadius = 14;

// The pill's first button: sparkles, "Assistant" and the unread dot.
class PillBody : public QAbstractButton {
public:
    explicit PillBody(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("assistantPill"));
        setToolTip(QStringLiteral("Zelmor assistant"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The ring shows for focus that came from the keyboard only.
        ZelmorFocusRing::attach(this, 14);
    }

    void setUnread(bool unread)
    {
        m_unread = unread;
        // The dot is only painted, so the accessible name has to carry the unread state as well.
        setAccessibleName(unread ? QStringLiteral("Zelmor assistant, unread") : QStringLiteral("Zelmor assistant"));
        update();
    }

    // The width adds up what paintEvent draws: 12 before the symbol, 12 for the symbol, 8 up to
    // the text at x = 32, the text itself and 8 after it. Change the two together.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        return { 12 + 12 + 8 + metrics.horizontalAdvance(QStringLiteral("Assistant")) + 8, 36 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = ZelmorPalette::textSecondary().color();
        const QRectF symbol(12, (height() - 12) / 2.0, 12, 12);
        ZelmorSymbols::paint(&painter, symbol, QStringLiteral("sparkles"), color);
        if (m_unread) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ZelmorPalette::accent().color());
            // The symbol spans x 12 to 24, so the dot is centred at x = 27, 2 above the symbol's
            // top. At a height of 36 that top is 12 and the dot's centre is at y = 10.
            painter.drawEllipse(QRectF(symbol.right() - 2.5 + 3, symbol.top() - 2.5 - 2, 5, 5));
        }
        painter.setPen(color);
        painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        painter.drawText(
            QRectF(32, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Assistant"));
    }

private:
    bool m_unread = false;
};

// The floating panel's edge: a hairline along its rounded outline, drawn
// over the panel (whose corners are cut to the same shape).
class PanelOutline : public QWidget {
public:
    explicit PanelOutline(QWidget* parent)
        : QWidget(parent)
    {
        // The outline covers the whole panel, so without this it would take the clicks meant for
        // the controls below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = ZelmorPalette::foreground().color();
        ink.setAlphaF(0.06f);
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, the one-pixel pen falls on whole pixels inside the widget. The radius
        // shrinks by the same half, which keeps the curve parallel to the mask's.
        const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(edge, panelRadius - 0.5, panelRadius - 0.5);
    }
};

// Converting to an integer polygon gives a cut with hard steps at the corners; the antialiased
// outline is drawn over that edge.
QRegion roundedRegion(const QRect& rect, qreal radius)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(shape.toFillPolygon().toPolygon());
}

} // namespace

// ---- shadow --------------------------------------------------------------------------------

AssistantFormShadow::AssistantFormShadow(QWidget* host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("assistantFormShadow"));
    // The shadow reaches past the form into the host, where it would otherwise swallow clicks
    // around the form.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
}

// Takes the form in host coordinates and grows around it: a 400 by 640 panel gives a widget of 464
// by 728. Visibility is left alone; stepEnter() shows and hides the shadow as the form moves.
void AssistantFormShadow::cast(const QRect& form, bool pill)
{
    // Room for the widest blur on the sides and top, and for its offset below.
    const QMargins room(32, 32, 32, 32 + 24);
    m_form = form;
    m_pill = pill;
    setGeometry(form.marginsAdded(room));
    update();
}

void AssistantFormShadow::paintEvent(QPaintEvent*)
{
    if (m_form.isEmpty())
        return;
    QPainter painter(this);
    // Moves the form from host coordinates into this widget's own, where it starts at (32, 32)
    // because of the margins added in cast().
    const QRectF form(QPointF(m_form.topLeft() - pos()), QSizeF(m_form.size()));
    if (m_pill) {
        const qreal radius = form.height() / 2;
        const QColor color = ZelmorPalette::shadow().color();
        paintSoftShadow(painter, form, radius, color, 16, 12);
        paintSoftShadow(painter, form, radius, color, 4, 2);
    } else {
        const QColor color = ZelmorPalette::shadowStrong().color();
        paintSoftShadow(painter, form, panelRadius, color, 32, 24);
        paintSoftShadow(painter, form, panelRadius, color, 7, 4);
    }
}

// ---- pill ----------------------------------------------------------------------------------

AssistantPill::AssistantPill(AssistantArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setObjectName(QStringLiteral("assistantPillForm"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    auto* body = new PillBody(this);
    m_body = body;
    auto* expand = new AssistantSymbolButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
        QStringLiteral("Restore assistant"), QStringLiteral("assistantExpand"), 11, ZelmorSymbols::Weight::semibold,
        this);
    auto* close = new AssistantSymbolButton(QStringLiteral("xmark"), QStringLiteral("Close assistant"),
        QStringLiteral("assistantClose"), 11, ZelmorSymbols::Weight::semibold, this);
    row->addWidget(body);
    row->addWidget(expand);
    row->addWidget(close);
    // The handlers hold a guarded pointer, so a click after the area is gone does nothing.
    const QPointer<AssistantArea> guarded = m_area;
    const auto show = [guarded] {
        if (guarded)
            guarded->store().showPanel();
    };
    connect(body, &QAbstractButton::clicked, this, show);
    connect(expand, &QAbstractButton::clicked, this, show);
    connect(close, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            guarded->store().writePanelState(PanelState::closed);
    });
    if (m_area)
        connect(&m_area->store(), &AssistantStore::unreadChatIdsChanged, this, &AssistantPill::refresh);
    // The signal reports later changes only; this sets the first dot and accessible name.
    refresh();
}

void AssistantPill::refresh()
{
    // The cast holds because the constructor puts a PillBody in m_body. Without an area nothing
    // counts as unread.
    static_cast<PillBody*>(m_body)->setUnread(m_area && !m_area->store().unreadChatIds().isEmpty());
}

void AssistantPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, ZelmorPalette::surface().color());
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.drawPath(capsule);
}

// ---- overlay -------------------------------------------------------------------------------

AssistantPopupOverlay::AssistantPopupOverlay(
    AssistantArea* area, AppModel* model, DefaultsStore* defaults, QWidget* host)
    : QWidget(host)
    , m_area(area)
    , m_model(model)
    , m_defaults(defaults)
    , m_host(host)
    , m_pill(new AssistantPill(area, this))
    , m_shadow(new AssistantFormShadow(host))
    , m_outline(new PanelOutline(this))
{
    setObjectName(QStringLiteral("assistantPopupOverlay"));
    m_outline->hide();
    // The shadow lies in the host but goes with the overlay.
    connect(this, &QObject::destroyed, m_shadow, [shadow = m_shadow] { delete shadow; });
    // The overlay places itself by the host's size, so it has to hear of the host's resizes.
    host->installEventFilter(this);
    if (m_area) {
        connect(&m_area->store(), &AssistantStore::panelStateChanged, this, &AssistantPopupOverlay::refresh);
        // The menu command, its shortcut and the sidebar's row toggle the assistant.
        const QPointer<AssistantArea> guarded = m_area;
        const QPointer<AppModel> guardedModel = m_model;
        NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("zelmorapp.command.toggleAssistant"), this, [this, guarded, guardedModel](const QVariant&) {
                // The predicate is optional: when none is set, the command is accepted.
                if (m_acceptsCommand && !m_acceptsCommand())
                    return;
                // Outside the workspace the overlay stays hidden, so a toggle there would change
                // the state with nothing to see.
                if (guarded && guardedModel && guardedModel->phase() == AppPhase::workspace)
                    guarded->toggleAssistant();
            });
    }
    if (m_model)
        connect(m_model, &AppModel::phaseChanged, this, &AssistantPopupOverlay::refresh);
    refresh();
}

// Tells whether a form belongs on screen, not whether the widget is visible. Leaving the workspace
// hides the form but keeps the store's state, so the same form comes back with the workspace.
bool AssistantPopupOverlay::isShowing() const
{
    return m_area && m_model && m_area->store().panelState() != PanelState::closed
        && m_model->phase() == AppPhase::workspace;
}

// Gives the form's rectangle in host coordinates, or an empty one when nothing should show;
// refresh() relies on that emptiness.
QRect AssistantPopupOverlay::placement(const QSize& host) const
{
    if (!isShowing())
        return {};
    switch (m_area->store().panelState()) {
    case PanelState::closed:
        return {};
    case PanelState::minimized: {
        const QSize pill = m_pill->sizeHint();
        return { host.width() - inset - pill.width(), host.height() - inset - pill.height(), pill.width(),
            pill.height() };
    }
    case PanelState::open: {
        // The height follows the host between 320 and 640. In a host of 1200 by 800, 736 is cut to
        // 640 and the panel stands at (784, 144); in one 500 high it is 436 high and starts at y =
        // 48.
        const int height = std::clamp(host.height() - 64, 320, 640);
        return { host.width() - inset - panelWidth, host.height() - inset - height, panelWidth, height };
    }
    case PanelState::maximized: {
        const bool collapsed = m_defaults && m_defaults->value(QStringLiteral("ZelmorSidebarCollapsed")).toBool();
        const QVariant stored = m_defaults ? m_defaults->value(QStringLiteral("ZelmorSidebarPaneWidth")) : QVariant();
        const double sidebar = stored.isValid() ? stored.toDouble() : 320.0;
        // Starts to the right of the sidebar: with the default 320 that is 320 + 1 + 16 = 337. A
        // stored width is held between 240 and 360 first, so an odd value cannot push the panel
        // away.
        const int leading = collapsed ? inset : int(std::clamp(sidebar, 240.0, 360.0)) + 1 + inset;
        // A QRect built from two points includes both corners, hence the - 1. In a host 1200 wide
        // the right corner is 1183, which leaves the gap of 16.
        return QRect(QPoint(leading, inset), QPoint(host.width() - inset - 1, host.height() - inset - 1));
    }
    }
    return {};
}

// Brings everything in line with the store, the phase and the host's size. It can be called at any
// time: a call that finds the same form only places it again, without animation.
void AssistantPopupOverlay::refresh()
{
    const QRect where = placement(m_host->size());
    // -1 stands for no form, whether the assistant is closed or the phase hides it, so moving
    // between those two counts as no change.
    const int form = where.isEmpty() ? -1 : int(m_area->store().panelState());
    const bool changed = form != m_form;
    // The form that goes leaves as a picture, taken before it is replaced.
    if (changed && m_form != -1 && isVisible())
        leave(geometry());
    m_form = form;
    // Set after leave(), which still settles the old form at the old target. The stepEnter() calls
    // below need the new one.
    m_target = where;
    const PanelState shownState = m_area ? m_area->store().panelState() : PanelState::closed;
    // True when a panel shows after this call, even if it is a new one replacing the open or the
    // maximised panel.
    const bool panelStays = !where.isEmpty() && shownState != PanelState::minimized;
    if (QWidget* focus = focusedOrAwaited(); focus && isAncestorOf(focus)) {
        // The panel that holds the focus goes: the focus moves back first, in
        // one move, before Qt would hand it along the chain or drop it with
        // the deleted panel.
        if (!panelStays && mayGiveFocusBack(m_returnFocus, this, window()))
            giveFocusBack(m_returnFocus);
    } else if (focus && focus->window() == window() && panelStays && !m_panel) {
        // Remembered only while there is no panel, so switching between open and maximised keeps
        // the widget that held the focus before the first of them.
        m_returnFocus = focus;
    }
    if (where.isEmpty()) {
        // A form still rising stops where it is; nothing is left over it.
        if (m_entering)
            m_entering->stop();
        // An animation stopped early emits no finished(), so the fade is removed by hand. The
        // target is empty here, so the geometry and the shadow are left alone.
        stepEnter(1.0);
        hide();
        m_shadow->hide();
        if (m_panel) {
            // This can run inside a call from the panel itself, such as its close button or the
            // Escape filter, so deletion waits for the event loop. Clearing the pointer at once
            // makes the next refresh build a new panel.
            m_panel->deleteLater();
            m_panel = nullptr;
            m_panelForm = -1;
        }
        return;
    }
    const PanelState state = m_area->store().panelState();
    // Comes before the children are placed: pill, panel, mask and outline all take their size from
    // rect().
    setGeometry(where);
    if (state == PanelState::minimized) {
        if (m_panel) {
            m_panel->deleteLater();
            m_panel = nullptr;
            m_panelForm = -1;
        }
        m_pill->setGeometry(rect());
        m_pill->show();
        m_outline->hide();
    } else {
        m_pill->hide();
        // The open and the maximised panel are separate: switching makes a new one, which takes the focus.
        if (!m_panel || m_panelForm != int(state)) {
            if (m_panel)
                m_panel->deleteLater();
            const QPointer<AssistantArea> guarded = m_area;
            m_panel = new AssistantPanel(
                m_area,
                [guarded] {
                    if (guarded)
                        guarded->store().writePanelState(PanelState::closed);
                },
                true, this);
            m_panel->installEventFilter(this);
            m_panelForm = int(state);
            m_panel->show();
            m_area->store().requestFocus();
        }
        m_panel->setGeometry(rect());
        // A mask does not follow its widget's size, so it is cut again on each placement; an old
        // one would clip a panel that has grown.
        m_panel->setMask(roundedRegion(m_panel->rect(), panelRadius));
        m_outline->setGeometry(rect());
        m_outline->show();
        // A newly made panel is stacked above the older outline, so the outline is brought back on
        // top.
        m_outline->raise();
    }
    m_shadow->cast(where, state == PanelState::minimized);
    show();
    raise();
    // Follows raise(), which lifts the overlay alone and would leave the shadow behind the host's
    // other children.
    m_shadow->stackUnder(this);
    // Only a new form rises. If the host is resized during a rise, the form was just put at its
    // final place above, so the current step is applied again from the new target.
    if (changed)
        enter();
    else if (isEntering())
        stepEnter(m_entering->currentValue().toReal());
}

bool AssistantPopupOverlay::isEntering() const
{
    // The animation object is kept after its first run, so its existence alone does not mean a
    // rise is under way.
    return m_entering && m_entering->state() == QAbstractAnimation::Running;
}

void AssistantPopupOverlay::leave(const QRect& from)
{
    if (m_entering)
        m_entering->stop();
    // Removes a running fade before grab(), so it stays out of the picture. The caller read the
    // geometry before this, so the picture starts where the form was last seen, even halfway
    // through its rise.
    stepEnter(1.0);
    if (m_leaving)
        m_leaving->deleteLater();
    const ZelmorAnimation& motion = ZelmorMotion::quick();
    if (motion.effectiveDurationMs() == 0)
        return;
    // The picture is a child of the host, not of the overlay, so it stays put while the overlay
    // moves, changes or hides.
    m_leaving = new AssistantLeavingForm(grab(), from, m_host);
    m_leaving->stackUnder(this);
    m_leaving->show();
    // Owned by the picture, so deleting the picture early ends its animation too.
    auto* animation = new QVariantAnimation(m_leaving);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    motion.apply(animation);
    const QPointer<AssistantLeavingForm> leaving = m_leaving;
    connect(animation, &QVariantAnimation::valueChanged, leaving, [leaving](const QVariant& value) {
        if (leaving)
            leaving->setProgress(value.toReal());
    });
    connect(animation, &QAbstractAnimation::finished, leaving, [leaving] {
        if (leaving)
            leaving->deleteLater();
    });
    animation->start();
}

void AssistantPopupOverlay::enter()
{
    const ZelmorAnimation& motion = ZelmorMotion::quick();
    if (motion.effectiveDurationMs() == 0) {
        stepEnter(1.0);
        return;
    }
    if (!m_entering) {
        m_entering = new QVariantAnimation(this);
        m_entering->setStartValue(0.0);
        m_entering->setEndValue(1.0);
        connect(m_entering, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { stepEnter(value.toReal()); });
        connect(m_entering, &QAbstractAnimation::finished, this, [this] { stepEnter(1.0); });
    }
    // start() does nothing on a running animation, so an unfinished rise is stopped to begin again
    // from 0.
    m_entering->stop();
    motion.apply(m_entering);
    // Puts the form at its first step before the next paint; otherwise it could flash in place at
    // full strength.
    stepEnter(0.0);
    m_entering->start();
}

// Sets one moment of the rise: at 0 the form is transparent and 8 pixels low, at 0.5 half opaque
// and 4 low, and from 1 in place.
void AssistantPopupOverlay::stepEnter(qreal progress)
{
    if (progress >= 1.0) {
        // In place: the form draws as itself again, with no effect between
        // it and the window, over its shadow.
        if (m_fade) {
            // Removing the effect also deletes it, so the pointer must be cleared with it.
            setGraphicsEffect(nullptr);
            m_fade = nullptr;
        }
        if (!m_target.isEmpty()) {
            setGeometry(m_target);
            m_shadow->setVisible(isVisible());
        }
        return;
    }
    // The shadow lies outside the overlay and its opacity effect; left visible, it would stand at
    // full strength beside a faint form.
    m_shadow->hide();
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_fade);
    }
    m_fade->setOpacity(progress);
    setGeometry(m_target.translated(0, qRound(riseDistance * (1.0 - progress))));
}

// ---- leaving form --------------------------------------------------------------------------

AssistantLeavingForm::AssistantLeavingForm(const QPixmap& picture, const QRect& where, QWidget* host)
    : QWidget(host)
    , m_picture(picture)
{
    setObjectName(QStringLiteral("assistantLeavingForm"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Taller than the picture by the distance it sinks, so the lower edge is not cut off on the
    // way down.
    setGeometry(where.adjusted(0, 0, 0, int(riseDistance)));
}

void AssistantLeavingForm::setProgress(qreal progress)
{
    m_progress = progress;
    update();
}

void AssistantLeavingForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(1.0 - m_progress);
    painter.drawPixmap(QPointF(0, riseDistance * m_progress), m_picture);
}

// Watches the host for resizes, which pass on unchanged, and the current panel for Escape.
bool AssistantPopupOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        refresh();
    // Escape not taken by a control inside the panel reaches the panel itself.
    if (watched == m_panel && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && m_area) {
            // Escape shrinks the panel to the pill instead of closing the assistant. The key
            // counts as handled, so it goes no further.
            m_area->store().writePanelState(PanelState::minimized);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmor
