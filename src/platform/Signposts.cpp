/*
 * Times intervals by keeping a running timer per kind and id in a hash: begin inserts it, end
 * takes it out and reports the elapsed milliseconds. One mutex guards the flag, the open timers
 * and the sink. The free functions at the end forward to the shared instance, which starts
 * disabled until configurePerfIntervals or setEnabled turns it on.
 */
#include "platform/Signposts.h"

#include "core/DefaultsStore.h"

#include <QLoggingCategory>

namespace zelmor {

Q_LOGGING_CATEGORY(lcPerf, "zelmor.perf", QtInfoMsg)

namespace {
QString keyOf(Signposts::Kind kind, const QString& id)
{
    // Id "42" of the first kind gives "send → bubble|42". No kind name contains the bar, so
    // different pairs cannot share a key. Changing a kind's name changes both its keys and its log
    // line.
    return Signposts::kindName(kind) + QLatin1Char('|') + id;
}
} // namespace

Signposts& Signposts::shared()
{
    static Signposts instance;
    return instance;
}

QString Signposts::kindName(Kind kind)
{
    switch (kind) {
    case Kind::sendToBubble:
        return QStringLiteral("send \u2192 bubble");
    case Kind::openChatToFirstRow:
        return QStringLiteral("open chat \u2192 first row");
    case Kind::clickFileToContent:
        return QStringLiteral("click file \u2192 content");
    case Kind::coldStartToFirstUsefulPaint:
        return QStringLiteral("cold start \u2192 first useful paint");
    }
    return QString();
}

bool Signposts::isEnabled() const
{
    const QMutexLocker lock(&m_mutex);
    return m_enabled;
}

void Signposts::setEnabled(bool enabled)
{
    const QMutexLocker lock(&m_mutex);
    m_enabled = enabled;
    // Open intervals are dropped, so an end that follows returns -1 instead of reporting a time
    // that spans the switch-off.
    if (!enabled)
        m_open.clear();
}

void Signposts::begin(Kind kind, const QString& id)
{
    const QMutexLocker lock(&m_mutex);
    if (!m_enabled)
        return;
    // A second begin replaces the first, which then never ends.
    QElapsedTimer timer;
    timer.start();
    m_open.insert(keyOf(kind, id), timer);
}

qint64 Signposts::end(Kind kind, const QString& id)
{
    Sink sink;
    qint64 elapsed = -1;
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_open.find(keyOf(kind, id));
        // Covers an interval never begun, one already ended and one begun while disabled, so end
        // needs no check of the flag.
        if (found == m_open.end())
            return -1;
        elapsed = found->elapsed();
        m_open.erase(found);
        // The sink is copied under the lock but called after its release. QMutex is not recursive
        // by default, so a sink that called back into this class under the lock would deadlock.
        sink = m_sink;
    }
    if (sink)
        sink(kind, id, elapsed);
    else
        qCInfo(lcPerf).noquote() << "perf" << kindName(kind) << elapsed << "ms";
    return elapsed;
}

int Signposts::openCount() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_open.size());
}

void configurePerfIntervals(const DefaultsStore& defaults)
{
    Signposts::shared().setEnabled(defaults.boolValue(QStringLiteral("zelmor.perf")).value_or(false));
}

void beginPerfInterval(PerfInterval kind, const QString& id)
{
    Signposts::shared().begin(kind, id);
}

void endPerfInterval(PerfInterval kind, const QString& id)
{
    Signposts::shared().end(kind, id);
}

void Signposts::setSink(Sink sink)
{
    const QMutexLocker lock(&m_mutex);
    // Applies to intervals that end from now on, including those already open. An empty sink
    // brings back the log.
    m_sink = std::move(sink);
}

} // namespace zelmor
