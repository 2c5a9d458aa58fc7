/*
 * Connects the terminals area to the app model. The adapter keeps no copies: each answer is read
 * from the model at the moment of the call, and outgoing frames go to the realtime client the
 * model holds just then. The factory wraps the adapter in a new area and ties the area to the end
 * of the session.
 */
#include "features/terminals/AppModelTerminalsPorts.h"

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "core/Clock.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "networking/RealtimeClient.h"

#include <QPointer>

namespace zelmor {

namespace {

class AppModelTerminalsPorts final : public TerminalsPorts {
public:
    explicit AppModelTerminalsPorts(AppModel& model)
        : m_model(&model)
    { }

    bool isDemo() const override { return m_model && m_model->isDemo(); }
    ConnectionState connection() const override { return m_model ? m_model->connection() : ConnectionState::offline; }
    std::optional<Worktree> selectedWorktree() const override
    {
        return m_model ? m_model->selectedWorktree() : std::nullopt;
    }
    std::optional<WorkerInfo> selectedWorker() const override
    {
        const std::optional<Worktree> worktree = selectedWorktree();
        if (!worktree)
            return std::nullopt;
        // A worktree can come only from a live model, so m_model needs no second check here.
        for (const WorkerInfo& worker : m_model->workers()) {
            if (worker.id == worktree->workerId)
                return worker;
        }
        return std::nullopt;
    }
    bool isPendingTaskWorktree(const QString& worktreeId) const override
    {
        return m_model && m_model->pendingTaskWorktreeIDs().contains(worktreeId);
    }
    bool serverTerminalV2() const override { return m_model && ModelAccess::terminals(*m_model).serverTerminalV2; }
    bool hasRealtime() const override { return client() != nullptr; }
    void sendRealtime(const QJsonObject& frame) override
    {
        if (const std::shared_ptr<RealtimeClient> realtime = client())
            realtime->send(frame);
    }
    qint64 nowMilliseconds() const override { return SystemClock::shared().nowMilliseconds(); }
    void showWorkspaceTerminalTab() override
    {
        if (m_model)
            workspaceTabs(*m_model).showChatTab();
    }

private:
    std::shared_ptr<RealtimeClient> client() const
    {
        if (!m_model)
            return nullptr;
        // Gives null when there is no realtime object or it is of another type; hasRealtime() is
        // then false and sendRealtime() drops the frame.
        return std::dynamic_pointer_cast<RealtimeClient>(ModelAccess::organisation(*m_model).realtime);
    }

    // Becomes null when the model is destroyed, after which the queries answer offline, false or
    // none.
    QPointer<AppModel> m_model;
};

} // namespace

std::unique_ptr<TerminalsArea> makeTerminalsArea(AppModel& model)
{
    auto area = std::make_unique<TerminalsArea>(std::make_unique<AppModelTerminalsPorts>(model));
    TerminalsArea* raw = area.get();
    // With the area as context object, Qt ends the connection when the area is destroyed, so the
    // captured raw pointer is not used after that.
    QObject::connect(&model, &AppModel::sessionEnded, raw, [raw] { raw->endSession(); });
    return area;
}

} // namespace zelmor
