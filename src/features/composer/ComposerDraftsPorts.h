#pragma once

#include "app/ModelValueTypes.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// What the composer drafts need of the rest of the app: what the window
// shows (the selected chat, the hand-off draft, the new-chat draft) and which
// drafts are open.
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
};

} // namespace zelmor
