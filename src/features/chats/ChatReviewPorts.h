#pragma once

#include "app/ComposerDraftsModelHooks.h"
#include "models/AttachmentRef.h"
#include "models/PromptSettingsResponse.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace zelmor {

// What review preparation needs of the rest of the app: the selected
// worktree and the session it belongs to, the service's prompt settings and
// attachment upload, the worktree's new-chat draft, and the session's notice.
class ChatReviewPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ChatReviewPorts() override = default;

    virtual std::optional<Worktree> selectedWorktree() const = 0;
    // The session epoch; a preparation that outlives its epoch opens nothing.
    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    // Fails with `APIError`.
    virtual QCoro::Task<PromptSettingsResponse> fetchPromptSettings(QString orgId, QString repoId) = 0;
    // Uploads an attachment's bytes to the selected organisation; fails with `APIError`.
    virtual QCoro::Task<AttachmentRef> uploadAttachment(QByteArray data, QString mediaType, std::optional<QString> name,
        std::optional<qint64> width, std::optional<qint64> height)
        = 0;
    // Parks prepared content as the worktree's new-chat draft, with its review mark.
    virtual void parkDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review) = 0;
    // Lists the worktree's new-chat draft among the open ones.
    virtual void addOpenDraftChat(const QString& worktreeId) = 0;
    // Shows the worktree's new-chat draft.
    virtual QCoro::Task<> openDraft(QString worktreeId) = 0;
    // Ends the session when the error is a refused credential (true);
    // otherwise answers whether the epoch has moved on since `epoch`.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    // Shows a new notice with that text.
    virtual void showNotice(const QString& message) = 0;

Q_SIGNALS:
    // The session's state was replaced (sign-out, a refused credential, local erasure).
    void sessionEnded();
};

} // namespace zelmor
