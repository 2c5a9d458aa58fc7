#pragma once

// Whether a worker runs on this computer. Every machine that runs a worker
// carries a host identifier in "~/.zelmor/host-id"; a worker advertises the
// identifier of its machine in its loopback descriptor, and when the two
// match, the worker's worktrees lie on this computer's disk under the root
// folder it advertises.

#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor {

// This computer's host identifier. No instances: one memo per process,
// guarded by its own lock, so any thread may ask.
class LocalHostIdentity {
public:
    LocalHostIdentity() = delete;

    // How long a reading of the host-id file is trusted.
    static constexpr qint64 readingLifetimeMs = 30'000;
    // How much of the host-id file is read.
    static constexpr qint64 fileByteLimit = 4096;
    static constexpr qsizetype shortestHostId = 22;
    static constexpr qsizetype longestHostId = 64;

    // This computer's valid host identifier at `nowMs` (ms since 1970), or
    // none. A reading, also one that found nothing, is reused for 30 seconds
    // unless the clock went back.
    static std::optional<QString> current(qint64 nowMs);
    // The same at the system clock's time.
    static std::optional<QString> current();
    // The text with white space and line breaks trimmed from both ends when it
    // is 22 to 64 ASCII letters, digits, "_" or "-"; else none.
    static std::optional<QString> validHostId(const QString& text);
    // The valid host identifier in the first 4096 bytes of a file, which must
    // be UTF-8; none when it cannot be read or holds none.
    static std::optional<QString> readHostIdFile(const QString& filePath);
    // Forgets the memo: the next `current` reads the file again.
    static void resetCache();
    // "<home folder>/.zelmor/host-id".
    static QString hostIdFilePath();
};

// Whether a worker that advertises `hostId` runs on this computer: this
// computer has a host identifier, the advertised one is valid and the two
// are equal, letter case included.
bool isLocalWorkerHost(const QString& hostId, qint64 nowMs);

// The folder of a worktree on this computer as a local file URL ending in
// "/": the worker's advertised worktrees root with the worktree's id as one
// more folder. None unless `worker` is the worktree's worker, runs on this
// computer and advertises an absolute root, and the id is one path segment
// (not empty, ".", "..", and without "/" or NUL). A folder that exists must
// stay under the root once symbolic links are resolved.
std::optional<QUrl> localWorktreeDirectory(
    const Worktree& worktree, const std::optional<WorkerInfo>& worker, qint64 nowMs);

} // namespace zelmor
