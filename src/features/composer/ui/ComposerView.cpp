/*
 * Builds the message composer and keeps its widgets in step with a ComposerPort, the source of the
 * selected chat, worker and preferences. Port signals enter through modelChanged, which compares a
 * snapshot of inputs with the last one, updates draft identity and runtime selection, and ends in
 * refresh, where the widgets are redrawn from current state. Drafts belong to a key: text,
 * selection and attachments are parked on the port under m_draftIdentity before the key changes
 * and restored afterwards. submit either sends at once to a chat with the same provider or starts
 * a coroutine that may outlive the view, so it holds guarded pointers and checks the key again
 * before clearing anything.
 */
#include "features/composer/ui/ComposerView.h"

#include "core/Cancellation.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorModelMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "design_system/ZelmorWarningBanner.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/ui/ComposerAttachButton.h"
#include "features/composer/ui/ComposerAttachmentTrayView.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerFileDropCatcher.h"
#include "features/composer/ui/ComposerFooterRow.h"
#include "features/composer/ui/ComposerSubmitKey.h"
#include "features/composer/ui/ComposerSymbolButton.h"
#include "platform/NotificationCenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace zelmor {

namespace {

// Added to the measured text height wherever the editor height is worked out, so the minimum, the
// maximum and the current height stay comparable.
constexpr qreal kEditorInsets = 18;
constexpr int kMaxWidth = 920;

// The card that holds the tray, the editor and the footer; accepts drops and
// draws the drop highlight.
class ComposerCard : public QWidget {
public:
    explicit ComposerCard(ComposerView* view)
        : QWidget(view)
        , m_view(view)
    {
        setAcceptDrops(true);
    }

protected:
    // Layers are painted back to front: shadow rings, then the filled surface that covers their
    // middle, then the border.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves one pixel at the top and sides and two at the bottom, where the shadow
        // is heavier.
        const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -2);
        // Two soft shadows: a wide one 6 points down and a tight one 1 point down.
        const QColor shadow = ZelmorPalette::shadowSubtle().color();
        // Four rings stand in for a blur. Their alpha factors fall from 0.22 through 0.17 and 0.12
        // to 0.07, while each ring moves one pixel further down and one wider per side: the last
        // sits 4 pixels down and 3 pixels out.
        for (int step = 0; step < 4; ++step) {
            QColor ring = shadow;
            ring.setAlphaF(shadow.alphaF() * (0.22 - step * 0.05));
            painter.setPen(Qt::NoPen);
            painter.setBrush(ring);
            painter.drawRoundedRect(bounds.translated(0, 1 + step).adjusted(-step, 0, step, 0), 14 + step, 14 + step);
        }
        QPainterPath shape;
        shape.addRoundedRect(bounds, 14, 14);
        painter.fillPath(shape, ZelmorPalette::surface().color());
        const bool targeted = m_view->isDropTargeted();
        const qreal width = targeted ? 2 : 1;
        painter.setPen(QPen(targeted ? ZelmorPalette::accent().color() : ZelmorPalette::borderStrong().color(), width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle shrinks by half the pen width to keep the
        // stroke inside the surface: 1 pixel for the accent border, half a pixel for the plain
        // one.
        painter.drawRoundedRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2), 14, 14);
    }
    // Asks the view to light up and then reads the state back as the answer. The view can decline,
    // as it does for a hand-off draft, and the drag is then ignored.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!ComposerEditor::carriesAttachments(event->mimeData()) && !event->mimeData()->hasImage()) {
            event->ignore();
            return;
        }
        m_view->setDropTargeted(true);
        if (m_view->isDropTargeted())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // The mime data is not examined again on each move; the state set on entry decides.
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (m_view->isDropTargeted())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_view->setDropTargeted(false); }
    void dropEvent(QDropEvent* event) override
    {
        // Qt sends a drop instead of a leave event, so the highlight has to be cleared here, and
        // before the outcome is known so that a refused drop clears it too.
        m_view->setDropTargeted(false);
        if (m_view->handleDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    // Not owned. The card lives in this view's widget tree and asks it for the drop state while
    // painting.
    ComposerView* m_view;
};

// The 26-point send button: an arrow, or a spinner while the send is slow.
class ComposerSendButton : public QAbstractButton {
public:
    explicit ComposerSendButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("sendButton"));
        setAccessibleName(QStringLiteral("Send"));
        ZelmorFocusRing::attach(this, 7);
    }
    void setShowsProgress(bool shows)
    {
        // refresh calls this on every pass. Without the early return each pass would restart the
        // 80 ms timer, and frequent refreshes could keep the spinner from advancing.
        if (m_progress == shows)
            return;
        m_progress = shows;
        if (shows)
            m_spin.start(80, this);
        else
            m_spin.stop();
        update();
    }
    bool showsProgress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool enabled = isEnabled();
        // The half-pixel inset puts the one-pixel outline on whole pixels.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor fill = enabled ? ZelmorPalette::primaryFill().color() : ZelmorPalette::selectedFill().color();
        const QColor ink
            = enabled ? ZelmorPalette::onPrimaryFill().color() : ZelmorPalette::foregroundTertiary().color();
        painter.setBrush(fill);
        painter.setPen(QPen(ZelmorPalette::borderStrong().color(), 1));
        painter.drawRoundedRect(bounds, 7, 7);
        if (m_progress) {
            // A 14-pixel square with 6 pixels on each side fills the 26-pixel button.
            ZelmorSpinner::paintSpinner(&painter, QRectF(6, 6, 14, 14), m_phase, ink);
        } else {
            const qreal side = ZelmorFonts::symbolPixels(11);
            ZelmorSymbols::paint(&painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                QStringLiteral("arrow.up"), ink, ZelmorSymbols::Weight::bold);
        }
    }
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_spin.timerId()) {
            // Twelve ticks of 80 ms make one cycle of 960 ms, after which the phase returns to 0.
            m_phase = (m_phase + 1) % 12;
            update();
        }
    }

private:
    bool m_progress = false;
    QBasicTimer m_spin;
    // Not reset when the spinner stops, so the next run carries on from the last phase.
    int m_phase = 0;
};

// The band over the editor's top edge that fades out text scrolled above it.
class EditorFade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor top = ZelmorPalette::surface().color();
        QColor bottom = top;
        // The lower stop is the surface colour at zero alpha, not transparent black, so the blend
        // does not turn grey halfway.
        bottom.setAlpha(0);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(rect(), gradient);
    }
};

// Wraps content in a widget with its own margins; adding it to the layout makes the slot its
// parent. With null content the slot stays empty, to be filled later as refreshNeighbours does for
// the stall banner and the queue dock.
QWidget* horizontallyPadded(QWidget* content, int side, int top, int bottom, QWidget* parent)
{
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(side, top, side, bottom);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return slot;
}

