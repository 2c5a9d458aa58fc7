/*
 * Builds the popup behind the "+" button and carries out the entry picked from it. Each click
 * builds a fresh menu from entries(); a triggered action hands its title to choose(), which asks
 * entries() again, so an entry that became disabled while the menu was open does nothing. The
 * terminal entries go on through openTerminal() to a detached coroutine, which calls the host back
 * after the wait. Titles are the keys between these steps, so a title changed in entries() must
 * change in choose() too.
 */
#include "features/workspace/ui/WorkspaceNewTabMenu.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorSymbols.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ReviewPreparation.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QHBoxLayout>
#include <QMenu>

namespace zelmor {

namespace {

// Opens a workspace terminal tab, then runs `opened` when a terminal or
// browser tab is in front.
QCoro::Task<> openTerminalTab(QPointer<AppModel> model, QPointer<TerminalsArea> terminals,
    std::optional<QString> program, std::function<void()> opened)
{
    // The parameters are taken by value because a coroutine keeps them in its own frame: they stay
    // valid while it is suspended, even if the menu widget goes.
    if (!terminals)
        co_return;
    QCoro::Task<> opening = terminals->openTerminal(100, 32, std::move(program), true);
    co_await std::move(opening);
    // The model or the area can be destroyed during the wait. The QPointers are null then, so both
    // are tested again.
    if (!model || !terminals)
        co_return;
    const BrowserArea* browsers = model->areaRegistry().find<BrowserArea>();
    if ((terminals->selectedWorkspaceTerminal() || (browsers && browsers->selectedWorkspaceBrowser())) && opened)
        opened();
}

} // namespace

WorkspaceNewTabMenu::WorkspaceNewTabMenu(AppModel* model, std::function<void()> startChat,
    std::function<void()> didOpenUtility, Utilities utilities, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_startChat(std::move(startChat))
    , m_didOpenUtility(std::move(didOpenUtility))
    , m_utilities(std::move(utilities))
    , m_button(new ZelmorTabStripAddButton(QStringLiteral("New tab"), true, this))
{
    setObjectName(QStringLiteral("workspaceNewTabMenu"));
    m_button->setObjectName(QStringLiteral("workspaceNewTabMenu"));
    m_button->setAccessibleName(QStringLiteral("New tab"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    setFixedSize(28, 28);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = buildMenu(this);
        // Every click makes another menu with this widget as parent; without deletion on close
        // they would pile up until the widget goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height() + 4)));
    });
}

QList<WorkspaceNewTabMenu::Entry> WorkspaceNewTabMenu::entries() const
{
    // This is true only with a model, which is why the Browser entry below can use m_model without
    // a test of its own. Without a model, Chat is the one entry enabled.
    const bool worktree = m_model && m_model->area<WorktreesArea>().selectedWorktree().has_value();
    const TerminalsArea* terminals = m_model ? m_model->areaRegistry().find<TerminalsArea>() : nullptr;
    const bool canOpenTerminal = terminals && terminals->canOpenTerminal();
    QList<Entry> entries {
        { QStringLiteral("Chat"), QStringLiteral("bubble.left"), true },
        { QStringLiteral("Review changes"), QStringLiteral("text.badge.checkmark"),
            worktree && !isPreparingReview(m_model) },
        { QStringLiteral("Browser"), QStringLiteral("globe"),
            worktree && (bool(m_utilities.openBrowser) || m_model->areaRegistry().find<BrowserArea>()) },
        { QStringLiteral("Terminal"), QStringLiteral("terminal"), canOpenTerminal },
    };
    // An agent that cannot be launched gets no entry at all, while one that can is listed but
    // disabled as long as no terminal can open. The list therefore has four to six entries.
    if (terminals && terminals->canLaunchAgentTerminal(QStringLiteral("claude")))
        entries.append({ QStringLiteral("Claude Code"), QStringLiteral("terminal"), canOpenTerminal });
    if (terminals && terminals->canLaunchAgentTerminal(QStringLiteral("codex")))
        entries.append({ QStringLiteral("Codex"), QStringLiteral("terminal"), canOpenTerminal });
    return entries;
}

void WorkspaceNewTabMenu::choose(const QString& title)
{
    for (const Entry& entry : entries()) {
        // An unknown or disabled title runs through the loop without effect. Past this test, any
        // entry but Chat implies a model, so those branches use m_model directly.
        if (entry.title != title || !entry.enabled)
            continue;
        if (title == QLatin1String("Chat")) {
            if (m_startChat)
                m_startChat();
        } else if (title == QLatin1String("Review changes")) {
            // The chat tab comes to the front first, whichever of the two ways then starts the
            // review.
            workspaceTabs(*m_model).showChatTab();
            if (m_utilities.reviewChanges)
                m_utilities.reviewChanges();
            else
                startReviewPreparation(m_model);
        } else if (title == QLatin1String("Browser")) {
            if (!m_model->area<WorktreesArea>().selectedWorktree())
                return;
            if (m_utilities.openBrowser)
                m_utilities.openBrowser(m_model->area<WorktreesArea>().selectedWorktree()->id);
            else if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>())
                browsers->openWorkspaceBrowser(m_model->area<WorktreesArea>().selectedWorktree()->id);
            // Nothing is awaited for a browser tab, so the host is told at once; for a terminal
            // the coroutine does it later.
            if (m_didOpenUtility)
                m_didOpenUtility();
        } else if (title == QLatin1String("Terminal")) {
            openTerminal(std::nullopt);
        } else if (title == QLatin1String("Claude Code")) {
            openTerminal(QStringLiteral("claude"));
        } else if (title == QLatin1String("Codex")) {
            openTerminal(QStringLiteral("codex"));
        }
        return;
    }
}

void WorkspaceNewTabMenu::openTerminal(std::optional<QString> program)
{
    if (!m_model)
        return;
    // The task gets its own copy of the callback and does not use this widget once started.
    detachTask(
        openTerminalTab(m_model, m_model->areaRegistry().find<TerminalsArea>(), std::move(program), m_didOpenUtility));
}

QMenu* WorkspaceNewTabMenu::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("New tab"));
    const QColor ink = ZelmorPalette::textPrimary().color();
    for (const Entry& entry : entries()) {
        QAction* action = menu->addAction(ZelmorSymbols::icon(entry.symbol, ink, 14), entry.title);
        action->setEnabled(entry.enabled);
        // Copied for the lambda, since `entry` refers into a temporary list that is gone by the
        // time the action fires.
        const QString title = entry.title;
        connect(action, &QAction::triggered, this, [this, title] { choose(title); });
    }
    return menu;
}

} // namespace zelmor
