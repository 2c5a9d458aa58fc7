/*
 * Shows the model's failure notice, its deep link notice and the archived worktree as toasts
 * stacked in the bottom right corner of a host widget. ToastColumn listens for changes in the
 * model, and its sync methods create, update or retire one toast of each kind, then place the
 * column again. The toasts do not remove themselves: a close button or an expired timer only asks
 * the model or the tasks area to drop the state, and the toast goes when the change signal brings
 * the next sync. The notice toasts and the archive toast share the card painted by ToastChrome,
 * whose shadow margins (8 at the sides, 4 above, 12 below) reappear in the layout and placement
 * sums.
 */
#include "shell/ToastViews.h"

#include "app/AppModel.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "features/tasks/TasksArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelmor {

namespace {

class Dot : public QWidget {
public:
    Dot(const ZelmorColor& colour, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_colour(colour)
    {
        setFixedSize(7, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour.color());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ZelmorColor m_colour;
};

// The small "xmark" close button of toasts and banners.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(const QString& accessibleName, QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(accessibleName);
        setToolTip(accessibleName);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus gets the same fill as the pointer, so the button can be found without a
        // mouse.
        if (underMouse() || hasFocus()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 5, 5);
            painter.fillPath(path, ZelmorPalette::hoverFill().color());
        }
        ZelmorSymbols::paint(&painter, QRectF(rect()).adjusted(6, 6, -6, -6), QStringLiteral("xmark"),
            ZelmorPalette::textTertiary().color(), ZelmorSymbols::Weight::semibold);
    }
    void enterEvent(QEnterEvent* event) override
    {
        // paintEvent() reads underMouse(), so the fill would not follow the pointer without a
        // repaint here and in leaveEvent().
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

QLabel* plainLabel(const QString& text, int maxLines)
{
    auto* label = new QLabel(text);
    // Messages are shown as they are; markup in them is not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    const QFontMetrics metrics(label->font());
    // A cap on the height, not an exact size: with a line spacing of 18, four lines allow 74
    // pixels.
    label->setMaximumHeight(metrics.lineSpacing() * maxLines + 2);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wide enough that a sentence does not wrap word by word.
    label->setMinimumWidth(std::min(300, metrics.horizontalAdvance(text) + 4));
    return label;
}

// The archived toast belongs to the tasks area, which archives and restores.
void dismissArchive(AppModel* model, const QString& worktreeId)
{
    if (!model)
        return;
    // Without a tasks area nothing is dismissed.
    if (TasksArea* tasks = model->areaRegistry().find<TasksArea>())
        tasks->dismissArchivedToast(worktreeId);
}

} // namespace

QAbstractButton* makeCloseButton(const QString& accessibleName, QWidget* parent)
{
    return new CloseButton(accessibleName, parent);
}

ToastChrome::ToastChrome(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The limit is meant for the visible card, so the 8 of shadow margin on each side comes on
    // top.
    setMaximumWidth(maximumToastWidth + 16);
    setAutoFillBackground(false);
}

void ToastChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow margins plus half a pixel, so that the 1 wide border falls on whole pixels.
    const QRectF card = QRectF(rect()).adjusted(8.5, 4.5, -8.5, -12.5);
    QColor shadow = ZelmorPalette::shadow().color();
    for (int i = 6; i >= 1; --i) {
        QColor layer = shadow;
        layer.setAlphaF(shadow.alphaF() / 6);
        QPainterPath path;
        // Each layer is lower and wider than the next one painted: the first, i = 6, lies 8 down
        // and reaches 6 further out at the sides but only 3 at the top, which weights the shadow
        // downwards.
        path.addRoundedRect(card.translated(0, 2 + i).adjusted(-i, -i / 2.0, i, i), 10 + i, 10 + i);
        painter.fillPath(path, layer);
    }
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter.fillPath(path, ZelmorPalette::surface().color());
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.drawPath(path);
}

