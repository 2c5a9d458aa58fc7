/*
 * Answers a test's file and folder requests from maps held in memory, so the code under test reads
 * them through its ordinary service calls. A test fills the maps first and then calls install,
 * which copies them into the route handlers; entries added later do not reach handlers already
 * installed. The static helpers need no instance and script a fixed reply for one snapshot's path
 * list or one worktree's discards.
 */
#pragma once

// Scripted service routes for a test worktree's files, folders, snapshot,
// path list, diffs and discards.

#include "FakeService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zelmor::test {

struct FakeFilesRoutes {
    QString worktreeId = QStringLiteral("wa");
    // Path → text of the files the worktree holds.
    QMap<QString, QString> files;
    // Folder path → its entries (a name ending in "/" is a folder).
    QMap<QString, QStringList> folders;

    void install(FakeService& service) const
    {
        // The handlers capture this copy and not the struct, so the struct may go out of scope
        // while the service still answers.
        const QMap<QString, QString> texts = files;
        service.route("GET", QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/file"),
            [texts](const RecordedRequest& request) {
                const QString path = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
                // An unknown path still gets a JSON body, with "error" in place of "content", so a
                // reader has to look at the fields.
                if (!texts.contains(path))
                    return FakeReply::json(
                        QJsonObject { { QStringLiteral("path"), path }, { QStringLiteral("binary"), false },
                            { QStringLiteral("error"), QStringLiteral("No such file") } });
                return FakeReply::json(QJsonObject { { QStringLiteral("path"), path },
                    { QStringLiteral("binary"), false }, { QStringLiteral("content"), texts.value(path) } });
            });
        const QMap<QString, QStringList> listings = folders;
        service.route("GET", QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/dir"),
            [listings](const RecordedRequest& request) {
                const QString path = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
                QJsonArray entries;
                // A folder missing from the map gives an empty list here, so it is answered as an
                // empty folder and not as an error.
                for (const QString& name : listings.value(path)) {
                    // The slash marks the kind and is cut from the name: "src/" is sent as "src"
                    // with directory true, while "a.c" is sent unchanged with directory false.
                    const bool folder = name.endsWith(QLatin1Char('/'));
                    entries.append(QJsonObject { { QStringLiteral("name"), folder ? name.chopped(1) : name },
                        { QStringLiteral("directory"), folder } });
                }
                return FakeReply::json(QJsonObject { { QStringLiteral("path"), path },
                    { QStringLiteral("entries"), entries }, { QStringLiteral("truncated"), false } });
            });
    }

    static void routePaths(FakeService& service, const QString& snapshotId, const QStringList& paths, int status = 200)
    {
        // With another status, such as 410 for a snapshot that is gone, the paths argument is
        // ignored and an error body is sent.
        if (status != 200) {
            service.route("GET", QStringLiteral("/api/snapshots/") + snapshotId + QStringLiteral("/paths"),
                FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("gone") } }, status));
            return;
        }
        service.route("GET", QStringLiteral("/api/snapshots/") + snapshotId + QStringLiteral("/paths"),
            FakeReply::json(QJsonObject { { QStringLiteral("paths"), QJsonArray::fromStringList(paths) } }));
    }

    static void routeDiscard(FakeService& service, const QString& worktreeId, const FakeReply& reply)
    {
        service.route("POST", QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/discard"), reply);
    }
};

} // namespace zelmor::test