// Without a chat the answer is false, so callers treat a missing chat like one that runs on
// another provider.
bool sameProvider(const std::optional<Chat>& chat, const ProviderID& providerId)
{
    return chat && chat->provider.providerId.rawValue == providerId.rawValue;
}

} // namespace

// ---- construction -----------------------------------------------------------------------

ComposerView::ComposerView(ComposerPort* port, QWidget* parent)
    : QWidget(parent)
    , m_port(port)
    , m_attachments(new ComposerAttachmentTray(this))
    , m_measuredEditorHeight(bodyLineHeight())
{
    setObjectName(QStringLiteral("composer"));
    m_progressTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the progress must never show
    // before the delay has passed.
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    m_progressTimer.setInterval(std::chrono::milliseconds(200));
    // Busy is tested again at the timeout, because the spinner is only wanted for work that is
    // still going on after the delay. The flag reaches the button through refresh.
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (isBusy() && !m_showsSendProgress) {
            m_showsSendProgress = true;
            refresh();
        }
    });

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The column has the only stretch factor and takes the full width up to kMaxWidth. Beyond that
    // the surplus goes to the two outer stretches and the column stays centred.
    outer->addStretch(0);
    m_column = new QWidget(this);
    m_column->setMaximumWidth(kMaxWidth);
    outer->addWidget(m_column, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Both slots start hidden and take no space until refreshNeighbours has something to put in
    // them.
    m_stallSlot = horizontallyPadded(nullptr, 18, 8, 0, m_column);
    m_stallSlot->hide();
    column->addWidget(m_stallSlot);
    m_queueSlot = horizontallyPadded(nullptr, 18, 8, 0, m_column);
    m_queueSlot->hide();
    column->addWidget(m_queueSlot);

    // The card.
    m_card = new ComposerCard(this);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(11, 13, 11, 6);
    cardLayout->setSpacing(0);

    m_trayView = new ComposerAttachmentTrayView(
        m_attachments, [this](const AttachmentDocument& document) { openAttachmentPreview(document); }, m_card);
    cardLayout->addWidget(m_trayView);
    // A widget instead of layout spacing, so that refresh can hide the gap together with the empty
    // tray.
    m_trayGap = new QWidget(m_card);
    m_trayGap->setFixedHeight(4);
    cardLayout->addWidget(m_trayGap);

    m_editor = new ComposerEditor(m_card);
    m_editor->setPasteHandler([this](const QMimeData* mime) { return handlePaste(mime); });
    setAdaptivePaletteColor(m_editor, QPalette::PlaceholderText, ZelmorPalette::foregroundSecondary());
    setAdaptivePaletteColor(m_editor, QPalette::Text, ZelmorPalette::foreground());
    new ComposerFileDropCatcher(m_editor);
    // One filter serves both the editor and its viewport, since a scroll area handles some events
    // on the viewport. refresh replaces the key settings in this one object, so both stay in
    // agreement.
    m_submitKey = new ComposerSubmitKeyFilter(this);
    m_editor->installEventFilter(m_submitKey);
    m_editor->viewport()->installEventFilter(m_submitKey);
    cardLayout->addWidget(m_editor);
    // A child of the editor and not of its viewport contents, so it stays at the top edge while
    // the text scrolls under it. Mouse events pass through to the text.
    m_editorFade = new EditorFade(m_editor);
    m_editorFade->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_editorFade->hide();

    m_footerGap = new QWidget(m_card);
    m_footerGap->setFixedHeight(4);
    cardLayout->addWidget(m_footerGap);

    m_footer = new ComposerFooterRow({ true, 26, 8 }, m_card);
    // The title and mark here are placeholders; refreshRuntimeControls writes the real ones at the
    // end of construction.
    m_modelLabel = new ZelmorRuntimeControlLabel({ QString(), std::nullopt,
        ZelmorControlMark::provider(ComposerRuntimeSelection::defaultProvider), 132, std::nullopt, true });
    m_modelPicker = new ZelmorMenu(ZelmorMenuChrome::runtime, m_modelLabel, m_footer);
    m_modelPicker->setSearchPlaceholder(QStringLiteral("Search models…"));
    m_modelPicker->setEmptyMessage(QStringLiteral("No matching models"));
    m_modelPicker->setPanelWidth(300);
    m_modelPicker->setMaxListHeight(288);
    m_modelPicker->setArrowEdge(ZelmorArrowEdge::top);
    m_modelPicker->setObjectName(QStringLiteral("composerModelPicker"));
    connect(
        m_modelPicker, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) { selectModel(option.id); });
    m_footer->menus()->addWidget(m_modelPicker);
    m_effortControl = new ZelmorEffortCycleControl(m_footer);
    m_effortControl->setObjectName(QStringLiteral("composerEffortControl"));
    connect(m_effortControl, &ZelmorEffortCycleControl::effortChanged, this,
        [this](const QString& effort) { setEffort(effort); });
    m_footer->menus()->addWidget(m_effortControl);

    m_fastToggle = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false }, m_footer);
    m_fastToggle->setSymbol(QStringLiteral("bolt.fill"));
    // Qt flips the checked state of a checkable button before clicked is emitted. That flip is
    // provisional: the refresh after toggling sets it again from m_runtime, which holds the actual
    // value.
    m_fastToggle->setCheckable(true);
    m_fastToggle->setObjectName(QStringLiteral("composerFastModeToggle"));
    connect(m_fastToggle, &QAbstractButton::clicked, this, [this] { toggleFastMode(); });
    m_planToggle = new ZelmorStyledButton(ZelmorRuntimeToggleStyle { false }, m_footer);
    m_planToggle->setSymbol(QStringLiteral("checklist"));
    m_planToggle->setCheckable(true);
    m_planToggle->setObjectName(QStringLiteral("composerPlanModeToggle"));
    connect(m_planToggle, &QAbstractButton::clicked, this, [this] { togglePlanMode(); });
    for (ZelmorStyledButton* toggle : { m_fastToggle, m_planToggle }) {
        toggle->setFocusPolicy(Qt::StrongFocus);
        // A style may already have brought a focus ring, and a second one must not be attached.
        if (!ZelmorFocusRing::of(toggle))
            ZelmorFocusRing::attach(toggle, 6);
    }
    m_footer->toggles()->addWidget(m_fastToggle);
    m_footer->toggles()->addWidget(m_planToggle);
    m_attachButton = new ComposerAttachButton(m_attachments, m_footer);
    m_footer->toggles()->addWidget(m_attachButton);

    m_cancelButton = new ComposerSymbolButton(QStringLiteral("stop.fill"), 10, ZelmorSymbols::Weight::semibold,
        ZelmorPalette::foregroundSecondary(), QSize(24, 24), m_footer);
    m_cancelButton->setLabel(QStringLiteral("Cancel run"));
    m_cancelButton->setObjectName(QStringLiteral("composerCancelRunButton"));
    connect(m_cancelButton, &QAbstractButton::clicked, this,
        [this] { runDetached(cancelRunThrough(m_port), "cancel run"); });
    m_footer->actions()->addWidget(m_cancelButton);
    auto* send = new ComposerSendButton(m_footer);
    connect(send, &QAbstractButton::clicked, this, &ComposerView::submit);
    // Ctrl+Return presses the send button from anywhere in the composer. A
    // button's own shortcut would hold the key for the whole window, where a
    // card over the composer (the create-task sheet) binds it too, and Qt
    // fires neither of two bindings that both match.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    sendKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendKey, &QShortcut::activated, send, &QAbstractButton::click);
    // Stored under a general type; refresh casts it back to ComposerSendButton, so nothing else
    // may be assigned to this member.
    m_sendButton = send;
    m_footer->actions()->addWidget(m_sendButton);
    cardLayout->addWidget(m_footer);

    column->addWidget(horizontallyPadded(m_card, 18, 8, 12, m_column));

    m_noticeLabel = new ZelmorText(QString(), m_column);
    m_noticeLabel->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setObjectName(QStringLiteral("composerNotice"));
    auto* noticeSlot = horizontallyPadded(m_noticeLabel, 18, 0, 8, m_column);
    column->addWidget(noticeSlot);

    m_editor->setTabOrder(m_editor, m_modelPicker);
    // The signals that lead to refresh are connected only now, because refresh touches the tray,
    // the editor, the footer and the notice, and all of them must exist by then.
    connect(m_editor, &QTextEdit::textChanged, this, [this] {
        refreshEditorHeight();
        // Typing changes what the composer shows only when the draft turns
        // blank or stops being blank.
        if (draft().trimmed().isEmpty() != m_draftBlank)
            refresh();
    });
    connect(m_attachments, &ComposerAttachmentTray::itemsChanged, this, &ComposerView::refresh);
    if (m_port)
        connect(m_port, &ComposerPort::stateChanged, this, &ComposerView::modelChanged);
    NotificationCenter::defaultCenter().addObserver(
        focusCommand, this, [this](const QVariant&) { focusOnCommand(m_editor); });

    // Gives modelChanged a baseline to compare with. The runtime selection is not seeded here;
    // that waits for the first showEvent.
    m_lastInputs = readInputs();
    refreshEditorHeight();
    refresh();
}

