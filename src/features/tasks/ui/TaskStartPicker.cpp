/*
 * Shows where a new task starts as a trigger button with a clear button beside it, and runs the
 * popover in which the user picks another start. The picker owns the repo and the selection; the
 * trigger reads them through callbacks whenever it paints, measures itself or is asked for its
 * accessible state. Opening builds a popover, a model and a panel view as one object tree under
 * the host widget. A pick travels back as a model signal, upon which the picker closes the panel,
 * stores the value and then announces the change. A non-null m_popover is what counts as open, so
 * it is set or cleared before the trigger repaints and assistive technologies are told.
 */
#include "features/tasks/ui/TaskStartPicker.h"

#include "design_system/ZelmorFocusOrder.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"
#include "features/tasks/ui/TaskStartPanelView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <mutex>

namespace zelmor {

namespace {

// The trigger for assistive technologies: a button that opens a popup, and
// says whether it is open.
class StartTriggerAccessible final : public QAccessibleWidget {
public:
    explicit StartTriggerAccessible(TaskStartTrigger* trigger)
        : QAccessibleWidget(trigger, QAccessible::ButtonMenu)
    {
        // Makes the objects connected to clicked(bool) show up as controlled by this button in the
        // accessibility relations.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* trigger = static_cast<const TaskStartTrigger*>(widget());
        // Calling an empty std::function throws, so a trigger without the callback counts as
        // closed.
        const bool open = trigger->presented && trigger->presented();
        s.hasPopup = true;
        s.expanded = open;
        s.collapsed = !open;
        return s;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& name) override
    {
        // The base class is not consulted, so its focus action is neither listed nor performed
        // here. click() takes the same path as a mouse click.
        if (name == pressAction() && widget()->isEnabled())
            static_cast<TaskStartTrigger*>(widget())->click();
    }
};

QAccessibleInterface* startTriggerFactory(const QString& className, QObject* object)
{
    // Qt passes the meta-object's class name, which includes the namespace, and the cast below
    // relies on that match. Returning null lets Qt go on to its other factories.
    if (className == QLatin1String("zelmor::TaskStartTrigger") && object && object->isWidgetType())
        return new StartTriggerAccessible(static_cast<TaskStartTrigger*>(object));
    return nullptr;
}

class ClearButton final : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(20, 28);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(QStringLiteral("Start from the default branch"));
        setAccessibleName(QStringLiteral("Clear start"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 4, -1, -4), 4, 4);
        }
        // An 8 px mark centred in the fixed 20 by 28 button: (20 - 8) / 2 = 6 and (28 - 8) / 2 =
        // 10. Another button size needs other offsets.
        ZelmorSymbols::paint(
            &painter, QRectF(6, 10, 8, 8), QStringLiteral("xmark"), ZelmorPalette::textTertiary().color());
    }
};

// The popover holding the panel, drawn over its host: a rounded panel with a
// hairline edge and a soft shadow, as tall as its content, below the trigger
// (above it where there is more room there). A press anywhere outside it
// closes it and goes no further; Tab stays inside it.
class PanelPopover final : public QWidget {
public:
    // Margin on each side that belongs to the shadow, so the widget is 28 px wider and taller than
    // the panel it shows. Placement and hit testing subtract it again.
    static constexpr int shadowRoom = 14;
    static constexpr qreal radius = 10;
    // Between the trigger and the panel, and between the panel and the host's edges.
    static constexpr int gap = 6;

    PanelPopover(QWidget* host, QWidget* anchor, std::function<void()> onOutside)
        : QWidget(host)
        , m_anchor(anchor)
        , m_onOutside(std::move(onOutside))
    {
        setObjectName(QStringLiteral("taskStartPopover"));
        // Closing deletes through deleteLater(), so the model and the view inside survive the
        // signal or event handler that closed them.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_NoSystemBackground);
        auto* layout = new QVBoxLayout(this);
        // The panel's square corners stay inside the rounded edge.
        const int inset = shadowRoom + 3;
        layout->setContentsMargins(inset, inset, inset, inset);
        // The host's filter reports its resizes; the application's sees a mouse press before the
        // widget under the pointer does. Qt drops both when the popover is destroyed.
        host->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    QRect panelRect() const { return rect().adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom); }

