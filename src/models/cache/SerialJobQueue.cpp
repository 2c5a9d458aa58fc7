#include "models/cache/SerialJobQueue.h"

#include <QMetaObject>

namespace zelmor {

SerialJobQueue::SerialJobQueue(const QString& name)
{
    m_thread.setObjectName(name);
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

SerialJobQueue::~SerialJobQueue()
{
    // Queued after every job submitted so far, so those still run.
    QThread* thread = &m_thread;
    post([thread] { thread->quit(); });
    m_thread.wait();
    delete m_worker; // its thread has stopped, so it may go from here
}

void SerialJobQueue::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

} // namespace zelmor