ComposerView::~ComposerView() = default;

// ---- draft ----------------------------------------------------------------------------

QString ComposerView::draft() const
{
    return m_editor->toPlainText();
}

// Replacing the text emits textChanged, so the height and, if blankness changes, the rest of the
// composer follow without further calls. Equal text returns early, which spares the cursor
// position and the undo history that setPlainText would discard.
void ComposerView::setDraft(const QString& text)
{
    if (m_editor->toPlainText() == text)
        return;
    m_editor->setPlainText(text);
    QTextCursor cursor = m_editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_editor->setTextCursor(cursor);
}

// ---- derived values -------------------------------------------------------------------------

std::optional<WorkerInfo> ComposerView::selectedWorker() const
{
    // The worker is found through the worktree's workerId. No port, no selected worktree and an id
    // missing from the list all give the same empty result.
    if (!m_port)
        return std::nullopt;
    const auto worktree = m_port->selectedWorktree();
    if (!worktree)
        return std::nullopt;
    for (const auto& worker : m_port->workers()) {
        if (worker.id == worktree->workerId)
            return worker;
    }
    return std::nullopt;
}

// A worker that has not reported capabilities looks the same to callers as one with an empty
// provider list.
QList<ProviderStatusInfo> ComposerView::workerProviders() const
{
    const auto worker = selectedWorker();
    if (!worker || !worker->capabilities)
        return {};
    return worker->capabilities->providers;
}

// Keeps ready providers that fit the context. A hand-off draft needs linkedHandoff; an open chat
// takes its own provider or one with linkedHandoff, since changing provider means handing the chat
// off; a new draft takes any ready one. For a chat on A, with A, B and C ready and only B
// supporting linked hand-offs, the result is A and B.
QList<ProviderStatusInfo> ComposerView::eligibleProviders() const
{
    if (!m_port)
        return {};
    const bool handoff = m_port->isDraftHandoffSelected();
    const auto chat = m_port->selectedChat();
    QList<ProviderStatusInfo> eligible;
    for (const auto& provider : workerProviders()) {
        if (provider.readiness != QLatin1String("ready"))
            continue;
        bool allowed = true;
        if (handoff)
            allowed = provider.features.linkedHandoff;
        else if (chat)
            allowed = provider.providerId == chat->provider.providerId || provider.features.linkedHandoff;
        if (allowed)
            eligible.append(provider);
    }
    return eligible;
}

bool ComposerView::isAgentWorking() const
{
    const auto chat = m_port ? m_port->selectedChat() : std::nullopt;
    // A queued chat counts as working too, so the runtime controls lock before the run starts,
    // whereas the cancel button waits for the running status.
    return chat && (chat->status == ChatStatus::queued || chat->status == ChatStatus::running);
}

// Drafts are blocked only when no provider is eligible. An existing chat is judged by the provider
// chosen for it, looked up in the worker's full list so that one which is present but not ready is
// still found and reported. Without a port the selection counts as blocked.
bool ComposerView::isSelectionBlocked() const
{
    if (!m_port)
        return true;
    if (m_port->isDraftChatSelected() || m_port->isDraftHandoffSelected())
        return eligibleProviders().isEmpty();
    const auto chosen = m_runtime.chosenProvider(workerProviders());
    return !chosen || chosen->readiness != QLatin1String("ready");
}

std::optional<QString> ComposerView::imageNotice() const
{
    if (!m_attachments->containsImages())
        return std::nullopt;
    // With no chosen provider there is nobody to name, so this stays silent and leaves the
    // explanation to the readiness notices. Anything but true for imageInput counts as not
    // accepting images.
    const auto chosen = m_runtime.chosenProvider(eligibleProviders());
    if (!chosen || chosen->features.imageInput == true)
        return std::nullopt;
    return chosen->displayName + QStringLiteral(" does not accept images \u2014 remove them to send.");
}

std::optional<QString> ComposerView::draftReadinessNotice() const
{
    if (!m_port)
        return std::nullopt;
    const bool handoff = m_port->isDraftHandoffSelected();
    // Speaks only for drafts whose worker is known but offers no eligible provider.
    // chatReadinessNotice covers existing chats, so at most one of the two has text.
    if (!(handoff || m_port->isDraftChatSelected()) || !selectedWorker() || !eligibleProviders().isEmpty())
        return std::nullopt;
    if (handoff)
        return QStringLiteral("This worker has not reported a ready agent that supports linked handoffs.");
    // The first provider's own detail is preferred to the general sentence, because it can tell
    // why that provider is not ready.
    const auto providers = workerProviders();
    if (!providers.isEmpty() && providers.first().detail)
        return *providers.first().detail;
    return QStringLiteral("This worker has not reported a ready agent yet.");
}

