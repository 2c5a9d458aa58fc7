#pragma once

#include "models/cache/EventCaching.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

namespace zelmor::test {

// An event cache that is still opening until the test finishes `open` (or
// fails it with an error). It holds nothing; it counts its erasures.
class OpeningEventCache final : public EventCaching {
public:
    OpeningEventCache() { open.start(); }

    const EventTailLimits& tailLimits() const override { return m_limits; }
    QCoro::Task<CachedChatHistory> loadChat(QString) override { co_return CachedChatHistory {}; }
    QCoro::Task<CachedChatHistory> mergeEvents(QList<ChatEvent>, QString, EventBatchContext) override
    {
        co_return CachedChatHistory {};
    }
    QCoro::Task<QSet<QString>> retainedChatIds() override { co_return QSet<QString> {}; }
    QCoro::Task<std::optional<ShellSnapshot>> loadShellSnapshot(QString) override { co_return std::nullopt; }
    QCoro::Task<> saveShellSnapshot(ShellSnapshot) override { co_return; }
    QCoro::Task<> eraseAll() override
    {
        ++erasures;
        co_return;
    }
    QCoro::Task<> opened() override
    {
        const QFuture<void> opening = open.future();
        co_await opening;
    }

    void fail(const QString& message)
    {
        open.setException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
        open.finish();
    }

    QPromise<void> open;
    int erasures = 0;

private:
    EventTailLimits m_limits;
};

} // namespace zelmor::test
