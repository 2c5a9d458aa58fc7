#include "features/workspace/ui/WorkspaceNewTabMenu.h"

#include "app/AppModel.h"
#include "app/ReviewPreparation.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorSymbols.h"
#include "features/browser/BrowserArea.h"
#include "features/workspace/WorkspaceTabsArea.h"

#include <QHBoxLayout>
#include <QMenu>

namespace zelmor {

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
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height() + 4)));
    });
}

QList<WorkspaceNewTabMenu::Entry> WorkspaceNewTabMenu::entries() const
{
    const bool worktree = m_model && m_model->selectedWorktree().has_value();
    return {
        { QStringLiteral("Chat"), QStringLiteral("bubble.left"), true },
        { QStringLiteral("Review changes"), QStringLiteral("text.badge.checkmark"),
            worktree && !m_model->isPreparingReview() },
        { QStringLiteral("Browser"), QStringLiteral("globe"),
            worktree && (bool(m_utilities.openBrowser) || m_model->areaRegistry().find<BrowserArea>()) },
        { QStringLiteral("Terminal"), QStringLiteral("terminal"), bool(m_utilities.openTerminal) },
    };
}

void WorkspaceNewTabMenu::choose(const QString& title)
{
    for (const Entry& entry : entries()) {
        if (entry.title != title || !entry.enabled)
            continue;
        if (title == QLatin1String("Chat")) {
            if (m_startChat)
                m_startChat();
        } else if (title == QLatin1String("Review changes")) {
            workspaceTabs(*m_model).showChatTab();
            if (m_utilities.reviewChanges)
                m_utilities.reviewChanges();
            else
                startReviewPreparation(m_model);
        } else if (title == QLatin1String("Browser")) {
            if (!m_model->selectedWorktree())
                return;
            if (m_utilities.openBrowser)
                m_utilities.openBrowser(m_model->selectedWorktree()->id);
            else if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>())
                browsers->openWorkspaceBrowser(m_model->selectedWorktree()->id);
            if (m_didOpenUtility)
                m_didOpenUtility();
        } else if (title == QLatin1String("Terminal")) {
            m_utilities.openTerminal();
            if (m_didOpenUtility)
                m_didOpenUtility();
        }
        return;
    }
}

QMenu* WorkspaceNewTabMenu::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("New tab"));
    const QColor ink = ZelmorPalette::textPrimary().color();
    for (const Entry& entry : entries()) {
        QAction* action = menu->addAction(ZelmorSymbols::icon(entry.symbol, ink, 14), entry.title);
        action->setEnabled(entry.enabled);
        const QString title = entry.title;
        connect(action, &QAction::triggered, this, [this, title] { choose(title); });
    }
    return menu;
}

} // namespace zelmor