std::optional<QString> ComposerView::chatReadinessNotice() const
{
    if (!m_port || m_port->isDraftChatSelected() || m_port->isDraftHandoffSelected())
        return std::nullopt;
    const auto worker = selectedWorker();
    if (!worker || !isSelectionBlocked())
        return std::nullopt;
    // Tested before the provider detail, as an offline worker is the more basic reason.
    if (worker->status == WorkerStatus::offline)
        return QStringLiteral("This worker is offline.");
    const auto chosen = m_runtime.chosenProvider(workerProviders());
    if (!chosen || !chosen->detail)
        return QStringLiteral("This worker has not reported provider readiness yet.");
    return *chosen->detail;
}

// The image notice comes first, being the one the user can clear here by removing attachments.
// sendHelp follows the same order, so the label and the button tooltip agree.
std::optional<QString> ComposerView::notice() const
{
    if (auto image = imageNotice())
        return image;
    if (auto draft = draftReadinessNotice())
        return draft;
    return chatReadinessNotice();
}

QString ComposerView::placeholder() const
{
    if (!m_port)
        return QStringLiteral("Message the agent…");
    // The hand-off check comes before the draft check, as in the other methods that tell the two
    // apart, so a hand-off wins if both hold.
    if (m_port->isDraftHandoffSelected())
        return QStringLiteral("Describe how to continue…");
    if (m_port->isDraftChatSelected())
        return QStringLiteral("Describe the task…");
    const auto chat = m_port->selectedChat();
    if (chat && chat->status == ChatStatus::running) {
        if (m_port->preferences().whileWorking == QStringLiteral("queue"))
            return QStringLiteral("Queue a message for the agent…");
        return QStringLiteral("Steer the running agent…");
    }
    return QStringLiteral("Message the agent…");
}

QString ComposerView::editorAccessibleLabel() const
{
    if (!m_port)
        return QStringLiteral("Message the agent");
    if (m_port->isDraftHandoffSelected())
        return QStringLiteral("Describe how to continue");
    if (m_port->isDraftChatSelected())
        return QStringLiteral("Describe the task");
    const auto chat = m_port->selectedChat();
    if (chat && chat->status == ChatStatus::running)
        return QStringLiteral("Steer the running agent");
    return QStringLiteral("Message the agent");
}

// A hand-off draft refers to its source chat, which therefore outranks the selected one.
// isSubmitting looks this id up among the chats being handed off.
std::optional<QString> ComposerView::targetChatId() const
{
    if (!m_port)
        return std::nullopt;
    if (const auto handoff = m_port->draftHandoff())
        return handoff->sourceChatId;
    if (const auto chat = m_port->selectedChat())
        return chat->id;
    return std::nullopt;
}

// Covers only the slow submissions, creating a chat and handing one off. A direct message to the
// current chat finishes inside submit and never shows up here.
bool ComposerView::isSubmitting() const
{
    if (!m_port)
        return false;
    if (m_port->isCreatingChatInSelectedWorktree())
        return true;
    const auto target = targetChatId();
    return target && m_port->handingOffChatIds().contains(*target);
}

// Every condition that stops sending, used by refresh for both the send button and the submit key.
// Failed uploads block too, so a message cannot leave without a file the user still sees in the
// tray.
bool ComposerView::isSendDisabled() const
{
    return draft().trimmed().isEmpty() || isSubmitting() || isSelectionBlocked() || imageNotice().has_value()
        || m_attachments->isUploading() || m_attachments->hasFailedUploads();
}

// Narrower than isSendDisabled: it covers work in progress, which earns a spinner, and not states
// that wait for the user, such as a blank draft or a failed upload.
bool ComposerView::isBusy() const
{
    return isSubmitting() || m_attachments->isUploading();
}

QString ComposerView::sendHelp() const
{
    if (auto image = imageNotice())
        return *image;
    if (auto draft = draftReadinessNotice())
        return *draft;
    if (auto chat = chatReadinessNotice())
        return *chat;
    if (m_attachments->isUploading())
        return QStringLiteral("Waiting for files to finish uploading");
    if (m_attachments->hasFailedUploads())
        return QStringLiteral("Remove or retry the failed file before sending");
    if (m_port && m_port->preferences().submitShortcut == QStringLiteral("modEnter"))
        return QStringLiteral("Send (Command-Return)");
    return QStringLiteral("Send (Return)");
}

// ---- editor height -------------------------------------------------------------------------

qreal ComposerView::bodyLineHeight()
{
    // Computed once per process and rounded up to whole pixels; a later change of the body font
    // does not alter it.
    static const qreal height = [] {
        const QFontMetricsF metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    }();
    return height;
}

// Room for four lines even when the draft is empty. With a line height of 20 that is 80 + 18 = 98,
// and the maximum of twelve lines is 240 + 18 = 258.
qreal ComposerView::minEditorHeight()
{
    return std::ceil(bodyLineHeight() * 4) + kEditorInsets;
}

qreal ComposerView::maxEditorHeight()
{
    return std::ceil(bodyLineHeight() * 12) + kEditorInsets;
}

qreal ComposerView::editorHeight() const
{
    // With a line height of 20, one line gives 38 and is raised to 98, six lines give 138 and
    // stay, and fifteen lines give 318 and are cut to 258, after which the text scrolls.
    return std::clamp(m_measuredEditorHeight + kEditorInsets, minEditorHeight(), maxEditorHeight());
}

bool ComposerView::isEditorAtMaximum() const
{
    // The half pixel absorbs rounding in the measured height, so text that exactly fills the
    // maximum does not yet count as overflowing.
    return m_measuredEditorHeight + kEditorInsets > maxEditorHeight() + 0.5;
}

void ComposerView::refreshEditorHeight()
{
    // An empty document still counts as one line. The result must be stored before editorHeight
    // and isEditorAtMaximum are called, because both read the member.
    const qreal measured = std::max(m_editor->measuredTextHeight(), bodyLineHeight());
    m_measuredEditorHeight = measured;
    const int height = static_cast<int>(std::ceil(editorHeight()));
    // The minimum is compared as well, since a layout can give the editor the right height without
    // it being fixed there. Skipping equal values avoids a new layout pass on each keystroke.
    if (m_editor->height() != height || m_editor->minimumHeight() != height)
        m_editor->setFixedHeight(height);
    m_editor->setProperty("composerViewportHeight", editorHeight());
    // Typing leaves the fade alone unless the editor reaches or leaves its
    // maximum height: raising it again would repaint its band every keystroke.
    const bool atMaximum = isEditorAtMaximum();
    const QRect fade(0, 0, m_editor->width(), 8);
    if (m_editorFade->geometry() != fade)
        m_editorFade->setGeometry(fade);
    // isVisibleTo asks whether the fade would show if the editor did. isVisible would be false
    // throughout while the window is hidden and would make this branch run again and again.
    if (m_editorFade->isVisibleTo(m_editor) != atMaximum) {
        m_editorFade->setVisible(atMaximum);
        if (atMaximum)
            m_editorFade->raise();
    }
    m_footerGap->setFixedHeight(atMaximum ? 12 : 4);
}

