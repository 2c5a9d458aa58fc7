#pragma once

#include "app/ModelValueTypes.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class DirectTicketService;
class TerminalSessionCache;

// What the terminals area needs of its neighbours.
class TerminalsPorts {
public:
    virtual ~TerminalsPorts() = default;

    virtual bool isDemo() const = 0;
    virtual ConnectionState connection() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    // The selected worktree's worker, when known.
    virtual std::optional<WorkerInfo> selectedWorker() const = 0;
    // The worktree's task is still being created.
    virtual bool isPendingTaskWorktree(const QString& worktreeId) const = 0;
    // The realtime connection negotiated the second terminal lifecycle.
    virtual bool serverTerminalV2() const = 0;

    // Whether a realtime client of the selected organisation exists.
    virtual bool hasRealtime() const = 0;
    // Sends one frame on it as a text message; nothing without a client.
    virtual void sendRealtime(const QJsonObject& frame) = 0;

    // Wall-clock milliseconds since 1970 (resize leases expire by it).
    virtual qint64 nowMilliseconds() const = 0;

    // A terminal tab comes in front in two steps around its own selection:
    // first the document tab gives up the front, then the browser tab's
    // selection goes, so no observer ever sees two tabs in front or none.
    virtual void leaveDocumentPreview() = 0;
    virtual void clearBrowserSelection() = 0;

    // The encrypted cache the worktrees' terminals are saved in; none keeps
    // nothing across a switch or a relaunch.
    virtual TerminalSessionCache* terminalCache() = 0;
    // The cache scope of a worktree: origin, user (or "unbound"), the
    // selected organisation and the worktree, joined by "|"; none without
    // a selected organisation.
    virtual std::optional<QString> terminalCacheScope(const QString& worktreeId) const = 0;
    // The same scope under another organisation (one being left).
    virtual QString organisationCacheScope(const QString& orgId, const QString& worktreeId) const = 0;
    // The beginnings of every scope of the user whose session is ending.
    virtual QStringList signedOutCacheScopePrefixes() const = 0;

    // The service's direct terminal tickets; none gives no direct transports.
    virtual std::shared_ptr<DirectTicketService> directTickets() const = 0;
    // What the workers advertise of their direct and loopback transports;
    // a change replaces every direct transport.
    virtual QByteArray directTransportFingerprint() const = 0;
};

} // namespace zelmor
