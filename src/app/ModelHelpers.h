#pragma once

// Small pure functions of the app model.

#include "models/ChatEvent.h"
#include "models/DirectoryListingResponse.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// The chat a composer parking key names: none for "", "none", "draft:…" and
// "handoff:…" keys, the key itself otherwise (exact, case-sensitive).
std::optional<QString> chatIdFromComposerKey(const QString& key);

// The job still running in a chat: the job of the latest job-status event
// that names one, unless that status is completed, failed or canceled.
std::optional<QString> activeJobId(const QList<ChatEvent>& events);

// One directory's entries, built from a flat list of file paths: the first
// path that yields a name decides whether it is a file or a folder; sorted
// folders first, then names in natural order.
QList<DirectoryEntry> directoryEntriesFromPaths(const QStringList& paths, const QString& directory);

// The digest naming this computer's desktop worker entry for an origin and an
// organisation: lower-case hexadecimal SHA-256 of origin + "|" + scope id.
QString desktopWorkerScopeDigest(const QString& origin, const QString& scopeId);

// The notice shown after a chat-channel account was linked.
QString channelLinkedMessage(const QString& providerRawValue, qint64 requeued);

// A new terminal identifier: "term_" and 16 characters drawn from the
// system's secure random source in the alphabet of digits and lower-case
// letters without i, l, o and u.
QString makeTerminalID();

} // namespace zelmor
