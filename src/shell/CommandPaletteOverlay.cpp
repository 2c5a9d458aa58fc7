/*
 * Opens and closes a modal search palette over its parent widget as a presenter's signal tells it
 * to. Each opening builds a new card with a menu panel and a row of key hints, and closing drops
 * it, so a null m_card is how the other methods know that nothing is open. A choice, a dismissal
 * from the panel and a click on the scrim all go to the presenter first, and its signal leads back
 * to presentedChanged. While the card is up, keepFocus and focusNextPrevChild hold the keyboard
 * focus inside it.
 */
#include "shell/CommandPaletteOverlay.h"

#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "shell/CommandPaletteItems.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/ModalCardChrome.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace zelmor {

namespace {

class KeyCap : public QWidget {
public:
    explicit KeyCap(QString text, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        m_font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::DemiBold);
        const QFontMetrics metrics(m_font);
        // The text is centred, so the extra 10 leaves 5 on either side: a text 20 wide gets a cap
        // 30 wide.
        setFixedSize(metrics.horizontalAdvance(m_text) + 10, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, ZelmorPalette::chipFill().color());
        painter.setFont(m_font);
        painter.setPen(ZelmorPalette::textSecondary().color());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font;
};

// The row is made without a parent; adding it to the card's layout in presentedChanged gives it to
// the card, which deletes it with the rest.
QWidget* keyHintRow()
{
    auto* row = new QWidget;
    row->setFixedHeight(32);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(16);
    const QList<QPair<QString, QString>> hints { { QStringLiteral("\u2191\u2193"), QStringLiteral("navigate") },
        { QStringLiteral("\u21b5"), QStringLiteral("open") }, { QStringLiteral("esc"), QStringLiteral("close") } };
    for (const auto& [cap, label] : hints) {
        auto* hint = new QHBoxLayout;
        hint->setSpacing(5);
        hint->addWidget(new KeyCap(cap));
        auto* text = new ZelmorText(label);
        text->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        text->setColor(ZelmorPalette::textTertiary());
        hint->addWidget(text);
        layout->addLayout(hint);
    }
    layout->addStretch(1);
    return row;
}

} // namespace