// ---- model changes ---------------------------------------------------------------------------

ComposerView::Inputs ComposerView::readInputs() const
{
    Inputs inputs;
    if (!m_port)
        return inputs;
    inputs.key = m_port->composerKey();
    const auto chat = m_port->selectedChat();
    if (chat) {
        inputs.chatId = chat->id;
        inputs.chatProvider = chat->provider;
    }
    if (const auto worktree = m_port->selectedWorktree())
        inputs.worktreeId = worktree->id;
    inputs.preferences = m_port->preferences();
    if (const auto worker = selectedWorker()) {
        inputs.capabilities = worker->capabilities;
        inputs.workerStatus = worker->status;
    }
    // Left at its default for a hand-off draft, for which modelChanged does not clear the tray on
    // this ground either.
    if (!m_port->isDraftHandoffSelected()) {
        const auto chosen = m_runtime.chosenProvider(eligibleProviders());
        inputs.acceptsImages = chosen && chosen->features.imageInput == true;
    }
    return inputs;
}

void ComposerView::modelChanged()
{
    if (!m_port)
        return;
    Inputs now = readInputs();
    const Inputs before = m_lastInputs.value_or(Inputs {});
    // Stored before the handlers run, so a stateChanged that arrives while they work is compared
    // with the new inputs and does not repeat the same change.
    m_lastInputs = now;
    // While hidden the composer keeps its identity and runtime untouched; showEvent catches up
    // with whatever changed in the meantime.
    if (!m_shown) {
        refresh();
        return;
    }
    // Has to come first. seedRuntimeSelection does nothing unless m_draftIdentity equals the
    // port's key, so the seeding steps below would have no effect with the old identity.
    if (now.key != before.key)
        composerKeyChanged(now.key);
    if (now.chatId != before.chatId)
        seedRuntimeSelection();
    if (now.worktreeId != before.worktreeId)
        seedRuntimeSelection();
    // A provider change on the chat is followed only while the selection is untouched, so it does
    // not override a choice made in this composer.
    if (now.chatProvider != before.chatProvider && m_runtime.isUntouched())
        seedRuntimeSelection();
    if (!(now.preferences == before.preferences))
        preferencesChanged();
    if (now.capabilities != before.capabilities || now.workerStatus != before.workerStatus)
        validateRuntimeSelection();
    // Whether the chosen provider accepts images may have moved with the runtime.
    const bool acceptsImages = readInputs().acceptsImages;
    // The tray is emptied only on a move from a provider that accepts images to a known one that
    // does not. If the provider merely disappears, for instance because its worker went away, the
    // attachments stay.
    if (before.acceptsImages && !acceptsImages && !m_port->isDraftHandoffSelected()) {
        const auto chosen = m_runtime.chosenProvider(eligibleProviders());
        if (chosen && chosen->features.imageInput != true)
            m_attachments->reset();
    }
    // Replaces the value read before the handlers could move the runtime; otherwise the next call
    // would compare with an outdated answer.
    m_lastInputs->acceptsImages = acceptsImages;
    refresh();
}

void ComposerView::composerKeyChanged(const QString& key)
{
    // Parks under the old identity, so it must precede the assignment below. The other way round,
    // the old draft would be stored under the new key and then restored as if it belonged there.
    parkComposer(true);
    m_draftIdentity = key;
    restoreParkedComposer();
    m_measuredEditorHeight = bodyLineHeight();
    refreshEditorHeight();
    m_isDropTargeted = false;
    // Cleared before seeding, so nothing chosen for the previous draft carries over to this one.
    m_runtime.reset();
    seedRuntimeSelection();
    // A turn later, once the workspace has settled: a new key often comes
    // with a new page, whose own composer takes the focus as it shows, while
    // this one goes. Focusing it now would tell a reader of a field that is
    // about to leave.
    focusEditorOnceSettled();
}

// New defaults affect only a fresh chat draft. A hand-off, an open chat, a selection parked with
// the draft and one already touched in the composer all take precedence over preferences.
void ComposerView::preferencesChanged()
{
    if (!m_port || !m_port->isDraftChatSelected() || m_port->selectedChat())
        return;
    if (m_port->isDraftHandoffSelected() || eligibleProviders().isEmpty())
        return;
    const auto parked = m_port->parkedComposer(m_draftIdentity);
    if (parked && parked->selection)
        return;
    if (m_runtime.isUntouched())
        seedRuntimeSelection();
}

void ComposerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Passes once per real appearance. A window restored from minimised comes through here as
    // well, but m_shown is still set because hideEvent ignores spontaneous hides.
    if (m_shown)
        return;
    m_shown = true;
    installUploader();
    // The key may have moved while the composer was hidden, when modelChanged only refreshes, so
    // the swap of parked drafts is made up for here.
    if (m_port && m_draftIdentity != m_port->composerKey()) {
        parkComposer(true);
        m_draftIdentity = m_port->composerKey();
        restoreParkedComposer();
    }
    seedRuntimeSelection();
    // Read again after seeding, so that the snapshot reflects the provider now chosen and the next
    // modelChanged does not see a false difference.
    m_lastInputs = readInputs();
    focusEditorOnceSettled();
    refresh();
}

void ComposerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and are no reason to
    // park.
    if (!m_shown || event->spontaneous())
        return;
    m_shown = false;
    // The tray keeps its items here. If the composer is shown again under the same key, showEvent
    // restores nothing and relies on what is still in place.
    parkComposer(false);
}

void ComposerView::focusEditorOnceSettled()
{
    // Queued, not timed: it runs before the workspace's last resort for a
    // control that went with the focus, which waits behind queued calls.
    // Focus that moved meanwhile to a control on screen was given there on
    // purpose (back to where the user was before settings): it stays.
    const QPointer<QWidget> before = QApplication::focusWidget();
    // Passing this as the context drops the queued call if the view is destroyed first, and the
    // guarded pointer to the former focus widget turns null if that widget goes.
    QMetaObject::invokeMethod(
        this,
        [this, before] {
            QWidget* now = QApplication::focusWidget();
            if (!isVisible() || (now && now != before && now->isVisible()))
                return;
            focusEditorUnlessTabShown();
        },
        Qt::QueuedConnection);
}

void ComposerView::focusEditorUnlessTabShown()
{
    if (m_port && !m_port->isWorkspaceTabSelected())
        focusOnCommand(m_editor);
}

// ---- parking ------------------------------------------------------------------------------

void ComposerView::parkComposer(bool resetTray)
{
    // Copied before the reset, which would otherwise leave nothing to park.
    const QList<ComposerAttachment> items = m_attachments->items();
    if (resetTray)
        m_attachments->reset();
    if (m_port)
        m_port->parkComposer({ draft(), m_runtime.current(), items }, m_draftIdentity);
}

