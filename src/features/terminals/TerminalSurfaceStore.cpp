/*
 * Holds a remote terminal's output until the view first reports a grid size, then writes it to the
 * emulator and passes later output straight through. Input and sizes coming from the emulator
 * cross the relay, are queued to the GUI thread and end in onInput or applyMeasuredViewport. The
 * first measurement sets m_isAttached, which decides whether output and the process end are
 * delivered or held. A reset swaps in a new emulator and returns to holding, while the last
 * columns and rows stay.
 */
#include "features/terminals/TerminalSurfaceStore.h"

#include "core/CancellableSleep.h"
#include "core/Clock.h"
#include "core/GuiThread.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <limits>

namespace zelmor {

TerminalSurfaceStore::TerminalSurfaceStore(TerminalSurfaceLevel level, const Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_level(level)
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_startedAt = nowMilliseconds();
    buildSession();
}

TerminalSurfaceStore::~TerminalSurfaceStore()
{
    // The emulator was built with this relay and is destroyed after this body, so whatever it
    // delivers on its way down finds no handler.
    if (m_relay)
        m_relay->install({}, {});
}

qint64 TerminalSurfaceStore::nowMilliseconds() const
{
    return (m_clock ? *m_clock : static_cast<const Clock&>(SystemClock::shared())).nowMilliseconds();
}

void TerminalSurfaceStore::buildSession()
{
    // Each emulator gets a relay of its own; after a reset the old one is left with an emptied
    // relay and cannot reach the new handlers.
    m_relay = std::make_shared<TerminalSessionRelay>();
    m_lightTheme = TerminalTheme::forLevel(m_level, false);
    m_darkTheme = TerminalTheme::forLevel(m_level, true);
    m_session = std::make_unique<TerminalEmulator>(m_relay);
    m_session->setTheme(m_lightTheme);
    // Each delivery hops to the GUI thread on its own, holding the store weakly.
    QPointer<TerminalSurfaceStore> weak(this);
    m_relay->install(
        [weak](const QByteArray& bytes) {
            TerminalSurfaceStore* store = weak.data();
            if (!store)
                return;
            QMetaObject::invokeMethod(
                store,
                [weak, bytes] {
                    if (weak && weak->onInput)
                        weak->onInput(bytes);
                },
                Qt::QueuedConnection);
        },
        [weak](const TerminalViewport& viewport) {
            TerminalSurfaceStore* store = weak.data();
            if (!store)
                return;
            QMetaObject::invokeMethod(
                store,
                [weak, viewport] {
                    if (weak)
                        weak->applyMeasuredViewport(viewport);
                },
                Qt::QueuedConnection);
        });
}

void TerminalSurfaceStore::reset()
{
    // Whatever the old session still delivers is dropped from here on.
    m_relay->install({}, {});
    std::unique_ptr<TerminalEmulator> old = std::move(m_session);
    buildSession();
    m_isAttached = false;
    m_pendingOutput.clear();
    m_pendingOutputBytes = 0;
    m_visibleOutput.clear();
    m_visibleSequence.reset();
    m_pendingFinish.reset();
    m_startedAt = nowMilliseconds();
    emit sessionReplaced();
    // The view lets go of the old session in its handler of the signal.
    old.reset();
}

void TerminalSurfaceStore::writeOutput(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    appendVisibleOutput(bytes);
    if (m_isAttached)
        m_session->write(bytes);
    else
        queueOutput({ bytes, {} });
}

void TerminalSurfaceStore::appendVisibleOutput(const QByteArray& bytes, std::optional<qint64> sequence)
{
    // Text without a sequence, such as a client notice, leaves the last known sequence in place.
    if (sequence)
        m_visibleSequence = sequence;
    m_visibleOutput.append(bytes);
}

bool TerminalSurfaceStore::writeOrQueue(const QByteArray& bytes, std::function<void()> applied)
{
    if (m_isAttached) {
        m_session->write(bytes);
        return true;
    }
    const QList<std::function<void()>> dropped = queueOutput({ bytes, std::move(applied) });
    // The steps run only after queueOutput has returned, so one that queues more output finds the
    // list and the byte count in agreement.
    for (const std::function<void()>& step : dropped)
        step();
    return false;
}

QList<std::function<void()>> TerminalSurfaceStore::queueOutput(PendingChunk chunk)
{
    m_pendingOutputBytes += chunk.data.size();
    m_pendingOutput.append(std::move(chunk));
    QList<std::function<void()>> dropped;
    // Drops from the oldest end until the total fits. With chunks of 40,000 and 25,000 bytes
    // waiting, adding 10,000 makes 75,000, which is 9,464 over, so the first shrinks to 30,536. A
    // chunk no larger than the excess goes whole. The list cannot run empty here, because a total
    // above the limit means bytes are still queued.
    while (m_pendingOutputBytes > pendingOutputLimit) {
        PendingChunk& oldest = m_pendingOutput.first();
        const qsizetype excess = m_pendingOutputBytes - pendingOutputLimit;
        if (oldest.data.size() > excess) {
            // Its newest bytes stay, and its step with them.
            oldest.data.remove(0, excess);
            m_pendingOutputBytes -= excess;
            break;
        }
        m_pendingOutputBytes -= oldest.data.size();
        if (oldest.applied)
            dropped.append(std::move(oldest.applied));
        m_pendingOutput.removeFirst();
    }
    return dropped;
}

void TerminalSurfaceStore::finishProcess(qint64 exitCode)
{
    const qint64 elapsed = nowMilliseconds() - m_startedAt;
    // The clock may have been set back since the start; a negative difference would turn into a
    // huge unsigned runtime, so it counts as 0.
    const quint64 runtime = elapsed < 0 ? 0 : quint64(elapsed);
    const qint64 clamped
        = std::clamp<qint64>(exitCode, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    // The clamp keeps the narrowing defined by range: 3,000,000,000 becomes 2,147,483,647. A
    // negative code keeps its bit pattern, so -1 is reported as 4,294,967,295.
    const quint32 code = quint32(qint32(clamped));
    if (m_isAttached)
        m_session->reportProcessEnd(code, runtime);
    else
        m_pendingFinish = PendingFinish { code, runtime };
}

void TerminalSurfaceStore::applyMeasuredViewport(const TerminalViewport& viewport)
{
    // A zero dimension counts as one cell, so neither listeners nor the model get an empty grid.
    const int columns = viewport.columns == 0 ? 1 : int(viewport.columns);
    const int rows = viewport.rows == 0 ? 1 : int(viewport.rows);
    const bool changed = columns != m_columns || rows != m_rows;
    m_columns = columns;
    m_rows = rows;
    m_hasMeasuredViewport = true;
    if (changed)
        emit sizeChanged();
    // Called for every measurement, even an unchanged one, and before the held output is written,
    // so the model learns the size first.
    if (onResize)
        onResize(m_columns, m_rows);
    if (m_isAttached)
        return;
    m_isAttached = true;
    // Emptying the member first lets an applied step change the queue without disturbing the loop
    // below.
    const QList<PendingChunk> queued = std::exchange(m_pendingOutput, {});
    m_pendingOutputBytes = 0;
    // An applied step may call reset, which destroys this emulator; the guard then ends the loop,
    // so the rest is not written to the new one.
    const QPointer<TerminalEmulator> session(m_session.get());
    for (const PendingChunk& chunk : queued) {
        if (!session)
            return;
        session->write(chunk.data);
        if (chunk.applied)
            chunk.applied();
    }
    if (m_pendingFinish && session) {
        const PendingFinish finish = *std::exchange(m_pendingFinish, std::nullopt);
        session->reportProcessEnd(finish.code, finish.runtimeMilliseconds);
    }
}

QCoro::Task<> TerminalSurfaceStore::waitForMeasuredViewport(std::chrono::milliseconds limit, CancellationToken token)
{
    QPointer<TerminalSurfaceStore> self(this);
    const QDeadlineTimer deadline(limit);
    while (self && !self->m_hasMeasuredViewport && !deadline.hasExpired() && !token.isCancelled()) {
        try {
            // Cancellation is swallowed here and ends the loop through its condition. The store
            // may also be destroyed during the sleep, which is why self is tested before each
            // access.
            co_await sleepFor(pollInterval, token);
        } catch (const OperationCancelled&) { }
    }
}

QCoro::Task<> TerminalSurfaceStore::waitForVisibleText(std::chrono::milliseconds limit, CancellationToken token)
{
    QPointer<TerminalSurfaceStore> self(this);
    if (!m_isAttached || m_visibleOutput.isEmpty())
        co_return;
    const QDeadlineTimer deadline(limit);
    // An empty optional means there is no reading yet; a blank string is a reading and ends the
    // wait.
    while (self && !self->m_session->visibleText() && !deadline.hasExpired() && !token.isCancelled()) {
        try {
            co_await sleepFor(pollInterval, token);
        } catch (const OperationCancelled&) { }
    }
    if (!self || token.isCancelled())
        co_return;
    const std::optional<QString> text = self->m_session->visibleText();
    if (!text)
        co_return;
    // Spaces and line breaks alone count as blank. The replay goes directly to the emulator, since
    // writeOutput would append it to itself.
    if (text->trimmed().isEmpty())
        self->m_session->write(self->m_visibleOutput.bytes());
}

} // namespace zelmor
