/*
 * Declares the bridge between review preparation and the app model. The steps that wait on
 * something return QCoro tasks and take their arguments by value, so a coroutine implementing them
 * owns its copies across suspension.
 */
#pragma once

#include "features/chats/ChatReviewPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// Review preparation's ports over the model. Tests hold back one of its
// steps by overriding it.
class AppModelChatReviewPorts : public ChatReviewPorts {
    Q_OBJECT
public:
    // Connects to the model's sessionEnded signal, so the model must exist by now.
    explicit AppModelChatReviewPorts(AppModel* model, QObject* parent = nullptr);

    std::optional<Worktree> selectedWorktree() const override;
    quint64 epoch() const override;
    bool isDemo() const override;
    QCoro::Task<PromptSettingsResponse> fetchPromptSettings(QString orgId, QString repoId) override;
    QCoro::Task<AttachmentRef> uploadAttachment(QByteArray data, QString mediaType, std::optional<QString> name,
        std::optional<qint64> width, std::optional<qint64> height) override;
    void parkDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review) override;
    void addOpenDraftChat(const QString& worktreeId) override;
    QCoro::Task<> openDraft(QString worktreeId) override;
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    void showNotice(const QString& message) override;

private:
    // Watches the model without owning it, and reads as null after the model's destruction.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