    // Sizes the popover to its content and positions it in host coordinates. For a host 600 high,
    // an anchor at y 500 that is 28 high and a panel of 300, there are 60 px below and 488 above,
    // so the panel goes above at y 194 and the widget at 180, the difference being the shadow
    // margin.
    void place()
    {
        QWidget* host = parentWidget();
        if (!host || !m_anchor)
            return;
        resize(sizeHint());
        const QSize panel = size() - QSize(2 * shadowRoom, 2 * shadowRoom);
        const QRect anchor(m_anchor->mapTo(host, QPoint(0, 0)), m_anchor->size());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the edge
        // below it.
        const int roomBelow = host->height() - gap - (anchor.bottom() + 1 + gap);
        const int roomAbove = anchor.top() - gap - gap;
        int top = anchor.bottom() + 1 + gap;
        if (panel.height() > roomBelow && roomAbove > roomBelow)
            top = std::max(gap, anchor.top() - gap - panel.height());
        // std::clamp needs its upper bound to be no less than the lower one. With a host 300 wide
        // and a panel of 400 the bound would be -106; the inner max lifts it to the gap, and the
        // panel starts at the left gap.
        const int left = std::clamp(anchor.left(), gap, std::max(gap, host->width() - gap - panel.width()));
        move(left - shadowRoom, top - shadowRoom);
        raise();
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        // Posted when the content's size needs change. The base class handles it first, then the
        // popover takes the new size hint and is placed anew.
        if (event->type() == QEvent::LayoutRequest)
            place();
        return handled;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        // Qt also delivers a press to the native window object, which is not a widget and must not
        // be cast to one.
        if (event->type() == QEvent::MouseButtonPress && isVisible() && watched->isWidgetType()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            auto* target = static_cast<QWidget*>(watched);
            // Compared in global coordinates, because the press may have hit another widget of the
            // window. The shadow margin lies outside panelRect() and so counts as outside.
            const bool inside = target->window() == window()
                && QRect(mapToGlobal(panelRect().topLeft()), panelRect().size()).contains(at);
            // Presses in other top-level windows pass through and leave the panel open. A press on
            // the trigger is outside as well, and swallowing it keeps the same click from opening
            // the panel again.
            if (!inside && target->window() == window()) {
                if (m_onOutside)
                    m_onOutside();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys travel up from the focused child, so Escape arrives here when the panel's controls
        // leave it unaccepted.
        if (event->key() == Qt::Key_Escape && m_onOutside) {
            event->accept();
            m_onOutside();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // The base class is deliberately not called: QWidget's version hands the request to the
    // parent, whose tab chain leads out of the popover.
    bool focusNextPrevChild(bool next) override
    {
        // Tab and Shift+Tab go round the panel's controls, in the window's
        // one reading-order walk.
        moveFocusInReadingOrder(this, next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect panel = panelRect();
        paintSoftShadow(painter, QRectF(panel), radius, ZelmorPalette::shadow().color(), shadowRoom, 4);
        paintRoundedPanel(painter, panel, radius, ZelmorPalette::surface().color(), ZelmorPalette::border().color());
    }

private:
    QPointer<QWidget> m_anchor;
    std::function<void()> m_onOutside;
};

// The widget the popover is drawn over: the nearest ancestor that asks for
// it, else the window.
QWidget* taskStartPopoverHost(QWidget* from)
{
    // Starts at the widget itself and stops at its window, so a mark on something beyond that
    // window has no effect. An unmarked widget's property reads as false.
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        if (widget->property(TaskStartPicker::popoverHostProperty).toBool())
            return widget;
        if (widget->isWindow())
            return widget;
    }
    return from->window();
}

} // namespace

TaskStartTrigger::TaskStartTrigger(QWidget* parent)
    : QAbstractButton(parent)
{
    static std::once_flag once;
    // Factories are process-wide, so the first trigger registers it for later ones too, before its
    // own accessible interface can be requested.
    std::call_once(once, [] { QAccessible::installFactory(startTriggerFactory); });
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(28);
    setMinimumWidth(96);
    setMaximumWidth(260);
    ZelmorFocusRing::attach(this, 6);
}

QSize TaskStartTrigger::sizeHint() const
{
    const QFont font = currentFont();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text ? text() : QString());
    // Left padding, symbol, gap, text, gap, chevron, right padding: 50 px plus the text. A 100 px
    // text gives 150, a 20 px text is raised to 96, and the 260 limit leaves 210 for the text.
    // paintEvent() uses the same numbers, so change both together.
    return QSize(std::clamp(8 + 14 + 6 + textWidth + 6 + 8 + 8, 96, 260), 28);
}

// Measuring and painting both take the font from here, which keeps the size hint in line with the
// drawn text.
QFont TaskStartTrigger::currentFont() const
{
    return monospaced && monospaced() ? ZelmorFonts::monospace(ZelmorFonts::TextStyle::body)
                                      : ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
}

// Keypad Enter carries KeypadModifier, so that flag is masked out; Return with Ctrl, Shift or Alt
// goes to the base class. Accepting the event stops it from travelling on to an enclosing form.
void TaskStartTrigger::keyPressEvent(QKeyEvent* event)
{
    // Return opens the panel as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (isEnabled())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TaskStartTrigger::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Being open counts too, so the trigger stays highlighted while the focus is inside the panel.
    if (underMouse() || hasFocus() || isDown() || (presented && presented())) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(path, ZelmorPalette::hoverFill().color());
    }
    const qreal mid = height() / 2.0;
    // The symbol, symbolColor, chosen and text callbacks are called unchecked here, so they must
    // be set before the first paint.
    ZelmorSymbols::paint(&painter, QRectF(8, mid - 7, 14, 14), symbol(), symbolColor());
    const QFont font = currentFont();
    painter.setFont(font);
    const bool isChosen = chosen();
    painter.setPen(
        isChosen && isEnabled() ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textTertiary().color());
    const qreal textLeft = 8 + 14 + 6;
    const qreal room = width() - textLeft - 6 - 8 - 8;
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room);
    painter.drawText(QRectF(textLeft, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // The chevron follows the text as drawn, after eliding, and not the button's right edge.
    const qreal chevronLeft = textLeft + QFontMetricsF(font).horizontalAdvance(shown) + 6;
    ZelmorSymbols::paint(&painter, QRectF(chevronLeft, mid - 4, 8, 8), QStringLiteral("chevron.down"),
        ZelmorPalette::textTertiary().color());
}

TaskStartPicker::TaskStartPicker(TaskStartLoaders loaders, QWidget* parent)
    : QWidget(parent)
    , m_loaders(std::move(loaders))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* trigger = new TaskStartTrigger(this);
    trigger->setObjectName(QStringLiteral("taskStartPicker"));
    trigger->setToolTip(QStringLiteral("Start from a pull request, branch or issue"));
    trigger->text = [this] { return triggerText(); };
    trigger->chosen = [this] { return m_selection.has_value(); };
    trigger->monospaced = [this] { return m_selection && m_selection->kind() == TaskStartSelection::Kind::branch; };
    trigger->presented = [this] { return isPresented(); };
    trigger->symbol = [this] {
        if (m_selection && m_selection->kind() == TaskStartSelection::Kind::pullRequest)
            return QStringLiteral("arrow.triangle.pull");
        if (m_selection && m_selection->issueOption()) {
            const LinearIssueOption* issue = m_selection->issueOption();
            return issueStateSymbol(issue->state ? std::optional<QString>(issue->state->type) : std::nullopt);
        }
        return QStringLiteral("arrow.triangle.branch");
    };
    trigger->symbolColor = [this] {
        if (m_selection && m_selection->issueOption()) {
            const LinearIssueOption* issue = m_selection->issueOption();
            // An issue without a state, or whose state yields no colour, falls through to the
            // secondary text colour.
            if (const auto hex = issueStateHexColor(issue->state ? issue->state->color : std::nullopt))
                return QColor(*hex);
        }
        return ZelmorPalette::textSecondary().color();
    };
    m_trigger = trigger;
    connect(m_trigger, &QAbstractButton::clicked, this, &TaskStartPicker::present);
    row->addWidget(m_trigger);
    m_clear = new ClearButton(this);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        setSelection(std::nullopt);
        emit selectionChanged();
    });
    row->addWidget(m_clear);
    // Touches both buttons, so it has to come after they are created.
    refresh();
}

