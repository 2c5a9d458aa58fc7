#include "features/tasks/ui/CreateTaskModalOverlay.h"

#include "app/AppModel.h"
#include "design_system/ZelmorFocusOrder.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/tasks/ui/TaskStartPicker.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {

// The card: the panel's background in a rounded rectangle with a hairline
// border and a soft shadow.
class SheetCard final : public QWidget {
public:
    static constexpr int shadowRoom = 16;

    explicit SheetCard(QWidget* parent)
        : QWidget(parent)
    {
        setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom);
    }

    QRectF cardRect() const { return QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect();
        paintSoftShadow(painter, card, CreateTaskModalOverlay::cornerRadius, ZelmorPalette::shadow().color(), 16, 12);
        QPainterPath path;
        path.addRoundedRect(card, CreateTaskModalOverlay::cornerRadius, CreateTaskModalOverlay::cornerRadius);
        painter.fillPath(path, ZelmorPalette::surface().color());
        painter.setPen(QPen(ZelmorPalette::border().color(), 1));
        painter.drawPath(path);
    }
};

} // namespace

CreateTaskModalOverlay::CreateTaskModalOverlay(AppModel* model, TasksArea* tasks, QWidget* host)
    : QWidget(host)
    , m_model(model)
    , m_tasks(tasks)
    , m_presenter(tasks ? &tasks->presenter() : nullptr)
{
    setObjectName(QStringLiteral("createTaskModal"));
    // The start picker's panel opens over the modal, inside it for focus.
    setProperty(TaskStartPicker::popoverHostProperty, true);
    hide();
    host->installEventFilter(this);
    connect(
        &ZelmorAppearance::shared(), &ZelmorAppearance::reduceTransparencyChanged, this, qOverload<>(&QWidget::update));
    // The focus stays in the modal while it is open, however it came to
    // leave (a click, a widget behind it taking the focus).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
    if (m_presenter) {
        connect(
            m_presenter, &CreateTaskPresenter::presentationChanged, this, &CreateTaskModalOverlay::presentationChanged);
        // The focus to give back: the widget that had it when the modal
        // opened, a moment after the modal closed, when it still shows and
        // nothing else has taken the focus meanwhile.
        m_presenter->setFocusCapture([this]() -> std::function<void()> {
            QPointer<QWidget> focused = focusedOrAwaited();
            const QPointer<QWidget> top = focused ? focused->window() : window();
            const QPointer<CreateTaskModalOverlay> self(this);
            return [self, top, focused] {
                if (self)
                    giveFocusBackAfter(self, cardFocusReturnDelayMs, top, [focused] { return focused.data(); });
            };
        });
    }
}

void CreateTaskModalOverlay::setAttachmentImages(AttachmentImageStore* images)
{
    m_attachmentImages = images;
    if (m_sheet)
        m_sheet->setAttachmentImages(images);
}

void CreateTaskModalOverlay::presentationChanged()
{
    // A sheet that closes with the focus in it lets it go for nowhere before
    // it hides, which would hand the focus to the next control behind it:
    // the focus goes back a moment later, in one move.
    if (!m_presenter || !m_presenter->presentation())
        releaseFocus(this);
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
        m_sheet = nullptr;
    }
    if (!m_presenter || !m_presenter->presentation()) {
        hide();
        return;
    }
    const QPointer<CreateTaskPresenter> presenter = m_presenter;
    auto* card = new SheetCard(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(
        SheetCard::shadowRoom + 1, SheetCard::shadowRoom + 1, SheetCard::shadowRoom + 1, SheetCard::shadowRoom + 1);
    m_sheet = new CreateTaskSheet(
        m_model, m_tasks, *m_presenter->presentation(),
        [presenter] {
            if (presenter)
                presenter->dismiss();
        },
        card);
    m_sheet->setAttachmentImages(m_attachmentImages);
    layout->addWidget(m_sheet);
    m_card = card;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    card->show();
    layoutCard();
    // However the modal was opened (a click leaves the focus on what was
    // clicked behind it), the focus moves into the sheet.
    if (QWidget* focus = QApplication::focusWidget(); !focus || !isAncestorOf(focus))
        if (QWidget* target = m_sheet->firstFocusTarget())
            target->setFocus(Qt::OtherFocusReason);
}

void CreateTaskModalOverlay::keepFocus(QWidget* now)
{
    if (!m_sheet || !isVisible() || !m_presenter || !m_presenter->presentation() || !now || now->window() != window()
        || isAncestorOf(now) || isStackedAbove(now, this))
        return;
    if (QWidget* target = m_sheet->firstFocusTarget())
        target->setFocus(Qt::OtherFocusReason);
}

void CreateTaskModalOverlay::layoutCard()
{
    if (!m_card)
        return;
    const int room = SheetCard::shadowRoom;
    const int width = std::clamp(this->width() - 2 * sideMargin, minimumCardWidth, maximumCardWidth) + 2 * room + 2;
    const int height
        = std::min(m_card->sizeHint().height(), std::max(0, this->height() - 2 * verticalMargin) + 2 * room);
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

bool CreateTaskModalOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    if (watched == parentWidget() && event->type() == QEvent::LayoutRequest && isVisible())
        layoutCard();
    return QWidget::eventFilter(watched, event);
}

void CreateTaskModalOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Reduced transparency dims the window behind almost to black.
    const bool opaque = ZelmorAppearance::shared().reduceTransparency();
    painter.fillRect(rect(), (opaque ? ZelmorPalette::scrimOpaque() : ZelmorPalette::scrim()).color());
}

void CreateTaskModalOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_card && m_card->geometry().contains(event->position().toPoint()))
        return;
    if (m_presenter)
        m_presenter->dismiss();
}

void CreateTaskModalOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_presenter) {
        event->accept();
        m_presenter->dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CreateTaskModalOverlay::focusNextPrevChild(bool next)
{
    // Tab stays inside the card while the modal is open, going round its
    // stops in the window's one reading-order walk: in the order the card
    // lays its controls out, not the order they were made (the
    // connect-repository form makes its rows after its Cancel).
    if (!m_card)
        return QWidget::focusNextPrevChild(next);
    moveFocusInReadingOrder(m_card, next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace zelmor