void ComposerView::restoreParkedComposer()
{
    // With nothing parked the text and the tray are emptied, not left alone, so the previous draft
    // cannot linger under a new key.
    const auto parked = m_port ? m_port->parkedComposer(m_draftIdentity) : std::nullopt;
    setDraft(parked ? parked->text : QString());
    m_attachments->restore(parked ? parked->attachments : QList<ComposerAttachment> {});
}

// ---- runtime selection -------------------------------------------------------------------

void ComposerView::seedRuntimeSelection()
{
    // The port can already be on the next key while this view still holds the old draft. Seeding
    // then would mix one draft's selection with the other's context.
    if (!m_port || m_draftIdentity != m_port->composerKey())
        return;
    ComposerRuntimeInputs inputs;
    inputs.eligible = eligibleProviders();
    // For a hand-off the source chat's provider is the starting point and outranks the selected
    // chat.
    if (const auto source = m_port->handoffSourceChat())
        inputs.chatSelection = source->provider;
    else if (const auto chat = m_port->selectedChat())
        inputs.chatSelection = chat->provider;
    // A hand-off draft may return to its parked choice even though its source chat supplies one as
    // well. A chat draft does so only if no chat selection exists, and an existing chat never
    // does.
    inputs.usesParkedSelection
        = m_port->isDraftHandoffSelected() || (m_port->isDraftChatSelected() && !inputs.chatSelection);
    if (inputs.usesParkedSelection) {
        if (const auto parked = m_port->parkedComposer(m_draftIdentity))
            inputs.parkedSelection = parked->selection;
    }
    inputs.preferences = m_port->preferences();
    m_runtime.seed(inputs);
    refresh();
}

void ComposerView::validateRuntimeSelection()
{
    if (m_runtime.validate(eligibleProviders()))
        seedRuntimeSelection();
    refresh();
}

void ComposerView::selectModel(const QString& optionId)
{
    m_runtime.selectModel(optionId, eligibleProviders());
    // Goes through modelChanged instead of plain refresh, because another model can mean another
    // provider and the check on image support has to run.
    modelChanged();
}

void ComposerView::setEffort(const QString& effort)
{
    m_runtime.effort = effort;
    refresh();
}

void ComposerView::toggleFastMode()
{
    // The same conditions that disable the button, tested again against the port's present state,
    // which may have changed since the last refresh.
    if (!m_runtime.fastModeAvailable(eligibleProviders()) || isAgentWorking())
        return;
    m_runtime.fastMode = !m_runtime.fastMode;
    refresh();
}

void ComposerView::togglePlanMode()
{
    if (!m_runtime.planModeAvailable(eligibleProviders()) || isAgentWorking())
        return;
    m_runtime.planMode = !m_runtime.planMode;
    refresh();
}

// ---- submission ---------------------------------------------------------------------------

bool ComposerView::keepsAttachmentsForSubmission() const
{
    if (m_port->isDraftHandoffSelected())
        return true;
    if (m_port->isDraftChatSelected())
        return false;
    const auto chat = m_port->selectedChat();
    if (!chat)
        return true;
    return !sameProvider(chat, m_runtime.providerId);
}

// Reached from the send button and the submit key, both of which refresh disables by
// isSendDisabled. Upload state is not tested again here, so a new caller has to respect
// isSendDisabled itself.
void ComposerView::submit()
{
    if (!m_port)
        return;
    const QString text = draft().trimmed();
    if (text.isEmpty())
        return;
    if (isSelectionBlocked() || imageNotice() || isSubmitting())
        return;
    const ProviderSelection selection = m_runtime.current();
    const QList<AttachmentRef> refs = m_attachments->uploadedRefs();
    // The key and the text are fixed now, because by the time the coroutine finishes the view may
    // be showing another draft.
    const QString key = m_draftIdentity;
    const bool keepAttachments = keepsAttachmentsForSubmission();

    // Only a message to an open chat that stays on its provider is sent directly. Choosing another
    // provider for that chat takes the asynchronous path and becomes a hand-off.
    const bool immediate = !m_port->isDraftHandoffSelected() && !m_port->isDraftChatSelected()
        && sameProvider(m_port->selectedChat(), m_runtime.providerId);
    if (immediate) {
        // The draft and tray are cleared only on success; a false result leaves both in place for
        // another try.
        if (m_port->sendMessage(text, selection, refs)) {
            setDraft(QString());
            m_attachments->reset();
        }
        refresh();
        return;
    }
    runDetached(runAsyncSubmission(QPointer(this), text, refs, key, keepAttachments), "composer submission");
}

// Parameters are taken by value since the coroutine runs on after submit has returned, when
// references to its locals would dangle. Both the view and the port are held by guarded pointers,
// as either can be destroyed during the wait.
QCoro::Task<> ComposerView::runAsyncSubmission(
    QPointer<ComposerView> self, QString text, QList<AttachmentRef> attachments, QString key, bool keepAttachments)
{
    if (!self || !self->m_port)
        co_return;
    QPointer<ComposerPort> port = self->m_port;
    const ProviderSelection selection = self->m_runtime.current();
    bool done = false;
    // Exactly one branch runs, chosen by the port's state. If there is neither a draft nor a
    // selected chat, done stays false and the text is left untouched.
    if (port->isDraftHandoffSelected()) {
        QCoro::Task<bool> call = port->submitHandoffDraft(selection, text);
        done = co_await std::move(call);
    } else if (port->isDraftChatSelected()) {
        QCoro::Task<bool> call = port->createChat(text, selection, attachments);
        done = co_await std::move(call);
    } else if (const auto chat = port->selectedChat()) {
        QCoro::Task<bool> call = port->handoffChat(*chat, selection, text, std::nullopt, false);
        done = co_await std::move(call);
    }
    // After the wait the view must be tested before any use. A failed submission also ends here,
    // with the text still in the editor.
    if (!done || !self)
        co_return;
    ComposerView* view = self.data();
    // The user moved on during the wait, so the sent text now sits parked under the old key and
    // the editor holds a different draft. Only the parked copy is released; the visible one must
    // not be touched.
    if (view->m_draftIdentity != key) {
        if (port)
            port->releaseSentParkedComposer(key, text, keepAttachments);
        co_return;
    }
    // Edits made during the wait are kept. If "fix" was sent and the editor now says "fix the
    // tests", the text stays.
    if (view->draft().trimmed() == text)
        view->setDraft(QString());
    if (!keepAttachments)
        view->m_attachments->reset();
    view->refresh();
}

// Needs only the port, so the cancellation carries on even if the composer closes meanwhile.
QCoro::Task<> ComposerView::cancelRunThrough(QPointer<ComposerPort> port)
{
    if (!port)
        co_return;
    QCoro::Task<> call = port->cancelRun();
    co_await std::move(call);
}

// ---- uploads, previews, pastes and drops ------------------------------------------------------