TaskStartPicker::~TaskStartPicker()
{
    // The popover is a child of the host and not of the picker, so it would otherwise stay on
    // screen. The trigger still exists here, since child widgets are deleted later, in the base
    // destructor.
    closePanel();
}

QString TaskStartPicker::triggerText() const
{
    return m_selection ? m_selection->label() : QStringLiteral("Start from\u2026");
}

// Without a repo the trigger is disabled and present() does nothing. The selection is kept when
// the repo changes.
void TaskStartPicker::setRepo(const std::optional<Repo>& repo)
{
    m_repo = repo;
    refresh();
}

// Emits nothing, so setting the value from code causes no echo. The two user paths, a pick and the
// clear button, emit selectionChanged() themselves once the value is stored.
void TaskStartPicker::setSelection(const std::optional<TaskStartSelection>& selection)
{
    m_selection = selection;
    refresh();
}

void TaskStartPicker::refresh()
{
    m_trigger->setEnabled(m_repo.has_value());
    // With no selection the spoken name tells the effective start, the default branch, where the
    // painted text is a prompt.
    m_trigger->setAccessibleName(
        QStringLiteral("Start from: ") + (m_selection ? m_selection->label() : QStringLiteral("Default branch")));
    m_clear->setVisible(m_selection.has_value());
    // The size hint depends on the text, so the layout has to ask for it again; update() alone
    // would repaint at the old width.
    m_trigger->updateGeometry();
    m_trigger->update();
}

