/*
 * Lets the composer drafts area see and close the drafts that WorktreesArea keeps track of. Its
 * methods all go to that one area, so the open drafts are recorded there and not here. With the
 * model gone, the reads answer empty or false and the closing calls do nothing.
 */
#include "wiring/AppModelComposerDraftsPorts.h"

#include "app/AppModel.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "features/worktrees/WorktreesState.h"

namespace zelmor {

AppModelComposerDraftsPorts::AppModelComposerDraftsPorts(AppModel* model, QObject* parent)
    : ComposerDraftsPorts(parent)
    , m_model(model)
{ }

std::optional<QString> AppModelComposerDraftsPorts::selectedChatId() const
{
    if (!m_model || !m_model->area<WorktreesArea>().selectedChat())
        return std::nullopt;
    return m_model->area<WorktreesArea>().selectedChat()->id;
}

std::optional<DraftHandoffState> AppModelComposerDraftsPorts::draftHandoff() const
{
    return m_model ? m_model->area<WorktreesArea>().draftHandoff() : std::nullopt;
}

std::optional<QString> AppModelComposerDraftsPorts::draftWorktreeId() const
{
    return m_model ? m_model->area<WorktreesArea>().draftWorktreeId() : std::nullopt;
}

// The whole handoff state is looked for, so a handoff that does not compare equal to an open one
// counts as not open.
bool AppModelComposerDraftsPorts::isHandoffOpen(const DraftHandoffState& handoff) const
{
    return m_model && m_model->area<WorktreesArea>().session().openHandoffs.contains(handoff);
}

bool AppModelComposerDraftsPorts::isDraftChatOpen(const QString& worktreeId) const
{
    return m_model && m_model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(worktreeId);
}

// Undoes what addOpenDraftChat of the review ports records through noteDraftChatOpen, under the
// same worktree id.
void AppModelComposerDraftsPorts::closeDraftChat(const QString& worktreeId)
{
    if (m_model)
        m_model->area<WorktreesArea>().noteDraftChatClosed(worktreeId);
}

void AppModelComposerDraftsPorts::closeHandoff(const DraftHandoffState& handoff)
{
    if (m_model)
        m_model->area<WorktreesArea>().noteHandoffClosed(handoff);
}

// Separate from closeHandoff, which goes to noteHandoffClosed: a caller that wants both effects
// should not take one for the other.
void AppModelComposerDraftsPorts::dropFrontHandoff(const DraftHandoffState& handoff)
{
    if (m_model)
        m_model->area<WorktreesArea>().dropFrontHandoff(handoff);
}

void AppModelComposerDraftsPorts::closeAllDrafts()
{
    if (m_model)
        m_model->area<WorktreesArea>().forgetDrafts();
}

std::unique_ptr<ComposerDraftsArea> makeComposerDraftsArea(AppModel& model)
{
    return std::make_unique<ComposerDraftsArea>(new AppModelComposerDraftsPorts(&model));
}

} // namespace zelmor
