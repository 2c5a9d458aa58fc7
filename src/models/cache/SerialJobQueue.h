#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

namespace zelmor {

// One thread that runs submitted jobs one at a time, in the order they were
// submitted. Each job's outcome (its value or its exception) is handed back
// through a QFuture, which a coroutine can await.
class SerialJobQueue {
public:
    explicit SerialJobQueue(const QString& name);
    // Runs the jobs already submitted, then stops the thread.
    ~SerialJobQueue();
    SerialJobQueue(const SerialJobQueue&) = delete;
    SerialJobQueue& operator=(const SerialJobQueue&) = delete;

    template <typename T> QFuture<T> submit(std::function<T()> job)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        post([promise, job = std::move(job)] {
            try {
                if constexpr (std::is_void_v<T>)
                    job();
                else
                    promise->addResult(job());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    void post(std::function<void()> job);

    QThread m_thread;
    QObject* m_worker = nullptr; // lives in m_thread
};

} // namespace zelmor
