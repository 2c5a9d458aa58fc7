#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace zelmor {

// A one-shot wake-up that one coroutine waits on: the first `wake` records why
// the wait ended and resumes the waiter; later calls change nothing. Owned by
// the waiting coroutine through `WakeupPtr`, which deletes it from the event
// loop so that it never dies inside its own signal.
class Wakeup : public QObject {
    Q_OBJECT
public:
    enum class Reason { none, woken, timedOut, cancelled };

    Reason reason() const { return m_reason; }
    void wake(Reason reason);

    // Suspends until the first `wake`, unless it has happened already.
    QCoro::Task<Reason> wait();

Q_SIGNALS:
    void fired();

private:
    Reason m_reason = Reason::none;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using WakeupPtr = std::unique_ptr<Wakeup, DeleteLater>;

} // namespace zelmor
