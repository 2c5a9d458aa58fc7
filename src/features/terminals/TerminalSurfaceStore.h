#pragma once

#include "core/Cancellation.h"
#include "features/terminals/TerminalEmulator.h"
#include "features/terminals/TerminalReplayRing.h"
#include "features/terminals/TerminalSessionRelay.h"
#include "features/terminals/TerminalSurfaceTheme.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;

// The local end of one remote terminal: owns the in-memory terminal session
// the view draws, holds output back until the view has measured its grid,
// keeps the last 64 KiB of output as a replay, reports the remote process's
// end, and carries keystrokes and measured sizes to the model. Lives on the
// GUI thread.
class TerminalSurfaceStore final : public QObject {
    Q_OBJECT
public:
    // One chunk of output waiting for the first measurement, and what runs once it is written.
    struct PendingChunk {
        QByteArray data;
        std::function<void()> applied;
    };
    struct PendingFinish {
        quint32 code = 0;
        quint64 runtimeMilliseconds = 0;
    };

    // How often the waits look again.
    static constexpr std::chrono::milliseconds pollInterval { 16 };
    // Output waiting for the first measurement is capped as the replay is:
    // only the newest 65,536 bytes wait.
    static constexpr qsizetype pendingOutputLimit = TerminalReplayRing::defaultCapacity;

    // `clock` (the system clock when none) times the remote process's run.
    explicit TerminalSurfaceStore(TerminalSurfaceLevel level, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~TerminalSurfaceStore() override;

    // The session the view draws; replaced by `reset` (see `sessionReplaced`).
    TerminalEmulator* session() const { return m_session.get(); }
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    TerminalSurfaceLevel level() const { return m_level; }
    bool isAttached() const { return m_isAttached; }
    bool hasMeasuredViewport() const { return m_hasMeasuredViewport; }
    const QList<PendingChunk>& pendingOutput() const { return m_pendingOutput; }
    qsizetype pendingOutputSize() const { return m_pendingOutputBytes; }
    std::optional<PendingFinish> pendingFinish() const { return m_pendingFinish; }
    QByteArray visibleOutput() const { return m_visibleOutput.bytes(); }
    qsizetype visibleOutputSize() const { return m_visibleOutput.size(); }
    std::optional<qint64> visibleSequence() const { return m_visibleSequence; }
    // The light and dark themes of this surface's level.
    const TerminalTheme& lightTheme() const { return m_lightTheme; }
    const TerminalTheme& darkTheme() const { return m_darkTheme; }

    // Set by the model: the bytes the user typed, and every measured grid size.
    std::function<void(const QByteArray&)> onInput;
    std::function<void(int columns, int rows)> onResize;

    // A fresh session for a new process: queued output, replay and process end are forgotten.
    void reset();
    // Text the client itself shows (notices, demo output).
    void writeOutput(const QString& text);
    // Records output in the replay; draws nothing.
    void appendVisibleOutput(const QByteArray& bytes, std::optional<qint64> sequence = std::nullopt);
    // Writes remote output when attached (true: the caller runs its applied
    // step now), else queues it with `applied` for the first measurement.
    // Output pushed out of the full queue is dropped, its applied step run
    // at once: it is done with, as output older than the replay is.
    bool writeOrQueue(const QByteArray& bytes, std::function<void()> applied);
    void finishProcess(qint64 exitCode);
    // Returns once a grid was measured, the limit passed or the token was cancelled.
    QCoro::Task<> waitForMeasuredViewport(std::chrono::milliseconds limit, CancellationToken token = {});
    // Repaints a view that came up blank from the replay.
    QCoro::Task<> waitForVisibleText(std::chrono::milliseconds limit, CancellationToken token = {});
    // A measured grid size; reached through the relay.
    void applyMeasuredViewport(const TerminalViewport& viewport);

signals:
    void sessionReplaced();
    void sizeChanged();

private:
    void buildSession();
    // Queues a chunk; returns the applied steps of the output it pushed out.
    QList<std::function<void()>> queueOutput(PendingChunk chunk);
    qint64 nowMilliseconds() const;

    const Clock* m_clock;
    TerminalSurfaceLevel m_level;
    TerminalTheme m_lightTheme;
    TerminalTheme m_darkTheme;
    std::shared_ptr<TerminalSessionRelay> m_relay;
    std::unique_ptr<TerminalEmulator> m_session;
    int m_columns = 100;
    int m_rows = 32;
    bool m_isAttached = false;
    bool m_hasMeasuredViewport = false;
    QList<PendingChunk> m_pendingOutput;
    qsizetype m_pendingOutputBytes = 0;
    std::optional<PendingFinish> m_pendingFinish;
    qint64 m_startedAt = 0;
    TerminalReplayRing m_visibleOutput; // the replay: 65,536 bytes at most
    std::optional<qint64> m_visibleSequence;
};

} // namespace zelmor