NoticeToastView::NoticeToastView(Tone tone, QString message, std::function<void()> dismiss, QWidget* parent)
    : ToastChrome(parent)
    , m_tone(tone)
    , m_dismiss(std::move(dismiss))
{
    setObjectName(tone == Tone::failure ? QStringLiteral("error-toast") : QStringLiteral("notice-toast"));
    auto* row = new QHBoxLayout(this);
    // Content inset 16 leading, 8 trailing and 8 above and below, inside the shadow margin.
    row->setContentsMargins(8 + 16, 4 + 8, 8 + 8, 12 + 8);
    row->setSpacing(12);
    auto* dot = new Dot(tone == Tone::failure ? ZelmorPalette::danger() : ZelmorPalette::accent());
    auto* dotColumn = new QVBoxLayout;
    // Lowers the 7 high dot towards the middle of the first text line; the stretch below keeps it
    // there when the message wraps.
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    // A failure may run to 10 lines, since error texts tend to be longer than notices.
    m_text = plainLabel(message, tone == Tone::failure ? 10 : 4);
    row->addWidget(m_text, 1);
    row->addSpacing(8);
    m_dismissButton = new CloseButton(QStringLiteral("Dismiss"));
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(m_dismissButton);
    buttonColumn->addStretch(1);
    row->addLayout(buttonColumn);
    connect(m_dismissButton, &QAbstractButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    // The label already has this text; the call is needed for the accessible name.
    setMessage(message);

    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        // Running out under the pointer does nothing, and the single-shot timer then stays stopped
        // until leaveEvent() starts it again. So a toast being read or selected from does not
        // vanish.
        if (!m_hovering && m_dismiss)
            m_dismiss();
    });
    restartExpiry();
}

QString NoticeToastView::message() const
{
    return m_text->text();
}

void NoticeToastView::setMessage(const QString& message)
{
    m_text->setText(message);
    setAccessibleName(m_tone == Tone::failure ? QStringLiteral("Error: ") + message : message);
    // A new text gets the full display time, however little was left for the old one.
    restartExpiry();
}

int NoticeToastView::displayTimeMs() const
{
    // Any value from 0 up replaces the time for the tone; a negative one brings the normal times
    // back.
    if (m_testDisplayTime >= 0)
        return m_testDisplayTime;
    return m_tone == Tone::failure ? 10000 : 6000;
}

void NoticeToastView::setDisplayTimeForTesting(int milliseconds)
{
    m_testDisplayTime = milliseconds;
    restartExpiry();
}

void NoticeToastView::restartExpiry()
{
    m_expiry.start(displayTimeMs());
}

void NoticeToastView::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    ToastChrome::enterEvent(event);
}

void NoticeToastView::leaveEvent(QEvent* event)
{
    m_hovering = false;
    // The full time again, not the rest of it: a failure left after 9 seconds stays for another
    // 10.
    restartExpiry();
    ToastChrome::leaveEvent(event);
}

ArchiveToastView::ArchiveToastView(
    AppModel* model, Worktree worktree, std::function<void(const Worktree&)> restore, QWidget* parent)
    : ToastChrome(parent)
    , m_model(model)
    , m_worktree(std::move(worktree))
{
    setObjectName(QStringLiteral("archive-toast"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8 + 16, 4 + 8, 8 + 8, 12 + 8);
    row->setSpacing(12);
    auto* texts = new QHBoxLayout;
    texts->setSpacing(0);
    m_name = new QLabel;
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::Bold));
    auto* rest = new QLabel(QStringLiteral(" archived. Local files will be removed in 7 days."));
    rest->setTextFormat(Qt::PlainText);
    rest->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    texts->addWidget(m_name);
    texts->addWidget(rest, 1);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    // Without a `restore` callback the toast has no Restore button.
    if (restore) {
        auto* restoreButton = new ZelmorCompactButton(QStringLiteral("Restore"));
        restoreButton->setAccessibleName(QStringLiteral("Restore"));
        connect(restoreButton, &QAbstractButton::clicked, this, [this, restoreButton, restore] {
            restoreButton->setTitle(QStringLiteral("Restoring\u2026"));
            // Disabled before the call, so that a second click cannot start another restore. The
            // worktree is read at the click, so it is the one last given to setWorktree().
            restoreButton->setEnabled(false);
            restore(m_worktree);
        });
        row->addWidget(restoreButton);
    }
    auto* dismiss = new CloseButton(QStringLiteral("Dismiss"));
    connect(dismiss, &QAbstractButton::clicked, this, [this] { dismissArchive(m_model, m_worktree.id); });
    row->addWidget(dismiss);
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &ArchiveToastView::expire);
    setWorktree(m_worktree);
}

void ArchiveToastView::setWorktree(const Worktree& worktree)
{
    // Compared before m_worktree is overwritten. Fresh data for the same worktree, such as a new
    // name, keeps the time already running; another worktree starts it anew. The constructor
    // passes m_worktree itself, and there the idle timer is what causes the start.
    const bool restart = worktree.id != m_worktree.id || !m_expiry.isActive();
    m_worktree = worktree;
    m_name->setText(worktree.name);
    setAccessibleName(worktree.name + QStringLiteral(" archived."));
    if (restart)
        m_expiry.start(displayTimeMs);
}

void ArchiveToastView::setDisplayTimeForTesting(int milliseconds)
{
    m_expiry.start(milliseconds);
}

