#pragma once

#include "app/ComposerDraftsModelHooks.h"
#include "features/composer/ComposerDraftsPorts.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <memory>

namespace zelmor {

class AppModel;

// What the composer left behind when it moved to other content: the parked
// composer of each chat, of each worktree's new-chat draft and of each open
// hand-off draft, and the generations that key prepared new-chat drafts.
// Plain memory on the GUI thread: nothing here is saved or sent. The parked
// composers and the review marks are emptied when the organisation changes
// or the session ends, the generations never.
class ComposerDraftsArea final : public ComposerDraftsModelHooks {
    Q_OBJECT
public:
    // Takes the ports as its child.
    explicit ComposerDraftsArea(ComposerDraftsPorts* ports, QObject* parent = nullptr);
    ~ComposerDraftsArea() override;

    // The selected chat's id; else "handoff:" + worktree id + ":" + source
    // chat id for the hand-off draft on show; else the draft key of the draft
    // worktree; else "none".
    QString composerKey() const;
    // "draft:" + worktree id, with "#" + generation once the worktree's draft
    // was opened with prepared content.
    QString draftKey(const QString& worktreeId) const;
    // The worktree of a draft key that is current; none for any other key.
    std::optional<QString> parseDraftKey(const QString& key) const;
    // Stores (or, for blank content, clears) what the composer held under `key`.
    void parkComposer(const ParkedComposer& parked, const QString& key);
    std::optional<ParkedComposer> parkedComposer(const QString& key) const;
    // After a chat send finished while the composer had moved on: clears the
    // parked text of the chat it went to, unless the user typed something
    // else since; keeps the attachments when asked and there are some.
    void releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments);

    // Worktrees whose open new-chat draft was prepared as a review.
    const QSet<QString>& reviewDraftWorktreeIds() const { return m_parked.reviewDraftWorktreeIds; }
    // How often each worktree's draft was opened with prepared content; part of its composer key.
    const QMap<QString, qint64>& draftChatGenerations() const { return m_draftChatGenerations; }

    // Forgets a worktree's new-chat draft: its open tab, front mark, review
    // mark and parked content (its generation stays).
    void retireDraftChat(const QString& worktreeId) override;
    // Forgets a hand-off draft: its open tab, its front mark and its parked content.
    void closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId) override;
    // Empties every parked composer and the draft bookkeeping beside them
    // (organisation change, end of session); the generations stay.
    void clearParkedDrafts() override;
    void seedDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review) override;

signals:
    void reviewDraftWorktreeIdsChanged();
    void draftChatGenerationsChanged();

private:
    // What one organisation's session parked; replaced as a whole.
    struct Parked {
        QSet<QString> reviewDraftWorktreeIds;
        // Keyed by worktree id, chat id and hand-off draft.
        QMap<QString, ParkedComposer> draftChats;
        QMap<QString, ParkedComposer> chatComposers;
        QHash<DraftHandoffState, ParkedComposer> handoffs;
    };
    void setReviewMark(const QString& worktreeId, bool review);
    // Forgets a worktree's parked new-chat draft and its review mark (its generation stays).
    void forgetDraftChat(const QString& worktreeId);
    // A closed hand-off draft keeps no parked content.
    void forgetHandoff(const DraftHandoffState& handoff);

    QPointer<ComposerDraftsPorts> m_ports;
    Parked m_parked;
    QMap<QString, qint64> m_draftChatGenerations;
};

// The composer drafts over the model, their ports owned by them.
std::unique_ptr<ComposerDraftsArea> makeComposerDraftsArea(AppModel& model);

} // namespace zelmor
