/*
 * Presents the selected worktree's pull request as a split button and keeps its editor fresh while
 * the button is visible. Each redraw derives label, symbol and menu from the editor's state and
 * the area's environment, and runs again when either signals a change. Presses are handed to the
 * area, except for opening the page and asking about a forced merge, which are handled here. Show
 * and hide events start and stop the polling loop. The host replaces the whole button when the
 * selected worktree's id changes, so a button keeps one editor for life.
 */
#include "features/pullrequests/ui/PrActionSplitButton.h"

#include "core/CancellableSleep.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "platform/DesktopLauncher.h"
#include "platform/ui/SystemDesktopLauncher.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace zelmor {

PrActionSplitButton::PrActionSplitButton(
    PullRequestEditorArea* area, PrEditor* editor, qreal height, DesktopLauncher* launcher, QWidget* parent)
    : ZelmorSplitButton(Fields {}, {}, {}, parent)
    , m_area(area)
    , m_editor(editor)
    , m_height(height)
    , m_launcher(launcher ? launcher : &SystemDesktopLauncher::shared())
{
    setObjectName(QStringLiteral("prNavigation"));
    // The base class was given empty fields and an empty menu; the redraw at the end of this
    // constructor fills them in, with or without an editor.
    setPrimary([this] { pressMain(); });
    if (m_editor)
        connect(m_editor, &PrEditor::changed, this, &PrActionSplitButton::redraw);
    if (m_area)
        connect(m_area, &PullRequestEditorArea::contextChanged, this, &PrActionSplitButton::redraw);
    redraw();
}

PrActionSplitButton::~PrActionSplitButton()
{
    // The loop's starting function captures this button by plain pointer, so the loop is cancelled
    // before the members go.
    m_refreshLoop.cancel();
}

PrEditor* PrActionSplitButton::editor() const
{
    return m_editor;
}

QMessageBox* PrActionSplitButton::forceMergeConfirmation() const
{
    return m_confirmation;
}

bool PrActionSplitButton::event(QEvent* event)
{
    // Deferred until the event has been handled, since the restart decides by isVisible(). With
    // the button as context, the call is dropped if the button is destroyed first.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        QTimer::singleShot(0, this, &PrActionSplitButton::restartRefreshLoop);
    return ZelmorSplitButton::event(event);
}

void PrActionSplitButton::redraw()
{
    Fields fields;
    fields.height = m_height;
    fields.showsEmptyMenu = true;
    fields.primaryIdentifier = QStringLiteral("openPrInspector");
    fields.menuLabel = QStringLiteral("More PR actions");
    fields.menuIdentifier = QStringLiteral("prActionsMenu");
    if (!m_editor || !m_area) {
        fields.title = QStringLiteral("Create PR");
        fields.symbol = QStringLiteral("arrow.triangle.pull");
        setFields(fields);
        setMenu({});
        setToolTip(QStringLiteral("Show PR checks"));
        setEnabled(false);
        return;
    }
    setEnabled(true);
    const PrEditorState& s = m_editor->state();
    // Read once per redraw, so the main part and the menu are judged by the same facts.
    const PrEnvironment env = m_area->environment(*m_editor);
    const PrHeaderAction header
        = prHeaderAction(s, prAvailability::workerOnline(s, env), prAvailability::agentActive(s, env), env.demo);
    fields.title = header.label;
    fields.symbol = prHeaderSymbol(header.kind);
    fields.working = header.spinning;
    setFields(fields);
    setToolTip(header.help.value_or(QStringLiteral("Show PR checks")));

    QList<ZelmorMenuEntry> entries;
    const QPointer<PrActionSplitButton> self(this);
    for (const PrMenuItem& item : prActionMenu(s, env)) {
        // The entry can be chosen long after this redraw, so it holds a copy of the item and tests
        // the button, the editor and the area again.
        entries.append({ item.title, item.symbol, item.enabled, [self, item] {
                            if (!self || !self->m_editor || !self->m_area)
                                return;
                            if (item.action == PrMenuItem::Action::openOnGitHub) {
                                // A URL that fails this test is not opened, and the click has no
                                // other effect.
                                if (DesktopLauncher::isSafeExternalUrl(item.url))
                                    self->m_launcher->openUrl(item.url);
                            } else if (item.action == PrMenuItem::Action::mergeAnyway) {
                                self->confirmForceMerge();
                            } else {
                                self->m_area->performMenuItem(*self->m_editor, item);
                            }
                        } });
    }
    setMenu(entries);
}

