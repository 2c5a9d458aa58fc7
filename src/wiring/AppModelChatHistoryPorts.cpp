// The chats' history's ports over the model, and the area's making.

#include "app/AppModel.h"
#include "app/ChatsModelHooks.h"
#include "app/LaunchOptions.h"
#include "app/SessionScope.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"
#include "platform/Signposts.h"

#include <QPointer>
#include <QProcessEnvironment>

namespace zelmor {

namespace {

// Holds no chat state itself: the events, sequence numbers and activity live in ChatsArea, the
// cache state in the model. Reads fall back to an empty value when the model is gone, while calls
// that change what ChatsArea holds need a live model.
class AppModelChatHistoryPorts final : public ChatHistoryPorts {
public:
    explicit AppModelChatHistoryPorts(AppModel* model)
        : m_model(model)
    { }

    // Read it before a request and hand it to endSessionIfUnauthorized with the error, so the
    // model can tell which session the request belonged to. A model that is gone reads as 0.
    quint64 epoch() const override { return m_model ? m_model->epochBox()->read() : 0; }
    bool isDemo() const override { return m_model && m_model->isDemo(); }
    bool demoStreamStress() const override
    {
        // Parses the launch arguments on each call. The process environment passed in is an empty
        // one, so variables set in the real environment have no effect on this answer.
        return m_model && LaunchOptions::parse(m_model->launchArguments(), QProcessEnvironment()).demoStreamStress;
    }
    std::shared_ptr<const APIClient> api() const override { return m_model ? m_model->api() : nullptr; }
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override
    {
        return m_model->endSessionIfUnauthorized(std::move(error), epoch);
    }
    void showNotice(const QString& message) override
    {
        if (m_model)
            m_model->setNoticeMessage(message);
    }
    // The zelmor:: prefix is needed: inside the class the bare name finds this method and hides
    // the free function. The int is cast to the enum without a range check, so callers must pass a
    // real PerfInterval value.
    void endPerfInterval(int kind, const QString& id) override { zelmor::endPerfInterval(PerfInterval(kind), id); }

    ChatsModelHooks& chats() const override { return m_model->area<ChatsModelHooks>(); }
    std::optional<Chat> selectedChat() const override
    {
        return m_model ? m_model->area<ChatsArea>().selectedChat() : std::nullopt;
    }