QCoro::Task<AttachmentRef> ComposerView::uploadThrough(QPointer<ComposerPort> port, AttachmentPayload payload)
{
    // Thrown inside a coroutine, the exception reaches whoever awaits the task, so an upload
    // without a port ends as cancelled and not as a result.
    if (!port)
        throw OperationCancelled();
    QCoro::Task<AttachmentRef> upload = port->uploadAttachment(std::move(payload));
    co_return co_await std::move(upload);
}

void ComposerView::installUploader()
{
    // The upload callback captures the port and not the view, so a running upload does not depend
    // on the composer.
    QPointer<ComposerPort> port = m_port;
    m_attachments->setUploader([port](AttachmentPayload payload) { return uploadThrough(port, std::move(payload)); });
    m_attachments->setOnUploaded([this](const AttachmentRef& ref, const QImage& preview, qint64 byteCount) {
        rememberUploadedImage(ref, preview, byteCount);
    });
}

// Stores the local preview under the new attachment id, so the picture is at hand without a
// download. It quietly does nothing without a port, an organisation, a usable preview or a store,
// because the cache is only a convenience.
void ComposerView::rememberUploadedImage(const AttachmentRef& ref, const QImage& preview, qint64 byteCount)
{
    if (!m_port)
        return;
    const auto org = m_port->selectedOrg();
    if (!org || preview.isNull())
        return;
    AttachmentImageStore* store = m_port->attachmentImages();
    if (!store)
        return;
    // The key joins the organisation and the attachment, which keeps entries of different
    // organisations apart.
    const QString key = AttachmentImageStore::key(org->id, ref.id);
    store->insertCached(key, preview, AttachmentImageStore::decodedCost(preview, byteCount));
    store->forgetMissing(key);
}

void ComposerView::openAttachmentPreview(const AttachmentDocument& document)
{
    if (m_port)
        m_port->openDocumentPreview(WorkspaceDocumentPreview::attachment(document), false);
}

void ComposerView::addPastedImage(const QImage& image)
{
    m_attachments->addAttachments({ ComposerAttachmentSource::image(image, QStringLiteral("Pasted image")) });
}

// False only when the data carries no attachments. Otherwise the paste counts as handled, even if
// nothing could be added from it.
bool ComposerView::handlePaste(const QMimeData* mime)
{
    if (!mime || !ComposerEditor::carriesAttachments(mime))
        return false;
    // A hand-off draft takes no attachments: the paste does nothing.
    if (m_port && m_port->isDraftHandoffSelected())
        return true;
    bool urlsAdded = false;
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile())
                continue;
            m_attachments->addAttachments({ ComposerAttachmentSource::fileURL(url) });
            urlsAdded = true;
        }
    }
    // An image is taken only if no local file was added, so a copied file that also offers its
    // picture is not attached twice. A web link with image data adds no file and therefore yields
    // the image.
    if (!urlsAdded && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull())
            addPastedImage(image);
    }
    return true;
}

void ComposerView::setDropTargeted(bool targeted)
{
    const bool enabled = !(m_port && m_port->isDraftHandoffSelected());
    // Works on a copy that the tray's rule may change or leave alone. Comparing it afterwards
    // limits repainting to real changes, and dragEnterEvent reads the stored result to accept or
    // refuse.
    bool highlight = m_isDropTargeted;
    ComposerAttachmentTray::setDropTargeted(targeted, enabled, highlight);
    if (highlight != m_isDropTargeted) {
        m_isDropTargeted = highlight;
        m_card->update();
    }
}

bool ComposerView::handleDrop(const QMimeData* mime)
{
    const bool enabled = !(m_port && m_port->isDraftHandoffSelected());
    if (!mime)
        return false;
    QList<DroppedAttachment> files;
    // Holds the last refusal only: if two files are turned away, the message concerns the second.
    std::optional<QString> refusal;
    // Data with URLs is judged by them alone; the raw formats are tried only when there are none.
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile() || !enabled)
                continue;
            const QFileInfo info(url.toLocalFile());
            const std::optional<QString> name = info.fileName();
            // Never read more than could be prepared.
            if (info.size() > AttachmentPayload::readLimit) {
                refusal = AttachmentPayloadError(AttachmentPayloadError::Kind::tooLarge, name).description();
                continue;
            }
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                refusal = file.errorString();
                continue;
            }
            // The limit applies to the read as well, so a file that grows after the size check
            // still cannot fill memory.
            files.append({ file.read(AttachmentPayload::readLimit), name });
        }
    } else {
        // Raw bytes of the first data type that is not text, with no name.
        for (const QString& format : mime->formats()) {
            if (format.startsWith(QLatin1String("text/")) || format.startsWith(QLatin1String("application/x-qt")))
                continue;
            const QByteArray bytes = mime->data(format);
            // A format that is announced but empty is passed over, and the search goes on to the
            // next one.
            if (!bytes.isEmpty()) {
                files.append({ bytes.left(AttachmentPayload::readLimit), std::nullopt });
                break;
            }
        }
    }
    const bool accepted = m_attachments->addDroppedFiles(files, enabled);
    // Set after the files were added, so a partly refused drop still tells the user. With two good
    // files and one too large, the two go to the tray and the message is about the third.
    if (accepted && refusal)
        m_attachments->setErrorMessage(refusal);
    return accepted;
}

// ---- drawing -------------------------------------------------------------------------------

void ComposerView::refresh()
{
    if (!m_port)
        return;
    const bool handoff = m_port->isDraftHandoffSelected();
    // Recorded for the textChanged handler, which calls refresh again only when blankness differs
    // from this value.
    m_draftBlank = draft().trimmed().isEmpty();

    m_trayView->setVisible(!m_attachments->items().isEmpty());
    m_trayGap->setVisible(!m_attachments->items().isEmpty());

    m_editor->setPlaceholderText(placeholder());
    m_editor->setAccessibleName(editorAccessibleLabel());
    ComposerSubmitKey key;
    key.submitsOnReturn = m_port->preferences().submitShortcut != QStringLiteral("modEnter");
    // Ctrl+Return belongs to the shortcut made in the constructor, so the filter leaves it alone.
    key.handlesCommandReturn = false;
    key.isEnabled = !isSendDisabled();
    key.submit = [this] { submit(); };
    m_submitKey->setKey(std::move(key));

    refreshRuntimeControls();
    m_attachButton->setVisible(!handoff);

    const auto chat = m_port->selectedChat();
    m_cancelButton->setVisible(chat && chat->status == ChatStatus::running);
    m_sendButton->setEnabled(!isSendDisabled());
    m_sendButton->setToolTip(plainTextToolTip(sendHelp()));
    m_sendButton->setAccessibleDescription(sendHelp());

    const auto image = imageNotice();
    const auto shown = notice();
    m_noticeLabel->setText(shown.value_or(QString()));
    // notice puts the image notice first, so whenever image is set it is also the text shown, and
    // the warning colour never lands on a readiness message.
    m_noticeLabel->setColor(image ? ZelmorPalette::warning() : ZelmorPalette::foregroundSecondary());
    m_noticeLabel->setVisible(shown.has_value());
    m_noticeLabel->setAccessibleName(shown.value_or(QString()));

    refreshNeighbours();
    // Must precede the next line: when work ends it clears m_showsSendProgress, and the button
    // then drops its spinner in the same pass.
    busyChanged();
    static_cast<ComposerSendButton*>(m_sendButton)->setShowsProgress(m_showsSendProgress);
}

