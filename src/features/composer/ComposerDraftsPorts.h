#pragma once

#include "app/ModelValueTypes.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// What the composer drafts need of the rest of the app: what the window
// shows (the selected chat, the hand-off draft, the new-chat draft), which
// drafts are open, and closing their tabs when the drafts end.
class ComposerDraftsPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ComposerDraftsPorts() override = default;

    virtual std::optional<QString> selectedChatId() const = 0;
    virtual std::optional<DraftHandoffState> draftHandoff() const = 0;
    virtual std::optional<QString> draftWorktreeId() const = 0;
    virtual bool isHandoffOpen(const DraftHandoffState& handoff) const = 0;
    virtual bool isDraftChatOpen(const QString& worktreeId) const = 0;

    // The worktree's new-chat draft is no longer open nor in front.
    virtual void closeDraftChat(const QString& worktreeId) = 0;
    // The hand-off draft is no longer open.
    virtual void closeHandoff(const DraftHandoffState& handoff) = 0;
    // The hand-off draft is no longer the one in front of its worktree.
    virtual void dropFrontHandoff(const DraftHandoffState& handoff) = 0;
    // No draft stays open or in front.
    virtual void closeAllDrafts() = 0;
};

} // namespace zelmor
