/*
 * Declares a port object through which the composer reads the selected chat, handoff and draft
 * worktree and asks for drafts and handoffs to be closed.
 */
#pragma once

#include "features/composer/ComposerDraftsPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The composer drafts' ports over the model.
class AppModelComposerDraftsPorts final : public ComposerDraftsPorts {
    Q_OBJECT
public:
    explicit AppModelComposerDraftsPorts(AppModel* model, QObject* parent = nullptr);

    std::optional<QString> selectedChatId() const override;
    std::optional<DraftHandoffState> draftHandoff() const override;
    std::optional<QString> draftWorktreeId() const override;
    bool isHandoffOpen(const DraftHandoffState& handoff) const override;
    bool isDraftChatOpen(const QString& worktreeId) const override;
    void closeDraftChat(const QString& worktreeId) override;
    void closeHandoff(const DraftHandoffState& handoff) override;
    void dropFrontHandoff(const DraftHandoffState& handoff) override;
    void closeAllDrafts() override;

private:
    // Held weakly: the port neither owns the model nor keeps it alive, and this pointer turns null
    // when the model is destroyed.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