void PrActionSplitButton::pressMain()
{
    if (m_area && m_editor)
        runDetached(m_area->pressHeaderAction(m_editor), "pull-request header action");
}

void PrActionSplitButton::confirmForceMerge()
{
    // One question at a time. The box deletes itself on closing, which clears the weak pointer and
    // allows the next one.
    if (m_confirmation || !m_editor)
        return;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("prForceMergeConfirmation"));
    // Any markup in the message is shown as typed and not rendered.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Merge anyway?"));
    box->setText(QStringLiteral("Merge anyway?"));
    box->setInformativeText(forceMergeMessage(m_editor->state().workspace));
    QPushButton* merge = box->addButton(QStringLiteral("Merge anyway"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The question stays open for as long as the user likes, so the editor is held weakly and
    // tested at the click.
    const QPointer<PrEditor> editor = m_editor;
    connect(merge, &QAbstractButton::clicked, this, [editor] {
        if (editor)
            runDetached(editor->merge(true), "force merge");
    });
    m_confirmation = box;
    // Returns at once; the answer arrives through the button's clicked signal, not as a result
    // here.
    box->open();
}

void PrActionSplitButton::restartRefreshLoop()
{
    if (!m_editor || !isVisible()) {
        m_refreshLoop.cancel();
        return;
    }
    m_refreshLoop.start(
        m_editor->worktreeId(), [this](CancellationToken token) { return refreshLoop(token); },
        "pull-request button refresh");
}

// Fetches first if the editor has no workspace yet, then alternates between a pause and a possible
// refresh until it is cancelled or one of its objects is gone. Button, editor and area can each be
// destroyed during a wait, so the pointers are tested again after it, before they are used.
QCoro::Task<> PrActionSplitButton::refreshLoop(CancellationToken token)
{
    QPointer<PrActionSplitButton> self(this);
    QPointer<PrEditor> editor = m_editor;
    if (!editor || !m_area || m_area->ports().isDemo())
        co_return;
    if (!editor->state().workspace) {
        QCoro::Task<> fetching = editor->refresh(false);
        co_await std::move(fetching);
    }
    while (true) {
        token.throwIfCancelled();
        if (!self || !editor || !self->m_area)
            co_return;
        // Computed anew each round, so the pace follows the latest state and environment.
        const std::chrono::seconds pause = prButtonPause(editor->state(), self->m_area->environment(*editor));
        QCoro::Task<> waiting = sleepFor(pause, token);
        co_await std::move(waiting);
        token.throwIfCancelled();
        if (!self || !editor)
            co_return;
        // Waking up doesn't always mean refreshing: the test is given the time of the last
        // refresh, which may have been made by someone else during the pause.
        if (prButtonWakeRefreshes(editor->state(), editor->lastRefreshAt(), std::chrono::steady_clock::now(), pause)) {
            QCoro::Task<> refreshing = editor->refresh(true);
            co_await std::move(refreshing);
        }
    }
}

// ---- host ----------------------------------------------------------------------------------

PrNavigationControl::PrNavigationControl(
    PullRequestEditorArea* area, qreal height, DesktopLauncher* launcher, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_height(height)
    , m_launcher(launcher)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_area)
        connect(m_area, &PullRequestEditorArea::contextChanged, this, &PrNavigationControl::follow);
    follow();
}

void PrNavigationControl::follow()
{
    const std::optional<Worktree> selected = m_area ? m_area->ports().selectedWorktree() : std::nullopt;
    const std::optional<QString> id = selected ? std::optional<QString>(selected->id) : std::nullopt;
    // The area also signals worker and chat changes; with the same id the button stays, and with
    // it its loop and any open question. The m_button test lets the first call through when
    // nothing is selected, where both ids are empty and would compare equal.
    if (m_button && id == m_worktreeId)
        return;
    m_worktreeId = id;
    if (m_button) {
        // Hidden at once so that two buttons never show together, but deleted later, since the
        // change may have been set off by the old button's own click.
        m_button->hide();
        m_button->deleteLater();
    }
    // The area keeps its editors, so returning to a worktree makes a new button over the editor it
    // had before.
    PrEditor* editor = selected && m_area ? &m_area->pullRequestEditor(*selected) : nullptr;
    m_button = new PrActionSplitButton(m_area, editor, m_height, m_launcher, this);
    layout()->addWidget(m_button);
}

} // namespace zelmor
