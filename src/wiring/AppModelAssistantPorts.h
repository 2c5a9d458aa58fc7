/*
 * Declares the adapter through which the assistant reads and drives the app model, and the
 * function that builds an assistant area on top of it. The adapter owns no app data: its methods
 * answer from the model at the time of the call.
 */
#pragma once

#include "features/assistant/AssistantPorts.h"

#include <QPointer>

#include <memory>

namespace zelmor {

class AppModel;
// A forward declaration is enough here, but code that receives the unique_ptr from
// makeAssistantArea must include the area's own header, since destroying it needs the complete
// type.
class AssistantArea;

// The assistant's ports over the app model.
class AppModelAssistantPorts final : public AssistantPorts {
    Q_OBJECT
public:
    // The model may be null; the ports then connect nothing and give fallback answers.
    explicit AppModelAssistantPorts(AppModel* model, QObject* parent = nullptr);

    bool isDemo() const override;
    quint64 epoch() const override;
    std::optional<QString> selectedOrgId() const override;
    std::shared_ptr<const APIClient> api() const override;
    RetrySleep retrySleep() const override;
    QList<ChatEvent> events(const QString& chatId) const override;
    // The coroutine methods take their arguments by value, because references could end while a
    // task is suspended.
    QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) override;
    QCoro::Task<> applyEventsPage(ChatEventsPage page, QString chatId) override;
    QSet<QString> followedChatIds() const override;
    void setFollowed(const QString& chatId, bool followed) override;
    void subscribeChatUpdates(const QString& chatId) override;
    QCoro::Task<> unsubscribeChat(QString chatId) override;
    QCoro::Task<std::optional<QString>> resolveActiveJobId(QString chatId) override;
    void cancelRunLocally(const Chat& chat, const QString& jobId) override;
    QString clientRequestID(const QString& label, const QMap<QString, QString>& fields) override;
    void removePendingMutationID(const QString& clientRequestId) override;
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    // Returns a reference, not a copy, so copy the list before keeping it across a suspension.
    const QList<Worktree>& worktrees() const override;
    std::optional<User> user() const override;
    QList<OrgMember> members() const override;
    TranscriptBlockStore* transcriptBlocks() const override;
    std::optional<QString> submitShortcut() const override;
    void openWorktree(const Worktree& worktree) override;
    void reviseQueuedMessage(const QString& chatId, const QString& turnId, const QString& text) override;
    void withdrawQueuedMessage(const QString& chatId, const QString& turnId) override;
    void sendQueuedMessageNow(const QString& chatId, const QString& turnId) override;

private:
    // Becomes null by itself when the model is destroyed, which is why the methods test it at each
    // call.
    QPointer<AppModel> m_model;
};

// The assistant area over the model, its ports owned by it.
std::unique_ptr<AssistantArea> makeAssistantArea(AppModel& model);

} // namespace zelmor
