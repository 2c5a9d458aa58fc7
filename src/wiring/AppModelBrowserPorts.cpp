/*
 * Answers the browser area's questions from the app model and passes two signals on to it. Each
 * getter reads the model afresh and gives an empty or false answer once the model is gone. The
 * factory builds the ports first, then the area over them, then ties their lifetimes together.
 */
#include "wiring/AppModelBrowserPorts.h"

#include "app/AppModel.h"
#include "features/browser/BrowserArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/Org.h"
#include "models/User.h"
#include "models/Worktree.h"

namespace zelmor {

AppModelBrowserPorts::AppModelBrowserPorts(AppModel* model, QObject* parent)
    : BrowserPorts(parent)
    , m_model(model)
{
    // A null model is accepted: nothing gets connected, and the getters give their empty answers.
    if (!model)
        return;
    connect(&model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, this,
        &BrowserPorts::selectedWorktreeChanged);
    connect(model, &AppModel::sessionEnded, this, &BrowserPorts::sessionEnded);
}

QString AppModelBrowserPorts::originText() const
{
    return m_model ? m_model->origin().string : QString();
}

std::optional<QString> AppModelBrowserPorts::userId() const
{
    if (!m_model || !m_model->user())
        return std::nullopt;
    return m_model->user()->id;
}

std::optional<QString> AppModelBrowserPorts::selectedOrgId() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return std::nullopt;
    return m_model->area<OrganisationArea>().selectedOrg()->id;
}

bool AppModelBrowserPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::optional<QString> AppModelBrowserPorts::selectedWorktreeId() const
{
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree())
        return std::nullopt;
    return m_model->area<WorktreesArea>().selectedWorktree()->id;
}

void AppModelBrowserPorts::showChatTab()
{
    if (m_model)
        workspaceTabs(*m_model).showChatTab();
}

std::unique_ptr<BrowserArea> makeBrowserArea(AppModel& model)
{
    auto* ports = new AppModelBrowserPorts(&model);
    auto area = std::make_unique<BrowserArea>(ports);
    // The area must exist before it can be the parent. As its QObject child, the ports are deleted
    // in the area's base destructor, after the area's own members are gone.
    ports->setParent(area.get());
    return area;
}

} // namespace zelmor
