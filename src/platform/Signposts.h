#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>

namespace zelmor {

class DefaultsStore;

// Named performance intervals: begun and ended by kind and id, timed with a
// monotonic timer and logged to the "zelmor.perf" category (the kind's name
// and the length, never the id) when the defaults flag "zelmor.perf" was on
// at launch. An interval ends once: later ends find nothing. Safe to use from
// any thread.
class Signposts {
public:
    // Kinds of interval the app measures.
    enum class Kind { sendToBubble, openChatToFirstRow, clickFileToContent, coldStartToFirstUsefulPaint };

    static Signposts& shared();

    bool isEnabled() const;
    void setEnabled(bool enabled);

    void begin(Kind kind, const QString& id);
    // Ends the interval; returns its length in milliseconds, or -1 when none was begun.
    qint64 end(Kind kind, const QString& id);
    // Intervals begun and not yet ended.
    int openCount() const;

    // Where finished intervals go (the log when none is set); for tests.
    using Sink = std::function<void(Kind kind, const QString& id, qint64 milliseconds)>;
    void setSink(Sink sink);

    static QString kindName(Kind kind);

private:
    mutable QMutex m_mutex;
    bool m_enabled = false;
    QHash<QString, QElapsedTimer> m_open;
    Sink m_sink;
};

// The kinds of interval, as the app's code names them.
using PerfInterval = Signposts::Kind;

// Turns the shared signposts on when the defaults flag "zelmor.perf" is set
// (absent: off); read once at launch.
void configurePerfIntervals(const DefaultsStore& defaults);

// Marks the start and the end of an interval of the shared signposts, paired
// by kind and id; both do nothing while the flag is off.
void beginPerfInterval(PerfInterval kind, const QString& id);
void endPerfInterval(PerfInterval kind, const QString& id);

} // namespace zelmor