    // An empty list has two meanings here, which holdsChatEvents tells apart. A chat held with no
    // events gives an empty list and true there; a chat that is not held gives an empty list and
    // false.
    QList<ChatEvent> chatEvents(const QString& chatId) const override
    {
        return m_model ? m_model->area<ChatsArea>().eventsByChat().value(chatId) : QList<ChatEvent> {};
    }
    bool holdsChatEvents(const QString& chatId) const override
    {
        return m_model && m_model->area<ChatsArea>().eventsByChat().contains(chatId);
    }
    // Counts chats, not events: two chats with 50 events each give 2.
    qsizetype heldChatCount() const override { return m_model ? m_model->area<ChatsArea>().eventsByChat().size() : 0; }
    QList<ChatEvent> takeChatEvents(const QString& chatId) override
    {
        return m_model->area<ChatsArea>().takeChatEvents(chatId);
    }
    // The list is taken by value and moved on, so a caller that moves its own list in hands it
    // over without copying the events.
    void holdChatEvents(const QString& chatId, QList<ChatEvent> events) override
    {
        m_model->area<ChatsArea>().holdChatEvents(chatId, std::move(events));
    }
    void dropChatEvents(const QString& chatId) override { m_model->area<ChatsArea>().dropChatEvents(chatId); }
    // Gives 0 when the model is gone, so 0 alone does not prove that the chat has no events.
    qint64 contiguousSeq(const QString& chatId) const override
    {
        return m_model ? m_model->area<ChatsArea>().contiguousSeq(chatId) : 0;
    }
    void setContiguousSeq(const QString& chatId, qint64 seq) override
    {
        m_model->area<ChatsArea>().setContiguousSeq(chatId, seq);
    }
    // Only ever switches replaying on; this class offers no call that switches it off again.
    void beginChatReplaying(const QString& chatId) override
    {
        m_model->area<ChatsArea>().setChatReplaying(chatId, true);
    }
    QList<ProvisionalChatEvent> provisionalEvents(const QString& chatId) const override
    {
        return m_model ? m_model->area<ChatsArea>().provisional().events(chatId) : QList<ProvisionalChatEvent> {};
    }
    void confirmProvisionalEvents(const QString& chatId, const QList<ChatEvent>& batch) override
    {
        m_model->area<ChatsArea>().confirmProvisionalEvents(chatId, batch);
    }
    bool forgetProvisionalEvents(const QString& chatId) override
    {
        return m_model->area<ChatsArea>().forgetProvisionalEvents(chatId);
    }
    // Asks about ChatsArea's set of subscribed assistant chats, not about the realtime connection.
    bool isAssistantChatSubscribed(const QString& chatId) const override
    {
        return m_model && m_model->area<ChatsArea>().subscribedAssistantChatIds().contains(chatId);
    }
    void noteActivity(const QString& chatId) override { m_model->area<ChatsArea>().noteActivity(chatId); }
    QMap<QString, quint64> chatActivity() const override
    {
        return m_model ? m_model->area<ChatsArea>().chatActivity() : QMap<QString, quint64> {};
    }
    void forgetChatActivity(const QString& chatId) override { m_model->area<ChatsArea>().forgetChatActivity(chatId); }
    void forgetOrganisationChats() override { m_model->area<ChatsArea>().forgetOrganisationChats(); }
    // A null QUuid stands for a model that is gone. The id comes from the session state of
    // WorktreesArea, so compare it with one read earlier to see whether the selection's request
    // has been replaced.
    QUuid chatRequestID() const override
    {
        return m_model ? m_model->area<WorktreesArea>().session().chatRequestID : QUuid();
    }
    std::optional<QString> previousChatId() const override
    {
        return m_model ? m_model->area<WorktreesArea>().session().previousChatId : std::nullopt;
    }

    // May be null even with a live model, when the realtime state has no client. The returned
    // shared_ptr keeps the connection object alive while the caller holds it.
    std::shared_ptr<RealtimeConnection> realtime() const override
    {
        return m_model ? m_model->area<RealtimeArea>().realtimeState().client : nullptr;
    }
    void unsubscribeChatLocally(const QString& chatId) override
    {
        if (m_model)
            m_model->area<LocalFeedModelHooks>().unsubscribeChatLocally(chatId);
    }

    std::shared_ptr<EventCaching> eventCaching() const override { return m_model ? m_model->eventCaching() : nullptr; }
    bool canUseEventCache() const override { return m_model && m_model->canUseEventCache(); }
    // Pairs with advanceCacheGeneration: work that spans a wait can note the number before it and
    // compare afterwards, a difference meaning the generation has moved on meanwhile.
    quint64 cacheGeneration() const override { return m_model ? m_model->cacheGeneration() : 0; }
    void advanceCacheGeneration() override
    {
        if (m_model)
            m_model->advanceCacheGeneration();
    }
    void markEventCacheHealthy() override
    {
        if (m_model)
            m_model->markEventCacheHealthy();
    }
    // The storage error is optional, so the cache can be marked degraded with no error text to
    // give.
    void markEventCacheDegraded(const std::optional<QString>& storageError) override
    {
        if (m_model)
            m_model->markEventCacheDegraded(storageError);
    }
    void requestEventCacheWipe() override
    {
        if (m_model)
            m_model->requestEventCacheWipe();
    }
    void retryOwedCacheWipe() override
    {
        if (m_model)
            m_model->retryOwedCacheWipe();
    }

private:
    QPointer<AppModel> m_model;
};

} // namespace

std::unique_ptr<ChatHistoryArea> makeChatHistoryArea(AppModel& model)
{
    auto area = std::make_unique<ChatHistoryArea>(new AppModelChatHistoryPorts(&model));
    // The area is the receiver, so Qt drops the connection when the area is destroyed and a later
    // sessionEnded cannot reach it. The connection is made here because the ports class passes on
    // no session signal.
    QObject::connect(&model, &AppModel::sessionEnded, area.get(), &ChatHistoryArea::resetSession);
    return area;
}

} // namespace zelmor