void TaskStartPicker::present()
{
    if (!m_repo || m_popover)
        return;
    // The popover hangs on the host and may outlive the picker, so its callback checks a guarded
    // pointer.
    const QPointer<TaskStartPicker> self = this;
    auto* popover = new PanelPopover(taskStartPopoverHost(this), m_trigger, [self] {
        if (self)
            self->closePanel();
    });
    auto* model = new TaskStartPanelModel(
        *m_repo, m_selection, TaskStartPanelModel::firstTab(*m_repo, m_selection), m_loaders, popover);
    auto* panel = new TaskStartPanelView(model, popover);
    popover->layout()->addWidget(panel);
    connect(model, &TaskStartPanelModel::picked, this, [this](const TaskStartSelection& value) {
        // The popover's deferred deletion keeps the model, the sender of this signal, alive to the
        // end of the handler. Listeners of selectionChanged() find the panel closed and the new
        // value stored.
        closePanel();
        setSelection(value);
        emit selectionChanged();
    });
    connect(model, &TaskStartPanelModel::dismissed, this, &TaskStartPicker::closePanel);
    m_popover = popover;
    m_panel = panel;
    // Placed before it is shown, so it first appears at its final size and position.
    popover->place();
    popover->show();
    m_trigger->update();
    notifyExpanded();
    // Runs after the model's signals are connected and m_popover is set, so the picker is ready
    // for what it sets off.
    model->prime();
    panel->searchField()->setFocus(Qt::PopupFocusReason);
}

// Does nothing when already closed. The pointers are cleared first, so a nested call during the
// focus change or close() returns at once, and the trigger repaints as closed.
void TaskStartPicker::closePanel()
{
    if (QWidget* popover = m_popover.data()) {
        m_popover = nullptr;
        m_panel = nullptr;
        // The focus goes back to the trigger before the panel that held it
        // goes, by the rule of every return.
        if (m_trigger && mayGiveFocusBack(m_trigger, popover, window()))
            giveFocusBack(m_trigger);
        popover->close();
        m_trigger->update();
        notifyExpanded();
    }
}

void TaskStartPicker::notifyExpanded()
{
    if (!QAccessible::isActive())
        return;
    // The event carries which flags changed, not their new values; those are read back through
    // state(). Open and closed are opposites, so both flags are marked, whichever way it went.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(m_trigger, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace zelmor
