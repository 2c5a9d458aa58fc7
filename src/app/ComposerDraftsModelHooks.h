#pragma once

#include "app/ModelValueTypes.h"
#include "models/ProviderSelection.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace zelmor {

// What the composer left behind for one target: its untrimmed text, its
// runtime choice and its attachments with their upload states, exactly as
// the composer handed them over (kept and returned unread). Memory only.
struct ParkedComposer {
    QString text;
    std::optional<ProviderSelection> selection;
    QVariantList attachments;
};

// What the model's core calls of the composer drafts: a draft's or hand-off's
// end (its tab, its front mark and what the composer parked for it), the
// drafts emptied on an organisation change or at the end of a session, and a
// new-chat draft opened with prepared content. The feature's
// area implements it and registers on the model; without it these calls do
// nothing.
class ComposerDraftsModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Forgets a worktree's new-chat draft: its open tab, front mark, review
    // mark and parked content (its generation stays).
    virtual void retireDraftChat(const QString& worktreeId) = 0;
    // Forgets a hand-off draft: its open tab, its front mark and its parked content.
    virtual void closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId) = 0;
    // Empties every parked composer and the draft bookkeeping beside them
    // (organisation change, end of session); the generations stay.
    virtual void clearParkedDrafts() = 0;
    // Parks prepared content as the worktree's new-chat draft under a new
    // generation, marked as a review or not.
    virtual void seedDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review) = 0;
};

} // namespace zelmor