CommandPaletteOverlay::CommandPaletteOverlay(
    CommandPalettePresenter* presenter, std::function<const CommandPaletteItems&()> items, QWidget* parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_items(std::move(items))
{
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    connect(presenter, &CommandPalettePresenter::isPresentedChanged, this, &CommandPaletteOverlay::presentedChanged);
    // Qt reports each focus change in the application here, so keepFocus has to sort out those
    // that don't concern the palette.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

CommandPaletteOverlay::~CommandPaletteOverlay()
{
    // Left alone, the connection would last until the QObject base is destroyed. The card is
    // deleted before that, and keepFocus could then run on members that are already gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Null while nothing is open; the panel itself serves when it has no search field.
QWidget* CommandPaletteOverlay::firstFocusTarget() const
{
    if (!m_panel)
        return nullptr;
    return m_panel->searchField() ? static_cast<QWidget*>(m_panel->searchField()) : m_panel;
}

// The presenter's flag matters while closing: it is cleared before the signal goes out, so the
// focus that presentedChanged hands back is not pulled into the card again. Setting the focus here
// calls this method once more, and that call stops because the target is inside the card.
void CommandPaletteOverlay::keepFocus(QWidget* now)
{
    if (!m_card || !isVisible() || (m_presenter && !m_presenter->isPresented()) || !now || now->window() != window()
        || m_card->isAncestorOf(now) || now == m_card || isStackedAbove(now, this))
        return;
    if (QWidget* target = firstFocusTarget())
        target->setFocus(Qt::OtherFocusReason);
}

bool CommandPaletteOverlay::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the card's controls, in the window's one
    // reading-order walk, and never behind it.
    if (!m_card)
        return QWidget::focusNextPrevChild(next);
    moveFocusInReadingOrder(m_card, next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // True counts the key as handled, so Tab is not passed on as an ordinary key press.
    return true;
}

void CommandPaletteOverlay::presentedChanged(bool presented)
{
    if (!presented) {
        // The focus goes back to where it was before the palette opened, in
        // one move, before the card goes (hiding it would hand the focus
        // along the window's chain first).
        // When that control went meanwhile (a tab that came hid it), the
        // focus leaves the card for nowhere and the pane in front takes it
        // once what the choice set off has settled.
        if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
            QWidget* back = nullptr;
            // The record is still there, because dismissCommandPalette emits its signal before
            // clearing it. It holds the widget weakly, so back is null if that widget has been
            // deleted.
            if (m_presenter && m_presenter->focusRestoration())
                back = m_presenter->focusRestoration()->responder;
            if (mayGiveFocusBack(back, this, window())) {
                giveFocusBack(back);
            } else {
                releaseFocus(this);
                whenFocusSettles(this, [top = QPointer<QWidget>(window())] { giveFocusToFront(top); });
            }
        }
        hide();
        if (m_card) {
            m_card->hide();
            // This can run from inside the panel's own onSelect or onDismiss, so the card must
            // outlive the call. The pointers are cleared at once, so an opening that comes before
            // the deletion builds a new card.
            m_card->deleteLater();
            m_card = nullptr;
            m_panel = nullptr;
        }
        return;
    }
    if (m_card)
        return;
    m_card = new ModalCardChrome(this);
    m_card->setObjectName(QStringLiteral("commandPalette"));
    m_card->setAccessibleName(QStringLiteral("Command palette"));
    auto* layout = new QVBoxLayout(m_card);
    layout->setSpacing(0);

    const QPointer<CommandPalettePresenter> presenter = m_presenter;
    ZelmorMenuPanel::Inputs inputs;
    inputs.options = m_items().options();
    inputs.selectedId = QString();
    inputs.searchPlaceholder = QStringLiteral("Search tasks, chats and commands\u2026");
    inputs.emptyMessage = QStringLiteral("No matches");
    inputs.maxListHeight = 420;
    inputs.metrics = ZelmorMenuPanelMetrics::palette();
    const auto items = m_items;
    inputs.onSelect = [presenter, items](const ZelmorMenuOption& option) {
        // Copied first: option is only a reference, and the id is needed after the dismissal.
        const QString id = option.id;
        // The palette closes first and the choice runs second, as one step:
        // the focus goes where the choice puts it (a rename field, a sheet),
        // or back to where the user was when the choice puts it nowhere.
        const FocusStep step;
        if (presenter)
            presenter->dismissCommandPalette();
        // The items are asked for again, so no reference to them is held from the opening until
        // now.
        items().handleSelection(id);
    };
    inputs.onDismiss = [presenter] {
        if (presenter)
            presenter->dismissCommandPalette();
    };
    m_panel = new ZelmorMenuPanel(std::move(inputs), m_card);
    m_panel->setAccessibleName(QStringLiteral("Search tasks, chats and commands"));
    if (m_panel->searchField())
        m_panel->searchField()->setAccessibleName(QStringLiteral("Search tasks, chats and commands"));
    layout->addWidget(m_panel);
    layout->addWidget(new RowDivider);
    layout->addWidget(keyHintRow());
    // A changed list changes the height the card asks for, so it is laid out again.
    connect(m_panel, &ZelmorMenuPanel::listChanged, this, &CommandPaletteOverlay::layoutCard);

    setGeometry(parentWidget() ? parentWidget()->rect() : rect());
    show();
    raise();
    m_card->show();
    // Needed even after setGeometry: reopening at an unchanged size brings no resizeEvent to place
    // the new card.
    layoutCard();
    // The palette is the user's command: its search takes the focus.
    focusOnCommand(firstFocusTarget());
}

void CommandPaletteOverlay::layoutCard()
{
    if (!m_card)
        return;
    const QMargins margins = m_card->contentsMargins();
    // The content is at most cardWidth wide, keeps 24 free on either side and stops shrinking at
    // 200: an overlay 1040 wide gives 600, one 500 wide gives 452 and one 230 wide gives 200. The
    // card's margins come on top of that.
    const int width = std::min(cardWidth, std::max(200, this->width() - 48)) + margins.left() + margins.right();
    m_card->setFixedWidth(width);
    const int height = m_card->sizeHint().height();
    // Taking off the top margin puts the content, not the card's outer edge, at topInset: with a
    // margin of 20 the card starts at 76 and its content at 96.
    m_card->setGeometry((this->width() - width) / 2, topInset - margins.top(), width, height);
}

void CommandPaletteOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void CommandPaletteOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Read at each paint, so a changed setting shows with the next repaint.
    const bool opaque = ZelmorAppearance::shared().reduceTransparency();
    painter.fillRect(rect(), (opaque ? ZelmorPalette::scrimOpaque() : ZelmorPalette::scrim()).color());
}

void CommandPaletteOverlay::mousePressEvent(QMouseEvent* event)
{
    if (m_card && m_card->geometry().contains(event->position().toPoint())) {
        // A press that the card's children left unhandled ends here, so clicking an empty part of
        // the card does not close the palette.
        event->accept();
        return;
    }
    if (m_presenter)
        m_presenter->dismissCommandPalette();
    event->accept();
}

} // namespace zelmor