// Takes the same path as the close button, and unlike the notice toasts does not wait for the
// pointer to leave.
void ArchiveToastView::expire()
{
    dismissArchive(m_model, m_worktree.id);
}

ToastColumn::ToastColumn(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // One toast's 12 below and the next one's 4 above make 16, so a spacing of -8 leaves 8 between
    // the visible cards.
    layout->setSpacing(8 - 16); // the chrome's shadow margins overlap
    layout->setAlignment(Qt::AlignBottom | Qt::AlignRight);
    connect(model, &AppModel::noticeChanged, this, &ToastColumn::syncNotice);
    connect(model, &AppModel::deepLinkNoticeChanged, this, &ToastColumn::syncInfo);
    // Looked up once, so the worktrees area must be registered before the column is built for its
    // signal to be heard.
    if (WorktreesArea* worktrees = model->areaRegistry().find<WorktreesArea>())
        connect(worktrees, &WorktreesArea::archivedToastChanged, this, &ToastColumn::syncArchive);
    // State set before the column existed sends no signal any more, so each kind is read once
    // here.
    syncNotice();
    syncInfo();
    syncArchive();
}

// Fits the column to its toasts and puts it in the host's bottom right corner. It works from the
// host's size at the time of the call, so it has to run again after the host is resized.
void ToastColumn::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    adjustSize();
    const QSize size = sizeHint().boundedTo(QSize(ToastChrome::maximumToastWidth + 16, host->height()));
    // The shadow margin counts towards the inset: 8 inside the toast plus inset - 8 outside put
    // the visible card exactly `inset` from the edge. Below, the same is done with 12.
    const int x = host->width() - size.width() - (inset - 8);
    const int y = host->height() - size.height() - (inset - 12);
    setGeometry(x, y, size.width(), size.height());
    // With no toast left the column is hidden, so that it does not lie over the host and catch
    // clicks.
    setVisible(m_failure || m_info || m_archive);
}

namespace {
// A toast may be going away from inside its own button's click: it is
// hidden at once and deleted once that click has finished.
template <typename T> void retire(QPointer<T>& toast)
{
    if (!toast)
        return;
    toast->hide();
    toast->deleteLater();
    toast = nullptr;
}
} // namespace

void ToastColumn::syncNotice()
{
    // With the model gone this is an empty notice, so the toast is retired instead of a dead
    // pointer being read.
    const auto& notice = m_model ? m_model->notice() : std::optional<AppNotice>();
    if (!notice) {
        retire(m_failure);
        // The notice's id decides, not its text: the same error raised again under a new id gets a
        // new toast, while a repeated signal for the same id leaves the toast and its timer alone.
        m_noticeId = QUuid();
    } else if (!m_failure || notice->id != m_noticeId) {
        // Every notice is a fresh toast with its full display time.
        retire(m_failure);
        m_noticeId = notice->id;
        const QPointer<AppModel> model = m_model;
        m_failure = new NoticeToastView(NoticeToastView::Tone::failure, notice->message, [model] {
            if (model)
                model->setNoticeMessage(std::nullopt);
        });
        // Index 0 keeps the failure on top, with the info toast under it and the archive toast
        // last. The cast holds because the constructor installs a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_failure);
    }
    place();
}

void ToastColumn::syncInfo()
{
    const auto& text = m_model ? m_model->deepLinkNotice() : std::optional<QString>();
    if (!text) {
        retire(m_info);
    } else if (m_info) {
        // Unlike a failure, the info toast is reused for a new text. An unchanged text is skipped,
        // as setMessage() would restart its display time.
        if (m_info->message() != *text)
            m_info->setMessage(*text);
    } else {
        const QPointer<AppModel> model = m_model;
        m_info = new NoticeToastView(NoticeToastView::Tone::info, *text, [model] {
            if (model)
                model->dismissDeepLinkNotice();
        });
        static_cast<QVBoxLayout*>(layout())->insertWidget(m_failure ? 1 : 0, m_info);
    }
    place();
}

void ToastColumn::syncArchive()
{
    const WorktreesArea* worktrees = m_model ? m_model->areaRegistry().find<WorktreesArea>() : nullptr;
    const auto& worktree = worktrees ? worktrees->archivedToast() : std::optional<Worktree>();
    if (!worktree) {
        retire(m_archive);
    } else if (m_archive) {
        // Reused here too; setWorktree() decides whether the time starts again.
        m_archive->setWorktree(*worktree);
    } else {
        // The toast takes m_restore as it is now; a callback set later reaches only toasts made
        // after it.
        m_archive = new ArchiveToastView(m_model.data(), *worktree, m_restore);
        layout()->addWidget(m_archive);
    }
    place();
}

} // namespace zelmor
