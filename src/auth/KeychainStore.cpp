#include "auth/KeychainStore.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QSemaphore>
#include <QStringDecoder>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <memory>

namespace zelmor {

namespace {

// One keychain operation handed to the worker thread and awaited by its caller.
struct KeychainCall {
    enum class Kind { read, write, remove };

    Kind kind;
    QString service;
    QString account;
    QString value;

    // Written by the worker before `done` is released.
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
    QSemaphore done;
};

// Runs every keychain job of the process on one thread of its own, one job at
// a time in the order the calls arrived. Callers block on a semaphore rather
// than spinning an event loop of their own, so a call made on any thread never
// re-enters it. The thread ends with the application object; calls it has not
// answered by then fail.
class KeychainWorker : public QObject {
public:
    // The worker, started on first use; null once the application has ended or
    // when there is no application object to run an event loop with.
    static KeychainWorker* shared()
    {
        static QMutex mutex;
        static KeychainWorker* worker = nullptr;
        static bool ended = false;
        QMutexLocker lock(&mutex);
        if (worker || ended)
            return worker;
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return nullptr;
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        worker = new KeychainWorker;
        worker->moveToThread(thread);
        // The thread object itself belongs to the application's thread, which
        // stops and deletes it (the first caller may be any thread).
        thread->moveToThread(application->thread());
        thread->start();
        QObject::connect(application, &QObject::destroyed, [thread] {
            KeychainWorker* finished = nullptr;
            {
                QMutexLocker lock(&mutex);
                finished = worker;
                worker = nullptr;
                ended = true;
            }
            thread->quit();
            thread->wait();
            if (finished)
                finished->failUnanswered();
            delete finished;
            delete thread;
        });
        return worker;
    }

    void submit(std::shared_ptr<KeychainCall> call)
    {
        {
            QMutexLocker lock(&m_waitingMutex);
            m_waiting.append(call);
        }
        QMetaObject::invokeMethod(
            this,
            [this, call = std::move(call)]() mutable {
                m_queue.enqueue(std::move(call));
                startNext();
            },
            Qt::QueuedConnection);
    }

    // Answers every call still waiting with a failure; only once the thread has ended.
    void failUnanswered()
    {
        QMutexLocker lock(&m_waitingMutex);
        for (const std::shared_ptr<KeychainCall>& call : std::as_const(m_waiting)) {
            call->error = QKeychain::NoBackendAvailable;
            call->errorString = QStringLiteral("The keychain is not available");
            call->done.release();
        }
        m_waiting.clear();
    }

private:
    void startNext()
    {
        if (m_running || m_queue.isEmpty())
            return;
        std::shared_ptr<KeychainCall> call = m_queue.dequeue();
        QKeychain::Job* job = nullptr;
        switch (call->kind) {
        case KeychainCall::Kind::read:
            job = new QKeychain::ReadPasswordJob(call->service, this);
            break;
        case KeychainCall::Kind::write: {
            auto* write = new QKeychain::WritePasswordJob(call->service, this);
            write->setTextData(call->value);
            job = write;
            break;
        }
        case KeychainCall::Kind::remove:
            job = new QKeychain::DeletePasswordJob(call->service, this);
            break;
        }
        // Secrets rest in the keychain or nowhere: never in a plaintext file.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setKey(call->account);
        m_running = true;
        connect(job, &QKeychain::Job::finished, this, [this, call](QKeychain::Job* finished) {
            call->error = finished->error();
            call->errorString = finished->errorString();
            if (call->kind == KeychainCall::Kind::read && call->error == QKeychain::NoError)
                call->data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
            {
                QMutexLocker lock(&m_waitingMutex);
                m_waiting.removeOne(call);
            }
            call->done.release();
            m_running = false;
            startNext();
        });
        job->start();
    }

    QQueue<std::shared_ptr<KeychainCall>> m_queue;
    // Every submitted call not yet answered, for the end of the thread.
    QMutex m_waitingMutex;
    QList<std::shared_ptr<KeychainCall>> m_waiting;
    bool m_running = false;
};

// Runs one call to its end; throws a `status` error when there is no keychain.
std::shared_ptr<KeychainCall> perform(
    KeychainCall::Kind kind, const QString& service, const QString& account, const QString& value)
{
    KeychainWorker* worker = KeychainWorker::shared();
    if (!worker)
        throw KeychainError::fromStatus(QKeychain::NoBackendAvailable, QStringLiteral("The keychain is not available"));
    auto call = std::make_shared<KeychainCall>();
    call->kind = kind;
    call->service = service;
    call->account = account;
    call->value = value;
    worker->submit(call);
    // No bound here: a call that was given up on must not land later, so the
    // bound lives with the caller that can undo it (`KeychainThread`).
    call->done.acquire();
    return call;
}

[[noreturn]] void throwStatus(const KeychainCall& call)
{
    throw KeychainError::fromStatus(int(call.error), call.errorString);
}

} // namespace

KeychainStore::KeychainStore(QString service)
    : m_service(std::move(service))
{ }

QString KeychainStore::read(const QString& account) const
{
    const auto call = perform(KeychainCall::Kind::read, m_service, account, {});
    if (call->error == QKeychain::EntryNotFound)
        throw KeychainError::notFound();
    if (call->error != QKeychain::NoError)
        throwStatus(*call);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(call->data);
    if (decoder.hasError() || text.isEmpty())
        throw KeychainError::invalidData();
    return text;
}

void KeychainStore::save(const QString& value, const QString& account)
{
    const auto call = perform(KeychainCall::Kind::write, m_service, account, value);
    if (call->error != QKeychain::NoError)
        throwStatus(*call);
}

void KeychainStore::remove(const QString& account)
{
    const auto call = perform(KeychainCall::Kind::remove, m_service, account, {});
    if (call->error != QKeychain::NoError && call->error != QKeychain::EntryNotFound)
        throwStatus(*call);
}

} // namespace zelmor