void ComposerView::busyChanged()
{
    const bool busy = isBusy();
    // Acts only when the state changes. Starting the timer on every refresh would keep pushing the
    // 200 ms back, and a long upload with many updates might never show progress.
    if (busy == m_lastBusy)
        return;
    m_lastBusy = busy;
    if (busy) {
        m_progressTimer.start();
    } else {
        // Work that ends sooner, say after 150 ms, stops the timer and so shows no spinner at all.
        m_progressTimer.stop();
        m_showsSendProgress = false;
    }
}

void ComposerView::refreshRuntimeControls()
{
    const QList<ProviderStatusInfo> eligible = eligibleProviders();
    const bool working = isAgentWorking();
    const QString label = m_runtime.modelLabel(eligible);

    m_modelPicker->setOptions(modelMenuOptions(eligible));
    // The id joins provider and model with a bar: provider "p" with model "m" gives "p|m".
    m_modelPicker->setSelectedId(m_runtime.providerId.rawValue + QLatin1Char('|') + m_runtime.modelId);
    auto fields = m_modelLabel->fields();
    fields.title = label;
    fields.mark = ZelmorControlMark::provider(m_runtime.providerId.rawValue);
    // Only the title and the mark can differ here, so comparing these two is enough to avoid
    // needless updates of the label.
    if (!(fields.title == m_modelLabel->fields().title && fields.mark == m_modelLabel->fields().mark))
        m_modelLabel->setFields(fields);
    m_modelPicker->setEnabled(!working && !eligible.isEmpty());
    m_modelPicker->setToolTip(working ? QStringLiteral("Runtime settings are locked while the agent is working")
                                      : QStringLiteral("Choose model"));
    m_modelPicker->setAccessibleName(QStringLiteral("Model: ") + label);

    const auto chosen = m_runtime.chosenProvider(eligible);
    const QStringList efforts = m_runtime.effortOptions(eligible);
    // The control needs a chosen provider that supports reasoning effort and at least one level to
    // offer; otherwise it is hidden and its old values are left alone.
    const bool showsEffort = chosen && chosen->features.reasoningEffort && !efforts.isEmpty();
    m_effortControl->setVisible(showsEffort);
    if (showsEffort) {
        m_effortControl->setEfforts(efforts);
        m_effortControl->setEffort(m_runtime.effort);
        m_effortControl->setEnabled(!working);
        // Read after the effort is set, so the spoken name matches the level on display.
        m_effortControl->setAccessibleName(QStringLiteral("Reasoning effort: ") + m_effortControl->displayTitle());
    }

    struct Toggle {
        ZelmorStyledButton* button;
        bool available;
        bool on;
        QString label;
    };
    const Toggle toggles[] = {
        { m_fastToggle, m_runtime.fastModeAvailable(eligible), m_runtime.fastMode, QStringLiteral("Fast mode") },
        { m_planToggle, m_runtime.planModeAvailable(eligible), m_runtime.planMode, QStringLiteral("Plan mode") },
    };
    for (const Toggle& toggle : toggles) {
        // A mode that is on but unavailable for this model is drawn as off. The value in m_runtime
        // is not changed here, so the button lights up again if the mode becomes available while
        // still set.
        const bool active = toggle.available && toggle.on;
        toggle.button->setButtonStyle(ZelmorRuntimeToggleStyle { active });
        toggle.button->setChecked(active);
        toggle.button->setEnabled(toggle.available && !working);
        toggle.button->setAccessibleName(toggle.label);
        toggle.button->setToolTip(
            toggle.available ? toggle.label : toggle.label + QStringLiteral(" is unavailable for this model"));
        toggle.button->setAccessibleDescription(toggle.available
                ? (toggle.on ? QStringLiteral("On") : QStringLiteral("Off"))
                : QStringLiteral("Unavailable"));
    }
}

// Creates and removes the widgets around the card. Each has a signature of what it was built from
// and is rebuilt only when that changes, so frequent refreshes neither flicker nor reset them. The
// port must be set, which refresh ensures.
void ComposerView::refreshNeighbours()
{
    const auto worker = selectedWorker();
    const bool drafts = m_port->isDraftChatSelected() || m_port->isDraftHandoffSelected();
    const auto chat = m_port->selectedChat();

    // The delivery stall banner.
    const QString stallSignature = worker && worker->deliveryStall
        ? worker->name + QLatin1Char('\n') + worker->deliveryStall->message()
        : QString();
    if (stallSignature != m_stallSignature) {
        m_stallSignature = stallSignature;
        // Deleting a widget also takes it out of its layout, so the slot is empty before a new
        // banner goes in.
        delete m_stallBanner;
        m_stallBanner = nullptr;
        if (!stallSignature.isEmpty()) {
            m_stallBanner = new ZelmorWarningBanner(
                worker->name, worker->deliveryStall->message(), ZelmorPalette::warning(), nullptr, m_stallSlot);
            m_stallSlot->layout()->addWidget(m_stallBanner);
        }
        m_stallSlot->setVisible(m_stallBanner != nullptr);
    }

    // The queue dock of the selected chat.
    const QString queueChatId = !drafts && chat ? chat->id : QString();
    if (queueChatId != m_queueChatId) {
        m_queueChatId = queueChatId;
        delete m_queueDock;
        m_queueDock = queueChatId.isEmpty() ? nullptr : m_port->makeQueueDock(queueChatId, m_queueSlot);
        if (m_queueDock)
            m_queueSlot->layout()->addWidget(m_queueDock);
        // The port may return no dock, and the slot then stays hidden so that its margins take no
        // room.
        m_queueSlot->setVisible(m_queueDock != nullptr);
    }

    // The context meter of the selected chat.
    const QString label = m_runtime.modelLabel(eligibleProviders());
    // The model label is part of the signature because the meter is built with it: choosing
    // another model replaces the meter even within the same chat.
    const QString meterSignature = !drafts && chat ? chat->id + QLatin1Char('\n') + label : QString();
    if (meterSignature != m_contextMeterSignature) {
        m_contextMeterSignature = meterSignature;
        delete m_contextMeter;
        // chat can be dereferenced here, since a non-empty signature is only built when it exists.
        m_contextMeter = meterSignature.isEmpty() ? nullptr : m_port->makeContextMeter(chat->id, label, m_footer);
        if (m_contextMeter)
            m_footer->actions()->insertWidget(0, m_contextMeter);
    }
}

} // namespace zelmor
